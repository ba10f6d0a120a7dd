/*
 * Adds two navigation items to the photo browser once its view loads: Done dismisses it, and
 * Action saves the photo on the current page to the photo album. The save finishes asynchronously
 * in videoDidFinishSaving, which logs the outcome and shows an alert only on success.
 */
#include "photoviewer/TAPhotoBrowser.h"

#include "platform/foundation/Log.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationItem.h"

namespace tdl {

void TAPhotoBrowser::viewDidLoad() {
    PhotoBrowser::viewDidLoad();
    // The handlers hold only a weak reference, so a browser dismissed before a tap is not kept
    // alive, and the tap then does nothing.
    std::weak_ptr<TAPhotoBrowser> weak = std::static_pointer_cast<TAPhotoBrowser>(shared_from_this());
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weak](auto&) {
            if (auto self = weak.lock()) self->dismissViewControllerAnimated(true);
        }));
    navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Action, [weak](auto&) {
            if (auto self = weak.lock()) self->addToRoll();
        }));
}

void TAPhotoBrowser::addToRoll() {
    auto photo = photoAtIndex(currentPageIndex());
    // With no photo at this index, or with its image still loading, the tap does nothing.
    if (!photo || !photo->image()) return;
    // The page shows the photo scaled to the screen; the album keeps it whole.
    auto whole = Image::fromFile(photo->filePath());
    std::weak_ptr<TAPhotoBrowser> weak = std::static_pointer_cast<TAPhotoBrowser>(shared_from_this());
    // When the file cannot be read again, the image shown on the page is saved instead; the weak
    // reference again lets a closed browser skip the completion.
    PhotoAlbum::saveImage(whole ? *whole : *photo->image(), photo->filePath(),
                          [weak](const std::string& saved, const std::optional<std::string>& error) {
                              if (auto self = weak.lock()) self->videoDidFinishSaving(saved, error);
                          });
}

void TAPhotoBrowser::videoDidFinishSaving(const std::string& savedPath,
                                          const std::optional<std::string>& error) {
    (void)savedPath;
    logLine("Finished saving photo with error: %s", error ? error->c_str() : "(null)");
    if (error) return;
    auto alert = std::make_shared<AlertView>("Success!", "The Photo has ben added to the camera roll",
                                             std::weak_ptr<AlertViewDelegate>{}, std::string("OK"));
    alert->show();
}

}  // namespace tdl
