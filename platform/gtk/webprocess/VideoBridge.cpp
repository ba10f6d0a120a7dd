/*
 * Installs, in each frame's own script world, a script that catches a video entering DOM full
 * screen, ends DOM full screen, restyles the element to fill the view and reports its state
 * through a native function; reports are forwarded to the program as user messages. The native
 * side remembers, per page id, the script context of the frame whose video last entered, and the
 * program's commands are evaluated in that context as calls to the script's command function. The
 * stored context is dropped on that same frame's exit, on a newer enter, and when the page is
 * finalized.
 */
#include "platform/gtk/webprocess/VideoBridge.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "platform/gtk/webprocess/VideoBridgeMessages.h"

namespace tdl::videobridge {

namespace {

// Runs in the bridge's world of each frame as soon as its document exists.
// tdlVideoReport is the native function below.
//
// WebKit draws its own control bar over a video in DOM full screen whatever
// the element's `controls` says, and no style sheet reaches that bar. So the
// bridge takes such a video out of DOM full screen at once and makes the
// element fill the view itself, without controls, under the player's own
// transport bar; at exit the element gets back its exact inline style and
// `controls`.
constexpr const char* kFrameScript = R"JS(
(function () {
    var current = null;
    var saved = null;
    var events = ['ratechange', 'timeupdate', 'seeked', 'play', 'pause', 'durationchange', 'loadedmetadata'];
    var filling = [['position', 'fixed'], ['inset', '0'], ['left', '0'], ['top', '0'], ['width', '100%'],
                   ['height', '100%'], ['max-width', 'none'], ['max-height', 'none'], ['margin', '0'],
                   ['z-index', '2147483647'], ['object-fit', 'contain'], ['background', 'black'],
                   ['transform', 'none']];
    function report(kind, v) {
        tdlVideoReport(kind, v.playbackRate, v.currentTime, isFinite(v.duration) ? v.duration : 0, v.paused,
                       v.currentSrc || '');
    }
    function onEvent() {
        if (current) report('state', current);
    }
    function fullScreenVideo() {
        var e = document.fullscreenElement || document.webkitFullscreenElement;
        if (!e) return null;
        if (e.tagName === 'VIDEO') return e;
        return e.querySelector ? e.querySelector('video') : null;
    }
    function keepPitch(v) {
        v.preservesPitch = true;
        if ('webkitPreservesPitch' in v) v.webkitPreservesPitch = true;
    }
    function release() {
        if (!current) return;
        var old = current;
        events.forEach(function (n) { old.removeEventListener(n, onEvent); });
        current = null;
        if (saved.style === null) old.removeAttribute('style'); else old.setAttribute('style', saved.style);
        old.controls = saved.controls;
        saved = null;
        report('exit', old);
    }
    function hold(v) {
        current = v;
        saved = { style: v.getAttribute('style'), controls: v.controls };
        v.controls = false;
        filling.forEach(function (p) { v.style.setProperty(p[0], p[1], 'important'); });
        keepPitch(v);
        events.forEach(function (n) { v.addEventListener(n, onEvent); });
        report('enter', v);
    }
    function changed() {
        var v = fullScreenVideo();
        if (!v) return;
        if (v !== current) {
            release();
            hold(v);
        }
        (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    }
    document.addEventListener('fullscreenchange', changed);
    document.addEventListener('webkitfullscreenchange', changed);
    window.addEventListener('pagehide', release);
    window.tdlVideoCommand = function (name, value) {
        var v = current;
        if (!v) return;
        if (name === 'rate') {
            keepPitch(v);
            v.playbackRate = value;
        } else if (name === 'time') {
            v.currentTime = Math.max(0, value);
        } else if (name === 'toggle') {
            if (v.paused) v.play(); else v.pause();
        } else if (name === 'exit') {
            v.pause();
            release();
        }
    };
})();
)JS";

// Set by install and used by report to look pages up by id.
WebKitWebProcessExtension* theExtension = nullptr;
WebKitScriptWorld* bridgeWorld = nullptr;
// The bridge context of the frame whose video is full screen, per page id (one reference held).
std::map<guint64, JSCContext*> fullScreenFrames;

void forgetFrame(guint64 pageId) {
    auto it = fullScreenFrames.find(pageId);
    if (it == fullScreenFrames.end()) return;
    // Drops the one reference taken when the frame entered.
    g_object_unref(it->second);
    fullScreenFrames.erase(it);
}

void report(const char* kind, double rate, double time, double duration, gboolean paused, const char* src,
            gpointer data) {
    // The page id travels as the function's user data; looking the page up again means a report
    // from a page that is gone is dropped.
    const auto pageId = static_cast<guint64>(reinterpret_cast<guintptr>(data));
    WebKitWebPage* page = webkit_web_process_extension_get_page(theExtension, pageId);
    if (!page || !kind) return;
    if (std::strcmp(kind, "enter") == 0) {
        // A new enter replaces whatever frame was stored for the page; the current context is the
        // bridge context of the frame whose script is calling.
        forgetFrame(pageId);
        if (JSCContext* context = jsc_context_get_current())
            fullScreenFrames[pageId] = JSC_CONTEXT(g_object_ref(context));
    } else if (std::strcmp(kind, "exit") == 0) {
        auto it = fullScreenFrames.find(pageId);
        // Only the stored frame's own exit forgets it, so a frame releasing after another frame of
        // the page took over leaves the newer one in place.
        if (it != fullScreenFrames.end() && it->second == jsc_context_get_current()) forgetFrame(pageId);
    }
    // Every kind is still forwarded, including an exit from a frame that was not stored; a null
    // source goes as an empty string to fit the format.
    GVariant* params = g_variant_new(kReportFormat, kind, rate, time, duration, paused, src ? src : "");
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kReportMessage, params), nullptr,
                                         nullptr, nullptr);
}

void windowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Connected on the default world, the handler takes each frame's context in the bridge world,
    // which page scripts do not share.
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, bridgeWorld);
    if (!context) return;
    gpointer pageId = reinterpret_cast<gpointer>(static_cast<guintptr>(webkit_web_page_get_id(page)));
    // The native function takes the script's six arguments as a string, three doubles, a boolean
    // and a string, matching report's parameters, with the page id as its data.
    JSCValue* fn = jsc_value_new_function(context, "tdlVideoReport", G_CALLBACK(report), pageId, nullptr,
                                          G_TYPE_NONE, 6, G_TYPE_STRING, G_TYPE_DOUBLE, G_TYPE_DOUBLE,
                                          G_TYPE_DOUBLE, G_TYPE_BOOLEAN, G_TYPE_STRING);
    jsc_context_set_value(context, "tdlVideoReport", fn);
    g_object_unref(fn);
    // Any script error is left in the context and cleared, so one failure does not carry into a
    // later evaluation.
    JSCValue* result = jsc_context_evaluate(context, kFrameScript, -1);
    if (result) g_object_unref(result);
    jsc_context_clear_exception(context);
    // Releases the reference returned for the context; the frame keeps its own.
    g_object_unref(context);
}

gboolean commandReceived(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    // Other messages are left to other handlers; a command message with bad parameters is taken
    // and ignored.
    if (std::strcmp(webkit_user_message_get_name(message), kCommandMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kCommandFormat))) return TRUE;
    const char* name = nullptr;
    double value = 0;
    g_variant_get(params, kCommandFormat, &name, &value);
    const std::string command = name ? name : "";
    // The plain s format copies the string, so the copy is freed once it is in command.
    g_free(const_cast<char*>(name));
    // Only the four known names reach the script text built below, and the number is written by
    // g_ascii_dtostr in the C locale, so the text is a plain call.
    if (command != "rate" && command != "time" && command != "toggle" && command != "exit") return TRUE;
    auto it = fullScreenFrames.find(webkit_web_page_get_id(page));
    // Without a full-screen frame for the page the command has nowhere to go and is dropped.
    if (it == fullScreenFrames.end()) return TRUE;
    char number[G_ASCII_DTOSTR_BUF_SIZE];
    // A non-finite value becomes 0, since infinity or NaN would not print as a script number; a
    // rate of 1.5 gives tdlVideoCommand('rate', 1.5);.
    g_ascii_dtostr(number, sizeof number, std::isfinite(value) ? value : 0);
    const std::string script = "tdlVideoCommand('" + command + "', " + number + ");";
    // The command may end the video's full screen, which forgets the frame.
    JSCContext* context = JSC_CONTEXT(g_object_ref(it->second));
    JSCValue* result = jsc_context_evaluate(context, script.c_str(), -1);
    if (result) g_object_unref(result);
    jsc_context_clear_exception(context);
    g_object_unref(context);
    return TRUE;
}

// Weak-reference notify: the page object is being finalized, so its stored context is released.
void pageGone(gpointer pageId, GObject*) {
    forgetFrame(static_cast<guint64>(reinterpret_cast<guintptr>(pageId)));
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(commandReceived), nullptr);
    // The page id, not the page, is passed, since the page is already being finalized when the
    // notify runs.
    g_object_weak_ref(G_OBJECT(page), pageGone,
                      reinterpret_cast<gpointer>(static_cast<guintptr>(webkit_web_page_get_id(page))));
}

}  // namespace

void install(WebKitWebProcessExtension* extension) {
    theExtension = extension;
    // One named world serves every frame and page of the process; the shown code never releases
    // it.
    bridgeWorld = webkit_script_world_new_with_name("tdl-video-bridge");
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(windowObjectCleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}

}  // namespace tdl::videobridge
