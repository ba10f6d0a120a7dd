/*
 * Returns the navigation item's title label for a tag. It reuses the current title view when that
 * view is a Label with the tag; otherwise it builds a styled label and installs it as the title
 * view.
 */
#include "platform/ui/NavigationTitleLabel.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"

namespace tdl {

std::shared_ptr<Label> ensureNavigationTitleLabel(NavigationItem& item, int tag) {
    const auto& current = item.titleView();
    if (current && current->tag() == tag)
        if (auto label = std::dynamic_pointer_cast<Label>(current)) return label;
    auto label = std::make_shared<Label>(Rect(1, 0, 60, 44));
    label->setTag(tag);
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::black());
    label->setFont(Font::withName("HelveticaNeue-Bold", 20));
    label->setTextAlignment(TextAlignment::Center);
    item.setTitleView(label);
    return label;
}

}  // namespace tdl
