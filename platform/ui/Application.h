#pragma once
// The running application: key window, opening addresses outside, idle timer,
// status bar, network-activity indicator, first responder, remote-control
// events and the keyboard notifications.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Singleton.h"
#include "platform/ui/Responder.h"

namespace tdl {

class Window;
class View;

enum class StatusBarStyle { Default, BlackTranslucent, BlackOpaque, LightContent };
enum class StatusBarAnimation { None, Fade, Slide };
enum class ApplicationState { Active, Inactive, Background };

// Keyboard notifications, posted through NotificationCenter::defaultCenter()
// with the key window as sender. User info: rectangles as dictionaries with
// "x", "y", "width", "height" (reals, screen coordinates; read them with
// keyboardRect), the duration in seconds and the curve as an integer.
inline constexpr const char* KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* KeyboardBoundsUserInfoKey = "UIKeyboardBoundsUserInfoKey";
inline constexpr const char* KeyboardCenterBeginUserInfoKey = "UIKeyboardCenterBeginUserInfoKey";
inline constexpr const char* KeyboardCenterEndUserInfoKey = "UIKeyboardCenterEndUserInfoKey";
inline constexpr const char* KeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* KeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// A rectangle stored in user info ({"x","y","width","height"}); nullopt when absent or malformed.
std::optional<Rect> keyboardRect(const PlistValue& userInfo, const char* key);
PlistValue rectValue(Rect r);
std::optional<Rect> rectFromValue(const PlistValue& v);
std::optional<Point> pointFromValue(const PlistValue& v);

class Application {
  public:
    static Application& shared();
    // Tests: forget the key window, first responder, opened addresses,
    // handlers and settings (windows unregister themselves when destroyed).
    static void resetSharedInstance();

    // --- windows ---
    // The screen (the program's window on the desktop) took another size, in
    // the current interface orientation: the device's screen size follows,
    // every window takes the whole screen, and views reflow by their
    // autoresizing masks.
    void setScreenSize(Size shownSize);
    Window* keyWindow() const;
    // Not owned; windows register themselves.
    const std::vector<Window*>& windows() const { return windows_; }
    void setKeyWindow(Window* window);
    void registerWindow(Window* window);
    void unregisterWindow(Window* window);

    // --- outside addresses ---
    bool canOpenURL(const std::string& url) const;
    // Recorded and logged; then handed to the installed handler (the program
    // opens it with the desktop). Returns the handler's answer, true headless.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void setOpenURLHandler(std::function<bool(const std::string&)> handler) {
        openURLHandler_ = std::move(handler);
    }
    // Asked by canOpenURL for schemes beyond the built-in ones: whether
    // something installed handles the scheme (the program asks the desktop).
    void setSchemeHandlerQuery(std::function<bool(const std::string& scheme)> query) {
        schemeQuery_ = std::move(query);
    }

    // --- settings the shell shows (observers hear every change) ---
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool on);
    // The status bar is the desktop's or the phone shell's, drawn outside the
    // window: hiding and styling it are kept (and heard) but change nothing
    // on screen, and it takes no height, so screens start at the window's top.
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    // The screen's width and no height while shown; empty when hidden.
    Rect statusBarFrame() const;
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool on);
    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n);
    ApplicationState applicationState() const { return state_; }
    void setApplicationState(ApplicationState s) { state_ = s; }
    // owner is the key for removeChangeObserver.
    void addChangeObserver(const void* owner, std::function<void()> fn);
    void removeChangeObserver(const void* owner);

    // --- first responder ---
    // Held weakly: a responder that goes away stops being the first responder.
    std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
    // Internal: called by Responder.
    void setFirstResponder(std::weak_ptr<Responder> responder) { firstResponder_ = std::move(responder); }

    // --- remote-control events ---
    void beginReceivingRemoteControlEvents();
    void endReceivingRemoteControlEvents();
    bool isReceivingRemoteControlEvents() const { return receivingRemote_; }
    // Delivered to the first responder (travelling up its chain; the key
    // window when there is no first responder) while receiving; otherwise
    // dropped. Returns whether it was delivered.
    bool sendRemoteControlEvent(EventSubtype subtype);
    // Events that no responder of the chain takes end here, as they reach the
    // application's delegate on the phone (the program forwards them to the
    // music player). Observers of changes hear when reception starts or ends.
    void setRemoteControlEventHandler(std::function<void(const Event&)> handler) {
        remoteControlHandler_ = std::move(handler);
    }
    // Called by the last responder of a chain.
    void remoteControlEventReachedEnd(const Event& event);

    // --- keyboard ---
    bool isKeyboardVisible() const { return keyboardVisible_; }
    // The part of the screen the keyboard covers while shown: none (its
    // height is 0, at the screen's bottom edge), since the desktop's keyboard
    // takes no room and a compositor's on-screen keyboard resizes the window.
    Rect keyboardFrame() const;
    // Posts will/did show or hide (called by text fields).
    void showKeyboard();
    void hideKeyboard();

    // --- background work ---
    // Handles for work that should finish when the program goes away; recorded only.
    int beginBackgroundTask(std::function<void()> expirationHandler = {});
    void endBackgroundTask(int identifier);

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<Application>& holder();
    Application() = default;
    void reset();
    void changed();
    PlistValue keyboardUserInfo() const;

    std::vector<Window*> windows_;
    Window* keyWindow_ = nullptr;
    std::vector<std::string> openedURLs_;
    std::function<bool(const std::string&)> openURLHandler_;
    std::function<bool(const std::string&)> schemeQuery_;
    bool idleTimerDisabled_ = false;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool networkActivity_ = false;
    int badge_ = 0;
    ApplicationState state_ = ApplicationState::Active;
    std::vector<std::pair<const void*, std::function<void()>>> changeObservers_;
    std::weak_ptr<Responder> firstResponder_;
    bool receivingRemote_ = false;
    std::function<void(const Event&)> remoteControlHandler_;
    bool keyboardVisible_ = false;
    int nextTask_ = 1;
    std::vector<std::pair<int, std::function<void()>>> tasks_;
};

}  // namespace tdl
