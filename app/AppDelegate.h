#pragma once
// The application delegate: the launch sequence, the reactions to the
// application becoming active and going to the background, the activation
// count with the app-load interstitial, the remote settings and host list,
// and the objects other parts reach through it (centre stack, host list,
// settings screen).
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TABookmarksManager/FavouriteSite.h"
#include "app/HostListLoader.h"
#include "app/SBKAppSettingsViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Singleton.h"
#include "platform/services/InterstitialService.h"

namespace tdl {

class BackgroundFetch;
class DrawerController;
class NavigationController;
class CloudStorageSession;
class ViewController;
class Window;

// Posted by the settings screen with the changed key as its object.
inline constexpr const char* kAppSettingChanged = "kAppSettingChanged";

class AppDelegate : public InterstitialServiceDelegate, public SBKAppSettingsDelegate {
  public:
    static AppDelegate& sharedInstance();
    // Tests: drops the delegate (observers removed, requests cancelled); the
    // next sharedInstance() is a fresh one. The shared screens and services
    // are the caller's to reset.
    static void resetSharedInstance();

    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- life cycle ---
    bool didFinishLaunching();
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // An address handed to the program from outside: a tarskdl: link adds a
    // favourite and opens it; a document's file address in Documents/Inbox
    // moves up into Documents and the Downloads screen is shown. Always true.
    bool openURL(const std::string& url);
    // The older, short form of opening an address: answers false and takes
    // nothing (the platform hands every address to openURL).
    bool handleOpenURL(const std::string& url);
    // A tarskdl: link: adds its favourite, loads it in the browser when visit
    // is true, and confirms with an alert. Links without an address and a
    // name do nothing.
    void addUrlToHome(const std::string& url, bool visit);
    // The favourite a tarskdl: link names ("url:", "title:", "img:" fields
    // separated by "ud"); nullopt without an address and a name, or when its
    // escapes do not decode.
    static std::optional<FavouriteSite> parseSchemeLink(const std::string& link);

    // --- launch steps ---
    // The download client asks for logins through the login alert (it has no
    // screens of its own); before anything that may download.
    static void installLoginPrompt();
    // The movie player's own HTTP source sends the cookies of the program's
    // one store (the web view's, and those downloads received).
    static void shareCookiesWithPlayer();
    // The browser's overlay menu opens the drawer's screens, and its links in
    // the program's own scheme add favourites, through the hooks set here.
    static void installBrowserHooks();
    void initializeCustomUserAgent();
    void addDemoToFavorites();
    void initializeChartBoost();
    void initializeCrittercism();
    void initializeFlurry();
    void initializeMobClix();
    // Not part of the launch; starts the beta-testing service when called.
    void initializeTestFlight();
    void initializeSettings();
    void updateSettingsFromServer();
    std::string getCachedHostsFilePath() const;
    PlistValue getCachedHosts() const;
    void updateHostsFromServer();

    // --- settings, activation count, interstitial ---
    // Observer of kAppSettingChanged: passes server_toggle on to the download manager.
    void startStopServer(const Notification& notification);
    void showChartboostAdIfNeeded();
    // times_opened, or 1 when nothing (or no number) is stored.
    int64_t getTimesOpened() const;
    // AppLoadFull, or 3 when nothing (or no number) is stored.
    int64_t getMaxTimesToOpen() const;
    // Whether activation n shows the interstitial for interval max: −1 and 0
    // never, else n a multiple of |max|.
    static bool isInterstitialDue(int64_t n, int64_t max);
    // The success handler of the remote-settings request (document absent for an empty body).
    void remoteSettingsReceived(const std::optional<nlohmann::json>& document);
    // The host-list download completed with a usable list: the browser works with it from now on.
    void hostListReceived(PlistValue hosts);

    // --- what other parts reach ---
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> centerController;
    std::shared_ptr<ViewController> leftController;
    std::shared_ptr<DrawerController> drawerController;
    std::shared_ptr<SBKAppSettingsViewController> appSettingsViewController;
    bool appLoaded = false;

    // Whether the remote-settings request or the host-list download is still under way.
    bool isLoadingRemoteSettings() const;
    bool isLoadingHostList() const { return hostLoader_.isLoading(); }

    // The launch steps run so far, by name, in order.
    const std::vector<std::string>& launchTrace() const { return trace_; }
    // How many times the interstitial was asked for at "app_load".
    int interstitialRequests() const { return interstitialRequests_; }
    // Width of the centre that stays visible while the menu is open.
    static double leftSizeForModel(const std::string& model);

    // --- cloud-storage client (nothing in the program starts it) ---
    void initializeDropBoxSDK();
    // The first thing wrong with the cloud-storage configuration, named for
    // the user; "" when nothing is.
    // redirectPort: the sign-in's registered loopback port (0 = none).
    static std::string cloudStorageConfigurationComplaint(const std::string& key, const std::string& secret,
                                                          const std::string& root, int redirectPort);
    // The service refused the stored authorisation of a user: ask whether to link again.
    void cloudStorageAuthorizationFailed(const std::string& userId);
    // Requests under way, for the network-activity indicator.
    void cloudStorageRequestStarted();
    void cloudStorageRequestStopped();
    static int outstandingRequests() { return outstandingRequests_; }
    const std::optional<std::string>& relinkUserId() const { return relinkUserId_; }

    // --- interstitial service callbacks ---
    bool shouldDisplayMoreApps() override;
    void didFailToLoadMoreApps() override {}
    void didCacheMoreApps() override {}
    void didDismissMoreApps() override;
    void didCloseMoreApps() override;
    void didClickMoreApps() override;
    // --- settings screen callback ---
    void settingsViewControllerDidEnd(SBKAppSettingsViewController& sender) override { (void)sender; }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<AppDelegate>& holder();
    // Gives the areas below what they reach of the program (its centre to
    // present from, the browser that opens a favourite).
    static void installAreaHooks();
    void step(const char* name) { trace_.emplace_back(name); }
    // Managers that arrive with later work; each keeps its place in the launch order.
    void createVideoCoordinator();
    void createDownloadManager();
    void createBookmarksManager();
    void syncBookmarks();
    void downloadManagerStartStopServer(bool on);
    void reloadFavouritesScreen();
    void createCloudStorageClient(const std::string& key, const std::string& secret, const std::string& root);
    void linkCloudStorageUser(const std::string& userId);

    void buildInterface();
    void applyNavigationBarAppearance();

    std::vector<std::string> trace_;
    int interstitialRequests_ = 0;
    std::shared_ptr<BackgroundFetch> settingsRequest_;
    HostListLoader hostLoader_;
    NotificationCenter::Token settingsToken_ = 0;
    bool launched_ = false;
    std::optional<std::string> relinkUserId_;
    // The shared account link this delegate made (nothing in the program makes it).
    std::shared_ptr<CloudStorageSession> cloudStorageSession_;
    static int outstandingRequests_;
};

}  // namespace tdl
