#pragma once
// The base of the view tree: a rectangle in its superview's coordinates with
// appearance, subviews in z-order (last is front), autoresizing, hit testing
// and coordinate conversion. Plain data; a ViewObserver mirrors it on screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Responder.h"
#include "platform/ui/UITypes.h"
#include "platform/ui/ViewObserver.h"

namespace tdl {

class Window;
class GestureRecognizer;
class Image;

inline constexpr const char* ViewAnimationDidCommitNotification = "UIViewAnimationDidCommitNotification";

// Options of View::animate (bit flags).
struct AnimationOptions {
    static constexpr unsigned None = 0;
    // Views waiting for a layout pass are laid out inside the animation, so
    // that their new frames move along with it.
    static constexpr unsigned LayoutSubviews = 1u << 0;
    static constexpr unsigned AllowUserInteraction = 1u << 1;
    static constexpr unsigned BeginFromCurrentState = 1u << 2;
    static constexpr unsigned Repeat = 1u << 3;
    static constexpr unsigned Autoreverse = 1u << 4;
    static constexpr unsigned CurveEaseInOut = 0u << 16;
    static constexpr unsigned CurveEaseIn = 1u << 16;
    static constexpr unsigned CurveEaseOut = 2u << 16;
    static constexpr unsigned CurveLinear = 3u << 16;
    static constexpr unsigned TransitionNone = 0u << 20;
    static constexpr unsigned TransitionFlipFromLeft = 1u << 20;
    static constexpr unsigned TransitionFlipFromRight = 2u << 20;
    static constexpr unsigned TransitionCurlUp = 3u << 20;
    static constexpr unsigned TransitionCurlDown = 4u << 20;
    static constexpr unsigned TransitionCrossDissolve = 5u << 20;
};

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// Views live in shared_ptrs (std::make_shared): the tree holds subviews
// strongly; a view does not own its superview.
//
// Referring to a view or controller one does not own: hold a std::weak_ptr
// (weak_from_this()) and lock it for each use. weak_from_this() is still
// empty inside a constructor; a part made there that calls its owner back
// (a button of an alert, a cell's delete button) finds the owner from the
// sender at the time of the call (superviewOfType, the recogniser's view()).
class View : public Responder, public std::enable_shared_from_this<View> {
  public:
    View();
    explicit View(Rect frame);
    ~View() override;

    const char* className() const override { return "View"; }
    // Whether className() contains part (ASCII letters compared without case when asked).
    bool classNameContains(std::string_view part, bool caseInsensitive = false) const;
    // "<ClassName: frame = (x y; w h); tag = n>", as a log line shows a view.
    std::string description() const;
    // The text a driver finds this view by (a label's text, a button's current
    // title, a field's text); "" for views without text.
    virtual std::string displayText() const { return {}; }

    // --- geometry (points) ---
    Rect frame() const { return frame_; }
    // Changes bounds.size too; subviews follow their autoresizing masks.
    virtual void setFrame(Rect frame);
    Rect bounds() const { return bounds_; }
    // The origin is the scroll offset of the content (ScrollView uses it).
    void setBounds(Rect bounds);
    Point center() const;
    void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    // Frame accessors; setFrameRight/setFrameBottom move without resizing.
    double frameX() const { return frame_.origin.x; }
    double frameY() const { return frame_.origin.y; }
    double frameWidth() const { return frame_.size.width; }
    double frameHeight() const { return frame_.size.height; }
    Point frameOrigin() const { return frame_.origin; }
    Size frameSize() const { return frame_.size; }
    double frameRight() const { return frame_.maxX(); }
    double frameBottom() const { return frame_.maxY(); }
    void setFrameX(double x);
    void setFrameY(double y);
    void setFrameWidth(double w);
    void setFrameHeight(double h);
    void setFrameOrigin(Point p);
    void setFrameSize(Size s);
    void setFrameRight(double right);
    void setFrameBottom(double bottom);

    // While an animation runs: the value on screen now; otherwise the model value.
    Rect presentationFrame() const { return presentationFrame_.value_or(frame_); }
    double presentationAlpha() const { return presentationAlpha_.value_or(alpha_); }
    bool isAnimating() const { return presentationFrame_.has_value() || presentationAlpha_.has_value(); }

    // --- appearance ---
    int tag() const { return tag_; }
    void setTag(int tag);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);  // clamped to 0..1
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled);
    // Clear by default (nothing drawn).
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color);
    // A pattern colour: the image tiled over the background (drawn above the colour).
    const std::shared_ptr<Image>& backgroundPattern() const { return backgroundPattern_; }
    void setBackgroundPattern(std::shared_ptr<Image> image);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color c);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool on) { exclusiveTouch_ = on; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    // Screens name the controls that show no text of their own (image-only buttons).
    void setAccessibilityLabel(std::string label);
    // The name assistive technologies give the view: its accessibility label,
    // else its text (a button's title, a label's text).
    virtual std::string accessibleName() const;
    // What the view's value says to assistive technologies ("1.50×", "0:42 of
    // 3:10"); "" when it has none to say beyond its name.
    virtual std::string accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string value);
    // False for what only looks or catches touches (the dimmed backdrop behind an
    // alert): assistive technologies skip it, and it needs no name.
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool on);
    // Below this alpha a view is neither seen nor touched.
    static constexpr double MinimumVisibleAlpha = 0.01;

    // --- hierarchy ---
    // A superview still inside its constructor (no shared_ptr owns it yet)
    // comes back as a non-owning pointer: do not keep it.
    std::shared_ptr<View> superview() const;
    // The same without taking a reference (not owned; valid while this view is in it).
    View* superviewPointer() const { return parent_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window this view is in (not owned); nullptr when not in one.
    Window* window() const;
    // Adds on top (moves it here when it has another superview).
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void exchangeSubviews(size_t index1, size_t index2);
    bool isDescendantOf(const View* view) const;
    // This view if its tag matches, else the first match depth-first over subviews in order.
    std::shared_ptr<View> viewWithTag(int tag);

    // --- coordinates: nullptr means the window's coordinates ---
    Point convertPointToView(Point p, const View* view) const;
    Point convertPointFromView(Point p, const View* view) const;
    Rect convertRectToView(Rect r, const View* view) const;
    Rect convertRectFromView(Rect r, const View* view) const;

    // --- touches ---
    // The frontmost descendant (or this) that contains point (this view's
    // coordinates) and takes touches; hidden, alpha < 0.01 and
    // non-interactive views and their subviews are skipped.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }
    // A touch began on touched, this view or one below it (a tap that hit it,
    // a control pressed in the window). Default: tell the superview.
    virtual void touchBeganInSubtree(View& touched);

    // --- layout ---
    virtual Size sizeThatFits(Size size) const {
        (void)size;
        return frame_.size;
    }
    // Resizes to sizeThatFits(current size), keeping the origin.
    void sizeToFit();
    // Called by layoutIfNeeded; default does nothing.
    virtual void layoutSubviews() {}
    // Marks for layout; a pass on the main loop (or layoutIfNeeded) runs layoutSubviews.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Runs pending layout here and below, at once.
    void layoutIfNeeded();
    void setNeedsDisplay() { notifyChanged(ViewChange::Content); }

    // --- hooks ---
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }

    // The nearest superview that is a T (this view excluded); nullptr when none.
    template <class T>
    std::shared_ptr<T> superviewOfType() const {
        for (auto v = superview(); v; v = v->superview())
            if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
        return nullptr;
    }

    // --- responder chain ---
    Responder* nextResponder() const override;
    // A view controller whose root view this is answers after the view.
    void setViewControllerResponder(std::weak_ptr<Responder> controller);
    std::shared_ptr<Responder> viewControllerResponder() const { return controller_.lock(); }
    // Resigns the first responder if it is this view or below it.
    bool endEditing(bool force);

    // --- animation (see Animation.cpp) ---
    // Runs animations at once: the model takes the final values before animate
    // returns. With animations enabled, frame (centre, bounds size) and alpha
    // changes made inside are shown moving on the main loop through the
    // presentation values, other properties change at once, and completion(true)
    // runs at the end (completion(false) when a newer animation of the same
    // property takes over). With them disabled (the default, and what tests
    // use) completion(true) runs before animate returns.
    static void animate(double duration, std::function<void()> animations,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, unsigned options, std::function<void()> animations,
                        std::function<void(bool finished)> completion = {});
    // Replaces fromView by toView in fromView's superview (options pick the transition).
    static void transition(const std::shared_ptr<View>& fromView, const std::shared_ptr<View>& toView,
                           double duration, unsigned options,
                           std::function<void(bool finished)> completion = {});
    // Old-style block: changes between begin and commit are animated together.
    // Every commit posts ViewAnimationDidCommitNotification with the block's
    // name under "name" in the user info (absent when empty) and the block's
    // delegate (a std::shared_ptr<Responder>, empty when none) as its object.
    static void beginAnimations(const std::string& name = {});
    // Held weakly until the commit.
    static void setAnimationDelegate(const std::shared_ptr<Responder>& delegate);
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationDidStop(std::function<void()> fn);
    static void commitAnimations();
    // Runs the layout pass of every view waiting for one, now.
    static void layoutPendingViews();
    // Global switch; off by default (tests). The program turns it on.
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    // Runs fn with animations off, restoring the previous setting.
    static void performWithoutAnimation(const std::function<void()>& fn);

    // Tells the installed ViewObserver; every visible setter calls it.
    void notifyChanged(ViewChange what);

    // Helper views kept outside subviews (a button's title label, a field's
    // side views) report their changes as Content changes of this view too,
    // until released or until this view is gone. Adopted in a constructor,
    // they report once this view is placed in a superview.
    void adoptHelperView(const std::shared_ptr<View>& helper);
    void releaseHelperView(const std::shared_ptr<View>& helper);

  protected:
    std::weak_ptr<Responder> weakResponder() override { return weak_from_this(); }

  private:
    friend class AnimationEngine;
    friend class AnimationAccess;
    void applyAutoresizing(Size oldSuperSize, Size newSuperSize);
    void boundsSizeChanged(Size oldSize);
    void attach(const std::shared_ptr<View>& view, size_t index);
    void propagateWillMoveToWindow(Window* w);
    void propagateDidMoveToWindow();
    // Links to this view made inside its constructor (recognisers, helpers)
    // had no weak_from_this() yet; they are made once it is placed in a superview.
    void bindLinksToSelf();
    size_t indexOf(const View* v) const;
    // Offset of this view's bounds origin in its superview's bounds coordinates.
    Point originInSuperview() const;

    Rect frame_;
    Rect bounds_;
    AffineTransform transform_;
    std::optional<Rect> presentationFrame_;
    std::optional<double> presentationAlpha_;
    int tag_ = 0;
    double alpha_ = 1.0;
    bool hidden_ = false;
    bool userInteractionEnabled_ = true;
    Color backgroundColor_ = Color::clear();
    std::shared_ptr<Image> backgroundPattern_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    bool clipsToBounds_ = false;
    bool opaque_ = true;
    bool exclusiveTouch_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    unsigned autoresizingMask_ = Autoresizing::None;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = false;
    std::string accessibilityLabel_;
    std::string accessibilityValue_;
    bool accessibilityElement_ = true;
    // The superview, not owned: it owns us, and its destructor clears this. Kept
    // raw so that views may add subviews in their constructors.
    View* parent_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    std::weak_ptr<Responder> controller_;
    // The view this one reports its changes to, and the helpers reporting to this one.
    std::weak_ptr<View> helperOwner_;
    std::vector<std::weak_ptr<View>> helpers_;
};

}  // namespace tdl
