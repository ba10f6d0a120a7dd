/*
 * Each accessor returns by reference a function-local static std::function, created empty on first
 * call, so the player side assigns a hook through the same accessor the file list calls it
 * through. A hook stays empty until assigned, and reset() assigns {} to all six, so each test
 * starts with none set.
 */
#include "downloads/DlManPlayback.h"

namespace tdl {

DlManPlayback::PlayURL& DlManPlayback::playURL() {
    static PlayURL hook;
    return hook;
}

std::function<std::optional<std::vector<std::string>>()>& DlManPlayback::soundFiles() {
    static std::function<std::optional<std::vector<std::string>>()> hook;
    return hook;
}

std::function<void(int)>& DlManPlayback::setSelectedIndex() {
    static std::function<void(int)> hook;
    return hook;
}

std::function<void()>& DlManPlayback::stopPlayer() {
    static std::function<void()> hook;
    return hook;
}

std::function<void(const std::vector<std::string>&, const std::string&, int)>&
DlManPlayback::setSoundFiles() {
    static std::function<void(const std::vector<std::string>&, const std::string&, int)> hook;
    return hook;
}

std::function<std::shared_ptr<ViewController>()>& DlManPlayback::playerScreen() {
    static std::function<std::shared_ptr<ViewController>()> hook;
    return hook;
}

void DlManPlayback::reset() {
    playURL() = {};
    soundFiles() = {};
    setSelectedIndex() = {};
    stopPlayer() = {};
    setSoundFiles() = {};
    playerScreen() = {};
}

}  // namespace tdl
