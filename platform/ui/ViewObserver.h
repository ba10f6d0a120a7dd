#pragma once
// The hook through which a mirror (the GTK layer) learns about every visible
// change of the view tree. Headless there is no observer.
namespace tdl {

class View;

enum class ViewChange {
    Frame,  // frame, bounds, center (and the presentation frame while animating)
    Alpha,  // alpha (and the presentation alpha while animating)
    Hidden,
    Background,     // background colour
    Layer,          // corner radius, border, clipsToBounds, transform
    Subviews,       // added, removed or reordered subviews
    Content,        // text, font, colours, images, titles, placeholder...
    State,          // enabled, highlighted, selected, on, value, progress, animating, editing
    Interaction,    // userInteractionEnabled
    ContentOffset,  // scroll view offset and content size
    Other,          // tag, content mode, anything else the mirror may show
};

class ViewObserver {
  public:
    virtual ~ViewObserver() = default;
    virtual void notifyChanged(View& view, ViewChange what) = 0;
    // Called from the view's destructor; the view must not be touched any more.
    virtual void viewDestroyed(View* view) { (void)view; }
};

// Not owned; nullptr (the default) turns notifications off.
void setViewObserver(ViewObserver* observer);
ViewObserver* viewObserver();

}  // namespace tdl
