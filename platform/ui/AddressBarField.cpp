/*
 * Builds the field's two right-hand buttons once per instance and swaps which one is the right
 * view as the loading state changes. Each button action reaches its handler only through a weak
 * pointer to a shared slot. Because of that, the setters can replace a handler at any time, and a
 * button that outlives the field calls nothing.
 */
#include "platform/ui/AddressBarField.h"

namespace tdl {

AddressBarField::AddressBarField() {
    build();
}

AddressBarField::AddressBarField(Rect frame) : TextField(frame) {
    build();
}

void AddressBarField::build() {
    reload_ = std::make_shared<Button>(Rect(0, 0, 29, 29), ButtonType::Custom);
    stop_ = std::make_shared<Button>(Rect(0, 0, 29, 29), ButtonType::Custom);
    reload_->setTitle("\u21bb");  // shown when no image is given
    stop_->setTitle("\u2715");
    reload_->setTitleColor(Color::darkGray());
    stop_->setTitleColor(Color::darkGray());
    reload_->setAccessibilityLabel("Reload");
    stop_->setAccessibilityLabel("Stop");
    // call turns a weak handler slot into a button action. The action locks the slot, returns
    // quietly when the slot is gone or holds no function, and otherwise runs a copy of the
    // function.
    auto call = [](const std::weak_ptr<std::function<void()>>& weak) {
        return [weak] {
            auto box = weak.lock();
            if (!box || !*box) return;
            auto fn = *box;  // the handler may replace itself
            fn();
        };
    };
    reload_->addTarget(this, call(onReload_), ControlEvent::TouchUpInside);
    stop_->addTarget(this, call(onStop_), ControlEvent::TouchUpInside);
    setBorderStyle(TextBorderStyle::RoundedRect);
    setKeyboardType(KeyboardType::URL);
    setAutocapitalizationType(TextAutocapitalizationType::None);
    setAutocorrectionType(TextAutocorrectionType::No);
    setClearButtonMode(TextFieldViewMode::WhileEditing);
    setRightView(reload_);
    setRightViewMode(TextFieldViewMode::UnlessEditing);
}

void AddressBarField::setLoading(bool loading) {
    // An unchanged state returns early, so the right view is not set again to the same button.
    if (loading == loading_) return;
    loading_ = loading;
    setRightView(loading ? stop_ : reload_);
}

void AddressBarField::pressRightButtonFromUser() {
    // No tap is sent while the right view is not visible.
    if (!isRightViewVisible()) return;
    // keep holds a strong reference to the field during the tap, so a handler that drops the
    // field's other owners does not destroy it mid-call.
    auto keep = weak_from_this().lock();
    (loading_ ? stop_ : reload_)->tap();
}

}  // namespace tdl
