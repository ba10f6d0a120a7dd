/*
 * The program's delegate, held in a singleton whose made hook points other areas' hooks at the
 * drawer's centre screen. didFinishLaunching runs the launch steps once, in order: the login
 * prompt, cookie sharing, media-key routing, the web agent, the managers, the services, the stored
 * defaults, the remote settings and host list requests, the settings screen, and last the window
 * with its drawer. Remote settings decide whether the interstitial is on. After they arrive, each
 * activation adds one to "times_opened", and the interstitial is shown when that count is a
 * multiple of "AppLoadFull". Opened scheme links become favourites, and inbox documents are moved
 * into Documents before the downloads screen is shown. The delegate also owns the cloud-storage
 * session, counts that session's requests for the activity indicator, and answers the more-apps
 * page.
 */
#include "app/AppDelegate.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <nlohmann/json.hpp>
#include <typeindex>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "TAAdManager/TAAdManager.h"
#include "TABookmarksManager/BookmarksViewController.h"
#include "TABookmarksManager/TABookmarksManager.h"
#include "app/DocumentInbox.h"
#include "app/RemoteSettings.h"
#include "app/TAMenuViewController.h"
#include "app/TANavigationController.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "browser/HostListStore.h"
#include "browser/TAWebView.h"
#include "browser/UserAgent.h"
#include "browser/WebViewUserAgent.h"
#include "browser/siteView.h"
#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/net/BackgroundFetch.h"
#include "platform/net/CookieJar.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/JsonRequest.h"
#include "platform/services/AdMediation.h"
#include "platform/services/Analytics.h"
#include "platform/services/BetaTesting.h"
#include "platform/services/CloudStorageConfiguration.h"
#include "platform/services/CloudStorageSession.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/Image.h"
#include "platform/ui/LoginAlert.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {

// The maker's server is not told the device identifier the browser's agent carries.
constexpr const char* kServerAgent = "TarskDL";

// Strips every trailing slash from MakerServerURL and then appends path, so "a.b//" with
// "/TarskDL.php" gives "a.b/TarskDL.php". An unset server gives an empty string, and callers treat
// that as not configured.
std::string makerAddress(const std::string& path) {
    std::string server = Config::value("MakerServerURL");
    if (server.empty()) return "";
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + path;
}

// Key of the movie player's screen, a class looked up by name.
struct MoviePlayerScreen {};

}  // namespace

// The made hook installs the area hooks once the delegate has been made, so they are in place
// before any launch step runs.
Singleton<AppDelegate>& AppDelegate::holder() {
    static Singleton<AppDelegate> s({.made = [](AppDelegate&) { installAreaHooks(); }});
    return s;
}

// Each hook reads centerController when it is called, not when it is installed, so it gets the
// navigation controller that buildInterface sets, or an empty pointer before that.
void AppDelegate::installAreaHooks() {
    // Screens below the program present from its centre, whichever it is when they ask.
    auto center = []() -> std::shared_ptr<ViewController> { return sharedInstance().centerController; };
    DlMan::applicationCenter() = center;
    TAAdManager::applicationCenter() = center;
    MPSharedDelegate::applicationCenter() = center;
    // The settings screen shows the Wi-Fi server's address as it changes.
    DlMan::serverAddressChanged() = [] {
        // The settings screen exists only after didFinishLaunching has made it; until then an
        // address change reloads nothing.
        if (auto settings = sharedInstance().appSettingsViewController)
            settings->reloadRowForKey("server_add");
    };
    BookmarksViewController::openSite() = [](const std::string& address) {
        // An address that does not parse loads nothing; the browser still comes to the front.
        if (URL::parse(address)) siteView::sharedInstance()->theWeb()->loadRequest(WebRequest(address));
        TAMenuViewController::sharedInstance()->showBrowser();
    };
}

AppDelegate& AppDelegate::sharedInstance() {
    return *holder();
}

void AppDelegate::resetSharedInstance() {
    holder().reset();
}

AppDelegate::AppDelegate() = default;

// Undoes what launch registered: the pending settings request and the host load are cancelled and
// the observers removed. The interstitial and settings-screen delegates are cleared only while
// they still point here. The cloud session's callbacks, which capture this, are cleared, and the
// shared session is dropped only if it is ours.
AppDelegate::~AppDelegate() {
    if (settingsRequest_) settingsRequest_->cancel();
    hostLoader_.cancel();
    NotificationCenter::defaultCenter().removeObserver(this);
    if (InterstitialService::shared().delegate() == this) InterstitialService::shared().setDelegate(nullptr);
    if (appSettingsViewController && appSettingsViewController->delegate() == this)
        appSettingsViewController->setDelegate(nullptr);
    if (cloudStorageSession_) {
        cloudStorageSession_->onAuthorizationFailure = nullptr;
        cloudStorageSession_->onNetworkRequestStarted = nullptr;
        cloudStorageSession_->onNetworkRequestStopped = nullptr;
        if (CloudStorageSession::sharedSession() == cloudStorageSession_)
            CloudStorageSession::setSharedSession(nullptr);
    }
}

// ---------------------------------------------------------------------------
// Launch

bool AppDelegate::didFinishLaunching() {
    // A second call returns at once, so the steps below, which install hooks and start requests,
    // run only once.
    if (launched_) return true;
    launched_ = true;
    installLoginPrompt();
    shareCookiesWithPlayer();
    // Media keys that no screen takes (another screen in front of the
    // browser) reach the music player, as the browser forwards its own.
    auto toMusicPlayer = [](const Event& event) {
        KQAudioPlayerController::sharedInstance()->remoteControlReceivedWithEvent(event);
    };
    Application::shared().setRemoteControlEventHandler(toMusicPlayer);
    // The browser, when it holds the keys, forwards them the same way.
    siteView::musicPlayerRemoteControl() = toMusicPlayer;
    installBrowserHooks();
    initializeCustomUserAgent();
    createVideoCoordinator();
    createDownloadManager();
    addDemoToFavorites();
    createBookmarksManager();
    // Stays false until remoteSettingsReceived runs; until then applicationDidBecomeActive counts
    // no opens.
    appLoaded = false;
    initializeChartBoost();
    initializeCrittercism();
    initializeFlurry();
    initializeMobClix();
    initializeSettings();
    updateSettingsFromServer();
    step("getCachedHosts");
    // The cached list is installed first, so hosts are there while the fresh list loads;
    // hostListReceived then replaces it.
    HostListStore::shared().setList(getCachedHosts());
    updateHostsFromServer();

    step("appSettingsViewController");
    appSettingsViewController = std::make_shared<SBKAppSettingsViewController>("SBKAppSettingsView");
    appSettingsViewController->setDelegate(this);

    step("observe kAppSettingChanged");
    // On every settings change startStopServer runs; the destructor removes this observer by this
    // object.
    settingsToken_ = NotificationCenter::defaultCenter().addObserver(
        this, kAppSettingChanged, [this](const Notification& n) { startStopServer(n); });

    // Built last; until window is set, showChartboostAdIfNeeded returns at once, even when a
    // remote settings reply arrives first.
    buildInterface();
    return true;
}

void AppDelegate::installLoginPrompt() {
    // Every HTTP authentication challenge shows a login alert with the host, the realm and the
    // failure count. A filled-in login is answered with its user and password, and a cancelled one
    // with no credentials.
    HttpRequest::setAuthenticationPrompt(
        [](const HttpAuthChallenge& challenge, std::function<void(std::optional<HttpCredentials>)> reply) {
            LoginAlert::ask(challenge.host, challenge.realm, challenge.failureCount,
                            [reply = std::move(reply)](std::optional<LoginAlert::Login> login) {
                                if (login)
                                    reply(HttpCredentials{login->user, login->password});
                                else
                                    reply(std::nullopt);
                            });
        });
}

void AppDelegate::shareCookiesWithPlayer() {
    CookieJar::shared();  // bound to this container now, on the main thread
    // The player asks for a Cookie header per address and gets one built from the shared jar at
    // the time it asks.
    MPMoviePlayerController::setCookieProvider(
        [](const URL& url) { return CookieJar::shared().cookieHeaderFor(url.absoluteString()); });
}

void AppDelegate::installBrowserHooks() {
    // The browser calls these hooks to reach screens it does not own; each one looks up the menu
    // controller when it runs.
    siteView::ProgramHooks& hooks = siteView::programHooks();
    hooks.showMusicPlayer = [] { TAMenuViewController::sharedInstance()->showMusicPlayer(); };
    hooks.showBookmarks = [] { TAMenuViewController::sharedInstance()->showBookmarks(); };
    hooks.showDownloads = [] { TAMenuViewController::sharedInstance()->showModalDownloads(); };
    // Adds without loading the site (visit false); addUrlToHome still parses the link and shows
    // its alert.
    hooks.addFavoriteFromLink = [](const std::string& link) { sharedInstance().addUrlToHome(link, false); };
}

void AppDelegate::initializeCustomUserAgent() {
    step("initializeCustomUserAgent");
    // The agent of a fresh web view, asked now: this step runs before any web view of the browser exists.
    std::string agent =
        UserAgent::composedAgent(UserAgent::engineAgentFromThrowawayWebView(), UserAgent::deviceIdentifier());
    WebViewUserAgent::setUserAgent(agent);
}

void AppDelegate::createVideoCoordinator() {
    step("MPSharedDelegate");
    MPSharedDelegate::sharedInstance();
}

void AppDelegate::createDownloadManager() {
    step("DlMan");
    DlMan::sharedInstance();
    // Play on an audio file of the list goes to the music player.
    KQAudioPlayerController::installFileListHooks();
}

void AppDelegate::createBookmarksManager() {
    step("TABookmarksManager");
    TABookmarksManager::sharedInstance();
}

void AppDelegate::syncBookmarks() {
    TABookmarksManager::sharedInstance().syncBookmarks();
}

void AppDelegate::downloadManagerStartStopServer(bool on) {
    DlMan::sharedInstance()->startStopServer(on);
}

void AppDelegate::reloadFavouritesScreen() {
    BookmarksViewController::sharedInstance()->reloadTable();
}

void AppDelegate::addDemoToFavorites() {
    step("addDemoToFavorites");
    UserDefaults& defaults = UserDefaults::standard();
    // The flag is set only after the list has been written, so the demo sites are added once per
    // preferences store.
    if (defaults.boolForKey("demoAddedToFavorites")) return;
    PlistValue::Array list = defaults.arrayForKey("favSites").value_or(PlistValue::Array{});
    auto site = [](const std::string& name, const std::string& url) {
        return PlistValue(PlistValue::Dict{{"name", PlistValue(name)}, {"url", PlistValue(url)}});
    };
    // Sites whose address is not configured are left out rather than stored without one.
    std::string howTo = makerAddress("/TarskDL.php");
    // Without a maker server the browser's help page takes the how-to entry's place.
    if (howTo.empty()) howTo = siteView::helpPage();
    // The how-to site goes first, ahead of any stored favourites; the partner and music sites,
    // when configured, go last.
    list.insert(list.begin(), site("TarskDL How To", howTo));
    if (std::string partner = Config::value("PartnerSiteURL"); !partner.empty())
        list.push_back(site("Vidmarsh", partner));
    if (std::string music = Config::value("MusicSiteURL"); !music.empty())
        list.push_back(site(Config::value("MusicSiteName"), music));
    defaults.setObject("favSites", PlistValue(std::move(list)));
    defaults.setBool("demoAddedToFavorites", true);
    defaults.synchronize();
    reloadFavouritesScreen();
}

void AppDelegate::initializeChartBoost() {
    step("initializeChartBoost");
    // Off in every run until this run's remote settings switch it on.
    UserDefaults::standard().setInteger("TAChartboost", 0);
    InterstitialService& service = InterstitialService::shared();
    // Registers this delegate with the service; the destructor clears it again only if it is still
    // this one.
    service.setDelegate(this);
    service.setAppId(Config::value("ChartboostAppID"));
    service.setAppSignature(Config::value("ChartboostAppSignature"));
    service.startSession();
    service.cacheMoreApps();
}

void AppDelegate::initializeCrittercism() {
    step("initializeCrittercism");
    CrashReporter::shared().enableWithAppId(Config::value("CrittercismAppID"));
}

void AppDelegate::initializeFlurry() {
    step("initializeFlurry");
    Analytics::shared().startSession(Config::value("FlurryAPIKey"));
}

void AppDelegate::initializeMobClix() {
    step("initializeMobClix");
    AdMediation::shared().start(Config::value("MobclixAppID"));
}

void AppDelegate::initializeTestFlight() {
    BetaTesting::shared().takeOff(Config::value("TestFlightTeamToken"));
}

void AppDelegate::initializeSettings() {
    step("initializeSettings");
    UserDefaults& defaults = UserDefaults::standard();
    // use_mimes serves as the marker: only while it is unset are the Root.plist defaults copied
    // into the preferences.
    if (!defaults.objectForKey("use_mimes")) {
        PlistValue root = PlistValue::readFile(AppContainer::resourcePath("Settings.bundle/Root.plist"));
        if (const PlistValue::Array* specifiers = root["PreferenceSpecifiers"].array()) {
            for (const PlistValue& specifier : *specifiers) {
                const std::string* key = specifier["Key"].string();
                // Specifiers without a Key or a DefaultValue are skipped.
                if (!key || !specifier.has("DefaultValue")) continue;
                defaults.setObject(*key, specifier["DefaultValue"]);
                defaults.synchronize();
            }
        } else {
            logLine("Settings.bundle/Root.plist has no PreferenceSpecifiers; no defaults copied");
        }
    }
    // Keeps the device from locking while the program is in front.
    Application::shared().setIdleTimerDisabled(true);
}

// ---------------------------------------------------------------------------
// Remote settings and host list

void AppDelegate::updateSettingsFromServer() {
    step("updateSettingsFromServer");
    std::string address = makerAddress("/TarskDLData.php");
    // Not configured: as a request that fails, the interstitial stays off for the run.
    if (address.empty()) return;
    FetchRequest request(address, JsonRequest::kDefaultTimeout);
    request.userAgent = kServerAgent;
    // A request still running is cancelled, so only one reply reaches remoteSettingsReceived.
    if (settingsRequest_) settingsRequest_->cancel();
    settingsRequest_ = JsonRequest::start(
        std::move(request),
        [this](const std::optional<nlohmann::json>& document) { remoteSettingsReceived(document); },
        [](const FetchError& error) { logLine("Remote settings not loaded: %s", error.message.c_str()); });
}

void AppDelegate::remoteSettingsReceived(const std::optional<nlohmann::json>& document) {
    RemoteSettings settings = RemoteSettings::fromDocument(document ? &*document : nullptr);
    UserDefaults& defaults = UserDefaults::standard();
    // AppLoadFull is written only when the server sends it; otherwise the stored value, or
    // getMaxTimesToOpen's default of 3, stays in force.
    if (settings.appLoadFull) defaults.setInteger("AppLoadFull", *settings.appLoadFull);
    // TAChartboost is set to 1 only here, after launch has reset it to 0. The check against
    // times_opened then runs at once, before any activation is counted.
    if (settings.enablesInterstitial()) {
        defaults.setInteger("TAChartboost", 1);
        defaults.synchronize();
        showChartboostAdIfNeeded();
    }
    // Set whatever the reply held, so from the next activation on opens are counted whenever
    // TAChartboost is 1.
    appLoaded = true;
}

// True only while a started request is neither finished nor cancelled.
bool AppDelegate::isLoadingRemoteSettings() const {
    return settingsRequest_ && !settingsRequest_->isFinished() && !settingsRequest_->isCancelled();
}

std::string AppDelegate::getCachedHostsFilePath() const {
    return HostListLoader::cachedHostsFilePath();
}

PlistValue AppDelegate::getCachedHosts() const {
    return HostListLoader::cachedHosts();
}

void AppDelegate::updateHostsFromServer() {
    step("updateHostsFromServer");
    // The callback captures this; the destructor cancels the loader.
    hostLoader_.update([this](PlistValue hosts) { hostListReceived(std::move(hosts)); });
}

void AppDelegate::hostListReceived(PlistValue hosts) {
    HostListStore::shared().setList(std::move(hosts));
}

// ---------------------------------------------------------------------------
// Interface

double AppDelegate::leftSizeForModel(const std::string& model) {
    // Any model whose lowercased name contains "ipad" gets a 500-point drawer ledge and every
    // other model 100: "iPad8,1" gives 500 and "iPhone" gives 100.
    return asciiLower(model).find("ipad") != std::string::npos ? 500 : 100;
}

void AppDelegate::applyNavigationBarAppearance() {
    step("navigationBarAppearance");
    std::shared_ptr<Image> background;
    // A missing image leaves background empty, so the bars get no background image.
    if (auto image = Image::named("navbar_background.png"))
        background = image->resizableImage(EdgeInsets{0, 0, 0, 0}, Image::ResizingMode::Stretch);

    NavigationBarAppearance& all = NavigationBar::appearance();
    all.tintColor = Color::gray();
    all.titleTextColor = Color::black();
    all.titleShadowColor = Color::white();

    // The movie player keeps the plain bar (also where it sits in an inline
    // full-screen container); classes are matched by name, as the player's are.
    auto named = [](const char* name) {
        return [name](const ViewController& v) { return std::string(v.className()) == name; };
    };
    NavigationBar::appearanceForContainer(typeid(MoviePlayerScreen), named("MPMoviePlayerViewController"))
        .backgroundImage = std::shared_ptr<Image>();
    // Only bars inside a TANavigationController get the stretched image; the centre controller
    // that buildInterface makes is a plain NavigationController.
    NavigationBar::appearanceWhenContainedIn<TANavigationController>().backgroundImage = background;
}

void AppDelegate::buildInterface() {
    step("TAMenuViewController");
    leftController = TAMenuViewController::sharedInstance();
    step("siteView");
    // The browser, wrapped in a navigation controller, is the drawer's centre, and this is the
    // controller the area hooks hand out.
    centerController = std::make_shared<NavigationController>(siteView::sharedInstance());
    step("DrawerController");
    drawerController = std::make_shared<DrawerController>(centerController, leftController);
    drawerController->setLeftLedge(leftSizeForModel(Device::current().model()));
    // Set before the window and its bars exist, so the first bars drawn already take it.
    applyNavigationBarAppearance();
    step("window");
    window = std::make_shared<Window>();
    window->setRootViewController(drawerController);
    window->makeKeyAndVisible();
}

// ---------------------------------------------------------------------------
// Life cycle

void AppDelegate::applicationWillResignActive() {
    Application::shared().setApplicationState(ApplicationState::Inactive);
}

void AppDelegate::applicationDidEnterBackground() {
    Application::shared().setApplicationState(ApplicationState::Background);
    // Bookmarks and preferences are written on the way into the background; a failed preferences
    // write is only logged.
    syncBookmarks();
    if (!UserDefaults::standard().synchronize()) logLine("Could not write the preferences");
}

void AppDelegate::applicationWillEnterForeground() {}

void AppDelegate::applicationWillTerminate() {}

bool AppDelegate::handleOpenURL(const std::string& url) {
    // Addresses arrive through openURL; this older entry takes none.
    (void)url;
    return false;
}

bool AppDelegate::openURL(const std::string& url) {
    // Every opened address is first tried as a favourite link; parseSchemeLink gives nothing for
    // one without url and title fields, so a plain document address adds nothing and shows no
    // alert.
    addUrlToHome(url, true);
    // A tarskdl address is finished here, whether or not it made a favourite.
    if (url.rfind("tarskdl", 0) == 0) return true;
    // Only a document the platform put into the inbox is moved.
    auto parsed = URL::parse(url);
    // Addresses that do not parse, or that have no file extension, end here.
    if (!parsed || parsed->pathExtension().empty()) return true;
    auto inboxPath = DocumentInbox::inboxFile(url);
    if (!inboxPath) {
        logLine("Not a document of the inbox, left alone: %s", url.c_str());
        return true;
    }
    // When the move fails, the inbox and the screens are left as they are.
    if (!DocumentInbox::moveToDocuments(*inboxPath)) return true;
    // Other documents may still wait there: the folder goes only when empty.
    DocumentInbox::removeInboxIfEmpty();
    auto downloads = DlMan::sharedInstance();
    // The downloads list is refreshed at its root folder, and the menu shows it one second later.
    downloads->viewWillAppear(true);
    downloads->goToDir("");
    performAfter(1.0, [] { TAMenuViewController::sharedInstance()->showDownloads(); });
    return true;
}

std::optional<FavouriteSite> AppDelegate::parseSchemeLink(const std::string& link) {
    auto decoded = decodeFromPercentEscapeString(link);
    // A link whose percent escapes cannot be decoded gives no site.
    if (!decoded) return std::nullopt;
    // Every "tarskdl://" goes; the fields are what is left, split at every "ud".
    const std::vector<std::string> parts = splitAt(replaceAll(*decoded, "tarskdl://", ""), "ud");
    auto trimBlanks = [](const std::string& s) {
        size_t b = s.find_first_not_of(" \t");
        if (b == std::string::npos) return std::string();
        size_t e = s.find_last_not_of(" \t");
        return s.substr(b, e - b + 1);
    };
    std::optional<std::string> url, name, img;
    for (const std::string& part : parts) {
        // Blank parts, such as the one before a leading "ud", are skipped, and parts with no known
        // prefix are ignored. When a field repeats, its last value is kept.
        if (trimWhitespace(part).empty()) continue;
        if (part.rfind("url:", 0) == 0)
            url = trimBlanks(replaceAll(part, "url:", ""));
        else if (part.rfind("title:", 0) == 0)
            name = trimBlanks(replaceAll(part, "title:", ""));
        else if (part.rfind("img:", 0) == 0)
            img = trimBlanks(replaceAll(part, "img:", ""));
    }
    // img may be missing; url and title may not.
    if (!url || !name) return std::nullopt;
    return FavouriteSite{*name, *url, img};
}

void AppDelegate::addUrlToHome(const std::string& url, bool visit) {
    auto site = parseSchemeLink(url);
    if (!site) return;
    // A favourite whose address is no web or file address is refused whole: no load, no alert.
    if (!TABookmarksManager::sharedInstance().addSiteToBookmarks(*site)) return;
    if (visit) {
        // An address that does not parse is still added to the favourites, but it is not loaded.
        if (auto address = URL::parse(site->url))
            siteView::sharedInstance()->theWeb()->loadRequest(WebRequest(*address));
    }
    auto alert = std::make_shared<AlertView>("Success", site->name + "\nAdded to Favorite Sites",
                                             std::weak_ptr<AlertViewDelegate>(), "Ok",
                                             std::vector<std::string>{"View"});
    // Only the View button opens the bookmarks; Ok just closes the alert.
    alert->setHandler([](AlertView& a, int index) {
        if (index != a.cancelButtonIndex() && a.buttonTitleAtIndex(index) == "View")
            TAMenuViewController::sharedInstance()->showBookmarks();
    });
    alert->show();
}

void AppDelegate::applicationDidBecomeActive() {
    Application::shared().setApplicationState(ApplicationState::Active);
    Application::shared().setStatusBarHidden(false);
    // Until remote settings have arrived, activations are neither counted nor answered with an
    // interstitial.
    if (!appLoaded) return;
    UserDefaults& defaults = UserDefaults::standard();
    auto chartboost = defaults.objectForKey("TAChartboost");
    // While the interstitial is off (TAChartboost unset or 0), nothing is counted.
    if (!chartboost || chartboost->toInteger().value_or(0) == 0) return;
    std::optional<int64_t> stored;
    if (auto v = defaults.objectForKey("times_opened")) stored = v->toInteger();
    int64_t n = 1;
    // Adds one per activation and starts at 1 when the count is unset or not an integer; a stored
    // 4 becomes 5, and the int64 maximum stays as it is rather than overflowing.
    if (stored) n = *stored == std::numeric_limits<int64_t>::max() ? *stored : *stored + 1;
    defaults.setInteger("times_opened", n);
    defaults.synchronize();
    showChartboostAdIfNeeded();
}

// An unset or non-integer count reads as 1.
int64_t AppDelegate::getTimesOpened() const {
    if (auto v = UserDefaults::standard().objectForKey("times_opened"))
        if (auto n = v->toInteger()) return *n;
    return 1;
}

// Falls back to 3 when AppLoadFull was never stored or is not an integer.
int64_t AppDelegate::getMaxTimesToOpen() const {
    if (auto v = UserDefaults::standard().objectForKey("AppLoadFull"))
        if (auto n = v->toInteger()) return *n;
    return 3;
}

// With max 3, opens 3, 6 and 9 are due: 6 % 3 == 0 shows it and 7 % 3 == 1 does not.
bool AppDelegate::isInterstitialDue(int64_t n, int64_t max) {
    // 0 has no multiples to wait for: like −1, it means never (and no division by zero).
    if (max == -1 || max == 0) return false;
    return n % max == 0;
}

void AppDelegate::showChartboostAdIfNeeded() {
    // Not while another window is key or an alert or sheet is up over ours.
    if (!window || !window->isKeyWindow()) return;
    if (!window->overlayLayer()->subviews().empty()) return;
    if (!isInterstitialDue(getTimesOpened(), getMaxTimesToOpen())) return;
    InterstitialService& service = InterstitialService::shared();
    // With no app id configured, nothing is requested.
    if (service.appId().empty()) return;
    // Counts each request handed to the service.
    ++interstitialRequests_;
    service.showInterstitial("app_load");
}

void AppDelegate::startStopServer(const Notification& notification) {
    (void)notification;
    // The notification's content is not used; the stored server_toggle decides whether the server
    // is on or off.
    downloadManagerStartStopServer(UserDefaults::standard().boolForKey("server_toggle"));
}

// ---------------------------------------------------------------------------
// Cloud-storage client

int AppDelegate::outstandingRequests_ = 0;

void AppDelegate::createCloudStorageClient(const std::string& key, const std::string& secret,
                                           const std::string& root) {
    // The configuration holds key and secret together with the service's addresses.
    (void)key, (void)secret;
    auto session = std::make_shared<CloudStorageSession>(CloudStorageConfiguration::fromConfig(), root);
    // The hooks are cleared when this delegate goes (see the destructor).
    session->onAuthorizationFailure = [this](const std::string& userId) {
        cloudStorageAuthorizationFailed(userId);
    };
    session->onNetworkRequestStarted = [this] { cloudStorageRequestStarted(); };
    session->onNetworkRequestStopped = [this] { cloudStorageRequestStopped(); };
    // Kept here and made the shared session; linkCloudStorageUser uses whichever session is shared
    // when it is called.
    cloudStorageSession_ = session;
    CloudStorageSession::setSharedSession(session);
}

void AppDelegate::linkCloudStorageUser(const std::string& userId) {
    if (auto session = CloudStorageSession::sharedSession()) session->linkUserId(userId, centerController);
}

// Checks in order and returns the first complaint, or an empty string when every check passes: the
// key "abc123" passes, and "abc-123" gets the letters-and-digits message.
std::string AppDelegate::cloudStorageConfigurationComplaint(const std::string& key, const std::string& secret,
                                                            const std::string& root, int redirectPort) {
    auto alnum = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    };
    if (key.empty()) return "The cloud-storage app key is not set.";
    if (!alnum(key)) return "The cloud-storage app key holds characters other than letters and digits.";
    if (secret.empty()) return "The cloud-storage app secret is not set.";
    if (!alnum(secret)) return "The cloud-storage app secret holds characters other than letters and digits.";
    if (root.empty()) return "The cloud-storage access root is not set.";
    // The service sends the browser back to this registered loopback port after
    // sign-in; without it no account can be linked.
    if (redirectPort <= 0) return "The cloud-storage sign-in redirect port is not set.";
    return "";
}

void AppDelegate::initializeDropBoxSDK() {
    const CloudStorageConfiguration configuration = CloudStorageConfiguration::fromConfig();
    // The client works inside its own application folder on the service.
    const std::string root = "app_folder";
    // The client is created even when there is a complaint; the complaint is only logged and shown
    // to the user.
    std::string complaint = cloudStorageConfigurationComplaint(configuration.appKey, configuration.appSecret,
                                                               root, configuration.redirectPort);
    // A client that is not configured sends nothing (it checks its own configuration).
    createCloudStorageClient(configuration.appKey, configuration.appSecret, root);
    if (!complaint.empty()) {
        logLine("Cloud storage: %s", complaint.c_str());
        auto alert = std::make_shared<AlertView>("Error Configuring Session", complaint,
                                                 std::weak_ptr<AlertViewDelegate>(), std::string("OK"));
        alert->show();
    }
}

void AppDelegate::cloudStorageAuthorizationFailed(const std::string& userId) {
    // The user id is held until the alert is answered; a second failure before then replaces it,
    // and either answer clears it.
    relinkUserId_ = userId;
    auto alert = std::make_shared<AlertView>("Dropbox Session Ended", "Do you want to relink?",
                                             std::weak_ptr<AlertViewDelegate>(), std::string("Cancel"),
                                             std::vector<std::string>{"Relink"});
    // This alert's own answer; no other alert of the delegate starts a link.
    alert->setHandler([this](AlertView& a, int index) {
        if (index != a.cancelButtonIndex() && relinkUserId_) linkCloudStorageUser(*relinkUserId_);
        relinkUserId_.reset();
    });
    alert->show();
}

void AppDelegate::cloudStorageRequestStarted() {
    // The count is static, shared by every delegate; only going from 0 to 1 shows the indicator,
    // and 1 to 2 changes nothing.
    if (++outstandingRequests_ == 1) Application::shared().setNetworkActivityIndicatorVisible(true);
}

void AppDelegate::cloudStorageRequestStopped() {
    // A stop at zero is ignored, so the count never goes below 0, and the indicator hides only
    // when the count drops back to 0.
    if (outstandingRequests_ == 0) return;
    if (--outstandingRequests_ == 0) Application::shared().setNetworkActivityIndicatorVisible(false);
}

// ---------------------------------------------------------------------------
// More-apps page

bool AppDelegate::shouldDisplayMoreApps() {
    // The status bar fades out while the page is up; returning true lets the page show.
    Application::shared().setStatusBarHidden(true, StatusBarAnimation::Fade);
    return true;
}

// After a dismissal the bar fades back in; close and click bring it back at once.
void AppDelegate::didDismissMoreApps() {
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::Fade);
}

void AppDelegate::didCloseMoreApps() {
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::None);
}

void AppDelegate::didClickMoreApps() {
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::None);
    if (!window) return;
    // All the removals below run inside one animation block, committed after the loop.
    View::beginAnimations("dismiss_more_apps");
    // Everything above the first subview (the drawer's view) goes; the alert layer stays.
    const std::shared_ptr<View> overlay = window->overlayLayer();
    // Removes the topmost subview that is not the overlay, again and again, until the top one is
    // the first subview. With drawer, page and overlay, the page goes and the loop then stops at
    // the drawer.
    while (true) {
        std::vector<std::shared_ptr<View>> subviews = window->subviews();
        std::shared_ptr<View> last;
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
            if (*it != overlay) {
                last = *it;
                break;
            }
        // Stops when only the overlay is left or when the top subview is the first one.
        if (!last || last == subviews.front()) break;
        last->removeFromSuperview();
    }
    View::commitAnimations();
}

}  // namespace tdl
