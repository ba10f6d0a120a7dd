#pragma once
// The bar at the top of a navigation stack: shows the top item's title or
// title view, its left and right items, and a back button titled after the
// item below it. Appearance defaults (background image, tint, title colours)
// can be set for every bar, or for bars inside a given kind of container.
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include "platform/ui/View.h"

namespace tdl {

class Image;
class ImageView;
class Label;
class Button;
class NavigationItem;
class ViewController;

// Platform numbers are kept (black translucent is 2).
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

// Unset fields fall through to the next, more general appearance; a
// background image explicitly set to nullptr means "no image".
struct NavigationBarAppearance {
    std::optional<std::shared_ptr<Image>> backgroundImage;
    std::optional<Color> tintColor;
    std::optional<Color> titleTextColor;
    std::optional<Color> titleShadowColor;
};

class NavigationBar : public View {
  public:
    static constexpr double Height = 44;

    NavigationBar();
    explicit NavigationBar(Rect frame);
    ~NavigationBar() override;
    const char* className() const override { return "NavigationBar"; }

    // --- appearance settings shared by bars ---
    static NavigationBarAppearance& appearance();
    // For bars whose navigation controller is, or sits inside, a C.
    template <class C>
    static NavigationBarAppearance& appearanceWhenContainedIn() {
        return appearanceForContainer(
            typeid(C), [](const ViewController& v) { return dynamic_cast<const C*>(&v) != nullptr; });
    }
    static NavigationBarAppearance& appearanceForContainer(
        std::type_index type, std::function<bool(const ViewController&)> matches);
    // The appearance for a chain of containers, nearest first: the nearest
    // container with a setting wins, then the general appearance.
    static NavigationBarAppearance resolvedAppearance(const std::vector<const ViewController*>& chain);
    // Tests: forget every appearance setting.
    static void resetAppearance();
    // Takes the settings that the bar was not given directly.
    void applyAppearance(const NavigationBarAppearance& appearance);

    // --- the bar's own look (set directly, wins over appearance) ---
    std::shared_ptr<Image> backgroundImage() const;
    void setBackgroundImage(std::shared_ptr<Image> image);
    std::optional<Color> tintColor() const;
    void setTintColor(std::optional<Color> c);
    std::optional<Color> titleTextColor() const;
    void setTitleTextColor(std::optional<Color> c);
    std::optional<Color> titleShadowColor() const;
    void setTitleShadowColor(std::optional<Color> c);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }

    // --- items ---
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const;
    std::shared_ptr<NavigationItem> backItem() const;

    // Called when the back button is tapped (the navigation controller pops).
    std::function<void()> onBackButton;

    // --- what is shown now ---
    const std::shared_ptr<ImageView>& backgroundImageView() const { return backgroundView_; }
    // The title label (hidden while a title view is shown).
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    // nullptr while no back button is shown.
    std::shared_ptr<Button> backButton() const { return backShown_ ? backButton_ : nullptr; }

    void layoutSubviews() override;

  private:
    void setUp();
    void rebuild();
    void watchItems();
    void refreshLook();

    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::vector<std::shared_ptr<NavigationItem>> watched_;
    std::vector<std::shared_ptr<View>> shown_;  // views this bar placed (others' subviews are left alone)
    std::vector<std::shared_ptr<View>> leftViews_, rightViews_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<ImageView> backgroundView_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    bool backShown_ = false;

    std::optional<std::shared_ptr<Image>> ownBackground_;
    std::optional<Color> ownTint_, ownTitleColor_, ownShadowColor_;
    NavigationBarAppearance applied_;
    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = false;
};

}  // namespace tdl
