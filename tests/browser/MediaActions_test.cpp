// What the action sheet's buttons do, and the response (MIME type) policy
// with "use_mimes" on, through the headless engine and a loopback site.
#include <filesystem>

#include "app/HostListLoader.h"
#include "downloads/DlMan.h"
#include "downloads/TransferEntry.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/HttpRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/OverlayMenu.h"
#include "tests/browser/BrowserTestSupport.h"

namespace tdl::testing {
namespace {

class MediaActions : public BrowserTest {
  protected:
    static size_t transfers() { return DlMan::sharedInstance()->contentArray().size(); }
};

TEST_F(MediaActions, DownloadAfterTheExtensionTestProbesTheAddressAndAddsATransfer) {
    launchBrowser();
    tapLink("/files/clip.mp4");
    ASSERT_EQ(sheetButtons(), fullSheet());
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Download")) << ui.lastError();
    EXPECT_EQ(screen->string(), "");
    ASSERT_TRUE(RunLoop::runUntil([] { return transfers() == 1; }, 30));
    screen->updateDownloadsCount();
    EXPECT_EQ(screen->overlayMenu()->badge(2), 1);
}

// The desktop's web browser opens the address, from the full sheet and from the
// short one alike; no button names a browser program the desktop may not have.
TEST_F(MediaActions, OpenInBrowserHandsTheAddressToTheDesktopFromBothSheets) {
    Config::set("FileHost", "files.example");
    launchBrowser();
    struct Case {
        const char* path;
        std::vector<std::string> sheet;
    };
    std::vector<std::string> opened;
    for (const Case& c :
         {Case{"/a/b.mp3", fullSheet()}, Case{"/get?from=files.example/x.mp3", shortSheet()}}) {
        SCOPED_TRACE(c.path);
        tapLink(c.path);
        ASSERT_EQ(sheetButtons(), c.sheet);
        for (const std::string& title : sheetButtons()) EXPECT_EQ(title.find("Safari"), std::string::npos);
        UiDriver ui;
        ASSERT_TRUE(ui.pressAlertButton("Open in Browser")) << ui.lastError();
        opened.push_back(server.url(c.path));
        EXPECT_EQ(Application::shared().openedURLs(), opened);
        EXPECT_EQ(screen->string(), "");
    }
}

TEST_F(MediaActions, CancelKeepsTheAddress) {
    launchBrowser();
    tapLink("/a/b.mp3");
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Cancel"));
    EXPECT_EQ(screen->string(), server.url("/a/b.mp3"));
    EXPECT_EQ(transfers(), 0u);
}

TEST_F(MediaActions, GoToLinkWithNothingExtractedLoadsTheMediaOnce) {
    launchBrowser();
    tapLink("/v/show.mp4");
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Go To Link"));
    waitForPage();
    EXPECT_TRUE(requested("/v/show.mp4"));
    EXPECT_EQ(current(), server.url("/v/show.mp4"));
    EXPECT_TRUE(sheetButtons().empty());
    // Only once: the next media link is examined again.
    tapLink("/v/next.mp4");
    EXPECT_EQ(sheetButtons(), fullSheet());
}

TEST_F(MediaActions, GoToLinkAfterAMimeOfferShowsTheResponseOnce) {
    server.get("/stream", servePage(std::string(2000, 'v'), "video/mp4"));
    launchBrowser(true);
    useHostList({{"mimeTypes", PlistValue(PlistValue::Dict{{"video/mp4", PlistValue(true)}})}});
    tapLink("/stream");
    ASSERT_EQ(sheetButtons(), fullSheet());
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Go To Link")) << ui.lastError();
    waitForPage();
    EXPECT_EQ(current(), server.url("/stream"));
    EXPECT_TRUE(sheetButtons().empty()) << "the same offer again";
    // Only once: the next response of that type is offered again.
    tapLink("/stream");
    EXPECT_EQ(sheetButtons(), fullSheet());
}

TEST_F(MediaActions, WithUseMimesTheResponseTypeDecidesAndThePageStays) {
    server.get("/stream", servePage(std::string(2000, 'v'), "video/mp4"));
    server.get("/paper", servePage("%PDF-1.4", "application/pdf"));
    server.get("/notes", servePage("just text", "text/plain"));
    launchBrowser(true);
    useHostList(HostListLoader::cachedHosts().dict() ? *HostListLoader::cachedHosts().dict()
                                                     : PlistValue::Dict{});
    struct Case {
        const char* path;
        std::vector<std::string> sheet;
    };
    for (const Case& c : {Case{"/stream", fullSheet()}, Case{"/paper", shortSheet()}, Case{"/notes", {}},
                          Case{"/v.mp4", fullSheet()}}) {
        SCOPED_TRACE(c.path);
        const std::string page = current();
        tapLink(c.path);
        EXPECT_EQ(sheetButtons(), c.sheet);
        if (!c.sheet.empty()) {
            // Not loaded: the page shown stays.
            EXPECT_EQ(current(), page);
            EXPECT_EQ(screen->downloadURL(), server.url(c.path));
        } else {
            EXPECT_EQ(current(), server.url(c.path));
            EXPECT_FALSE(screen->downloadURL());
        }
        dismissSheet();
    }
}

TEST_F(MediaActions, DownloadAfterAMimeCatchNamesTheFileFromItsType) {
    server.get("/stream", servePage(std::string(2000, 'v'), "video/mp4"));
    launchBrowser(true);
    useHostList({{"mimeTypes", PlistValue(PlistValue::Dict{{"video/mp4", PlistValue(true)}})}});
    tapLink("/stream");
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Download"));
    // No probe: the transfer is added at once, named from the address and the type.
    ASSERT_EQ(transfers(), 1u);
    ASSERT_TRUE(RunLoop::runUntil(
        [] {
            return std::filesystem::exists(
                FileManager::join(DlMan::sharedInstance()->saveTo(), "stream.mp4"));
        },
        30));
}

TEST_F(MediaActions, AnEndlessVideoIsDecidedAtItsHeadersWithoutReadingIt) {
    server.get("/live", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'v');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    launchBrowser(false);
    // use_mimes off: the response is used; a page view does not read a video into memory.
    tapLink("/live");
    EXPECT_EQ(current(), server.url("/live"));
    EXPECT_FALSE(web->isLoading());
}

// A download the page asks for by itself: only web addresses are offered, a
// second ask while the sheet is up is dropped, and a media link the user taps
// meanwhile replaces the offer: Download then takes the tapped one only.
TEST_F(MediaActions, APagesOwnDownloadIsOfferedOnceAndATappedLinkReplacesIt) {
    launchBrowser();
    auto& web = *screen->theWeb();
    for (const char* address : {"blob:http://127.0.0.1/0b2f", "data:text/plain,x", "file:///etc/passwd"}) {
        screen->webViewDidRequestDownload(web, WebRequest(address), "evil.desktop");
        EXPECT_FALSE(screen->actionSheet() && screen->actionSheet()->isVisible()) << address;
    }
    screen->webViewDidRequestDownload(web, WebRequest(server.url("/files/one.bin")), "evil.desktop");
    ASSERT_EQ(sheetButtons(), shortSheet());
    const auto offered = screen->actionSheet();
    EXPECT_EQ(offered->title(), "Options...\nevil.desktop\nfrom 127.0.0.1");
    screen->webViewDidRequestDownload(web, WebRequest(server.url("/files/two.bin")), "bashrc");
    EXPECT_EQ(screen->actionSheet(), offered);
    EXPECT_EQ(transfers(), 0u);

    tapLink("/a/b.mp3");
    ASSERT_EQ(sheetButtons(), fullSheet());
    UiDriver ui;
    ASSERT_TRUE(ui.pressAlertButton("Download")) << ui.lastError();
    ASSERT_TRUE(RunLoop::runUntil([] { return transfers() == 1; }, 30));
    EXPECT_EQ(DlMan::sharedInstance()->contentArray()[0].request->url(), server.url("/a/b.mp3"));
}

TEST_F(MediaActions, BadgeCountsEveryTransferFinishedOrFailed) {
    server.get("/ok1.mp4", servePage(std::string(100, 'a'), "video/mp4"));
    launchBrowser();
    auto dl = DlMan::sharedInstance();
    dl->addDownloadWithNSURL(server.url("/ok1.mp4"), "one.mp4");
    dl->addDownloadWithNSURL(server.url("/ok2.mp4"), "two.mp4");
    dl->addDownloadWithNSURL("http://127.0.0.1:1/refused.mp4", "three.mp4");
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            for (const auto& e : dl->contentArray()) {
                auto s = e.request->state();
                if (s == HttpRequest::State::Created || s == HttpRequest::State::Queued ||
                    s == HttpRequest::State::Running)
                    return false;
            }
            return true;
        },
        30));
    screen->updateDownloadsCount();
    EXPECT_EQ(screen->overlayMenu()->badge(2), 3);
    EXPECT_EQ(screen->overlayMenu()->badgeText(2), "3");
}

}  // namespace
}  // namespace tdl::testing
