/*
 * Stores what a bar shows for one screen; each setter stores its value and then calls changed(),
 * which runs every registered handler so the bar showing the item can rebuild. Handlers are keyed
 * by an owner pointer, one per owner. Views belonging to a replaced title view or dropped bar
 * items are taken off their superview.
 */
#include "platform/ui/NavigationItem.h"

#include <algorithm>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace tdl {

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    // Setting the same view again leaves it in place.
    if (titleView_ && titleView_ != view) titleView_->removeFromSuperview();
    titleView_ = std::move(view);
    changed();
}
void NavigationItem::setPrompt(std::string prompt) {
    prompt_ = std::move(prompt);
    changed();
}
void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    backItem_ = std::move(item);
    changed();
}
void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBack_ = hides;
    changed();
}

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
    // Null when empty; a single setter with null clears the list.
    return left_.empty() ? nullptr : left_.front();
}
std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
    return right_.empty() ? nullptr : right_.front();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    std::vector<std::shared_ptr<BarButtonItem>> items;
    if (item) items.push_back(std::move(item));
    setLeftBarButtonItems(std::move(items), animated);
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    std::vector<std::shared_ptr<BarButtonItem>> items;
    if (item) items.push_back(std::move(item));
    setRightBarButtonItems(std::move(items), animated);
}

namespace {
void detachViews(const std::vector<std::shared_ptr<BarButtonItem>>& old,
                 const std::vector<std::shared_ptr<BarButtonItem>>& now) {
    for (auto& item : old) {
        // Items kept in the new list keep their views where they are.
        if (std::find(now.begin(), now.end(), item) != now.end()) continue;
        if (auto v = item->view()) v->removeFromSuperview();
    }
}
}  // namespace

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    detachViews(left_, items);
    left_ = std::move(items);
    changed();
}
void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    detachViews(right_, items);
    right_ = std::move(items);
    changed();
}

void NavigationItem::setChangeHandler(const void* owner, std::function<void()> fn) {
    // Replaces any earlier handler from the same owner, so re-registering never doubles calls.
    clearChangeHandler(owner);
    handlers_.emplace_back(owner, std::move(fn));
}
void NavigationItem::clearChangeHandler(const void* owner) {
    handlers_.erase(
        std::remove_if(handlers_.begin(), handlers_.end(), [owner](auto& h) { return h.first == owner; }),
        handlers_.end());
}
void NavigationItem::changed() {
    // Runs a copy so a handler may add or clear handlers, including its own, during the call.
    auto copy = handlers_;
    for (auto& h : copy) h.second();
}

}  // namespace tdl
