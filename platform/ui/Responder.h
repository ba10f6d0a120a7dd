#pragma once
// The responder chain shared by views and view controllers: first-responder
// status and remote-control events travel along nextResponder().
#include <memory>

namespace tdl {

// Subtypes keep the platform's numbers: they are written to the log and compared.
enum class EventSubtype {
    None = 0,
    MotionShake = 1,
    RemoteControlPlay = 100,
    RemoteControlPause = 101,
    RemoteControlStop = 102,
    RemoteControlTogglePlayPause = 103,
    RemoteControlNextTrack = 104,
    RemoteControlPreviousTrack = 105,
    RemoteControlBeginSeekingBackward = 106,
    RemoteControlEndSeekingBackward = 107,
    RemoteControlBeginSeekingForward = 108,
    RemoteControlEndSeekingForward = 109,
};

struct Event {
    enum class Type { Touches, Motion, RemoteControl };
    Type type = Type::RemoteControl;
    EventSubtype subtype = EventSubtype::None;
};

// "UIEventSubtypeRemoteControlPlay" etc.; "" for values outside the table.
const char* eventSubtypeName(EventSubtype subtype);

class Responder {
  public:
    Responder() = default;
    virtual ~Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Runtime type name ("View", "Button", "ViewController", ...): logs,
    // drivers and code that looks for a kind of view by its name.
    virtual const char* className() const { return "Responder"; }

    // Next link of the chain (not owned); nullptr at the end.
    virtual Responder* nextResponder() const { return nullptr; }
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Makes this the application's first responder after the current one resigned.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Gives up first-responder status without asking anyone (endEditing(true)).
    virtual void forceResignFirstResponder();

    // Default: hand the event to nextResponder().
    virtual void remoteControlReceivedWithEvent(const Event& event);

  protected:
    // This responder as the application holds it (weakly); empty when no
    // shared_ptr owns it yet (inside its constructor), which it then cannot
    // become first responder.
    virtual std::weak_ptr<Responder> weakResponder() { return {}; }
};

}  // namespace tdl
