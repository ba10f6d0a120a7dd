#include "platform/ui/Photo.h"

#include <thread>

#include "platform/foundation/Background.h"
#include "platform/foundation/Device.h"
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
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    cancelled_ = cancelled;
    // The worker holds the photo until its result is back on the main thread.
    auto image = std::make_shared<std::shared_ptr<Image>>();
    runInBackground([image, self = shared_from_this(), cancelled] { *image = self->decode(cancelled.get()); },
                    [self = shared_from_this(), image, cancelled] {
                        if (!cancelled->load()) self->finished(*image);
                    },
                    [self = shared_from_this(), cancelled](const std::string&) {
                        if (!cancelled->load()) self->finished(nullptr);
                    });
}

void Photo::setMaximumPixelSize(int width, int height) {
    maxWidth_ = width;
    maxHeight_ = height;
}

void Photo::cancelLoading() {
    if (state_ != State::Loading) return;
    if (cancelled_) cancelled_->store(true);
    cancelled_.reset();
    state_ = State::NotLoaded;
    waiting_.clear();
}

// Without a size from the screen, twice the device's screen.
std::shared_ptr<Image> Photo::decode(const std::atomic<bool>* cancelled) const {
    int width = maxWidth_, height = maxHeight_;
    if (width <= 0 || height <= 0) {
        Size screen = Device::current().screenSize();
        width = int(screen.width * 2);
        height = int(screen.height * 2);
    }
    return Image::fromFileFitting(path_, width, height, cancelled);
}

void Photo::loadNow() {
    if (state_ == State::Loaded || state_ == State::Failed) return;
    // A worker may be on it; a synchronous read gives the same result first.
    finished(decode(nullptr));
}

void Photo::finished(std::shared_ptr<Image> image) {
    if (state_ == State::Loaded || state_ == State::Failed) return;  // a second answer for the same file
    cancelled_.reset();
    image_ = std::move(image);
    state_ = image_ ? State::Loaded : State::Failed;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& fn : waiting) fn();
}

}  // namespace tdl
