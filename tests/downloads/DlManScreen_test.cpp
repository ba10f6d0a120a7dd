// The Downloads screen and its file actions, driven as a user would.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "../platform/media/MediaTestSupport.h"
#include "../platform/media/ZipWriter.h"
#include "DownloadsTestSupport.h"
#include "app/TANavigationController.h"
#include "downloads/TATableViewCell.h"
#include "photoviewer/TAPhotoBrowser.h"
#include "platform/foundation/Background.h"
#include "platform/foundation/URL.h"
#include "platform/media/TagFile.h"
#include "platform/media/Unzip.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace tdl;
using namespace tdl::test;

namespace {

// Each test shows the shared manager in its navigation stack. Shared application state and bar
// appearance are reset so that nothing from an earlier test carries over.
class DlManScreen : public DownloadsTest {
  protected:
    void SetUp() override {
        DownloadsTest::SetUp();
        // Clears opened URLs and any scheme handler query set by an earlier test.
        Application::resetSharedInstance();
        NavigationBar::resetAppearance();
    }
    void TearDown() override {
        // The root controller is detached before the window is dropped, so the controller tree is
        // released while its window still exists.
        if (window_) window_->setRootViewController(nullptr);
        window_.reset();
        DownloadsTest::TearDown();
    }

    // The manager's screen shown in its stack in a key window.
    std::shared_ptr<DlMan> show() {
        auto manager = DlMan::sharedInstance();
        window_ = std::make_shared<Window>();
        window_->makeKeyAndVisible();
        window_->setRootViewController(std::make_shared<TANavigationController>(manager));
        // Reloads once the screen is in place, so the rows reflect files written before show was
        // called.
        manager->reloadMyData();
        return manager;
    }

    // Searches the section 1 model by raw file name. On a miss it records a failure and returns
    // -1.
    int rowOf(const DlMan& manager, const std::string& name) const {
        const auto& rows = manager.allFiles();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].file == name) return static_cast<int>(i);
        ADD_FAILURE() << "no row " << name;
        return -1;
    }

    std::shared_ptr<TATableViewCell> cellFor(DlMan& manager, const std::string& name) {
        auto table = manager.tableView();
        // Section 1 is the folder listing and section 0 the transfers. The cast yields null for a
        // cell of another class.
        return std::dynamic_pointer_cast<TATableViewCell>(
            manager.cellForRowAtIndexPath(*table, IndexPath{1, rowOf(manager, name)}));
    }

    void tapFile(DlMan& manager, const std::string& name) {
        // Simulates a user's tap by calling the table's selection method directly.
        manager.didSelectRowAtIndexPath(*manager.tableView(), IndexPath{1, rowOf(manager, name)});
    }

    // Returns the button titles of the topmost visible sheet in order, or an empty list when no
    // sheet is shown.
    std::vector<std::string> sheetButtons() const {
        std::vector<std::string> titles;
        auto sheets = UiDriver().visibleActionSheets();
        if (sheets.empty()) return titles;
        for (int i = 0; i < sheets.back()->numberOfButtons(); ++i)
            titles.push_back(sheets.back()->buttonTitleAtIndex(i));
        return titles;
    }

    static std::string png(int width, int height) {
        // Builds a uniformly grey PNG of the given size. It is written under image names
        // regardless of their extension.
        return Image::fromRGBA(width, height, std::vector<uint8_t>(size_t(width * height * 4), 0x7f))
            ->pngData();
    }

    std::shared_ptr<Window> window_;
};

}  // namespace

// Sizes show in Mb with two decimals: 1048576 bytes gives "1.00 Mb" and 1572864, one and a half
// times that, gives "1.50 Mb". Small files round to "0.00 Mb". A tagged mp3 shows its tag title,
// the 640x360 video shows a 320x180 frame, and an unknown extension shows no image.
TEST_F(DlManScreen, RowsShowSizesPicturesAndTagTitles) {
    writeFile(doc("empty.bin"), "");
    writeFile(doc("one.bin"), std::string(1048576, 'x'));
    writeFile(doc("half.pdf"), std::string(1572864, 'x'));
    std::filesystem::copy_file(fixture("song_with_cover.mp3"), doc("song.mp3"));
    ASSERT_TRUE(mediatest::makeVideo(doc("Clip.m4v"), 640, 360));
    writeFile(doc("Song.m4a"), "not really audio");
    writeFile(doc("odd.qqq"), "x");
    FileManager::createDirectory(doc("Folder"), true);
    auto manager = show();
    auto table = manager->tableView();
    // Section 0 is headed "Transfers". Section 1 shows "~/" followed by the current folder's name.
    EXPECT_EQ(manager->titleForHeaderInSection(*table, 0), std::optional<std::string>("Transfers"));
    EXPECT_EQ(manager->titleForHeaderInSection(*table, 1), std::optional<std::string>("~/Documents"));

    struct Case {
        std::string file, text, detail, image;
    } cases[] = {
        {"empty.bin", "empty.bin", "0.00 Mb", ""},      {"one.bin", "one.bin", "1.00 Mb", ""},
        {"half.pdf", "half.pdf", "1.50 Mb", "pdf.png"}, {"song.mp3", "Intro", "0.00 Mb", "(picture)"},
        {"Clip.m4v", "Clip.m4v", "*", "(frame)"},       {"Song.m4a", "Song.m4a", "0.00 Mb", "mp3.png"},
        {"odd.qqq", "odd.qqq", "0.00 Mb", ""},          {"Folder", "Folder", "", "folder.png"},
    };
    for (const auto& c : cases) {
        auto cell = cellFor(*manager, c.file);
        ASSERT_TRUE(cell) << c.file;
        EXPECT_FALSE(cell->isDownload());
        EXPECT_EQ(cell->textLabel()->text(), c.text) << c.file;
        // "*" skips the detail check for the video, whose byte size depends on the encoder.
        if (c.detail != "*") {
            EXPECT_EQ(cell->detailTextLabel()->text(), c.detail) << c.file;
        }
        // Every folder row, file and folder alike, carries the detail disclosure button and a 40
        // point wide image view.
        EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::DetailDisclosureButton);
        auto image = cell->imageView()->image();
        EXPECT_EQ(cell->imageView()->frame().width(), 40) << c.file;
        if (c.image.empty()) {
            EXPECT_FALSE(image) << c.file;
        } else if (c.image == "(picture)") {
            ASSERT_TRUE(image) << c.file;
            EXPECT_EQ(image->size().width, 16);
        } else if (c.image == "(frame)") {
            ASSERT_TRUE(image) << c.file;
            EXPECT_EQ(image->size().width, 320);
            EXPECT_EQ(image->size().height, 180);
        } else {
            // The two named icons show that an m4a without audio and a pdf take their icon from
            // the extension, not from the content.
            EXPECT_EQ(image, Image::named(c.image)) << c.file;
        }
    }
}

// Neither half a real video nor an HTML page named .mp4 may hold up building its row. Building the
// row again must take under half a second, which shows the first result is kept per file.
TEST_F(DlManScreen, ADamagedVideoShowsItsIconQuicklyAndCanBeDeleted) {
    ASSERT_TRUE(mediatest::makeVideo(scratch() + "/real.mp4", 320, 240, 0, 30));
    std::string bytes = readFile(scratch() + "/real.mp4");
    writeFile(doc("broken.mp4"), bytes.substr(0, bytes.size() / 2));
    writeFile(doc("fake.mp4"), "<html>404</html>");
    auto manager = show();
    for (const char* name : {"fake.mp4", "broken.mp4"}) {
        auto start = std::chrono::steady_clock::now();
        auto cell = cellFor(*manager, name);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0) << name;
        ASSERT_TRUE(cell->imageView()->image()) << name;
        // Built again (scrolling), the row does not decode again.
        start = std::chrono::steady_clock::now();
        cellFor(*manager, name);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5)
            << name;
    }
    // Content that cannot be decoded falls back to the extension's icon.
    EXPECT_EQ(cellFor(*manager, "fake.mp4")->imageView()->image(), Image::named("mp4.png"));
    auto table = manager->tableView();
    // Delete removes both the file and its row.
    manager->commitEditingStyle(*table, TableViewCellEditingStyle::Delete,
                                IndexPath{1, rowOf(*manager, "fake.mp4")});
    EXPECT_FALSE(exists(doc("fake.mp4")));
    EXPECT_EQ(rowNames(*manager), std::vector<std::string>{"broken.mp4"});
}

// Each transfer row gets its own reuse identifier, "Cell0-" plus its row, and carries the progress
// view of its entry. Once finished, the file appears in section 1 with the shared "Cell"
// identifier.
TEST_F(DlManScreen, TransferRowsHaveCellsOfTheirOwn) {
    LoopbackServer server;
    server.get("/.*",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content("x", "video/mp4"); });
    auto manager = show();
    for (int i = 0; i < 3; ++i)
        manager->addDownloadWithNSURL(server.url("/" + std::to_string(i)), std::to_string(i));
    ASSERT_TRUE(settle(*manager));
    auto table = manager->tableView();
    for (int i = 0; i < 3; ++i) {
        auto cell = std::dynamic_pointer_cast<TATableViewCell>(
            manager->cellForRowAtIndexPath(*table, IndexPath{0, i}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), "Cell0-" + std::to_string(i));
        EXPECT_TRUE(cell->isDownload());
        EXPECT_EQ(cell->myProgressView(), manager->contentArray()[size_t(i)].progress);
        EXPECT_EQ(cell->titleLabel()->text(), std::to_string(i));
        // With a 320x44 frame, layout puts the title at y 0.5 and makes the progress bar 300 wide.
        // Tag 11 in the content view finds the title label.
        cell->setFrame(Rect{0, 0, 320, 44});
        cell->layoutSubviews();
        EXPECT_EQ(cell->titleLabel()->frame().y(), 0.5);
        EXPECT_EQ(cell->myProgressView()->frame().width(), 300);
        EXPECT_EQ(cell->contentView()->viewWithTag(11), cell->titleLabel());
    }
    EXPECT_EQ(cellFor(*manager, "0")->reuseIdentifier(), "Cell");
}

// The kind comes from the last extension, compared without case. Only "JPG" among these opens the
// photo browser, and "jpeg" gets the plain sheet. Both PDF and txt open the preview, and only mp3
// adds "Make Tone".
TEST_F(DlManScreen, ATapDecidesByKindInOrder) {
    writeFile(doc("Photo.JPG"), png(4, 4));
    writeFile(doc("photo.jpeg"), png(4, 4));
    writeFile(doc("archive.ZIP"), "zip");
    writeFile(doc("notes.pdf.zip"), "zip");
    writeFile(doc("Manual.PDF"), "%PDF-1.4\n");
    writeFile(doc("book.epub.txt"), "%PDF-1.4\n");
    writeFile(doc("song.mp3"), "x");
    writeFile(doc("SONG.MP3"), "x");
    writeFile(doc("song.m4a"), "x");
    writeFile(doc("clip.mp4"), "x");
    FileManager::createDirectory(doc("Sub"), true);
    auto manager = show();
    const std::vector<std::string> withTone{"Play", "Make Tone", "Save to Photo Library", "Rename", "Cancel"};
    const std::vector<std::string> plain{"Play", "Save to Photo Library", "Rename", "Cancel"};
    const std::vector<std::string> unzip{"Unzip", "Cancel"};
    struct Case {
        std::string file, outcome;
        std::vector<std::string> sheet;
    } cases[] = {
        {"Photo.JPG", "photos", {}},       {"photo.jpeg", "sheet", plain},  {"archive.ZIP", "sheet", unzip},
        {"notes.pdf.zip", "sheet", unzip}, {"Manual.PDF", "preview", {}},   {"book.epub.txt", "preview", {}},
        {"song.mp3", "sheet", withTone},   {"SONG.MP3", "sheet", withTone}, {"song.m4a", "sheet", plain},
        {"clip.mp4", "sheet", plain},      {"Sub", "folder", {}},
    };
    for (const auto& c : cases) {
        // Clears recorded preview paths so each case sees only its own tap.
        DocumentPreview::reset();
        const int row = rowOf(*manager, c.file);
        tapFile(*manager, c.file);
        // Every tap records its row as the selection, whatever outcome follows.
        EXPECT_EQ(manager->selectedRow(), row);
        if (c.outcome == "photos") {
            ASSERT_TRUE(manager->lastPhotoBrowser()) << c.file;
            // The browser is dismissed so that the next tap presents from a clean state.
            manager->presentedViewController()->dismissViewControllerAnimated(false);
        } else if (c.outcome == "sheet") {
            EXPECT_EQ(sheetButtons(), c.sheet) << c.file;
            EXPECT_EQ(UiDriver().visibleActionSheets().back()->title(), "Options");
            EXPECT_TRUE(UiDriver().pressAlertButton("Cancel"));
        } else if (c.outcome == "preview") {
            EXPECT_EQ(DocumentPreview::presentedPaths(), std::vector<std::string>{doc(c.file)}) << c.file;
        } else {
            EXPECT_EQ(manager->saveTo(), doc("Sub"));
            // Returns to Documents so the remaining cases find their rows.
            manager->goToDir("..");
        }
    }
}

// The browser holds only the images of the folder, in listing order, so each file's page is its
// place among them: a.png 0, B.jpg 1, c.PNG 2. d.txt is not included.
TEST_F(DlManScreen, ThePhotoBrowserOpensOnTheTappedImage) {
    writeFile(doc("a.png"), png(2, 2));
    writeFile(doc("B.jpg"), png(3, 3));
    writeFile(doc("c.PNG"), png(4, 4));
    writeFile(doc("d.txt"), "x");
    auto manager = show();
    struct Case {
        std::string file;
        size_t page;
    } cases[] = {{"a.png", 0}, {"B.jpg", 1}, {"c.PNG", 2}};
    for (const auto& c : cases) {
        tapFile(*manager, c.file);
        auto browser = std::dynamic_pointer_cast<TAPhotoBrowser>(manager->lastPhotoBrowser());
        ASSERT_TRUE(browser) << c.file;
        EXPECT_EQ(browser->photoCount(), 3u);
        EXPECT_EQ(browser->currentPageIndex(), c.page) << c.file;
        EXPECT_EQ(browser->photoAtIndex(c.page)->filePath(), doc(c.file));
        EXPECT_TRUE(browser->navigationItem().leftBarButtonItem());
        EXPECT_TRUE(browser->navigationItem().rightBarButtonItem());
        // The left item closes the viewer; the right item exists for saving.
        browser->navigationItem().leftBarButtonItem()->performAction();
        EXPECT_FALSE(manager->presentedViewController()) << "Done closes the viewer";
    }
    EXPECT_EQ(rowNames(*manager), (std::vector<std::string>{"a.png", "B.jpg", "c.PNG", "d.txt"}));
}

// On a tablet the list presented over the centre is dismissed before the photo opens. With no
// centre provider nothing else is presented. With one, the browser is presented on the centre
// inside a navigation controller.
TEST_F(DlManScreen, OnATabletThePhotoBrowserReplacesTheListOnTheApplicationsCentre) {
    writeFile(doc("a.png"), png(2, 2));
    Device::current().setIdiom(Idiom::Tablet);
    auto center = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    window_ = std::make_shared<Window>();
    window_->makeKeyAndVisible();
    window_->setRootViewController(center);
    auto manager = DlMan::sharedInstance();
    auto presentList = [&] {
        center->presentViewController(std::make_shared<TANavigationController>(manager), false);
        manager->reloadMyData();
        ASSERT_TRUE(manager->presentingViewController());
    };

    // Without a centre set by the program the list goes and nothing else opens.
    presentList();
    tapFile(*manager, "a.png");
    // Waits for the dismissal, then runs a little longer so a late presentation would show up.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !center->presentedViewController(); }, 5));
    RunLoop::runFor(0.1);
    EXPECT_FALSE(center->presentedViewController());

    // applicationCenter is a static slot. It is cleared at the end so later tests see no provider.
    DlMan::applicationCenter() = [&]() -> std::shared_ptr<ViewController> { return center; };
    presentList();
    tapFile(*manager, "a.png");
    auto browser = manager->lastPhotoBrowser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            return browser->navigationController() != nullptr &&
                   center->presentedViewController() == browser->navigationController();
        },
        5));
    EXPECT_FALSE(manager->presentingViewController());
    DlMan::applicationCenter() = nullptr;
}

// Saving waits until the photo's image has loaded. Each save shows the success alert, and a second
// save of the same name gets "-1" before the extension. The document itself is left unchanged.
TEST_F(DlManScreen, SavingAPhotoFromTheViewer) {
    writeFile(doc("shot.png"), png(5, 5));
    auto manager = show();
    tapFile(*manager, "shot.png");
    auto browser = std::dynamic_pointer_cast<TAPhotoBrowser>(manager->lastPhotoBrowser());
    ASSERT_TRUE(browser);
    auto photo = browser->photoAtIndex(0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return photo->image() != nullptr; }, 10));
    for (int i = 0; i < 2; ++i) {
        browser->navigationItem().rightBarButtonItem()->performAction();
        ASSERT_TRUE(RunLoop::runUntil([&] { return !UiDriver().visibleAlerts().empty(); }, 10));
        auto alert = UiDriver().visibleAlerts().back();
        EXPECT_EQ(alert->title(), "Success!");
        EXPECT_EQ(alert->message(), "The Photo has ben added to the camera roll");
        EXPECT_TRUE(UiDriver().pressAlertButton("OK"));
    }
    EXPECT_TRUE(exists(scratch() + "/Pictures/TarskDL/shot.png"));
    EXPECT_TRUE(exists(scratch() + "/Pictures/TarskDL/shot-1.png"));
    EXPECT_EQ(readFile(doc("shot.png")), png(5, 5));
}

// Unzip as the screen runs it: nothing of the user's is replaced. An entry
// whose name is taken lands beside it under the download folder's name rule,
// folders merge, and no name is given twice within one archive.
TEST_F(DlManScreen, UnzipOnARealArchiveKeepsBothWhereANameIsTaken) {
    // "../evil.txt" reaches outside Documents, "dup.txt" appears twice and one entry is named
    // after the archive. "Taken" is a file where a folder exists, and "x" is both a file and a
    // folder.
    ASSERT_TRUE(mediatest::writeZip(doc("music.zip"), {
                                                          {"a.mp3", "new"},
                                                          {"a_.mp3", "its own a_"},
                                                          {"Pics/b.png", "pic"},
                                                          {"Pics/c.png", "new picture"},
                                                          {"../evil.txt", "x"},
                                                          {"dup.txt", "first dup"},
                                                          {"dup.txt", "second dup"},
                                                          {"music.zip", "not the archive"},
                                                          {"Taken", "a file where a folder is"},
                                                          {"x", "a file, then a folder of its name"},
                                                          {"x/inner.txt", "inner"},
                                                      }));
    const std::string archive = readFile(doc("music.zip"));
    writeFile(doc("a.mp3"), "old");
    writeFile(doc("Pics/b.png"), "mine");
    writeFile(doc("Taken/keep.txt"), "kept");
    auto manager = show();
    tapFile(*manager, "music.zip");
    ASSERT_EQ(sheetButtons(), (std::vector<std::string>{"Unzip", "Cancel"}));
    EXPECT_TRUE(UiDriver().pressAlertButton("Unzip"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !manager->isUnzipping(); }, 30));
    // A taken name gets "_" before its extension, or "_." when there is none. The "a_.mp3" entry
    // itself lands at "a__.mp3" because "a_.mp3" was just given to the first a.mp3. The folders
    // Pics and x merge, and the file x lands beside the folder.
    EXPECT_EQ(rowNames(*manager),
              (std::vector<std::string>{"a.mp3", "a_.mp3", "a__.mp3", "dup.txt", "dup_.txt", "music.zip",
                                        "music_.zip", "Pics", "Taken", "Taken_.", "x", "x_."}));
    // The user's files as they were.
    EXPECT_EQ(readFile(doc("a.mp3")), "old");
    EXPECT_EQ(readFile(doc("Pics/b.png")), "mine");
    EXPECT_EQ(readFile(doc("Taken/keep.txt")), "kept");
    EXPECT_EQ(readFile(doc("music.zip")), archive);
    // Every entry, under its own name or the next free one.
    EXPECT_EQ(readFile(doc("a_.mp3")), "new");
    EXPECT_EQ(readFile(doc("a__.mp3")), "its own a_");
    EXPECT_EQ(readFile(doc("Pics/b_.png")), "pic");
    EXPECT_EQ(readFile(doc("Pics/c.png")), "new picture");
    EXPECT_EQ(readFile(doc("dup.txt")), "first dup");
    EXPECT_EQ(readFile(doc("dup_.txt")), "second dup");
    EXPECT_EQ(readFile(doc("music_.zip")), "not the archive");
    EXPECT_EQ(readFile(doc("Taken_.")), "a file where a folder is");
    EXPECT_EQ(readFile(doc("x/inner.txt")), "inner");
    EXPECT_EQ(readFile(doc("x_.")), "a file, then a folder of its name");
    // The escaping entry is not written above Documents.
    EXPECT_FALSE(exists(AppContainer::home() + "/evil.txt"));
    EXPECT_TRUE(UiDriver().visibleAlerts().empty()) << "a short unpacking shows no progress";
}

// 302 entries are unpacked twice. In the second round every file's name is taken, so each lands
// under its "_" name.
TEST_F(DlManScreen, UnzippingTheSameArchiveTwiceGivesASecondCopy) {
    // More entries than one group of renames, so that the names are given
    // across groups.
    std::vector<mediatest::ZipEntry> entries{{"clip.mp4", "clip"}, {"Pics/b.png", "pic"}};
    for (int i = 0; i < 300; ++i)
        entries.push_back({"Many/f" + std::to_string(i) + ".txt", std::to_string(i)});
    ASSERT_TRUE(mediatest::writeZip(doc("pack.zip"), entries));
    auto manager = show();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tapFile(*manager, "pack.zip");
        EXPECT_TRUE(UiDriver().pressAlertButton("Unzip"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return !manager->isUnzipping(); }, 60));
    }
    EXPECT_EQ(rowNames(*manager),
              (std::vector<std::string>{"clip.mp4", "clip_.mp4", "Many", "pack.zip", "Pics"}));
    EXPECT_EQ(readFile(doc("clip.mp4")), "clip");
    EXPECT_EQ(readFile(doc("clip_.mp4")), "clip");
    EXPECT_EQ(readFile(doc("Pics/b.png")), "pic");
    EXPECT_EQ(readFile(doc("Pics/b_.png")), "pic");
    // 300 originals plus their 300 "_" copies.
    EXPECT_EQ(FileManager::contentsOfDirectory(doc("Many")).size(), 600u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(readFile(doc("Many/f" + std::to_string(i) + ".txt")), std::to_string(i));
        EXPECT_EQ(readFile(doc("Many/f" + std::to_string(i) + "_.txt")), std::to_string(i));
    }
}

// An archive's entry names are cleaned as every name from outside is: control
// characters and bidirectional controls go (they would show a name spoofed),
// leading dots go (the file or folder would never be listed), and a name too
// long for the file system is cut keeping its extension; an entry with
// nothing usable left is skipped, and the rest still unpack.
TEST_F(DlManScreen, UnzipCleansEveryPartOfAnEntrysName) {
    // 300 'l's plus ".mp3" is cut to 251 'l's plus ".mp3", 255 bytes in all. That is a common
    // limit for one path component.
    const std::string longStem(300, 'l');
    struct Case {
        std::string entry;
        std::string landsAt;  // "" when skipped
    } cases[] = {
        {"invoice\u202egpj.mp4", "invoicegpj.mp4"},
        {"\u202aem\u202bbed\u202cded\u202dover\u2066iso\u2067la\u2068te\u2069.txt",
         "embeddedoverisolate.txt"},
        {"tab\there\nline\x7f.txt", "tabhereline.txt"},
        {".hidden.mp3", "hidden.mp3"},
        {"..twice.txt", "twice.txt"},
        {".config/settings.ini", "config/settings.ini"},
        {"Pics\u202e/gnp.exe", "Pics/gnp.exe"},
        {"Deep/.secret/\x01inner.txt", "Deep/secret/inner.txt"},
        {longStem + ".mp3", std::string(251, 'l') + ".mp3"},
        {"...", ""},
        {"\u2066\u2069/lost.txt", ""},
        {" . /lost too.txt", ""},
        {"plain.txt", "plain.txt"},
    };
    std::vector<mediatest::ZipEntry> entries;
    for (const auto& c : cases) entries.push_back({c.entry, "bytes of " + c.entry});
    ASSERT_TRUE(mediatest::writeZip(doc("names.zip"), entries));
    auto manager = show();
    tapFile(*manager, "names.zip");
    ASSERT_TRUE(UiDriver().pressAlertButton("Unzip"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !manager->isUnzipping(); }, 30));

    // Expected top-level rows are the archive plus the first component of every landing path, each
    // listed once.
    std::vector<std::string> expected{"names.zip"};
    for (const auto& c : cases) {
        if (c.landsAt.empty()) continue;
        EXPECT_EQ(readFile(doc(c.landsAt)), "bytes of " + c.entry) << c.landsAt;
        std::string top = c.landsAt.substr(0, c.landsAt.find('/'));
        if (std::find(expected.begin(), expected.end(), top) == expected.end()) expected.push_back(top);
    }
    // Everything unpacked is listed, and nothing else was written.
    auto listed = rowNames(*manager);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // Walks every regular file to prove that skipped entries wrote nothing anywhere under
    // Documents.
    std::vector<std::string> below;
    for (const auto& e : std::filesystem::recursive_directory_iterator(documents()))
        if (e.is_regular_file()) below.push_back(e.path().lexically_relative(documents()).string());
    std::sort(below.begin(), below.end());
    std::vector<std::string> files{"names.zip"};
    for (const auto& c : cases)
        if (!c.landsAt.empty()) files.push_back(c.landsAt);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(below, files);
}

namespace {

// The worker of an Unzip waits at its first step (the free-space check) until
// the test opens the gate; it gives up waiting after ten seconds, so an unzip
// run on the main thread shows as a failure rather than a hang.
struct UnzipGate {
    // The shared future is copied into the probe, so the waiting worker holds its own handle to
    // the gate's state.
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    UnzipGate() {
        // Reports 2 to the 40th bytes free, so the free-space check always passes.
        Unzip::setFreeSpaceProbe([opened = opened](const std::string&) {
            opened.wait_for(std::chrono::seconds(10));
            return std::optional<uint64_t>(uint64_t(1) << 40);
        });
    }
    void release() {
        // The value is set only once, since a second set_value on the promise would throw.
        if (opened.wait_for(std::chrono::seconds(0)) != std::future_status::ready) open.set_value();
    }
    ~UnzipGate() {
        // Opening the gate on destruction frees a worker still waiting, and the probe is then
        // reset.
        release();
        Unzip::setFreeSpaceProbe({});
    }
};

// Returns the first visible alert titled "Unzipping", or null.
std::shared_ptr<AlertView> unzippingAlert() {
    for (const auto& alert : UiDriver().visibleAlerts())
        if (alert->title() == "Unzipping") return alert;
    return nullptr;
}

}  // namespace

// Thousands of entries are unpacked on a worker: the main loop keeps turning,
// the progress alert is up while the work lasts and gone at its end, and
// every entry is on disk with its bytes.
TEST_F(DlManScreen, AManyEntryZipUnpacksOnAWorkerBehindAProgressAlert) {
    // entryName spreads 4000 entries over 40 folders of 100 (i / 100).
    constexpr int kEntries = 4000;
    std::vector<mediatest::ZipEntry> entries;
    auto entryName = [](int i) {
        return "many/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".txt";
    };
    // Stored, not deflated: each deflating entry costs the leak check's allocation hook dearly.
    for (int i = 0; i < kEntries; ++i)
        entries.push_back({entryName(i), "entry " + std::to_string(i), 0100644, true});
    ASSERT_TRUE(mediatest::writeZip(doc("many.zip"), entries));
    auto manager = show();
    int ticks = 0;
    // A repeating 10 ms timer counts main loop turns while the worker is held at the gate.
    auto ticker = Timer::scheduled(0.01, true, [&](Timer&) { ++ticks; });
    UnzipGate gate;
    tapFile(*manager, "many.zip");
    ASSERT_TRUE(UiDriver().pressAlertButton("Unzip"));
    EXPECT_TRUE(manager->isUnzipping());
    // The alert must appear while the worker is still blocked, and the tick count is read at that
    // point.
    const bool shown = RunLoop::runUntil([] { return unzippingAlert() != nullptr; }, 5);
    const int ticksWhileWaiting = ticks;
    auto alert = unzippingAlert();
    // The gate is opened right after the blocked state is sampled, so the rest of the test waits
    // on the real unpacking.
    gate.release();
    ASSERT_TRUE(shown) << "the progress alert came up while the worker was busy";
    EXPECT_GT(ticksWhileWaiting, 10) << "the main loop kept running";
    // The message is the archive's name plus two newlines, with the progress bar added as a
    // subview.
    EXPECT_EQ(alert->message(), "many.zip\n\n");
    std::shared_ptr<ProgressView> progress;
    for (const auto& view : alert->subviews())
        if (auto bar = std::dynamic_pointer_cast<ProgressView>(view)) progress = bar;
    ASSERT_TRUE(progress);
    float lastProgress = 0;
    bool progressGoesForward = true;
    // Progress is sampled on each loop turn, and any drop clears progressGoesForward.
    ASSERT_TRUE(RunLoop::runUntil(
        [&] {
            if (progress->progress() < lastProgress) progressGoesForward = false;
            lastProgress = progress->progress();
            return !manager->isUnzipping();
        },
        120));
    ticker->invalidate();
    EXPECT_TRUE(progressGoesForward);
    EXPECT_FALSE(unzippingAlert()) << "the alert goes when the work ends";
    EXPECT_EQ(rowNames(*manager), (std::vector<std::string>{"many", "many.zip"}));
    int missing = 0;
    for (int i = 0; i < kEntries; ++i)
        if (readFile(doc(entryName(i))) != "entry " + std::to_string(i)) ++missing;
    EXPECT_EQ(missing, 0);
}

// With no thread to give, an Unzip ends at once: no alert, nothing written,
// and the next Unzip runs.
TEST_F(DlManScreen, AnUnzipThatGetsNoWorkerEndsAndCanBeTriedAgain) {
    ASSERT_TRUE(mediatest::writeZip(doc("music.zip"), {{"a.mp3", "new"}}));
    auto manager = show();
    tapFile(*manager, "music.zip");
    // Failing background starts only around the press means only this Unzip lacks a worker. The
    // flag is cleared before any assertion could return early.
    failBackgroundStartsForTesting(true);
    const bool pressed = UiDriver().pressAlertButton("Unzip");
    failBackgroundStartsForTesting(false);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(RunLoop::runUntil([&] { return !manager->isUnzipping(); }, 5));
    // Runs one more second so that a late alert or a late write would be seen.
    RunLoop::runFor(1);
    EXPECT_FALSE(unzippingAlert());
    EXPECT_FALSE(exists(doc("a.mp3")));
    EXPECT_EQ(rowNames(*manager), std::vector<std::string>{"music.zip"});

    // A second Unzip of the same archive runs, which shows the busy state was cleared.
    tapFile(*manager, "music.zip");
    ASSERT_TRUE(UiDriver().pressAlertButton("Unzip"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !manager->isUnzipping(); }, 30));
    EXPECT_EQ(readFile(doc("a.mp3")), "new");
}

// Names of other bytes than UTF-8 (an upload from another computer, a zip
// made on Windows) show repaired, and what a row's actions open, delete or
// unpack is the file of the row's real bytes. Beside each lies a file whose
// name is the repaired text itself: it is never touched.
TEST_F(DlManScreen, ActionsOnANameThatIsNotUTF8ReachItsRealFile) {
    // These names hold bytes that are not valid UTF-8. Each such byte shows as U+FFFD.
    const std::string pdf = "caf\xe9 \xff.pdf", film = "clip\xff.mp4", zip = "arch\xe9.zip";
    // An entry name of a zip made on Windows: unpacked under its repaired
    // name, as every name from outside is.
    const std::string zipped = "entr\xe9.txt", unzipped = "entr\uFFFD.txt";
    writeFile(doc(pdf), "%PDF-1.4\nreal\n");
    writeFile(doc(film), "film");
    ASSERT_TRUE(mediatest::writeZip(doc(zip), {{zipped, "from the real zip"}, {"inner.txt", "inner"}}));
    struct Named {
        std::string raw, shown;
    } names[] = {{pdf, "caf\uFFFD \uFFFD.pdf"}, {film, "clip\uFFFD.mp4"}, {zip, "arch\uFFFD.zip"}};
    // Decoys are named with the repaired text. An action that looked a file up by its shown text
    // would reach them instead.
    for (const auto& n : names) writeFile(doc(n.shown), "decoy");
    auto manager = show();

    // The row of a real name, found as the user finds it: by the text it shows.
    auto rowShowing = [&](const Named& n) {
        const auto& rows = manager->allFiles();
        for (size_t i = 0; i < rows.size(); ++i) {
            auto cell = std::dynamic_pointer_cast<TATableViewCell>(
                manager->cellForRowAtIndexPath(*manager->tableView(), IndexPath{1, int(i)}));
            // Both the shown text and the raw name must match, since each decoy's row shows the
            // same text.
            if (cell && cell->textLabel()->text() == n.shown && rows[i].file == n.raw) return int(i);
        }
        ADD_FAILURE() << "no row shows " << n.shown;
        return -1;
    };
    auto tapRow = [&](int row) {
        manager->didSelectRowAtIndexPath(*manager->tableView(), IndexPath{1, row});
    };
    auto decoysIntact = [&] {
        for (const auto& n : names)
            if (readFile(doc(n.shown)) != "decoy") return false;
        return true;
    };

    // Open: the preview and the player get the real file.
    tapRow(rowShowing(names[0]));
    EXPECT_EQ(DocumentPreview::presentedPaths(), std::vector<std::string>{doc(pdf)});
    std::vector<std::string> played;
    // Replaces the player with a recorder so that Play starts nothing.
    DlManPlayback::playURL() = [&](const std::string& url, const std::shared_ptr<ViewController>&, bool) {
        played.push_back(url);
    };
    tapRow(rowShowing(names[1]));
    ASSERT_TRUE(UiDriver().pressAlertButton("Play"));
    ASSERT_EQ(played.size(), 1u);
    auto url = URL::parse(played[0]);
    ASSERT_TRUE(url) << played[0];
    // The played URL's path leads back to the file with the raw name.
    EXPECT_EQ(url->path(), doc(film));

    // Unzip: the real archive is unpacked.
    tapRow(rowShowing(names[2]));
    ASSERT_TRUE(UiDriver().pressAlertButton("Unzip"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !manager->isUnzipping(); }, 30));
    EXPECT_EQ(readFile(doc(unzipped)), "from the real zip");
    EXPECT_EQ(readFile(doc("inner.txt")), "inner");

    // Delete: the real file goes, and only it.
    const size_t before = manager->allFiles().size();
    manager->commitEditingStyle(*manager->tableView(), TableViewCellEditingStyle::Delete,
                                IndexPath{1, rowShowing(names[0])});
    EXPECT_FALSE(exists(doc(pdf)));
    EXPECT_EQ(manager->allFiles().size(), before - 1);
    EXPECT_EQ(readFile(doc(film)), "film");
    EXPECT_TRUE(exists(doc(zip)));
    EXPECT_TRUE(decoysIntact());
    manager->reloadMyData();
    auto listed = rowNames(*manager);
    std::sort(listed.begin(), listed.end());
    // After the delete the list holds the three decoys, the film, the archive and both unpacked
    // entries.
    std::vector<std::string> expected{names[0].shown, names[1].shown, names[2].shown, film, zip,
                                      unzipped,       "inner.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << "the list read anew agrees";
}

// An empty, taken, slash-containing, dot-leading or 256 character name leaves the file as it was.
// Only a plain free name renames it. The field starts empty for every attempt.
TEST_F(DlManScreen, RenameTakesANameNeverAPath) {
    writeFile(doc("clip.mp4"), "clip");
    writeFile(doc("taken.mp4"), "other");
    auto manager = show();
    struct Case {
        std::string typed, expectedName;
    } cases[] = {
        {"", "clip.mp4"},
        {"taken.mp4", "clip.mp4"},
        {"../clip.mp4", "clip.mp4"},
        {"sub/clip.mp4", "clip.mp4"},
        {".hidden.mp4", "clip.mp4"},
        {std::string(256, 'x'), "clip.mp4"},
        {"renamed.mp4", "renamed.mp4"},
    };
    // current follows the file's present name, so each case taps the row where the file now is.
    std::string current = "clip.mp4";
    for (const auto& c : cases) {
        tapFile(*manager, current);
        ASSERT_TRUE(UiDriver().pressAlertButton("Rename"));
        auto alerts = UiDriver().visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Rename");
        EXPECT_EQ(alerts[0]->message(), "Please Enter The New File Name\n with an Extension\n\n");
        ASSERT_TRUE(manager->myTextField());
        EXPECT_EQ(manager->myTextField()->text(), "");
        // Read out by name: the field shows no text of its own.
        EXPECT_EQ(manager->myTextField()->accessibleName(), "New File Name");
        manager->myTextField()->setText(c.typed);
        ASSERT_TRUE(UiDriver().pressAlertButton("Save"));
        EXPECT_EQ(readFile(doc(c.expectedName)), "clip") << c.typed;
        EXPECT_EQ(readFile(doc("taken.mp4")), "other");
        current = c.expectedName;
    }
    EXPECT_EQ(rowNames(*manager), (std::vector<std::string>{"renamed.mp4", "taken.mp4"}));
}

// Whatever gives a file a running download's name keeps that file: the
// download lands beside it under the next name of the name rule, and its row
// shows that name.
TEST_F(DlManScreen, AFileThatTakesARunningDownloadsNameIsNeverReplaced) {
    LoopbackServer server;
    const std::string body = pattern(200000);
    server.get("/clip.mp4", pausedAnswer(server, body, 1000));
    auto manager = show();
    struct Case {
        const char* how;
        std::function<void()> takeTheName;
        std::string landsAs;
    } cases[] = {
        {"the user renames a file to it",
         [&] {
             tapFile(*manager, "mine.mp4");
             ASSERT_TRUE(UiDriver().pressAlertButton("Rename"));
             manager->myTextField()->setText("clip.mp4");
             ASSERT_TRUE(UiDriver().pressAlertButton("Save"));
         },
         "clip_.mp4"},
        {"another program writes it", [&] { writeFile(doc("clip.mp4"), "user's own"); }, "clip_.mp4"},
        {"an unzip writes it and the next name",
         [&] {
             writeFile(doc("clip.mp4"), "user's own");
             writeFile(doc("clip_.mp4"), "user's second");
         },
         "clip__.mp4"},
    };
    const char* backup = "user.com.apple.MobileBackup";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Clears the names an earlier case left, so each case starts with only mine.mp4 beside the
        // download.
        for (const char* name : {"clip.mp4", "clip_.mp4", "clip__.mp4"}) FileManager::remove(doc(name));
        writeFile(doc("mine.mp4"), "user's own");
        manager->reloadMyData();
        manager->addDownloadWithNSURL(server.url("/clip.mp4"), "clip.mp4");
        // Keeps a copy of the entry to inspect after the transfer ends.
        const auto entry = manager->contentArray().back();
        EXPECT_EQ(entry.progress->nameLabel()->text(), "clip.mp4");
        // Waits until the server holds the request, so the name is taken while the transfer is
        // still running.
        ASSERT_TRUE(RunLoop::runUntil([&] { return server.blockedCount() == 1; }, 10));
        c.takeTheName();
        server.release();
        ASSERT_TRUE(settle(*manager));
        ASSERT_TRUE(entry.request->isFinished()) << entry.request->error()->message;
        EXPECT_EQ(readFile(doc("clip.mp4")), "user's own");
        EXPECT_TRUE(readFile(doc(c.landsAs)) == body);
        EXPECT_EQ(entry.progress->nameLabel()->text(), c.landsAs);
        EXPECT_EQ(entry.request->downloadDestinationPath(), doc(c.landsAs));
        // The download carries the backup attribute with the value byte 1. The user's clip.mp4
        // gets none.
        EXPECT_EQ(FileManager::extendedAttribute(doc(c.landsAs), backup), std::string(1, '\1'));
        EXPECT_FALSE(FileManager::extendedAttribute(doc("clip.mp4"), backup));
        const auto rows = rowNames(*manager);
        EXPECT_NE(std::ranges::find(rows, c.landsAs), rows.end());
    }
}

TEST_F(DlManScreen, SheetHandlersActOnTheTappedEntryOrNothing) {
    writeFile(doc("b.mp4"), "b");
    auto manager = show();
    tapFile(*manager, "b.mp4");
    // A transfer ends meanwhile and the list changes under the sheet.
    writeFile(doc("a.mp4"), "a");
    manager->reloadMyData();
    ASSERT_TRUE(UiDriver().pressAlertButton("Rename"));
    manager->myTextField()->setText("renamed.mp4");
    ASSERT_TRUE(UiDriver().pressAlertButton("Save"));
    EXPECT_EQ(readFile(doc("a.mp4")), "a");
    EXPECT_EQ(readFile(doc("renamed.mp4")), "b");

    tapFile(*manager, "renamed.mp4");
    FileManager::remove(doc("renamed.mp4"));
    manager->reloadMyData();
    ASSERT_TRUE(UiDriver().pressAlertButton("Rename"));
    // Once the tapped file is gone, Rename opens no alert.
    EXPECT_TRUE(UiDriver().visibleAlerts().empty()) << "a vanished entry does nothing";
}

TEST_F(DlManScreen, PlayHandsVideoAndAudioToThePlayers) {
    writeFile(doc("clip.mp4"), "x");
    writeFile(doc("b.mp3"), "x");
    writeFile(doc("A.MP3"), "x");
    writeFile(doc("c.m4a"), "x");
    std::vector<std::string> played;
    bool withAd = true;
    std::shared_ptr<ViewController> from;
    DlManPlayback::playURL() = [&](const std::string& url, const std::shared_ptr<ViewController>& f,
                                   bool ad) {
        played.push_back(url);
        from = f;
        withAd = ad;
    };
    std::vector<std::string> playlist;
    int selected = -1;
    DlManPlayback::setSoundFiles() = [&](const std::vector<std::string>& urls, const std::string&,
                                         int index) {
        playlist = urls;
        selected = index;
    };
    auto manager = show();
    tapFile(*manager, "clip.mp4");
    ASSERT_TRUE(UiDriver().pressAlertButton("Play"));
    // Video goes to playURL as a file URL, presented from the manager with the flag off.
    EXPECT_EQ(played, std::vector<std::string>{"file://" + doc("clip.mp4")});
    EXPECT_EQ(from, manager);
    EXPECT_FALSE(withAd);

    tapFile(*manager, "b.mp3");
    ASSERT_TRUE(UiDriver().pressAlertButton("Play"));
    // Audio hands over every audio file of the folder in listing order, with the tapped file's
    // place as the index: b.mp3 is 1.
    EXPECT_EQ(playlist, (std::vector<std::string>{"file://" + doc("A.MP3"), "file://" + doc("b.mp3"),
                                                  "file://" + doc("c.m4a")}));
    EXPECT_EQ(selected, 1);

    // A player that already holds the file switches to it.
    int switchedTo = -1;
    DlManPlayback::soundFiles() = [&] { return std::optional<std::vector<std::string>>(playlist); };
    DlManPlayback::setSelectedIndex() = [&](int index) { switchedTo = index; };
    // The hook returns this list by reference, so clearing it makes the player hold nothing. c.m4a
    // then gets a new list with index 2 rather than a switch.
    playlist.clear();
    tapFile(*manager, "c.m4a");
    ASSERT_TRUE(UiDriver().pressAlertButton("Play"));
    EXPECT_EQ(switchedTo, -1);
    EXPECT_EQ(selected, 2);
    tapFile(*manager, "A.MP3");
    ASSERT_TRUE(UiDriver().pressAlertButton("Play"));
    // A.MP3 is in the list just set, so the player switches to index 0.
    EXPECT_EQ(switchedTo, 0);
}

// A folder named like an mp3 is not counted as an audio file, so the folder has none and Play
// shows the notice.
TEST_F(DlManScreen, AudioInAFolderWithoutAudioFilesShowsTheNotice) {
    FileManager::createDirectory(doc("Talks.mp3"), true);
    writeFile(doc("Talks.mp3/lecture.aac"), "x");
    auto manager = show();
    manager->goToDir("Talks.mp3");
    tapFile(*manager, "lecture.aac");
    ASSERT_TRUE(UiDriver().pressAlertButton("Play"));
    auto alerts = UiDriver().visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Notice!");
    EXPECT_EQ(alerts[0]->message(), "Download mp3 files to be able to use the mp3 media player!");
    EXPECT_TRUE(UiDriver().pressAlertButton("Ok"));
}

TEST_F(DlManScreen, SaveToPhotoLibraryCopiesOnlyVideos) {
    ASSERT_TRUE(mediatest::makeVideo(doc("clip.mp4"), 160, 120));
    writeFile(doc("page.mp4"), "<html>not a video</html>");
    std::filesystem::copy_file(fixture("song_with_cover.mp3"), doc("song.mp3"));
    auto manager = show();
    for (const char* name : {"clip.mp4", "page.mp4", "song.mp3"}) {
        tapFile(*manager, name);
        ASSERT_TRUE(UiDriver().pressAlertButton("Save to Photo Library")) << name;
    }
    ASSERT_TRUE(RunLoop::runUntil([&] { return exists(scratch() + "/Videos/TarskDL/clip.mp4"); }, 20));
    // Waits a plain second after the copy so that any late copy of the other files would appear.
    RunLoop::runUntil([] { return false; }, 1.0);
    EXPECT_EQ(readFile(scratch() + "/Videos/TarskDL/clip.mp4"), readFile(doc("clip.mp4")));
    EXPECT_FALSE(exists(scratch() + "/Videos/TarskDL/page.mp4"));
    EXPECT_FALSE(exists(scratch() + "/Videos/TarskDL/song.mp3"));
    EXPECT_TRUE(UiDriver().visibleAlerts().empty()) << "the outcome is not shown";
}

TEST_F(DlManScreen, MakeToneOpensTheRingtoneAppOrItsStorePage) {
    writeFile(doc("song.mp3"), "x");
    auto manager = show();
    for (bool installed : {false, true}) {
        // Each round resets the application so that openedURLs holds only this round's URL. The
        // window is made key again after the reset.
        Application::resetSharedInstance();
        Application::shared().setSchemeHandlerQuery(
            [installed](const std::string& scheme) { return installed && scheme == "ttones"; });
        window_->makeKeyAndVisible();
        tapFile(*manager, "song.mp3");
        ASSERT_TRUE(UiDriver().pressAlertButton("Make Tone"));
        EXPECT_EQ(
            Application::shared().openedURLs(),
            std::vector<std::string>{installed ? "ttones://" : "cydia://package/com.velmaro.tarsktones"});
    }
}

TEST_F(DlManScreen, EditingDeletingAndTheParentRow) {
    FileManager::createDirectory(doc("Sub/Inner"), true);
    writeFile(doc("Sub/Inner/file.mp4"), "x");
    writeFile(doc("Sub/keep.mp4"), "x");
    auto manager = show();
    auto table = manager->tableView();
    // The Edit button is a custom view tagged 3333. Tapping it toggles table editing and switches
    // its title between Edit and Done.
    auto edit =
        std::dynamic_pointer_cast<Button>(manager->navigationItem().rightBarButtonItem()->customView());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->tag(), 3333);
    EXPECT_TRUE(UiDriver().tap(edit));
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(edit->titleForState(ControlState::Normal), std::optional<std::string>("Done"));
    EXPECT_TRUE(UiDriver().tap(edit));
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(edit->titleForState(ControlState::Normal), std::optional<std::string>("Edit"));

    manager->goToDir("Sub");
    // Inside Sub the header reads "~/Sub".
    EXPECT_EQ(manager->titleForHeaderInSection(*table, 1), std::optional<std::string>("~/Sub"));
    // The ".." row offers no editing style, so it can never be deleted.
    EXPECT_EQ(manager->editingStyleForRowAtIndexPath(*table, IndexPath{1, rowOf(*manager, "..")}),
              TableViewCellEditingStyle::None);
    EXPECT_EQ(manager->editingStyleForRowAtIndexPath(*table, IndexPath{1, rowOf(*manager, "Inner")}),
              TableViewCellEditingStyle::Delete);
    // Deleting a folder row removes the folder with its contents.
    manager->commitEditingStyle(*table, TableViewCellEditingStyle::Delete,
                                IndexPath{1, rowOf(*manager, "Inner")});
    EXPECT_FALSE(exists(doc("Sub/Inner")));
    EXPECT_EQ(rowNames(*manager), (std::vector<std::string>{"..", "keep.mp4"}));
    // Zero inconsistent updates shows the table's row removal matched the model.
    EXPECT_EQ(table->inconsistentUpdateCount(), 0);
}
