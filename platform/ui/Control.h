#pragma once
// A view that sends actions for control events (target-action) and has the
// enabled / highlighted / selected states.
//
// Which calls send events: the *FromUser calls (and tap/touch calls) that a
// mirror, the test driver or a recogniser makes on behalf of the user send
// their events; plain programmatic setters (setOn, setValue, setText,
// setSelected...) never do, so code that sets a value is not called back.
#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace tdl {

class Control : public View {
  public:
    using Action = std::function<void(Control& sender)>;

    using View::View;
    const char* className() const override { return "Control"; }

    // target identifies the registration for removeTarget (may be nullptr).
    void addTarget(const void* target, Action action, unsigned events);
    void addTarget(const void* target, std::function<void()> action, unsigned events);
    // Removes target's actions for the given events (all targets when target is nullptr).
    void removeTarget(const void* target, unsigned events = ControlEvent::AllEvents);
    bool hasActionsForControlEvents(unsigned events) const;
    // Calls every action registered for any of events, in registration order,
    // holding a strong reference to this control during the calls.
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    // ControlState flags.
    unsigned state() const;
    bool isTracking() const { return tracking_; }

    // Shown when the pointer rests on a control that shows no text of its
    // own (an image-only button, a switch): its accessible name; else "".
    virtual std::string toolTip() const { return displayText().empty() ? accessibleName() : std::string(); }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);

    // User touches. Disabled controls ignore them and return false.
    bool touchDown();
    // inside: the finger left the control inside its bounds.
    bool touchUp(bool inside = true);
    void touchCancel();
    // A whole tap (touch down, then touch up inside); subclasses add their own
    // effect (a switch flips). Returns false when ignored.
    virtual bool tap();

  protected:
    // Called by tap() between touch down and touch up inside.
    virtual void tapped() {}

  private:
    struct Entry {
        const void* target;
        unsigned events;
        Action action;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    bool tracking_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace tdl
