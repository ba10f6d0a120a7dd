// Memory over a session of the windowed program: its proportional (Pss) and
// anonymous size from /proc/self/smaps_rollup after launch, after the 5th and
// the 20th film played from the Downloads screen (each to its end at 2.5x, or
// Done after FILM_LIMIT seconds), after PAGES pages loaded and left (a chain
// of pages on a loopback server that move on by themselves), and after the
// music player went through 20 songs.
//   bench_session_memory FOLDER FIRST_PAGE_URL LAST_PAGE_TITLE [pages-only]
// With pages-only, the pages come right after launch and the run ends there
// (the browser's cost alone, as GNOME Web's figure is).
// FOLDER holds film-01.mp4 ... film-20.mp4 and song-01.mp3 ... song-20.mp3
// (run.sh makes them and the pages). The program's own launch runs in this
// process, in a window: what it holds is what the program holds, plus this
// file's few lines. Prints one line per step:
//   <step> pss-mib <n> anon-mib <n>
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MPSharedDelegate/MPSharedDelegate.h"
#include "app/AppDelegate.h"
#include "app/TAMenuViewController.h"
#include "audioplayer/KQAudioPlayerController.h"
#include "browser/TAWebView.h"
#include "browser/siteView.h"
#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/WebKitEngine.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/ui/View.h"
#include "platform/web/WebRequest.h"
#include "tests/app/OnScreen.h"

using namespace tdl;
namespace fs = std::filesystem;

namespace {

constexpr int kFilms = 20;
constexpr int kSongs = 20;
constexpr double kFilmLimit = 15;  // seconds before Done is pressed

// Kibibytes of one field of smaps_rollup ("Pss", "Anonymous").
long rollupKiB(const std::string& field) {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

GtkShell* g_shell = nullptr;

bool waitFor(const std::function<bool()>& cond, double seconds) {
    return testing::waitOnScreen(*g_shell, cond, seconds);
}

void settle(double seconds) {
    waitFor([] { return false; }, seconds);
}

void report(const char* step) {
    settle(2);
    std::printf("%-22s pss-mib %7.1f anon-mib %7.1f\n", step, rollupKiB("Pss") / 1024.0,
                rollupKiB("Anonymous") / 1024.0);
    std::fflush(stdout);
}

std::string numbered(const std::string& folder, const char* stem, int i, const char* ext) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%02d.%s", stem, i, ext);
    return folder + "/" + name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_session_memory FOLDER FIRST_PAGE_URL LAST_PAGE_TITLE\n");
        return 2;
    }
    const std::string media = argv[1], firstPage = argv[2], lastTitle = argv[3];
    const bool pagesOnly = argc > 4 && std::string(argv[4]) == "pages-only";
    if (!gtk_init_check()) {
        std::fprintf(stderr, "bench_session_memory: no display\n");
        return 1;
    }
    gchar* made = g_dir_make_tmp("tdl-bench-session-XXXXXX", nullptr);
    if (!made) return 1;
    const std::string home = made;
    g_free(made);
    AppContainer::setHome(home);
    // The films and songs are in the download folder, as downloads would be.
    const std::string documents = AppContainer::documents();
    for (int i = 1; i <= kFilms; ++i)
        fs::create_symlink(numbered(media, "film", i, "mp4"), numbered(documents, "film", i, "mp4"));
    for (int i = 1; i <= kSongs; ++i)
        fs::create_symlink(numbered(media, "song", i, "mp3"), numbered(documents, "song", i, "mp3"));

    GtkShell shell;
    g_shell = &shell;
    if (!installWebKitEngineFactory()) {
        std::fprintf(stderr, "bench_session_memory: no WebKit\n");
        return 1;
    }
    AppDelegate& app = AppDelegate::sharedInstance();
    app.didFinishLaunching();
    app.applicationDidBecomeActive();
    auto browser = siteView::sharedInstance();
    waitFor([&] { return !browser->theWeb()->isLoading(); }, 30);
    report("after launch");

    // The chain of pages moves on by itself.
    auto loadPages = [&] {
        browser->theWeb()->loadRequest(WebRequest(firstPage));
        const bool pagesDone = waitFor(
            [&] {
                return !browser->theWeb()->isLoading() &&
                       browser->theWeb()->stringByEvaluatingJavaScriptFromString("document.title") ==
                           lastTitle;
            },
            300);
        if (!pagesDone) std::fprintf(stderr, "bench_session_memory: the last page did not load\n");
        settle(3);
        report("after pages");
    };
    if (pagesOnly) {
        loadPages();
        std::error_code ec;
        fs::remove_all(home, ec);
        std::_Exit(0);
    }
    TAMenuViewController::sharedInstance()->showDownloads();
    auto downloads = DlMan::sharedInstance();
    waitFor([&] { return downloads->isVisible(); }, 10);
    auto coordinator = MPSharedDelegate::sharedInstance();
    int ended = 0, done = 0;
    for (int i = 1; i <= kFilms; ++i) {
        if (!testing::playFromDownloads(*downloads,
                                        fs::path(numbered(documents, "film", i, "mp4")).filename())) {
            std::fprintf(stderr, "bench_session_memory: no row for film %d\n", i);
            return 1;
        }
        auto player = coordinator->temporaryMovieController.lock();
        if (!player) {
            std::fprintf(stderr, "bench_session_memory: film %d did not open\n", i);
            return 1;
        }
        waitFor([&] { return player->currentPlaybackTime() > 0.2; }, 10);
        player->setCurrentPlaybackRate(2.5f);
        std::weak_ptr<MPMoviePlayerController> shown = player;
        player.reset();
        if (waitFor([&] { return shown.expired(); }, kFilmLimit)) {
            ++ended;
        } else if (auto still = shown.lock()) {
            still->finish(MPMovieFinishReason::UserExited);
            ++done;
            still.reset();
            waitFor([&] { return shown.expired(); }, 10);
        }
        settle(0.5);
        if (i == 5) report("after film 5");
    }
    report("after film 20");
    std::fprintf(stderr, "films: %d played to their end, %d closed with Done\n", ended, done);

    // Done on the Downloads screen, back to the browser.
    downloads->dismissViewControllerAnimated(false);
    settle(0.5);
    TAMenuViewController::sharedInstance()->showBrowser();
    loadPages();

    TAMenuViewController::sharedInstance()->showDownloads();
    waitFor([&] { return downloads->isVisible(); }, 10);
    if (!testing::playFromDownloads(*downloads, "song-01.mp3")) {
        std::fprintf(stderr, "bench_session_memory: no row for the first song\n");
        return 1;
    }
    auto music = KQAudioPlayerController::sharedInstance();
    int heard = 0;
    for (int i = 0; i < kSongs; ++i) {
        waitFor([&] { return music->player() && music->player()->isPlaying(); }, 10);
        ++heard;
        const unsigned index = music->selectedIndex();
        // Each song plays to its end and the player moves on by itself.
        if (i + 1 < kSongs && !waitFor([&] { return music->selectedIndex() != index; }, 30)) music->next();
    }
    waitFor([&] { return !music->player() || !music->player()->isPlaying(); }, 30);
    report("after songs");
    std::fprintf(stderr, "songs: %d\n", heard);

    if (music->player()) music->player()->stop();
    music->dismissAudioPlayer();
    settle(0.5);
    std::error_code ec;
    fs::remove_all(home, ec);
    // Leave at once: tearing the program down is not part of the session.
    std::fflush(stdout);
    std::_Exit(0);
}
