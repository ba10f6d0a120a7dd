#pragma once
// What a navigation bar shows for one controller: title or title view, left
// and right items, the back item that the next screen's back button uses.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tdl {

class View;
class BarButtonItem;

class NavigationItem {
  public:
    NavigationItem() = default;
    explicit NavigationItem(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Shown in place of the title when set.
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt);

    // The item a back button to this screen uses (its title), when set.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return backItem_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides, bool animated = false);

    // The first of the left/right items (nullptr when none).
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    // Several items; right items are listed from the right edge inwards.
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // The bar that shows this item hears every change (set by the bar).
    void setChangeHandler(const void* owner, std::function<void()> fn);
    void clearChangeHandler(const void* owner);

  private:
    void changed();
    std::string title_, prompt_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<BarButtonItem> backItem_;
    bool hidesBack_ = false;
    std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
    std::vector<std::pair<const void*, std::function<void()>>> handlers_;
};

}  // namespace tdl
