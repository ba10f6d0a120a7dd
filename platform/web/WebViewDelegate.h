#pragma once
// What a WebView asks and tells its delegate (the screen that owns it).
// Every method has a default: load everything, ignore the reports.
#include <string>

#include "platform/web/NavigationType.h"
#include "platform/web/WebError.h"
#include "platform/web/WebRequest.h"

namespace tdl {

class WebView;

class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    // Before every document navigation (request.mainFrame: of the page, else
    // of a frame in it), redirects included; false refuses it and the page
    // stays as it was.
    virtual bool shouldStartLoadWithRequest(WebView& webView, const WebRequest& request,
                                            NavigationType type) {
        (void)webView, (void)request, (void)type;
        return true;
    }
    virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
    virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
    virtual void didFailLoadWithError(WebView& webView, const WebError& error) { (void)webView, (void)error; }
    // The page asked for a download (a link with a download attribute); the
    // engine fetched nothing. suggestedName may be empty.
    virtual void webViewDidRequestDownload(WebView& webView, const WebRequest& request,
                                           const std::string& suggestedName) {
        (void)webView, (void)request, (void)suggestedName;
    }
    // From a web view that holds back responses by their MIME type (the
    // browser's page view): it is about to decide a response, so what it held
    // back before is no longer the one to offer.
    virtual void webViewWillDecideResponse(WebView& webView) { (void)webView; }
    // It held back the response of address (of mimeType) instead of showing
    // it; playable: whether the program plays that type.
    virtual void webViewDidHoldBackResponse(WebView& webView, const std::string& address,
                                            const std::string& mimeType, bool playable) {
        (void)webView, (void)address, (void)mimeType, (void)playable;
    }
};

}  // namespace tdl
