#pragma once
// Shared by the web view tests: a temporary app container, a delegate that
// records what the web view asks and reports, and a loopback site.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/web/HeadlessWebEngine.h"
#include "platform/web/WebView.h"

namespace tdl::webtest {

struct Recorder : WebViewDelegate {
    struct Asked {
        std::string url;
        NavigationType type;
        std::string method;
    };
    std::vector<Asked> asked;
    std::vector<std::string> events;  // "start", "finish", "fail <code>"
    std::vector<WebError> failures;
    int finished = 0;
    // Decides navigations; allows everything when unset.
    std::function<bool(WebView&, const WebRequest&, NavigationType)> decide;
    std::function<void(WebView&, const WebError&)> onFail;

    bool shouldStartLoadWithRequest(WebView& view, const WebRequest& request, NavigationType type) override {
        asked.push_back({request.url, type, request.method});
        return decide ? decide(view, request, type) : true;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override {
        ++finished;
        events.push_back("finish");
    }
    void didFailLoadWithError(WebView& view, const WebError& error) override {
        failures.push_back(error);
        events.push_back("fail " + std::to_string(error.code));
        if (onFail) onFail(view, error);
    }
    size_t ended() const { return finished + failures.size(); }
};

// The server's thread may not listen yet when the constructor returns, and a
// server stopped before it listens never stops: wait until it serves.
inline void waitUntilServing(LoopbackServer& server) {
    RunLoop::runUntil([&] { return server.server().is_running(); }, 10);
}

inline HeadlessWebEngine& headless(WebView& view) {
    return dynamic_cast<HeadlessWebEngine&>(view.engine());
}

// Runs action and waits until the view finished or failed one more load.
inline bool waitForLoadEnd(Recorder& rec, const std::function<void()>& action, double timeout = 20) {
    size_t before = rec.ended();
    action();
    return RunLoop::runUntil([&] { return rec.ended() > before; }, timeout);
}

inline LoopbackServer::Handler html(std::string body, std::string type = "text/html; charset=utf-8") {
    return [body = std::move(body), type = std::move(type)](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, type.c_str());
    };
}

}  // namespace tdl::webtest
