#pragma once
// A paged, full-screen photo viewer: one photo per page, swipes between pages,
// "3 of 5" as title and, for more than one photo, a toolbar with previous and
// next arrows. Meant to sit in a navigation controller; subclasses extend
// viewDidLoad (call the base first) to add bar items.
#include <memory>
#include <vector>

#include "platform/ui/Photo.h"
#include "platform/ui/ViewController.h"

namespace tdl {

class ScrollView;
class ImageView;
class BarButtonItem;

class PhotoBrowser : public ViewController {
  public:
    explicit PhotoBrowser(std::vector<std::shared_ptr<Photo>> photos);
    ~PhotoBrowser() override;
    const char* className() const override { return "PhotoBrowser"; }

    const std::vector<std::shared_ptr<Photo>>& photos() const { return photos_; }
    size_t photoCount() const { return photos_.size(); }
    std::shared_ptr<Photo> photoAtIndex(size_t index) const;
    // The page on screen.
    size_t currentPageIndex() const { return current_; }
    // Before the view is shown: the page to open on (clamped).
    void setInitialPageIndex(size_t index);
    // Jumps to the page (clamped); the title and arrows follow.
    void setCurrentPageIndex(size_t index);
    void showNextPhoto();
    void showPreviousPhoto();

    const std::shared_ptr<ScrollView>& pagingScrollView() const { return scroll_; }
    // The image view of a page (nullptr before the view is loaded).
    std::shared_ptr<ImageView> imageViewAtIndex(size_t index) const;
    const std::shared_ptr<BarButtonItem>& previousButton() const { return previous_; }
    const std::shared_ptr<BarButtonItem>& nextButton() const { return next_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Closed: no photo goes on decoding for it.
    void viewDidDisappear(bool animated) override;

  private:
    void layoutPages();
    void pageChanged();
    void loadAround(size_t index);
    std::vector<std::shared_ptr<Photo>> photos_;
    size_t current_ = 0;
    std::shared_ptr<ScrollView> scroll_;
    std::vector<std::shared_ptr<ImageView>> pages_;
    std::shared_ptr<BarButtonItem> previous_, next_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tdl
