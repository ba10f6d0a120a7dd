/*
 * Connects to the web view's signals so that WebKit's own window full screen is refused, reports
 * from the web-process half are parsed into the client's enter, state and exit calls, and a
 * committed load or a dead web process ends a shown video. showingVideo_ is the state every path
 * shares: the first enter sets it, reportExit clears it, and commands go to the page only while it
 * is set.
 */
#include "platform/gtk/WebKitVideoBridge.h"

#include <webkit/webkit.h>

#include <cstring>
#include <string>

#include "platform/gtk/webprocess/VideoBridgeMessages.h"
#include "platform/web/WebEngine.h"

namespace tdl {

struct WebKitVideoBridge::Signals {
    // WebKit would make the whole window full screen. The web-process half
    // takes the video straight out of DOM full screen (WebKit would draw its
    // own control bar over it) and makes the element fill the web view, whose
    // owner places it over the window; that half reports the video's enter
    // and exit itself, so WebKit's leaving is not the video's.
    static gboolean enterFullScreen(WebKitWebView*, gpointer) { return TRUE; }
    static gboolean leaveFullScreen(WebKitWebView*, gpointer) { return TRUE; }
    // The document that held the video is gone.
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        // A commit means a new document, so a video held by the old one is ended; reportExit does
        // nothing when no video was shown.
        if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebKitVideoBridge*>(data)->reportExit();
    }
    static void processGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<WebKitVideoBridge*>(data)->reportExit();
    }
    static gboolean messageReceived(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        auto* self = static_cast<WebKitVideoBridge*>(data);
        // Other messages return FALSE so other handlers of the signal may take them; a bridge
        // message with missing or wrongly typed parameters is taken and dropped.
        if (std::strcmp(webkit_user_message_get_name(message), videobridge::kReportMessage) != 0)
            return FALSE;
        GVariant* params = webkit_user_message_get_parameters(message);
        if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(videobridge::kReportFormat))) return TRUE;
        const char* kind = nullptr;
        const char* src = nullptr;
        gboolean paused = TRUE;
        WebVideoState state;
        // The & forms borrow the strings from params, so kind and src are valid only while the
        // message lives, which covers this call.
        g_variant_get(params, "(&sdddb&s)", &kind, &state.rate, &state.currentTime, &state.duration, &paused,
                      &src);
        state.paused = paused;
        state.currentSrc = src ? src : "";
        self->report(kind ? kind : "", state);
        return TRUE;
    }
};

WebKitVideoBridge::WebKitVideoBridge(WebKitWebView* view, WebEngine& engine) : view_(view), engine_(engine) {
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(Signals::enterFullScreen), this);
    g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(Signals::leaveFullScreen), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(Signals::messageReceived), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::processGone), this);
}

WebKitVideoBridge::~WebKitVideoBridge() {
    // Every handler connected in the constructor was given this as its data, so all of them are
    // removed and none can run on a destroyed bridge.
    g_signal_handlers_disconnect_by_data(view_, this);
}

void WebKitVideoBridge::report(const std::string& kind, const WebVideoState& state) {
    WebEngineClient* client = engine_.client();
    if (kind == "enter") {
        const bool wasShowing = showingVideo_;
        showingVideo_ = true;
        // The flag is set even without a client, so a later exit still clears it.
        if (!client) return;
        // A second enter while a video is shown, such as another element taking over in the page,
        // reaches the client as a state change, not as a new entry.
        if (wasShowing)
            client->engineVideoStateChanged(state);
        else
            client->engineVideoDidEnterFullScreen(state);
    } else if (kind == "state") {
        if (showingVideo_ && client) client->engineVideoStateChanged(state);
    } else if (kind == "exit") {
        reportExit();
    }
}

void WebKitVideoBridge::reportExit() {
    if (!showingVideo_) return;
    showingVideo_ = false;
    if (WebEngineClient* client = engine_.client()) client->engineVideoDidExitFullScreen();
}

void WebKitVideoBridge::send(const char* command, double value) {
    // Commands are dropped while no video is shown; the message is sent without waiting for a
    // reply.
    if (!showingVideo_) return;
    GVariant* params = g_variant_new(videobridge::kCommandFormat, command, value);
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(videobridge::kCommandMessage, params),
                                         nullptr, nullptr, nullptr);
}

void WebKitVideoBridge::setRate(double rate) {
    // Zero and negative rates are not sent.
    if (rate > 0) send("rate", rate);
}

void WebKitVideoBridge::setCurrentTime(double seconds) {
    send("time", seconds);
}

void WebKitVideoBridge::togglePlay() {
    send("toggle", 0);
}

void WebKitVideoBridge::exitFullScreen() {
    send("exit", 0);
}

}  // namespace tdl
