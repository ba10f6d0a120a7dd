/*
 * Holds the process-wide application state behind a lazily made singleton: registered windows and
 * the key window, opened addresses, shell settings, first responder, remote-control reception,
 * keyboard visibility and background-task handles. Each settings setter returns early when the
 * value is unchanged and otherwise calls changed(), which runs the change observers, so observers
 * hear only real changes. Showing and hiding the keyboard posts will/did notifications through the
 * default center around that change, with user info built from keyboardFrame. Remote-control
 * events go to the first responder, then the key window, then the installed end handler.
 */
#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Window.h"

namespace tdl {

PlistValue rectValue(Rect r) {
    return PlistValue(
        PlistValue::Dict{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
}

std::optional<Rect> rectFromValue(const PlistValue& v) {
    auto x = v["x"].toReal(), y = v["y"].toReal(), w = v["width"].toReal(), h = v["height"].toReal();
    // All four fields must read as reals; one missing or non-numeric field makes the whole
    // rectangle nullopt rather than a partly zero one.
    if (!x || !y || !w || !h) return std::nullopt;
    return Rect(*x, *y, *w, *h);
}

std::optional<Point> pointFromValue(const PlistValue& v) {
    auto x = v["x"].toReal(), y = v["y"].toReal();
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

std::optional<Rect> keyboardRect(const PlistValue& userInfo, const char* key) {
    if (!userInfo.has(key)) return std::nullopt;
    return rectFromValue(userInfo[key]);
}

// retire is given reset(), which clears settings and handlers but keeps windows_ and nextTask_, so
// live windows stay registered and task identifiers keep rising across resets.
Singleton<Application>& Application::holder() {
    // Kept for the whole run (windows and the mirror refer to it); tests clear it in place.
    static Singleton<Application> s({
        .make = [] { return std::shared_ptr<Application>(new Application()); },
        .retire = [](Application& app) { app.reset(); },
        .keepInstance = true,
    });
    return s;
}

Application& Application::shared() {
    return *holder();
}

void Application::resetSharedInstance() {
    holder().reset();
}

void Application::reset() {
    keyWindow_ = nullptr;
    openedURLs_.clear();
    openURLHandler_ = nullptr;
    schemeQuery_ = nullptr;
    idleTimerDisabled_ = false;
    statusBarHidden_ = false;
    statusBarStyle_ = StatusBarStyle::Default;
    networkActivity_ = false;
    badge_ = 0;
    state_ = ApplicationState::Active;
    changeObservers_.clear();
    firstResponder_.reset();
    receivingRemote_ = false;
    remoteControlHandler_ = nullptr;
    keyboardVisible_ = false;
    tasks_.clear();
}

// --- windows ---

Window* Application::keyWindow() const {
    return keyWindow_;
}

// A window made key is registered too, so the key window is also in windows(); nullptr clears the
// key window without touching the list.
void Application::setKeyWindow(Window* window) {
    if (window && std::find(windows_.begin(), windows_.end(), window) == windows_.end())
        windows_.push_back(window);
    keyWindow_ = window;
}

void Application::registerWindow(Window* window) {
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void Application::unregisterWindow(Window* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    // When the key window goes, the most recently registered remaining window becomes key, or none
    // when the list is empty.
    if (keyWindow_ == window) keyWindow_ = windows_.empty() ? nullptr : windows_.back();
}

// --- outside addresses ---

bool Application::canOpenURL(const std::string& url) const {
    auto u = URL::parse(url);
    if (!u) return false;
    static const char* const kSchemes[] = {"http", "https", "mailto",    "tel", "sms",
                                           "file", "itms",  "itms-apps", "maps"};
    std::string scheme = u->scheme();
    // Built-in schemes answer true without asking; only other, non-empty schemes reach the
    // installed query, and with no query installed they are refused.
    if (std::any_of(std::begin(kSchemes), std::end(kSchemes), [&](const char* s) { return scheme == s; }))
        return true;
    return schemeQuery_ && !scheme.empty() && schemeQuery_(scheme);
}

bool Application::openURL(const std::string& url) {
    if (url.empty()) return false;
    // Every non-empty address is recorded and logged before the handler runs, even when the
    // handler then answers false.
    openedURLs_.push_back(url);
    logLine("Opening outside the application: %s", url.c_str());
    if (openURLHandler_) {
        // A copy is called so the handler may replace or clear itself through setOpenURLHandler
        // during the call.
        auto handler = openURLHandler_;
        return handler(url);
    }
    return true;
}

// --- settings ---

void Application::changed() {
    // Observers run from a copy, so one may add or remove observers while being notified without
    // disturbing the loop; an observer removed mid-loop is still called this round.
    auto observers = changeObservers_;
    for (auto& [owner, fn] : observers)
        if (fn) fn();
}

void Application::addChangeObserver(const void* owner, std::function<void()> fn) {
    changeObservers_.emplace_back(owner, std::move(fn));
}

void Application::removeChangeObserver(const void* owner) {
    changeObservers_.erase(std::remove_if(changeObservers_.begin(), changeObservers_.end(),
                                          [&](const auto& e) { return e.first == owner; }),
                           changeObservers_.end());
}

void Application::setIdleTimerDisabled(bool on) {
    if (on == idleTimerDisabled_) return;
    idleTimerDisabled_ = on;
    changed();
}

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation) {
    if (hidden == statusBarHidden_) return;
    statusBarHidden_ = hidden;
    changed();
}

void Application::setStatusBarStyle(StatusBarStyle style, bool) {
    if (style == statusBarStyle_) return;
    statusBarStyle_ = style;
    changed();
}

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return Rect();
    return Rect(0, 0, Device::current().screenSize().width, 0);
}

void Application::setNetworkActivityIndicatorVisible(bool on) {
    if (on == networkActivity_) return;
    networkActivity_ = on;
    changed();
}

void Application::setApplicationIconBadgeNumber(int n) {
    if (n == badge_) return;
    badge_ = n;
    changed();
}

// --- screen ---

void Application::setScreenSize(Size shown) {
    if (shown.width <= 0 || shown.height <= 0) return;
    // The device keeps a portrait size: in a landscape status-bar orientation the shown size is
    // swapped, e.g. shown 480x320 is stored as 320x480, while windows still get 480x320.
    Size portrait = isLandscape(statusBarOrientation()) ? Size{shown.height, shown.width} : shown;
    Device::current().setScreenSize(portrait);
    // Iterates a copy because layout may register or unregister windows; keep holds each window
    // through its layout when a shared pointer owns it, and each frame keeps its origin.
    for (Window* w : std::vector<Window*>(windows_)) {
        auto keep = w->weak_from_this().lock();
        Rect f = w->frame();
        w->setFrame(Rect(f.x(), f.y(), shown.width, shown.height));
        w->layoutIfNeeded();
    }
}

// --- first responder ---

// --- remote control ---

void Application::beginReceivingRemoteControlEvents() {
    if (receivingRemote_) return;
    receivingRemote_ = true;
    changed();
}

void Application::endReceivingRemoteControlEvents() {
    if (!receivingRemote_) return;
    receivingRemote_ = false;
    changed();
}

bool Application::sendRemoteControlEvent(EventSubtype subtype) {
    // Without reception the event is dropped with false; while receiving the result is true
    // whether a responder, the end handler or nothing took it.
    if (!receivingRemote_) return false;
    const Event event{Event::Type::RemoteControl, subtype};
    std::shared_ptr<Responder> target = firstResponder();
    // The key window stands in only when no first responder is alive; if no shared pointer owns it
    // the lock is empty and the event goes to the end handler.
    if (!target && keyWindow_) target = keyWindow_->weak_from_this().lock();
    if (target)
        target->remoteControlReceivedWithEvent(event);
    else
        remoteControlEventReachedEnd(event);
    return true;
}

void Application::remoteControlEventReachedEnd(const Event& event) {
    if (!remoteControlHandler_) return;
    auto handler = remoteControlHandler_;  // the handler may replace itself
    handler(event);
}

// --- keyboard ---

// The desktop's keyboard takes no room on the screen, and where a phone's
// compositor shows one on the screen it gives the window a smaller size
// instead: either way nothing of the screen lies under a keyboard.
Rect Application::keyboardFrame() const {
    Size screen = Device::current().screenSize();
    if (keyWindow_) screen = keyWindow_->bounds().size;
    return Rect(0, screen.height, screen.width, 0);
}

PlistValue Application::keyboardUserInfo() const {
    const Rect frame = keyboardFrame();
    // Built from the zero-height frame: with key-window bounds 320x480 the frame is (0, 480, 320,
    // 0) and the center (160, 480); begin and end share these values.
    const PlistValue center(
        PlistValue::Dict{{"x", frame.x() + frame.width() / 2}, {"y", frame.y() + frame.height() / 2}});
    return PlistValue(PlistValue::Dict{
        {KeyboardFrameBeginUserInfoKey, rectValue(frame)},
        {KeyboardFrameEndUserInfoKey, rectValue(frame)},
        {KeyboardBoundsUserInfoKey, rectValue(Rect(0, 0, frame.width(), frame.height()))},
        {KeyboardCenterBeginUserInfoKey, center},
        {KeyboardCenterEndUserInfoKey, center},
        {KeyboardAnimationDurationUserInfoKey, 0.25},
        {KeyboardAnimationCurveUserInfoKey, 0},
    });
}

void Application::showKeyboard() {
    if (keyboardVisible_) return;
    auto info = keyboardUserInfo();
    auto& nc = NotificationCenter::defaultCenter();
    // will is posted while isKeyboardVisible still reports the old value, then the flag flips and
    // observers hear it, then did is posted with the same user info; hideKeyboard follows the same
    // order.
    nc.post(KeyboardWillShowNotification, {}, keyWindow_, info);
    keyboardVisible_ = true;
    changed();
    nc.post(KeyboardDidShowNotification, {}, keyWindow_, info);
}

void Application::hideKeyboard() {
    if (!keyboardVisible_) return;
    auto info = keyboardUserInfo();
    auto& nc = NotificationCenter::defaultCenter();
    nc.post(KeyboardWillHideNotification, {}, keyWindow_, info);
    keyboardVisible_ = false;
    changed();
    nc.post(KeyboardDidHideNotification, {}, keyWindow_, info);
}

// --- background work ---

int Application::beginBackgroundTask(std::function<void()> expirationHandler) {
    // Identifiers start at 1 and only increase, so an ended identifier is never handed out again.
    int id = nextTask_++;
    tasks_.emplace_back(id, std::move(expirationHandler));
    return id;
}

void Application::endBackgroundTask(int identifier) {
    tasks_.erase(
        std::remove_if(tasks_.begin(), tasks_.end(), [&](const auto& t) { return t.first == identifier; }),
        tasks_.end());
}

}  // namespace tdl
