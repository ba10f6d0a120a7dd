#pragma once
// A push button with per-state titles, title colours, images and background
// images. The title label is a helper outside subviews (for its font); the
// mirror draws the button as one widget.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace tdl {

enum class ButtonType { Custom, RoundedRect, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
  public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(Rect frame, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    const char* className() const override { return "Button"; }
    std::string displayText() const override { return currentTitle(); }

    ButtonType buttonType() const { return type_; }

    // Per-state values; a state without its own value uses the Normal one.
    void setTitle(std::optional<std::string> title, unsigned state = ControlState::Normal);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state = ControlState::Normal);
    std::optional<Color> titleColorForState(unsigned state) const;
    void setTitleShadowColor(std::optional<Color> color, unsigned state = ControlState::Normal);
    std::optional<Color> titleShadowColorForState(unsigned state) const;
    void setImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = ControlState::Normal);
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

    // Values for the current state().
    std::string currentTitle() const;
    Color currentTitleColor() const;
    std::optional<Color> currentTitleShadowColor() const;
    std::shared_ptr<Image> currentImage() const;
    std::shared_ptr<Image> currentBackgroundImage() const;

    // Font, alignment, shadow offset of the title. Changes reach the mirror as Content.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets i);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets i);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets i);
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool on) { showsTouch_ = on; }
    bool adjustsImageWhenHighlighted() const { return adjustsImageHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool on) { adjustsImageHighlighted_ = on; }
    bool adjustsImageWhenDisabled() const { return adjustsImageDisabled_; }
    void setAdjustsImageWhenDisabled(bool on) { adjustsImageDisabled_ = on; }

    void setEnabled(bool enabled) override;
    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;

    // Title (see Font's metrics) and image side by side plus content insets;
    // at least the background image's size. Info/disclosure buttons are 18 x 19.
    Size sizeThatFits(Size size) const override;

  private:
    template <class T>
    static T lookup(const std::map<unsigned, T>& m, unsigned state);
    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Color> titleShadowColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::map<unsigned, std::shared_ptr<Image>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool showsTouch_ = false;
    bool adjustsImageHighlighted_ = true;
    bool adjustsImageDisabled_ = true;
};

}  // namespace tdl
