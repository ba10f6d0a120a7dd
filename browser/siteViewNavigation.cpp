// siteView: the navigation callback, the media-link test, the action sheet
// and the hand-off of a chosen link to the download manager, the player or
// the desktop. The response (MIME type) half of the detection lives in
// TAWebView; the site rules in siteViewHostRules.cpp.
#include <utility>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "TABookmarksManager/TABookmarksManager.h"
#include "browser/BrowserHosts.h"
#include "browser/HostListStore.h"
#include "browser/TAWebView.h"
#include "browser/TextReplace.h"
#include "browser/siteView.h"
#include "downloads/DlMan.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLResponse.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"

namespace tdl {

namespace {

std::string schemeOf(const std::string& address) {
    size_t colon = address.find(':');
    if (colon == std::string::npos) return "";
    return asciiLower(address.substr(0, colon));
}

// At most kShownBytes of name (whole characters), with an ellipsis when cut.
std::string shortenedForSheet(const std::string& name) {
    constexpr size_t kShownBytes = 80;
    if (name.size() <= kShownBytes) return name;
    size_t end = kShownBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end) + "\u2026";
}

constexpr std::string_view kPageMarkers[] = {".html", ".htm", ".php"};
constexpr std::string_view kMediaExtensions[] = {".m4v", ".mp4", ".mov",  ".mp3",
                                                 ".pdf", ".ipa", ".m3u8", ".flv"};
constexpr std::string_view kFileHostMarkers[] = {".mp4", ".mp3", ".ipa", "/files/", ".zip"};

template <size_t N>
bool containsAnyNoCase(const std::string& text, const std::string_view (&list)[N]) {
    std::string lower = asciiLower(text);
    for (std::string_view item : list)
        if (lower.find(item) != std::string::npos) return true;
    return false;
}

}  // namespace

bool siteView::openOutside(const std::string& address) {
    const std::string scheme = schemeOf(address);
    if (scheme != "http" && scheme != "https" && scheme != "cydia") {
        logLine("Not opened outside the program: %s", address.c_str());
        return false;
    }
    return Application::shared().openURL(address);
}

bool siteView::subFrameAllowed(const WebRequest& request) const {
    // A frame inside a page never moves the address field, shows a sheet or
    // opens anything outside; it loads web content and nothing else.
    const std::string scheme = schemeOf(request.url);
    return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob";
}

bool siteView::shouldStartLoadWithRequest(WebView&, const WebRequest& request, NavigationType type) {
    auto keep = self();
    if (!request.mainFrame) return subFrameAllowed(request);
    return decideMainFrame(request, type).value_or(true);
}

std::optional<bool> siteView::decideMainFrame(const WebRequest& request, NavigationType type) {
    const std::string A = request.url;
    const auto url = URL::parse(A);
    const std::string H = url ? url->host() : "";
    const BrowserHosts hosts = BrowserHosts::fromConfig();

    // The address field, the star and the history buttons follow every navigation.
    if (type != NavigationType::Other || theWeb_->appRequestCall()) {
        if (addressBar_) addressBar_->setText(A);
    }
    if (star_ && addressBar_)
        star_->setHighlighted(
            TABookmarksManager::sharedInstance().bookamarksDictionary().count(addressBar_->text()) > 0);
    theWeb_->setAppRequestCall(false);
    // A navigation the user made inside the page starts afresh: site rules may run again.
    if (type != NavigationType::Other) theWeb_->setExtractionChain(false);
    toggleBackButton();

    // The lecture-recording host loads without further tests.
    if (!hosts.lectureHost.empty() &&
        (startsWith(A, "http://" + hosts.lectureHost) || startsWith(A, "https://" + hosts.lectureHost)))
        return true;

    // The program's own scheme adds a favourite and loads nothing.
    if (startsWith(A, "tarskdl://")) {
        theWeb_->stopLoading();
        if (const auto& addFavorite = programHooks().addFavoriteFromLink) addFavorite(A);
        return false;
    }

    // Store, map and "cydia://" links leave the program: their handlers are outside it.
    if ((!hosts.vendorDomainSuffix.empty() && endsWithNoCase(H, hosts.vendorDomainSuffix)) ||
        (!hosts.mapServiceHost.empty() && endsWithNoCase(H, hosts.mapServiceHost))) {
        openOutside(A);
        return false;
    }
    if (contains(A, "cydia://")) {
        openOutside(A);
        return false;
    }

    // A link the user chose to follow (Go To Link) passes once, without the media tests.
    if (followLink_) {
        followLink_ = false;
        return true;
    }

    const std::shared_ptr<const HostList> held = HostListStore::shared().hosts();
    const HostList& list = *held;
    // Hosts the host list browses without tests.
    if (!H.empty() && list.isDisabledHost(H)) return true;
    // A blank page never replaces the page shown.
    if (containsNoCase(A, "about:blank")) return false;

    // The address without its host: a host name such as "mp3.example.com" is no file extension.
    std::optional<std::string> S = H.empty() ? A : replaceAll(A, H, "");

    // The host's site rule, once per user navigation: the address it extracts must not run it again.
    if (const HostRule* rule = list.ruleForHost(H); rule && !theWeb_->extractionChain()) {
        if (rule->appliesTo(A)) {
            switch (applyHostRule(A, *rule, request)) {
                case RuleOutcome::NotApplied:
                    break;
                case RuleOutcome::PageCheckFailed:
                    return true;
                case RuleOutcome::LoadStarted:
                    // The extracted address replaces this one; both must not load.
                    return false;
            }
        }
    }

    // The embed video host's page names its player's file.
    if (!hosts.embedVideoHost.empty() && contains(A, hosts.embedVideoHost) && !contains(string_, ".mp4") &&
        !contains(string_, ".m4v"))
        return embedVideoHostStep(A);

    // The extension test, or the response's MIME type later.
    return extensionTest(A, S, hosts);
}

bool siteView::extensionTest(const std::string& A, const std::optional<std::string>& S,
                             const BrowserHosts& hosts) {
    if (UserDefaults::standard().boolForKey("use_mimes")) return true;
    if (!S) return true;
    if (!containsAnyNoCase(*S, kPageMarkers) && !hosts.fileHost.empty() &&
        containsNoCase(*S, hosts.fileHost) && containsAnyNoCase(*S, kFileHostMarkers)) {
        offerMedia(A, false);
        return false;
    }
    if (containsAnyNoCase(*S, kPageMarkers)) return true;
    if (containsAnyNoCase(*S, kMediaExtensions)) {
        offerMedia(A, true);
        return false;
    }
    return true;
}

void siteView::offerMedia(const std::string& address, bool playable) {
    // Outside an extraction there is no page to go to: Go To Link opens the media itself.
    if (!theWeb_->extractionChain()) trueVideoLink_.clear();
    string_ = address;
    showMenuForVideo(playable);
}

void siteView::webViewWillDecideResponse(WebView&) {
    downloadURL_.reset();
    downloadMimeType_.reset();
}

void siteView::webViewDidHoldBackResponse(WebView&, const std::string& address, const std::string& mimeType,
                                          bool playable) {
    auto keep = self();
    downloadURL_ = address;
    downloadMimeType_ = mimeType;
    offerMedia(address, playable);
}

// ---------------------------------------------------------------------------
// Action sheet

void siteView::showMenuForVideo(bool playable) {
    showOptions(playable, "Options...\n");
}

void siteView::showOptions(bool playable, const std::string& title) {
    std::vector<std::string> buttons =
        playable ? std::vector<std::string>{"Download", "Play", "Go To Link", OpenInBrowserTitle}
                 : std::vector<std::string>{"Download", OpenInBrowserTitle};
    // One sheet at a time: a newer offer replaces one still shown.
    if (sheet_ && sheet_->isVisible())
        sheet_->dismissWithClickedButtonIndex(sheet_->cancelButtonIndex(), false);
    pageDownload_.reset();
    sheet_ = std::make_shared<ActionSheet>(title, std::static_pointer_cast<ActionSheetDelegate>(self()),
                                           "Cancel", std::nullopt, buttons);
    sheet_->setActionSheetStyle(ActionSheetStyle::BlackTranslucent);
    if (isViewLoaded()) sheet_->showInView(view());
}

void siteView::actionSheetClickedButtonAtIndex(ActionSheet& sheet, int buttonIndex) {
    auto keep = self();
    // A page's download lives only as long as its sheet.
    const std::optional<PageDownload> page = std::exchange(pageDownload_, std::nullopt);
    if (buttonIndex == sheet.cancelButtonIndex()) return;
    const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
    if (title == "Download" && page) {
        storePageDownload(*page);
        string_.clear();
    } else if (title == "Play") {
        theWeb_->stopLoading();
        if (bannerAdView_) bannerAdView_->pause();
        if (auto url = URL::parse(string_)) MPSharedDelegate::sharedInstance()->playURL(*url);
        string_.clear();
    } else if (title == "Download") {
        downloadButtonPressed();
        string_.clear();
    } else if (title == "Go To Link") {
        // The page an extraction started from, else the media itself, let through once.
        std::string target = trueVideoLink_.empty() ? string_ : trueVideoLink_;
        if (auto url = URL::parse(target)) {
            followLink_ = true;
            theWeb_->loadRequestPastMediaTests(WebRequest(*url));
        }
        string_.clear();
    } else if (title == OpenInBrowserTitle) {
        if (URL::parse(string_)) openOutside(string_);
        string_.clear();
    }
}

void siteView::webViewDidRequestDownload(WebView&, const WebRequest& request,
                                         const std::string& suggestedName) {
    auto keep = self();
    const std::string scheme = schemeOf(request.url);
    const auto url = URL::parse(request.url);
    if ((scheme != "http" && scheme != "https") || !url) {
        logLine("Download asked by the page refused, no web address: %s", escapedForLog(request.url).c_str());
        return;
    }
    // A page that asks again and again gets one sheet, not a queue of them.
    if (sheet_ && sheet_->isVisible()) {
        logLine("Download asked by the page dropped while a sheet is shown: %s",
                escapedForLog(request.url).c_str());
        return;
    }
    // The name the download would get, cut short to be shown whole.
    std::string name = URLResponse::sanitizeFilename(suggestedName);
    if (name.empty()) name = URLResponse(url->absoluteString(), "Unknow", -1).suggestedFilename();
    logLine("The page asks to download %s from %s", escapedForLog(name).c_str(),
            escapedForLog(request.url).c_str());
    string_ = request.url;
    showOptions(false, "Options...\n" + shortenedForSheet(name) + "\nfrom " + url->host());
    pageDownload_ = PageDownload{request.url, suggestedName};
}

void siteView::storePageDownload(const PageDownload& download) {
    if (download.suggestedName.empty())
        DlMan::sharedInstance()->addDownload(download.address, "");
    else
        DlMan::sharedInstance()->addDownloadWithNSURL(download.address, download.suggestedName);
    updateDownloadsCount();
}

void siteView::downloadButtonPressed() {
    URLResponse response;
    if (downloadURL_ && downloadMimeType_) {
        response = URLResponse(*downloadURL_, *downloadMimeType_, -1);
    } else {
        auto url = URL::parse(string_);
        // An address that is no URL adds nothing.
        if (!url) {
            logLine("Nothing to download: %s", string_.c_str());
            return;
        }
        response = URLResponse(url->absoluteString(), "Unknow", -1);
    }
    const std::string name = response.suggestedFilename();
    if (downloadURL_)
        DlMan::sharedInstance()->addDownloadWithNSURL(*downloadURL_, name);
    else
        DlMan::sharedInstance()->addDownload(string_, name);
    updateDownloadsCount();
}

}  // namespace tdl
