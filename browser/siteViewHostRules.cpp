// siteView: the host list's site rules (a page fetched synchronously, the
// media address cut out of it and loaded in its place), and the three
// built-in extractions: the embed video host, the lecture-recording player
// page and the partner host's retry.
#include "browser/BrowserHosts.h"
#include "browser/HostRule.h"
#include "browser/TAWebView.h"
#include "browser/TextReplace.h"
#include "browser/siteView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/net/FetchRequest.h"
#include "platform/net/Html.h"
#include "platform/net/HttpSync.h"
#include "platform/web/ScriptSandbox.h"

namespace tdl {

namespace {

// Only addresses that parse and use the http or https scheme count, so text that will not parse,
// or that names another scheme, is never loaded as an extraction.
bool isWebAddress(const std::string& text) {
    auto url = URL::parse(text);
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

// Only ordinary spaces are removed, so the result is used just to tell whether an extracted text
// is blank.
std::string withoutSpaces(const std::string& s) {
    return replaceAll(s, " ", "");
}

// The page as text, "" when the fetch failed.
std::string fetchPage(FetchRequest request) {
    FetchResult result = HttpSync::perform(request);
    // A failed fetch yields an empty page, so the extraction comes out blank and applyHostRule
    // falls back to loading the tapped request.
    if (!result.completed()) {
        logLine("Site rule: %s not fetched (%s)", request.url.c_str(), result.error->message.c_str());
        return "";
    }
    return result.text();
}

}  // namespace

std::string siteView::getSubstring(const std::string& source, const std::string& first,
                                   const std::string& second) {
    return substringBetweenMarkers(source, first, second);
}

void siteView::loadExtracted(const std::string& address) {
    theWeb_->loadRequest(WebRequest(address));
    // The extracted address (and where it redirects) is not extracted again.
    theWeb_->setExtractionChain(true);
}

// The page text P comes from a POST or a GET of A. It may be unpacked, then cut down to u by the
// rule's marker pairs and replacements. u is loaded when it is a web address; otherwise the
// original request is loaded. PageCheckFailed is returned only before anything is fetched or
// stopped.
siteView::RuleOutcome siteView::applyHostRule(const std::string& A, const HostRule& rule,
                                              const WebRequest& request) {
    std::string P;
    if (rule.reqPost) {
        // The page being left, for its form.
        std::string J = theWeb_->stringByEvaluatingJavaScriptFromString("document.body.innerHTML");
        FetchRequest post(A, kRuleFetchTimeout);
        post.method = FetchRequest::Method::Post;
        if (rule.hasRandom) {
            // The lowercased page must contain "rand" in double quotes; without it the current
            // page is left loading untouched.
            if (asciiLower(J).find("\"rand\"") == std::string::npos) return RuleOutcome::PageCheckFailed;
            Html page = Html::parse(J);
            // A form matches by its name, or by its id when it has no name. Only the first
            // matching form is used, inputs without a name are skipped, and a missing value is
            // sent as empty.
            for (const HtmlElement& form : page.select("form")) {
                auto name = form.attribute("name");
                std::string formName = name ? *name : form.attribute("id").value_or("");
                if (formName != rule.formId) continue;
                for (const HtmlElement& input : form.select("input")) {
                    auto field = input.attribute("name");
                    if (field) post.formFields.emplace_back(*field, input.attribute("value").value_or(""));
                }
                break;
            }
        } else {
            post.formFields = rule.postFields(A);
        }
        P = fetchPage(std::move(post));
    } else {
        P = fetchPage(FetchRequest(A, kRuleFetchTimeout));
    }

    if (rule.packed) {
        std::string t = P;
        // Each pair cuts the text in turn, working on the previous result; an absent pair empties
        // it.
        for (const auto& pair : rule.packedKeys) t = pair ? getSubstring(t, pair->first, pair->second) : "";
        // Line breaks are dropped so the packed text sits on one line inside the wrapper.
        t = replaceAll(replaceAll(t, "\r", ""), "\n", "");
        // Text from another site runs in an interpreter of its own, never in the page.
        P = ScriptSandbox::evaluate("unpacked_source=(" + t + ";").value_or("");
    }
    std::string u = P;
    for (const auto& pair : rule.urlSubstrings) u = pair ? getSubstring(u, pair->first, pair->second) : "";
    // Replacements run in the rule's order, each on the output of the one before.
    for (const auto& [search, replacement] : rule.stripStrings) u = replaceAll(u, search, replacement);

    // The pending navigation is stopped before either load, and trueVideoLink_ keeps the rule's
    // address A rather than the extracted one.
    theWeb_->stopLoading();
    trueVideoLink_ = A;
    if (!withoutSpaces(u).empty() && isWebAddress(u)) {
        loadExtracted(u);
    } else {
        if (!withoutSpaces(u).empty()) logLine("Site rule: not a web address, not loaded: %s", u.c_str());
        // Nothing usable: the tapped page loads past the inspection.
        followLink_ = true;
        theWeb_->loadRequest(request);
    }
    return RuleOutcome::LoadStarted;
}

// Returns true when nothing was found: the fetch failed or the last embed has no src. Returns
// false once a src was seen, whether or not it was loaded.
bool siteView::embedVideoHostStep(const std::string& A) {
    trueVideoLink_ = A;
    FetchResult result = HttpSync::perform(FetchRequest(A, kRuleFetchTimeout));
    if (!result.completed()) return true;
    // The last embed decides, with its src or without one.
    std::optional<std::string> src;
    for (const HtmlElement& embed : Html::parse(result.text()).select("embed")) src = embed.attribute("src");
    if (!src) return true;
    // The check is case-sensitive and matches anywhere in the src, so "clip.MP4" is not loaded.
    if (src->find(".mp4") == std::string::npos && src->find(".m4v") == std::string::npos) return false;
    // Relative to the page it came from; only web addresses are loaded.
    std::string address = *src;
    // The src is resolved against A; if either parse fails the raw src is kept and must itself be
    // a web address.
    if (auto base = URL::parse(A))
        if (auto u = URL::parse(*src, *base)) address = u->absoluteString();
    if (!isWebAddress(address)) return false;
    string_ = address;
    theWeb_->stopLoading();
    loadExtracted(address);
    return false;
}

void siteView::lectureRecordingCheck() {
    const BrowserHosts hosts = BrowserHosts::fromConfig();
    const std::string prefix = hosts.lecturePlayerPrefix();
    if (prefix.empty() || hosts.lectureStreamingPrefix.empty()) return;
    auto request = theWeb_->request();
    // Runs only when the current request contains the player prefix, compared in lowercase.
    if (!request || asciiLower(request->url).find(asciiLower(prefix)) == std::string::npos) return;
    std::string html =
        theWeb_->stringByEvaluatingJavaScriptFromString("document.getElementsByTagName('html')[0].outerHTML");
    // The media address is the text between the streaming prefix and "site=" plus the lecture
    // host; its escaped ampersands are then restored.
    std::string s = getSubstring(html, hosts.lectureStreamingPrefix, "site=" + hosts.lectureHost);
    s = replaceAll(s, "&amp;", "&");
    if (withoutSpaces(s).empty()) return;
    offerMedia(s, true);
}

void siteView::partnerRetry() {
    const BrowserHosts hosts = BrowserHosts::fromConfig();
    if (hosts.partnerSubdomainMarker.empty()) return;
    auto request = theWeb_->request();
    if (!request) return;
    const std::string A = request->url;
    if (asciiLower(A).find(asciiLower(hosts.partnerSubdomainMarker)) == std::string::npos) return;
    auto has = [&A](const std::string& name) { return !name.empty() && A.find(name) != std::string::npos; };
    // Server names are matched case-sensitively and empty names never match, while the subdomain
    // marker is compared in lowercase.
    if (!has(hosts.partnerServerName1) && !has(hosts.partnerServerName2)) return;
    if (A.size() < 4 || A.compare(A.size() - 4, 4, ".mp4") != 0) return;
    // Every ".mp4" is replaced, not just the ending: "a.mp4/b.mp4" becomes "a.mp4.php/b.mp4.php".
    string_ = replaceAll(A, ".mp4", ".mp4.php");
    theWeb_->stopLoading();
    followLink_ = true;
    // If the new address does not parse, loading has already been stopped and nothing replaces it.
    if (auto url = URL::parse(string_)) theWeb_->loadRequest(WebRequest(*url));
}

}  // namespace tdl
