#pragma once
// The photo browser of the file list, with a Done item that closes it and an
// Action item that saves the photo on screen to the photo album.
#include <optional>
#include <string>

#include "platform/ui/PhotoBrowser.h"

namespace tdl {

class TAPhotoBrowser : public PhotoBrowser {
  public:
    explicit TAPhotoBrowser(std::vector<std::shared_ptr<Photo>> photos) : PhotoBrowser(std::move(photos)) {}
    const char* className() const override { return "TAPhotoBrowser"; }

    void viewDidLoad() override;
    // Saves the loaded image of the page on screen; nothing while it loads.
    void addToRoll();
    // The save's completion: an alert after a success, only a log line otherwise.
    void videoDidFinishSaving(const std::string& savedPath, const std::optional<std::string>& error);
};

}  // namespace tdl
