#pragma once
// What a WebView asks and tells its delegate (the screen that owns it).
// Every method has a default: load everything, ignore the reports.
#include "platform/web/NavigationType.h"
#include "platform/web/WebError.h"
#include "platform/web/WebRequest.h"

namespace tdl {

class WebView;

class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    // Before every main-document navigation; false refuses it and the page
    // stays as it was.
    virtual bool shouldStartLoadWithRequest(WebView& webView, const WebRequest& request,
                                            NavigationType type) {
        (void)webView, (void)request, (void)type;
        return true;
    }
    virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
    virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
    virtual void didFailLoadWithError(WebView& webView, const WebError& error) { (void)webView, (void)error; }
};

}  // namespace tdl
