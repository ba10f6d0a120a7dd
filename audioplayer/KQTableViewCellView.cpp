/*
 * Forwards drawRect to its superview's drawContentView; without a song cell as superview it draws
 * nothing.
 */
#include "audioplayer/KQTableViewCellView.h"

#include "audioplayer/KQAudioPlayerTableViewCell.h"

namespace tdl {

void KQTableViewCellView::drawRect(GraphicsContext& context, Rect rect) {
    if (auto* cell = dynamic_cast<KQAudioPlayerTableViewCell*>(superviewPointer()))
        cell->drawContentView(context, rect);
}

}  // namespace tdl
