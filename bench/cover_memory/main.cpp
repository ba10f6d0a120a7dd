// Resident memory of the two screens that show a song's ID3 cover: the
// Downloads screen opened on a folder holding the song, and the music player
// on the song. The song is an MP3 of about 1 MB whose cover is, in turn, a
// PNG claiming 16000 x 16000 pixels (a few tens of KB), a PNG of 8192 x 8192
// (64 Mi pixels, just at the limit a picture may claim) and a real 6000 x
// 4000 JPEG. Each screen and cover runs in a fresh process, so each peak is
// that case's alone. Prints the picture shown, the time until it was built
// and the peak resident size (VmHWM) with its growth over the peak before.
//   bench_cover_memory
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/TANavigationController.h"
#include "audioplayer/KQAudioFile.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "bench/Measure.h"
#include "downloads/DlMan.h"
#include "downloads/TATableViewCell.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioPlayer.h"
#include "platform/testing/OversizedImages.h"
#include "platform/testing/TemporaryContainer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/media/AudioFixtures.h"

using namespace tdl;
using bench::peakResidentMiB;
using bench::secondsSince;
namespace fs = std::filesystem;

namespace {

void report(const char* screen, const std::string& cover, const std::shared_ptr<Image>& shown, double seconds,
            double before) {
    std::printf("%-10s %-16s shows %5d x %-5d after %6.2f s  peak resident %7.1f MiB (%+.1f MiB)\n", screen,
                cover.c_str(), shown ? shown->pixelWidth() : 0, shown ? shown->pixelHeight() : 0, seconds,
                peakResidentMiB(), peakResidentMiB() - before);
}

// The Downloads screen in a window, as the program shows it, on a folder
// holding the song: the time until the song's row is built.
void openDownloads(const std::string& song, const std::string& cover) {
    fs::copy_file(song, FileManager::join(AppContainer::documents(), "song.mp3"));
    const double before = peakResidentMiB();
    const auto start = std::chrono::steady_clock::now();
    auto manager = DlMan::sharedInstance();
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    window->setRootViewController(std::make_shared<TANavigationController>(manager));
    manager->reloadMyData();
    auto table = manager->tableView();
    table->layoutIfNeeded();
    std::shared_ptr<Image> shown;
    for (const auto& cell : table->visibleCells())
        if (cell->textLabel()->text() == "Song") shown = cell->imageView()->image();
    report("Downloads", cover, shown, secondsSince(start), before);
    window->setRootViewController(nullptr);
}

// The music player presented in a window on the song, as the Downloads
// screen presents it.
void openPlayer(const std::string& song, const std::string& cover) {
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
    report("player", cover, player->artworkView()->image(), secondsSince(start), before);
    player->player()->stop();
    RunLoop::drain();
}

}  // namespace

int main() {
    char folder[] = "/tmp/bench-cover-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;
    const std::string resources = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "resources");
    struct Cover {
        std::string name, bytes;
    };
    std::vector<uint8_t> grey(size_t(6000) * 4000 * 4, 0x80);
    const std::vector<Cover> covers = {
        {"png-16000x16000", test::pngClaiming(16000, 16000)},
        {"png-8192x8192", test::pngClaiming(8192, 8192)},
        {"jpeg-6000x4000", Image::fromRGBA(6000, 4000, std::move(grey))->jpegData(0.8)},
    };
    // The songs are made in a process of their own: the cases' processes
    // start from one that never ran GStreamer.
    if (pid_t maker = fork(); maker == 0) {
        // About 1 MB of sound: 125 s at 64 kbit/s.
        const std::string tone = dir + "/tone.mp3";
        if (!audiotest::writeTone(tone, 125, audiotest::Kind::Mp3)) _exit(1);
        for (const auto& cover : covers) {
            const std::string song = dir + "/" + cover.name + ".mp3";
            fs::copy_file(tone, song);
            audiotest::Tags tags;
            tags.title = "Song";
            tags.picture = std::vector<uint8_t>(cover.bytes.begin(), cover.bytes.end());
            if (!audiotest::tagFile(song, audiotest::Kind::Mp3, tags)) _exit(1);
        }
        _exit(0);
    } else {
        int status = 0;
        waitpid(maker, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    for (const auto& cover : covers) {
        const std::string song = dir + "/" + cover.name + ".mp3";
        std::printf("%s: %.2f MB, cover %zu bytes\n", song.c_str(), double(fs::file_size(song)) / 1e6,
                    cover.bytes.size());
        std::fflush(stdout);
        for (auto open : {&openDownloads, &openPlayer}) {
            // A fresh process for each case: its peak is that case's alone.
            pid_t child = fork();
            if (child == 0) {
                TemporaryContainer container;
                AppContainer::setResources(resources);
                View::setAnimationsEnabled(false);
                DlMan::setSystemWideInstallation(container.path() + "/none.app", container.path() + "/none");
                open(song, cover.name);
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
