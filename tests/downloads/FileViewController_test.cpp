// The file details screen: name, title and artist, applied on going back.
#include "downloads/FileViewController.h"

#include <algorithm>
#include <filesystem>

#include "../platform/media/AudioFixtures.h"
#include "DownloadsTestSupport.h"
#include "app/TANavigationController.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Text.h"
#include "platform/media/TagFile.h"
#include "platform/services/CloudStorageKeychain.h"
#include "platform/services/CloudStorageSession.h"
#include "platform/testing/FakeCloudStorage.h"
#include "platform/ui/FormTextFieldCell.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"

using namespace tdl;
using namespace tdl::test;

namespace {

// Keeps one window and navigation stack per test, so each openDetails call pushes onto the same
// stack.
class FileDetails : public DownloadsTest {
  protected:
    void TearDown() override {
        // The root controller is detached before the window is dropped and before the base
        // TearDown resets the shared manager.
        if (window_) window_->setRootViewController(nullptr);
        window_.reset();
        DownloadsTest::TearDown();
    }

    // Opens the details of a row through its detail button.
    std::shared_ptr<FileViewController> openDetails(const std::string& name) {
        auto manager = DlMan::sharedInstance();
        if (!window_) {
            window_ = std::make_shared<Window>();
            window_->makeKeyAndVisible();
            nav_ = std::make_shared<TANavigationController>(manager);
            window_->setRootViewController(nav_);
        }
        // The listing is read again first, so files written since the last read show up as rows.
        manager->reloadMyData();
        int row = -1;
        for (size_t i = 0; i < manager->allFiles().size(); ++i)
            if (manager->allFiles()[i].file == name) row = static_cast<int>(i);
        EXPECT_GE(row, 0) << name;
        // Section 1 holds the file rows. The detail button pushes the details screen, which the
        // cast below returns, or null if the top is something else.
        manager->accessoryButtonTappedForRowWithIndexPath(*manager->tableView(), IndexPath{1, row});
        return std::dynamic_pointer_cast<FileViewController>(nav_->topViewController());
    }

    static std::shared_ptr<TextField> field(FileViewController& details, int section) {
        auto cell = std::dynamic_pointer_cast<FormTextFieldCell>(
            details.tableView()->cellForRowAtIndexPath(IndexPath{section, 0}));
        // This returns null when the row is not a text field cell. Each section holds one field,
        // in row 0.
        return cell ? cell->textField() : nullptr;
    }

    std::shared_ptr<Window> window_;
    std::shared_ptr<NavigationController> nav_;
};

}  // namespace

TEST_F(FileDetails, ShowsNameTitleAndAuthor) {
    // copy_file fails on an existing target, which the fresh container rules out.
    std::filesystem::copy_file(fixture("song_with_cover.mp3"), doc("song.mp3"));
    {
        // The scope closes the tag file after saving, before the screen reads the song. The
        // emptied artist makes the Author field show "".
        TagFile tags(doc("song.mp3"));
        tags.setArtist("");
        tags.save();
    }
    auto details = openDetails("song.mp3");
    ASSERT_TRUE(details);
    auto table = details->tableView();
    EXPECT_EQ(details->file(), doc("song.mp3"));
    EXPECT_EQ(details->numberOfSectionsInTableView(*table), 3);
    EXPECT_EQ(details->titleForHeaderInSection(*table, 0), std::optional<std::string>("Filename"));
    EXPECT_EQ(details->titleForHeaderInSection(*table, 1), std::optional<std::string>("Title"));
    EXPECT_EQ(details->titleForHeaderInSection(*table, 2), std::optional<std::string>("Author"));
    // A section past the last one has no header.
    EXPECT_EQ(details->titleForHeaderInSection(*table, 4), std::nullopt);
    EXPECT_EQ(field(*details, 0)->text(), "song.mp3");
    EXPECT_EQ(field(*details, 1)->text(), "Intro");
    EXPECT_EQ(field(*details, 2)->text(), "");
    EXPECT_EQ(field(*details, 1)->clearButtonMode(), TextFieldViewMode::Always);
    // Each field is read out by the name its header shows.
    EXPECT_EQ(field(*details, 0)->accessibleName(), "Filename");
    EXPECT_EQ(field(*details, 1)->accessibleName(), "Title");
    EXPECT_EQ(field(*details, 2)->accessibleName(), "Author");
    EXPECT_TRUE(details->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_FALSE(details->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
}

TEST_F(FileDetails, GoingBackRenamesAndWritesTheTagToTheRenamedFile) {
    std::filesystem::copy_file(fixture("song_with_cover.mp3"), doc("song.mp3"));
    auto details = openDetails("song.mp3");
    ASSERT_TRUE(details);
    field(*details, 0)->setText("track.mp3");
    field(*details, 1)->setText("Outro");
    // The fixture's artist "Band" survives, as checked below.
    field(*details, 2)->setText("");  // an emptied field changes nothing
    // Popping the screen applies the edits: the file is renamed and the new title is written to
    // the renamed file.
    nav_->popViewControllerAnimated(false);
    EXPECT_EQ(nav_->topViewController(), DlMan::sharedInstance());
    EXPECT_FALSE(exists(doc("song.mp3")));
    TagFile tags(doc("track.mp3"));
    EXPECT_EQ(tags.title(), std::optional<std::string>("Outro"));
    EXPECT_EQ(tags.artist(), std::optional<std::string>("Band"));
    // Only the new name is listed, with no row left for the old one.
    EXPECT_EQ(rowNames(*DlMan::sharedInstance()), std::vector<std::string>{"track.mp3"});
}

// A tag whose artist is 3 MB and whose comment is 2 MB: the fields show the
// artist cut; a new title is written, and the artist and the comment stay in
// the file byte for byte (the cut text shown is never written back).
TEST_F(FileDetails, ANewTitleLeavesAHugeArtistAndCommentAsTheyWere) {
    // 3 << 20 is 3,145,728 bytes.
    const std::string artist = audiotest::longText("Artist ", 3 << 20);
    const std::string artistFrame = audiotest::id3TextFrame("TPE1", artist);
    const std::string commentFrame = audiotest::id3CommentFrame(audiotest::longText("Comment ", 2 << 20));
    ASSERT_TRUE(audiotest::makeSongWithID3(
        doc("song.mp3"), 1.0,
        audiotest::id3Tag({audiotest::id3TextFrame("TIT2", "Old"), artistFrame, commentFrame})));
    auto details = openDetails("song.mp3");
    ASSERT_TRUE(details);
    EXPECT_EQ(field(*details, 1)->text(), "Old");
    const std::string shown = field(*details, 2)->text();
    // The shown text is cut to between 4001 and 4096 bytes, and it must be the start of the
    // artist.
    EXPECT_GT(shown.size(), 4000u);
    EXPECT_LE(shown.size(), 4096u);
    EXPECT_EQ(artist.compare(0, shown.size(), shown), 0);
    field(*details, 1)->setText("New");
    nav_->popViewControllerAnimated(false);
    EXPECT_EQ(nav_->topViewController(), DlMan::sharedInstance());

    // Frames are compared byte for byte with the ones written. Exactly three frames, with the
    // artist and comment once each, means the title frame was replaced rather than added.
    const auto frames = audiotest::id3Frames(audiotest::fileBytes(doc("song.mp3")));
    EXPECT_EQ(std::count(frames.begin(), frames.end(), artistFrame), 1) << "the artist as it was";
    EXPECT_EQ(std::count(frames.begin(), frames.end(), commentFrame), 1) << "the comment as it was";
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(TagFile(doc("song.mp3")).title(), std::optional<std::string>("New"));
}

TEST_F(FileDetails, UnchangedFieldsAndRefusedNamesMoveNothing) {
    writeFile(doc("clip.m4v"), "not a real video");
    writeFile(doc("other.mp4"), "other");
    struct Case {
        std::string typed;
    } cases[] = {{"clip.m4v"}, {"other.mp4"}, {"../clip.m4v"}, {".clip.m4v"}, {""}};
    for (const auto& c : cases) {
        auto details = openDetails("clip.m4v");
        ASSERT_TRUE(details) << c.typed;
        // The text content is not a readable tag, so the title field starts empty and the typed
        // title is not written either.
        EXPECT_EQ(field(*details, 1)->text(), "") << "TagLib cannot read this file";
        field(*details, 0)->setText(c.typed);
        field(*details, 1)->setText("ignored");
        nav_->popViewControllerAnimated(false);
        EXPECT_EQ(readFile(doc("clip.m4v")), "not a real video") << c.typed;
        EXPECT_EQ(readFile(doc("other.mp4")), "other") << c.typed;
    }
    EXPECT_EQ(rowNames(*DlMan::sharedInstance()), (std::vector<std::string>{"clip.m4v", "other.mp4"}));
}

// A name of other bytes than UTF-8 (an upload, a zip made elsewhere) shows
// repaired; left as shown it stays the file's name, typed anew it renames.
TEST_F(FileDetails, ANameThatIsNotUTF8ShowsRepairedAndIsRenamedOnlyWhenTyped) {
    // Each of the two bytes that is not valid UTF-8 is shown as U+FFFD.
    const std::string bytes = "caf\xe9 \xff.m4v";
    writeFile(doc(bytes), "film");
    auto details = openDetails(bytes);
    ASSERT_TRUE(details);
    EXPECT_EQ(field(*details, 0)->text(), "caf\uFFFD \uFFFD.m4v");
    nav_->popViewControllerAnimated(false);
    // Leaving the repaired text unchanged keeps the original bytes as the name; nothing is renamed
    // to the repaired form.
    EXPECT_EQ(readFile(doc(bytes)), "film");
    EXPECT_EQ(rowNames(*DlMan::sharedInstance()), std::vector<std::string>{bytes});

    details = openDetails(bytes);
    ASSERT_TRUE(details);
    // Only a typed name renames the file.
    field(*details, 0)->setText("cafe.m4v");
    nav_->popViewControllerAnimated(false);
    EXPECT_EQ(readFile(doc("cafe.m4v")), "film");
    EXPECT_EQ(rowNames(*DlMan::sharedInstance()), std::vector<std::string>{"cafe.m4v"});
}

TEST_F(FileDetails, TheParentRowsDetailsShowItsNameAndChangeNothing) {
    writeFile(doc("Clips/a.mp4"), "a");
    writeFile(doc("top.mp4"), "top");
    auto manager = DlMan::sharedInstance();
    // Inside a subfolder, the list starts with the ".." row.
    manager->goToDir("Clips");
    auto details = openDetails("..");
    ASSERT_TRUE(details);
    EXPECT_EQ(field(*details, 0)->text(), "..");
    EXPECT_EQ(field(*details, 1)->text(), "");
    EXPECT_EQ(field(*details, 2)->text(), "");
    nav_->popViewControllerAnimated(false);
    // Opening and leaving the ".." details neither changes the current folder nor moves any file.
    EXPECT_EQ(manager->saveTo(), doc("Clips"));
    EXPECT_EQ(rowNames(*manager), (std::vector<std::string>{"..", "a.mp4"}));
    EXPECT_EQ(readFile(doc("Clips/a.mp4")), "a");
    EXPECT_EQ(readFile(doc("top.mp4")), "top");
}

TEST_F(FileDetails, TheSyncSwitchKeepsItsFlagUnderTheNamesDigest) {
    writeFile(doc("a.mp4"), "x");
    auto details = openDetails("a.mp4");
    ASSERT_TRUE(details);
    // The sync switch sits in row 0 of section 3.
    auto cell = details->cellForRowAtIndexPath(*details->tableView(), IndexPath{3, 0});
    EXPECT_EQ(cell->textLabel()->text(), "Sync With Dropbox");
    EXPECT_EQ(cell->reuseIdentifier(), "DBCell");
    auto toggle = std::dynamic_pointer_cast<Switch>(cell->accessoryView());
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isOn());
    toggle->setOn(true);
    details->switcherValueChanged(*toggle);
    // The flag is stored under the digest of the bare file name, not its full path.
    EXPECT_TRUE(UserDefaults::standard().boolForKey(md5("a.mp4")));
}

TEST_F(FileDetails, TheSyncSwitchSignsInWhenNoAccountIsLinked) {
    FakeCloudStorage fake;
    fake.setAppKey("fakeappkey12345");
    fake.becomeTheProgramsService("fakeappkey12345", "0123456789abcde");
    // With the secret service off and memory cleared, no linked account is found.
    CloudStorageKeychain::shared().setSecretServiceEnabled(false);
    CloudStorageKeychain::shared().clearMemory();
    // The session is built from the configuration after the fake has become the program's service.
    auto session = std::make_shared<CloudStorageSession>(CloudStorageConfiguration::fromConfig());
    CloudStorageSession::setSharedSession(session);

    writeFile(doc("a.mp4"), "x");
    auto details = openDetails("a.mp4");
    ASSERT_TRUE(details);
    auto cell = details->cellForRowAtIndexPath(*details->tableView(), IndexPath{3, 0});
    auto toggle = std::dynamic_pointer_cast<Switch>(cell->accessoryView());
    ASSERT_TRUE(toggle);
    toggle->setOn(true);
    details->switcherValueChanged(*toggle);
    // The desktop's browser is sent to the service's sign-in page; the flag is kept meanwhile.
    EXPECT_TRUE(session->isLinking());
    auto& opened = Application::shared().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    // rfind with position 0 returning 0 means the opened URL starts with the fake's authorize
    // prefix.
    EXPECT_EQ(opened.back().rfind(fake.url() + "/oauth2/authorize?client_id=fakeappkey12345&", 0), 0u)
        << opened.back();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(md5("a.mp4")));

    // With an account linked, the switch only keeps its flag.
    session->unlink();
    CloudStorageSession::setSharedSession(nullptr);
    auto linked = std::make_shared<CloudStorageSession>(CloudStorageConfiguration::fromConfig());
    auto tokens = fake.issueTokens("dbid:someone");
    // This links the second session directly with issued tokens, so no sign-in is needed.
    linked->linkWithTokens({tokens.accessToken, tokens.refreshToken, "dbid:someone", 0});
    CloudStorageSession::setSharedSession(linked);
    toggle->setOn(false);
    details->switcherValueChanged(*toggle);
    EXPECT_FALSE(linked->isLinking());
    // No further URL is opened, so the count stays at the one from the first sign-in.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(md5("a.mp4")));
    // The shared session, keychain memory and configuration are all restored here, since the base
    // TearDown does not reset them.
    CloudStorageSession::setSharedSession(nullptr);
    CloudStorageKeychain::shared().clearMemory();
    Config::reload();
}
