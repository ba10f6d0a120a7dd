#pragma once
// The browser's page view: a web view that knows which navigations the
// program itself started (appRequestCall) and which loads an extraction made
// (extractionChain), and that decides each response by its MIME type
// against the host list's table when "use_mimes" is on.
#include <string>

#include "platform/web/WebView.h"

namespace tdl {

class TAWebView : public WebView {
  public:
    explicit TAWebView(Rect frame = {});
    const char* className() const override { return "TAWebView"; }

    // Each marks the navigation it starts as the program's own and ends an extraction chain.
    void loadRequest(const WebRequest& request) override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    // A load the user asked for after a media offer (Go To Link): its first
    // response is shown whatever its MIME type, once.
    void loadRequestPastMediaTests(const WebRequest& request);

    // True from a program-started load until the next navigation decision clears it.
    bool appRequestCall() const { return appRequestCall_; }
    void setAppRequestCall(bool on) { appRequestCall_ = on; }
    // True while the loads that follow an extraction (the extracted address
    // and its redirects) pass the navigation callback: a site rule does not
    // run again for them. Ended by every load the program or the user starts.
    bool extractionChain() const { return extractionChain_; }
    void setExtractionChain(bool on) { extractionChain_ = on; }

    // The response policy: with "use_mimes" on, a response whose MIME type
    // the host list's mimeTypes names is not shown; the browser offers it.
    void decidePolicyForMIMEType(const std::string& mimeType, const WebRequest& request, bool mainFrame,
                                 std::shared_ptr<PolicyDecisionListener> listener) override;

    void setUserAgent(const std::string& agent);
    void setDesktopAgent();
    void setDefaultAgent();

  private:
    bool appRequestCall_ = false;
    bool extractionChain_ = false;
    bool passNextResponse_ = false;
};

}  // namespace tdl
