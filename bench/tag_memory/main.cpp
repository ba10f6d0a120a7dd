// Time and resident memory of the screens that read a song's tag, on an MP3
// whose ID3v2 tag is outsized: a 40 MB title (TIT2) and a 20 MB comment
// (COMM) before 2 MB of sound, 62 MB in all; and on one with a 4 MB title.
// The Downloads screen opened on a folder holding the song and a second one
// (the time until both rows are built), the music player presented on the
// song, and the details screen opened on it with a new title saved on going
// back. Each case runs in a fresh process, so each peak is that case's alone.
// Prints the title shown (its length), the time and the peak resident size
// (VmHWM) with its growth over the peak before.
//   bench_tag_memory [Downloads] [player] [details]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/TANavigationController.h"
#include "audioplayer/KQAudioFile.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "bench/Measure.h"
#include "downloads/DlMan.h"
#include "downloads/FileViewController.h"
#include "downloads/TATableViewCell.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/TagFile.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/ui/FormTextFieldCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/media/AudioFixtures.h"

using namespace tdl;
using bench::peakResidentMiB;
using bench::secondsSince;
namespace fs = std::filesystem;

namespace {

void report(const char* screen, const std::string& song, const std::string& shown, double seconds,
            double before) {
    std::printf("%-10s %-14s title %7zu bytes  after %7.2f s  peak resident %7.1f MiB (%+.1f MiB)\n", screen,
                song.c_str(), shown.size(), seconds, peakResidentMiB(), peakResidentMiB() - before);
}

// The Downloads screen in a window, as the program shows it, on a folder
// holding the song and another one: the time until both rows are built.
void openDownloads(const std::string& song, const std::string& name, const std::string& other) {
    fs::copy_file(song, FileManager::join(AppContainer::documents(), "a-song.mp3"));
    fs::copy_file(other, FileManager::join(AppContainer::documents(), "b-next.mp3"));
    const double before = peakResidentMiB();
    const auto start = std::chrono::steady_clock::now();
    auto manager = DlMan::sharedInstance();
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    window->setRootViewController(std::make_shared<TANavigationController>(manager));
    manager->reloadMyData();
    auto table = manager->tableView();
    table->layoutIfNeeded();
    std::string shown;
    bool next = false;
    for (const auto& cell : table->visibleCells()) {
        if (cell->textLabel()->text() == "Next")
            next = true;
        else if (cell->textLabel()->text() != "..")
            shown = cell->textLabel()->text();
    }
    report("Downloads", name, next ? shown : "(no next row)", secondsSince(start), before);
    window->setRootViewController(nullptr);
}

// The music player presented in a window on the song, as the Downloads
// screen presents it.
void openPlayer(const std::string& song, const std::string& name, const std::string&) {
    AudioPlayer::setOutputSinkDescription("fakesink sync=true");
    const double before = peakResidentMiB();
    const auto start = std::chrono::steady_clock::now();
    KQAudioPlayerController::Playlist playlist{std::make_shared<KQAudioFile>(song)};
    auto player = KQAudioPlayerController::create(std::move(playlist), fs::path(song).parent_path(), 0);
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->presentViewController(player, false);
    const std::string shown = player->titleLabel()->text();
    const double seconds = secondsSince(start);
    report("player", name, shown, seconds, before);
    std::printf("%-10s %-14s its sound opened: %s\n", "", name.c_str(), player->player() ? "yes" : "no");
    if (player->player()) player->player()->stop();
    RunLoop::drain();
}

// The details screen opened on the song through its row's detail button; a
// new title typed, saved on going back.
void openDetails(const std::string& song, const std::string& name, const std::string&) {
    const std::string path = FileManager::join(AppContainer::documents(), "a-song.mp3");
    fs::copy_file(song, path);
    const double before = peakResidentMiB();
    const auto start = std::chrono::steady_clock::now();
    auto manager = DlMan::sharedInstance();
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto nav = std::make_shared<TANavigationController>(manager);
    window->setRootViewController(nav);
    manager->reloadMyData();
    manager->accessoryButtonTappedForRowWithIndexPath(*manager->tableView(), IndexPath{1, 0});
    auto details = std::dynamic_pointer_cast<FileViewController>(nav->topViewController());
    if (!details) return;
    auto field = [&](int section) {
        auto cell = std::dynamic_pointer_cast<FormTextFieldCell>(
            details->tableView()->cellForRowAtIndexPath(IndexPath{section, 0}));
        return cell ? cell->textField() : nullptr;
    };
    const std::string shown = field(1) ? field(1)->text() : std::string();
    if (field(1)) field(1)->setText("New title");
    nav->popViewControllerAnimated(false);
    const double seconds = secondsSince(start);
    report("details", name, shown, seconds, before);
    std::printf("%-10s %-14s saved: title \"%s\", file %.2f MB\n", "", name.c_str(),
                TagFile(path).title().value_or("?").c_str(), double(fs::file_size(path)) / 1e6);
    window->setRootViewController(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Only the screens named (Downloads, player, details), when any are.
    auto wanted = [&](const char* screen) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == screen) return true;
        return false;
    };
    char folder[] = "/tmp/bench-tags-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;
    const std::string resources = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "resources");
    struct Song {
        std::string name;
        size_t titleBytes, commentBytes;
    };
    const std::vector<Song> songs = {
        {"title-40MB", 40u << 20, 20u << 20},
        {"title-4MB", 4u << 20, 0},
    };
    const std::string other = dir + "/next.mp3";
    // The songs are made in a process of their own: the cases' processes
    // start from one that never ran GStreamer.
    if (pid_t maker = fork(); maker == 0) {
        // About 2 MB of sound: 250 s at 64 kbit/s.
        const std::string tone = dir + "/tone.mp3";
        if (!audiotest::writeTone(tone, 250, audiotest::Kind::Mp3)) _exit(1);
        const std::string audio = audiotest::fileBytes(tone);
        for (const auto& song : songs) {
            std::vector<std::string> frames{
                audiotest::id3TextFrame("TIT2", audiotest::longText("Title ", song.titleBytes)),
                audiotest::id3TextFrame("TPE1", "Band")};
            if (song.commentBytes)
                frames.push_back(
                    audiotest::id3CommentFrame(audiotest::longText("Comment ", song.commentBytes)));
            std::ofstream out(dir + "/" + song.name + ".mp3", std::ios::binary);
            out << audiotest::id3Tag(frames) << audio;
            if (!out.flush()) _exit(1);
        }
        std::ofstream out(other, std::ios::binary);
        out << audiotest::id3Tag({audiotest::id3TextFrame("TIT2", "Next")}) << audio;
        _exit(out.flush() ? 0 : 1);
    } else {
        int status = 0;
        waitpid(maker, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    for (const auto& song : songs) {
        const std::string path = dir + "/" + song.name + ".mp3";
        std::printf("%s: %.2f MB\n", path.c_str(), double(fs::file_size(path)) / 1e6);
        std::fflush(stdout);
        const std::pair<const char*, void (*)(const std::string&, const std::string&, const std::string&)>
            cases[] = {{"Downloads", &openDownloads}, {"player", &openPlayer}, {"details", &openDetails}};
        for (const auto& [screen, open] : cases) {
            if (!wanted(screen)) continue;
            // A fresh process for each case: its peak is that case's alone.
            pid_t child = fork();
            if (child == 0) {
                TemporaryContainer container;
                AppContainer::setResources(resources);
                View::setAnimationsEnabled(false);
                DlMan::setSystemWideInstallation(container.path() + "/none.app", container.path() + "/none");
                open(path, song.name, other);
                std::fflush(stdout);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
        }
    }
    fs::remove_all(dir);
    return 0;
}
