/*
 * Implements the pager: a black root view whose layout callback resizes a paging scroll view
 * holding one ImageView per photo. Every page change, whether from the arrows, from code or from
 * the end of a drag, goes through setCurrentPageIndex. That call scrolls, then pageChanged updates
 * the title and arrows and starts decoding the current photo and its neighbours. Callbacks capture
 * this alongside a weak copy of alive_, which dies with the browser, so late callbacks do nothing.
 * Leaving the screen cancels decoding; viewWillAppear restarts it.
 */
#include "platform/ui/PhotoBrowser.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/foundation/Device.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace tdl {

namespace {
// The browser's root view: lays the pages out whenever its size changes.
class PagesView : public View {
  public:
    using View::View;
    const char* className() const override { return "PhotoBrowserView"; }
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};
}  // namespace

PhotoBrowser::PhotoBrowser(std::vector<std::shared_ptr<Photo>> photos) : photos_(std::move(photos)) {
    // Null photos are dropped up front, so later code can dereference any element of photos_.
    std::erase(photos_, nullptr);
}

// Unregisters this from the scroll view's observers. Cancelling also drops each photo's waiting
// callbacks.
PhotoBrowser::~PhotoBrowser() {
    if (scroll_) scroll_->removeScrollObserver(this);
    for (const auto& photo : photos_) photo->cancelLoading();
}

void PhotoBrowser::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    for (const auto& photo : photos_) photo->cancelLoading();
}

std::shared_ptr<Photo> PhotoBrowser::photoAtIndex(size_t index) const {
    return index < photos_.size() ? photos_[index] : nullptr;
}

void PhotoBrowser::setInitialPageIndex(size_t index) {
    // Clamped: index 7 with 5 photos opens on page 4; an empty browser stays at 0. Before the view
    // loads, the index is only stored, and viewDidLoad applies it.
    current_ = photos_.empty() ? 0 : std::min(index, photos_.size() - 1);
    if (isViewLoaded()) setCurrentPageIndex(current_);
}

void PhotoBrowser::setCurrentPageIndex(size_t index) {
    if (photos_.empty()) return;
    current_ = std::min(index, photos_.size() - 1);
    // The offset is page × page width; page 2 in a 320-wide scroll view gives x 640.
    if (scroll_) scroll_->setContentOffset({double(current_) * scroll_->bounds().width(), 0});
    pageChanged();
}

void PhotoBrowser::showNextPhoto() {
    // No wrap-around at either end.
    if (current_ + 1 < photos_.size()) setCurrentPageIndex(current_ + 1);
}

void PhotoBrowser::showPreviousPhoto() {
    if (current_ > 0) setCurrentPageIndex(current_ - 1);
}

std::shared_ptr<ImageView> PhotoBrowser::imageViewAtIndex(size_t index) const {
    return index < pages_.size() ? pages_[index] : nullptr;
}

void PhotoBrowser::loadView() {
    Size s = Device::current().screenSize();
    auto root = std::make_shared<PagesView>(Rect(0, 0, s.width, s.height));
    root->setAutoresizingMask(Autoresizing::FlexibleSize);
    root->setBackgroundColor(Color::black());
    // alive_ belongs to the browser, so this weak copy expires with it and guards the raw this in
    // the lambda.
    std::weak_ptr<int> alive = alive_;
    root->onLayout = [this, alive] {
        if (!alive.expired()) layoutPages();
    };
    setView(root);
}

void PhotoBrowser::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    // Fills the root; page frames are set only in layoutPages.
    scroll_ = std::make_shared<ScrollView>(root->bounds());
    scroll_->setAutoresizingMask(Autoresizing::FlexibleSize);
    scroll_->setPagingEnabled(true);
    scroll_->setShowsHorizontalScrollIndicator(false);
    scroll_->setShowsVerticalScrollIndicator(false);
    scroll_->setBackgroundColor(Color::black());
    root->addSubview(scroll_);
    for (size_t i = 0; i < photos_.size(); ++i) {
        auto page = std::make_shared<ImageView>(Rect());
        page->setContentMode(ContentMode::ScaleAspectFit);
        page->setBackgroundColor(Color::black());
        scroll_->addSubview(page);
        pages_.push_back(page);
    }
    // A drag ends on the page nearest to where it stopped.
    scroll_->addScrollObserver(this, [this](ScrollView& s, ScrollView::ScrollEvent e) {
        // Only the end of a drag counts. A zero width would otherwise divide by zero.
        if (e != ScrollView::ScrollEvent::DidEndDragging || photos_.empty() || s.bounds().width() <= 0)
            return;
        // Rounds to the nearest page: offset 500 on 320-wide pages gives 1.56, which is page 2.
        double page = std::round(s.contentOffset().x / s.bounds().width());
        // Clamping keeps an overscrolled offset inside the page range.
        setCurrentPageIndex(size_t(std::clamp(page, 0.0, double(photos_.size() - 1))));
    });
    if (photos_.size() > 1) {
        std::weak_ptr<int> alive = alive_;
        previous_ =
            BarButtonItem::withTitle("\u25C0", BarButtonItemStyle::Plain, [this, alive](BarButtonItem&) {
                if (!alive.expired()) showPreviousPhoto();
            });
        next_ = BarButtonItem::withTitle("\u25B6", BarButtonItemStyle::Plain, [this, alive](BarButtonItem&) {
            if (!alive.expired()) showNextPhoto();
        });
        setToolbarItems({BarButtonItem::flexibleSpace(), previous_, BarButtonItem::flexibleSpace(), next_,
                         BarButtonItem::flexibleSpace()});
    }
    // Lays the pages out before jumping, so the offset uses real widths.
    layoutPages();
    setCurrentPageIndex(current_);
}

void PhotoBrowser::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The toolbar is hidden for a single photo, which has no arrows.
    if (auto nav = navigationController()) nav->setToolbarHidden(photos_.size() <= 1, animated);
    // Back from a screen that covered it: what closing stopped loads again.
    if (!photos_.empty() && isViewLoaded()) loadAround(current_);
}

void PhotoBrowser::layoutPages() {
    if (!scroll_) return;
    Rect b = scroll_->bounds();
    for (size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setFrame(Rect(double(i) * b.width(), 0, b.width(), b.height()));
    scroll_->setContentSize({b.width() * double(pages_.size()), b.height()});
    Point want{double(current_) * b.width(), 0};
    // Re-pins the current page after a resize: a width change from 320 to 480 moves page 2 from
    // 640 to 960. The offset is set only when it differs.
    if (!(scroll_->contentOffset() == want)) scroll_->setContentOffset(want);
}

void PhotoBrowser::pageChanged() {
    if (photos_.empty()) return;
    // One-based: current_ 2 of 5 photos reads "3 of 5".
    setTitle(std::to_string(current_ + 1) + " of " + std::to_string(photos_.size()));
    if (previous_) previous_->setEnabled(current_ > 0);
    if (next_) next_->setEnabled(current_ + 1 < photos_.size());
    loadAround(current_);
}

void PhotoBrowser::loadAround(size_t index) {
    // Covers the current photo and its neighbours. Index 0 gives 0..1 and the last index n−1 gives
    // n−2..n−1. Callers check that photos_ is not empty first.
    size_t from = index > 0 ? index - 1 : 0;
    size_t to = std::min(index + 1, photos_.size() - 1);
    std::weak_ptr<int> alive = alive_;
    // Twice the window: sharp on screens of two pixels per point.
    Size shown = Device::current().screenSize();
    // Uses the window's size once the view is in a window, otherwise the screen's.
    if (Window* window = view()->window()) shown = window->bounds().size;
    for (size_t i = from; i <= to; ++i) {
        auto photo = photos_[i];
        // Applies only to a decode that has not started; a photo already loaded keeps its image.
        photo->setMaximumPixelSize(int(shown.width * 2), int(shown.height * 2));
        // Puts the decoded image into its page. For a photo already loaded or failed, this runs at
        // once.
        photo->loadInBackground([this, alive, i, photo] {
            if (alive.expired() || i >= pages_.size()) return;
            pages_[i]->setImage(photo->image());
        });
    }
}

}  // namespace tdl
