/*
 * Lays out a navigation bar from a stack of navigation items. The top item gives the title and the
 * right views, and on the left either its own views or a back button titled from the item below
 * it. Each change to the stack, or to the top or back item, rebuilds the shown views and lays them
 * out from both edges, centring the title in the room left between them. Each part of the look
 * comes from the bar's own value first, then from the appearance applied to it.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"

namespace tdl {

namespace {

// One registration: type identifies it, and matches decides which view controllers in a chain it
// applies to.
struct ContainerAppearance {
    std::type_index type;
    std::function<bool(const ViewController&)> matches;
    NavigationBarAppearance appearance;
};

NavigationBarAppearance& generalAppearance() {
    static NavigationBarAppearance a;
    return a;
}

std::vector<ContainerAppearance>& containerAppearances() {
    static std::vector<ContainerAppearance> list;
    return list;
}

// Fills only an empty target, so the first source to set a value wins.
template <class T>
void fill(std::optional<T>& target, const std::optional<T>& source) {
    if (!target && source) target = source;
}

void fillFrom(NavigationBarAppearance& a, const NavigationBarAppearance& b) {
    fill(a.backgroundImage, b.backgroundImage);
    fill(a.tintColor, b.tintColor);
    fill(a.titleTextColor, b.titleTextColor);
    fill(a.titleShadowColor, b.titleShadowColor);
}

constexpr double kMargin = 5;
// Shows through while no background image is set.
const Color kDefaultBarColor = Color::rgba(0.43, 0.52, 0.64);

}  // namespace

NavigationBarAppearance& NavigationBar::appearance() {
    return generalAppearance();
}

NavigationBarAppearance& NavigationBar::appearanceForContainer(
    std::type_index type, std::function<bool(const ViewController&)> matches) {
    for (auto& c : containerAppearances()) {
        // Keyed by type: a second call for the same type returns the same appearance and keeps the
        // first matches function.
        if (c.type == type) return c.appearance;
    }
    containerAppearances().push_back({type, std::move(matches), {}});
    return containerAppearances().back().appearance;
}

// Walks the chain in order and lets each matching registration fill gaps, and the general
// appearance fills whatever remains. So a registration matching an earlier controller beats one
// matching a later controller, and the general appearance comes last.
NavigationBarAppearance NavigationBar::resolvedAppearance(const std::vector<const ViewController*>& chain) {
    NavigationBarAppearance out;
    for (const ViewController* vc : chain) {
        if (!vc) continue;
        for (auto& c : containerAppearances()) {
            if (c.matches(*vc)) fillFrom(out, c.appearance);
        }
    }
    fillFrom(out, generalAppearance());
    return out;
}

void NavigationBar::resetAppearance() {
    generalAppearance() = {};
    containerAppearances().clear();
}

NavigationBar::NavigationBar() : View(Rect(0, 0, 320, Height)) {
    setUp();
}
NavigationBar::NavigationBar(Rect frame) : View(frame) {
    setUp();
}

NavigationBar::~NavigationBar() {
    // Removes the change handlers this bar set on its watched items, whose callbacks call rebuild
    // on this bar.
    for (auto& item : watched_) item->clearChangeHandler(this);
}

void NavigationBar::setUp() {
    setBackgroundColor(kDefaultBarColor);
    // Hidden until there is a background image; refreshLook shows it.
    backgroundView_ = std::make_shared<ImageView>(Rect(0, 0, frameWidth(), frameHeight()));
    backgroundView_->setAutoresizingMask(Autoresizing::FlexibleSize);
    backgroundView_->setContentMode(ContentMode::ScaleToFill);
    backgroundView_->setUserInteractionEnabled(false);
    backgroundView_->setHidden(true);
    addSubview(backgroundView_);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFont(20));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setOpaque(false);
    titleLabel_->setUserInteractionEnabled(false);
    backButton_ = std::make_shared<Button>(ButtonType::Custom);
    backButton_->titleLabel()->setFont(Font::boldSystemFont(12));
    backButton_->setBackgroundColor(Color::whiteLevel(0.45));
    backButton_->setCornerRadius(5);
    // Made in the constructor: the button finds its bar when pressed.
    backButton_->addTarget(
        this,
        [](Control& sender) {
            // The bar is found from the sender at press time. The handler is copied before it
            // runs, so it may reset onBackButton while it runs.
            auto bar = sender.superviewOfType<NavigationBar>();
            if (bar && bar->onBackButton) {
                auto fn = bar->onBackButton;
                fn();
            }
        },
        ControlEvent::TouchUpInside);
    refreshLook();
}

// --- look ---

std::shared_ptr<Image> NavigationBar::backgroundImage() const {
    // The bar's own setting wins over the applied appearance, and the three colours below work the
    // same way.
    if (ownBackground_) return *ownBackground_;
    return applied_.backgroundImage.value_or(nullptr);
}
void NavigationBar::setBackgroundImage(std::shared_ptr<Image> image) {
    ownBackground_ = std::move(image);
    refreshLook();
}
std::optional<Color> NavigationBar::tintColor() const {
    return ownTint_ ? ownTint_ : applied_.tintColor;
}
void NavigationBar::setTintColor(std::optional<Color> c) {
    ownTint_ = c;
    refreshLook();
}
std::optional<Color> NavigationBar::titleTextColor() const {
    return ownTitleColor_ ? ownTitleColor_ : applied_.titleTextColor;
}
void NavigationBar::setTitleTextColor(std::optional<Color> c) {
    ownTitleColor_ = c;
    refreshLook();
}
std::optional<Color> NavigationBar::titleShadowColor() const {
    return ownShadowColor_ ? ownShadowColor_ : applied_.titleShadowColor;
}
void NavigationBar::setTitleShadowColor(std::optional<Color> c) {
    ownShadowColor_ = c;
    refreshLook();
}
void NavigationBar::setBarStyle(BarStyle s) {
    barStyle_ = s;
    notifyChanged(ViewChange::Other);
}

void NavigationBar::applyAppearance(const NavigationBarAppearance& appearance) {
    applied_ = appearance;
    refreshLook();
}

void NavigationBar::refreshLook() {
    auto image = backgroundImage();
    backgroundView_->setImage(image);
    backgroundView_->setHidden(image == nullptr);
    // Fallbacks when neither the bar nor its appearance sets a value: white title, black title
    // shadow at half alpha, and a 0.45 grey back button.
    titleLabel_->setTextColor(titleTextColor().value_or(Color::white()));
    titleLabel_->setShadowColor(titleShadowColor().value_or(Color::whiteLevel(0, 0.5)));
    Color tint = tintColor().value_or(Color::whiteLevel(0.45));
    backButton_->setBackgroundColor(tint);
}

// --- items ---

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    // setItems, push and pop all ignore the animated flag and rebuild at once.
    items_ = std::move(items);
    rebuild();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
    if (!item) return;
    items_.push_back(std::move(item));
    rebuild();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool) {
    if (items_.empty()) return nullptr;
    auto item = items_.back();
    items_.pop_back();
    rebuild();
    return item;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
    return items_.empty() ? nullptr : items_.back();
}
std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    // The item just below the top; null with fewer than two items.
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::watchItems() {
    for (auto& item : watched_) item->clearChangeHandler(this);
    watched_.clear();
    // Only the top and back items are watched, since only they feed the shown views.
    for (auto& item : {topItem(), backItem()}) {
        if (!item) continue;
        item->setChangeHandler(this, [this] { rebuild(); });
        watched_.push_back(item);
    }
}

void NavigationBar::rebuild() {
    watchItems();
    for (auto& v : shown_) {
        // Views that have already moved to another superview are left where they are.
        if (v->superview().get() == this) v->removeFromSuperview();
    }
    shown_.clear();
    leftViews_.clear();
    rightViews_.clear();
    titleView_.reset();
    backShown_ = false;

    auto top = topItem();
    if (top) {
        for (auto& item : top->leftBarButtonItems()) {
            if (auto v = item->view()) leftViews_.push_back(v);
        }
        auto back = backItem();
        // The back button shows only when the top item has no left views and does not hide it. Its
        // title is the back item's own back button item title, then the back item's title, then
        // "Back".
        if (leftViews_.empty() && back && !top->hidesBackButton()) {
            std::string title = "Back";
            if (back->backBarButtonItem() && !back->backBarButtonItem()->title().empty())
                title = back->backBarButtonItem()->title();
            else if (!back->title().empty())
                title = back->title();
            backButton_->setTitle(title);
            Size fit = backButton_->sizeThatFits({0, 0});
            // Text width plus 20, kept between 50 and 120, at 30 high: a width of 20 gives 50, 60
            // gives 80 and 150 gives 120.
            backButton_->setFrame(Rect(0, 0, std::min(std::max(fit.width + 20, 50.0), 120.0), 30));
            leftViews_.push_back(backButton_);
            backShown_ = true;
        }
        for (auto& item : top->rightBarButtonItems()) {
            if (auto v = item->view()) rightViews_.push_back(v);
        }
        if (top->titleView()) {
            titleView_ = top->titleView();
        } else {
            titleLabel_->setText(top->title());
            titleView_ = titleLabel_;
        }
    }
    // The bar's own views go just above its background, below views that
    // others put on the bar (a header laid over it stays on top).
    std::shared_ptr<View> anchor = backgroundView_;
    auto place = [&](const std::shared_ptr<View>& v) {
        insertSubviewAbove(v, anchor);
        anchor = v;
        shown_.push_back(v);
    };
    // Each view goes above the one before, so left views, then right views, then the title stack
    // up from the background.
    for (auto* list : {&leftViews_, &rightViews_}) {
        for (auto& v : *list) place(v);
    }
    if (titleView_) place(titleView_);
    layoutSubviews();
    // Again once the caller is done: a title label usually gets its text
    // right after it became the title view.
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    double w = frameWidth(), h = frameHeight();
    auto centreY = [h](View& v) { return (h - v.frameHeight()) / 2; };
    // Left views run rightward from kMargin, kMargin apart; right views run leftward from the
    // right edge in the same way; all are centred vertically.
    double left = kMargin;
    for (auto& v : leftViews_) {
        v->setFrameOrigin({left, centreY(*v)});
        left += v->frameWidth() + kMargin;
    }
    double right = w - kMargin;
    for (auto& v : rightViews_) {
        right -= v->frameWidth();
        v->setFrameOrigin({right, centreY(*v)});
        right -= kMargin;
    }
    if (!titleView_) return;
    if (titleView_ == titleLabel_) {
        Size fit = titleLabel_->sizeThatFits({0, 0});
        double room = std::max(0.0, right - left);
        double tw = std::min(fit.width, room);
        // The upper bound never drops below left, which std::clamp requires. At width 320, a
        // 60-wide back button and no right views give left 70 and right 315: a 100-wide title sits
        // at 110, centred, while a 300-wide one shrinks to 245 and sits at 70.
        double x = std::clamp((w - tw) / 2, left, std::max(left, right - tw));
        titleLabel_->setFrame(Rect(x, 0, tw, h));
    } else {
        // A title label is as wide as its text, within the room there is.
        if (auto* label = dynamic_cast<Label*>(titleView_.get()); label && !label->text().empty()) {
            double fit = label->sizeThatFits({0, 0}).width;
            double room = std::max(0.0, right - left);
            // Only grows a label that is narrower than both its text and the room, and only up to
            // the room; it never shrinks a label here.
            if (fit > label->frameWidth() && label->frameWidth() < room)
                label->setFrameSize({std::min(fit, room), label->frameHeight()});
        }
        // Other title views keep their width and are placed as the label is, also centred
        // vertically.
        double tw = titleView_->frameWidth();
        double x = std::clamp((w - tw) / 2, left, std::max(left, right - tw));
        titleView_->setFrameOrigin({x, centreY(*titleView_)});
    }
}

}  // namespace tdl
