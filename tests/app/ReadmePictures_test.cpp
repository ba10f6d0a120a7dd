// The pictures of the README, taken from the real program's screens in a
// window (under Xvfb): the browser on a loopback page, the Downloads screen
// with a film, a song, a folder and an archive, the video player playing the
// film and the music player playing the song. Each picture is checked against
// what its screen's view tree says is drawn. They land in the build folder's
// screenshots/, or in TARSKDL_PICTURES_DIR when set (scripts/update-pictures
// writes them into docs/).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/TAWebView.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "platform/media/MPFullScreenVideoOverlay.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/VideoFrameSource.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ScreenPicture.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/UiDriver.h"
#include "tests/app/WindowedAppTest.h"

namespace tdl::testing {
namespace {

namespace fs = std::filesystem;

std::string picturePath(const std::string& name) {
    const char* dir = std::getenv("TARSKDL_PICTURES_DIR");
    const std::string folder = dir && *dir ? std::string(dir) : std::string(TDL_BINARY_DIR) + "/screenshots";
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    fs::remove(path);
    return path;
}

// Labels of the tree the picture lacks.
std::vector<std::string> missingTexts(const ScreenPicture& picture, const View& root) {
    std::vector<std::string> out;
    const Size s = Device::current().screenSize();
    for (const auto& spot : ScreenPicture::textSpotsUnder(root, Rect(0, 0, s.width, s.height)))
        if (!picture.showsText(spot)) out.push_back(spot.text);
    return out;
}

class ReadmePictures : public WindowedAppTest {
  protected:
    void SetUp() override {
        WindowedAppTest::SetUp();
        server.get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><head><meta name='viewport' content='width=device-width'><title>Open films</title>"
                "<style>body{font-family:sans-serif;background:#fbf6ec;margin:12px}"
                "h1{font-size:20px;color:#7a3b12}a{display:block;padding:8px 0;color:#1c5c9e}</style></head>"
                "<body><h1>Open films and music</h1><p>Free to watch and to keep.</p>"
                "<a href='/media/harbour.mp4'>Harbour at dawn (film, 4 MB)</a>"
                "<a href='/media/rain.mp3'>Rain on the roof (song)</a>"
                "<a href='/media/guide.pdf'>Field guide (PDF)</a></body></html>",
                "text/html");
        });
    }

    // Real files in the download folder: what the Downloads screen lists.
    bool fillDownloadFolder() {
        const std::string documents = AppContainer::documents();
        test::FilmSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.seconds = 20;
        spec.pattern = "smpte";
        film = test::testFilm(spec);
        if (film.empty()) return false;
        std::error_code ec;
        fs::copy_file(film, documents + "/Harbour at dawn.mp4", ec);
        fs::copy_file(std::string(TDL_SOURCE_DIR) + "/tests/fixtures/song_with_cover.mp3",
                      documents + "/Rain on the roof.mp3", ec);
        fs::create_directories(documents + "/Holiday photos", ec);
        FileManager::writeFile(documents + "/Field guide.pdf", "%PDF-1.4\n%%EOF\n");
        film = documents + "/Harbour at dawn.mp4";
        song = documents + "/Rain on the roof.mp3";
        return !ec;
    }

    // Lets the screen settle (animations, images), then writes it.
    bool take(GtkShell& shell, const std::string& path) {
        RunLoop::runFor(1.0);
        shell.flush();
        return shell.saveScreenshot(path);
    }

    LoopbackServer server;
    std::string film, song;
};

TEST_F(ReadmePictures, BrowserDownloadsVideoAndMusicPlayer) {
    ASSERT_TRUE(fillDownloadFolder()) << "GStreamer could not make the film";
    const std::string browserShot = picturePath("browser.png"), downloadsShot = picturePath("downloads.png"),
                      videoShot = picturePath("video-player.png"),
                      musicShot = picturePath("music-player.png");
    bool pageLoaded = false, filmShown = false, songPlaying = false;
    std::vector<std::string> downloadsMissing, musicMissing;
    bool saved[4] = {};

    launchOnHomePage(server.url("/"));
    auto browser = siteView::sharedInstance();
    pageLoaded = waitFor([&] {
        return !browser->theWeb()->isHidden() && !browser->theWeb()->isLoading() &&
               browser->theWeb()->stringByEvaluatingJavaScriptFromString("document.title") == "Open films";
    });
    const std::string pageShown = browser->theWeb()->request() ? browser->theWeb()->request()->url : "";
    saved[0] = pageLoaded && take(*shell, browserShot);

    TAMenuViewController::sharedInstance()->showDownloads();
    auto downloads = DlMan::sharedInstance();
    waitFor([&] { return downloads->isVisible() && downloads->allFiles().size() == 4; });
    saved[1] = take(*shell, downloadsShot);
    if (auto picture = ScreenPicture::fromFile(downloadsShot))
        downloadsMissing = missingTexts(*picture, *downloads->view());

    ASSERT_TRUE(playFromDownloads(*downloads, fs::path(film).filename()));
    auto coordinator = MPSharedDelegate::sharedInstance();
    filmShown = waitFor([&] {
        auto player = coordinator->temporaryMovieController.lock();
        return player && player->frames() && player->frames()->framesShown() > 3 &&
               player->currentPlaybackTime() > 2;
    });
    if (auto player = coordinator->temporaryMovieController.lock()) {
        player->overlay()->show();
        player->pause();
    }
    saved[2] = take(*shell, videoShot);
    // Done closes the player.
    if (auto player = coordinator->temporaryMovieController.lock())
        player->finish(MPMovieFinishReason::UserExited);
    coordinator.reset();
    RunLoop::runFor(1.0);

    ASSERT_TRUE(playFromDownloads(*downloads, fs::path(song).filename()));
    auto music = KQAudioPlayerController::sharedInstance();
    songPlaying =
        waitFor([&] { return music->isVisible() && music->player() && music->player()->isPlaying(); });
    saved[3] = take(*shell, musicShot);
    if (auto picture = ScreenPicture::fromFile(musicShot))
        musicMissing = missingTexts(*picture, *music->view());
    if (music->player()) music->player()->stop();
    ASSERT_TRUE(pageLoaded) << "WebKit did not load the loopback page; shown: " << pageShown;
    EXPECT_TRUE(filmShown);
    EXPECT_TRUE(songPlaying);
    for (bool s : saved) EXPECT_TRUE(s);

    // The browser shows the page's own background below its header.
    auto browserPicture = ScreenPicture::fromFile(browserShot);
    ASSERT_TRUE(browserPicture);
    EXPECT_GT(browserPicture->shareOfColour(Rect(0, 200, 320, 200), Color::hex(0xfbf6ec), 8), 0.5);
    // The Downloads screen and the music player draw every text their trees show.
    EXPECT_EQ(downloadsMissing, std::vector<std::string>{});
    EXPECT_EQ(musicMissing, std::vector<std::string>{});
    // The film fills the middle of the player with its moving picture, not black.
    auto video = ScreenPicture::fromFile(videoShot);
    ASSERT_TRUE(video);
    EXPECT_LT(video->shareOfColour(Rect(40, 200, 240, 80), Color::black(), 16), 0.9);
}

}  // namespace
}  // namespace tdl::testing
