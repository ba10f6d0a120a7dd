#pragma once
// The title the program's screens show in their navigation bar: a bold,
// centred, black label on a clear ground, put in as the item's title view.
#include <memory>

namespace tdl {

class Label;
class NavigationItem;

// The item's title view when it is a label with tag; otherwise a new label in
// that style, tagged and put in as the title view.
std::shared_ptr<Label> ensureNavigationTitleLabel(NavigationItem& item, int tag);

}  // namespace tdl
