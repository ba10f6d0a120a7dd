#pragma once
// A bar of items (buttons, custom views, flexible and fixed spaces) laid out
// left to right; flexible spaces share the room that is left.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"

namespace tdl {

class BarButtonItem;

class Toolbar : public View {
  public:
    static constexpr double Height = 44;

    Toolbar();
    explicit Toolbar(Rect frame);
    const char* className() const override { return "Toolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s);
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }

    void layoutSubviews() override;

  private:
    void refreshLook();
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> shown_;
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<Color> tint_;
    bool translucent_ = false;
};

}  // namespace tdl
