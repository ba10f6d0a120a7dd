#include "platform/ui/Photo.h"

#include <thread>

#include "platform/foundation/RunLoop.h"

namespace tdl {

std::shared_ptr<Photo> Photo::withFilePath(std::string path) {
    return std::make_shared<Photo>(std::move(path));
}

void Photo::loadInBackground(std::function<void()> done) {
    if (state_ == State::Loaded || state_ == State::Failed) {
        if (done) done();
        return;
    }
    if (done) waiting_.push_back(std::move(done));
    if (state_ == State::Loading) return;
    state_ = State::Loading;
    // The worker holds the photo until its result is back on the main thread.
    std::thread([self = shared_from_this(), path = path_] {
        auto image = Image::fromFile(path);
        dispatchMain([self, image] { self->finished(image); });
    }).detach();
}

void Photo::loadNow() {
    if (state_ == State::Loaded || state_ == State::Failed) return;
    if (state_ == State::Loading) {
        // A worker is on it; a synchronous read gives the same result first.
        finished(Image::fromFile(path_));
        return;
    }
    finished(Image::fromFile(path_));
}

void Photo::finished(std::shared_ptr<Image> image) {
    if (state_ == State::Loaded || state_ == State::Failed) return;  // a second answer for the same file
    image_ = std::move(image);
    state_ = image_ ? State::Loaded : State::Failed;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& fn : waiting) fn();
}

}  // namespace tdl
