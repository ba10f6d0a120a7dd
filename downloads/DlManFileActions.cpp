// What a tap on an entry of the folder list does: folders, images, zip
// archives, documents, and the Options sheet (play, make a ringtone, save to
// the photo album, rename).
#include <algorithm>

#include "downloads/DlMan.h"
#include "downloads/DlManPlayback.h"
#include "photoviewer/TAPhotoBrowser.h"
#include "platform/foundation/Background.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/media/DocumentPreview.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/Unzip.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TextField.h"

namespace tdl {

namespace {

// An unpacking that ends sooner shows no progress (seconds).
constexpr double kUnzipProgressDelay = 0.5;

// makeTone opens this address when the system reports it can open it, and falls back to the next
// constant otherwise.
constexpr const char* kToneAppURL = "ttones://";
constexpr const char* kToneAppStoreURL = "cydia://package/com.velmaro.tarsktones";

// The test is on the lower-cased suffix, so "Photo.JPG" counts as an image while "photo.jpeg" does
// not; the same test picks the pages of the photo browser.
bool isImageName(const std::string& name) {
    std::string lower = asciiLower(name);
    return endsWith(lower, ".png") || endsWith(lower, ".jpg");
}

// Only these suffixes, in any case, make up the playlist that playAudio builds from the folder
// list.
bool isPlaylistName(const std::string& name) {
    std::string lower = asciiLower(name);
    return endsWith(lower, ".mp3") || endsWith(lower, ".m4a");
}

// True when the device model contains "ipad" in any case; showPhotoBrowser then presents through
// the application's centre instead of this list.
bool isPadModel() {
    return asciiLower(Device::current().model()).find("ipad") != std::string::npos;
}

// playAudio compares URL strings for equality, so both the tapped file and every playlist entry
// must be built by this same function to match.
std::string fileURL(const std::string& path) {
    return URL::fileURLWithPath(path).absoluteString();
}

}  // namespace

// The entry is found again by name, not by selectedRow_, so a folder reload between the tap and
// the sheet's answer cannot act on a different row; an empty name, or a name no longer listed,
// gives none, and every caller then does nothing.
std::optional<FolderRow> DlMan::tappedEntry() const {
    if (selectedName_.empty()) return std::nullopt;
    for (const auto& row : allFiles_)
        if (row.file == selectedName_) return row;
    return std::nullopt;
}

void DlMan::fileRowTapped(int row) {
    // A copy, so name stays valid even when a call below rebuilds allFiles_.
    const FolderRow entry = allFiles_[size_t(row)];
    const std::string& name = entry.file;
    const std::string lower = asciiLower(name);
    if (entry.isDir) {
        goToDir(name);
    } else if (isImageName(name)) {
        showPhotoBrowser(name);
    } else if (endsWith(lower, ".zip")) {
        auto sheet = std::make_shared<ActionSheet>(
            "Options", std::static_pointer_cast<DlMan>(shared_from_this()), std::string("Cancel"),
            std::nullopt, std::vector<std::string>{"Unzip"});
        sheet->setActionSheetStyle(ActionSheetStyle::BlackTranslucent);
        auto nav = navigationController();
        // The zip sheet is shown in the navigation controller's view when there is one, and in
        // this screen's own view otherwise.
        sheet->showInView(nav ? nav->view() : view());
    } else if (containsNoCase(name, ".pdf") || containsNoCase(name, ".epub")) {
        showDocumentPreview(pathOf(name));
    } else {
        std::vector<std::string> buttons{"Play"};
        // "Make Tone" is offered only for .mp3, so button indexes differ between files;
        // actionSheetClickedButtonAtIndex therefore dispatches on the title.
        if (endsWith(lower, ".mp3")) buttons.push_back("Make Tone");
        buttons.push_back("Save to Photo Library");
        buttons.push_back("Rename");
        auto sheet =
            std::make_shared<ActionSheet>("Options", std::static_pointer_cast<DlMan>(shared_from_this()),
                                          std::string("Cancel"), std::nullopt, buttons);
        sheet->setActionSheetStyle(ActionSheetStyle::BlackTranslucent);
        sheet->showInView(view());
    }
}

// The pages are every image row of the current folder in list order, and index counts images only:
// for rows [dir, a.png, b.txt, c.jpg], tapping c.jpg gives index 1.
void DlMan::showPhotoBrowser(const std::string& name) {
    std::vector<std::shared_ptr<Photo>> photos;
    size_t index = 0;
    for (const auto& row : allFiles_) {
        if (!isImageName(row.file)) continue;
        if (row.file == name) index = photos.size();
        photos.push_back(Photo::withFilePath(pathOf(row.file)));
    }
    auto browser = std::make_shared<TAPhotoBrowser>(std::move(photos));
    browser->setInitialPageIndex(index);
    // Held weakly, so lastPhotoBrowser reports none once the browser is gone.
    photoBrowser_ = browser;
    auto wrapped = std::make_shared<NavigationController>(browser);
    // On a tablet, when this list was itself presented, it is dismissed first and the browser is
    // presented from the completion; keep holds the navigation controller until then, and with no
    // centre set nothing is shown.
    if (isPadModel() && presentingViewController()) {
        auto keep = wrapped;
        dismissViewControllerAnimated(true, [keep] {
            auto& center = applicationCenter();
            if (auto controller = center ? center() : nullptr) controller->presentViewController(keep, true);
        });
    } else {
        presentViewController(wrapped, true);
    }
    browser->setCurrentPageIndex(index);
}

void DlMan::showDocumentPreview(const std::string& path) {
    DocumentPreview::presentPreview(path);
}

// The title, not the index, selects the action; "Cancel" matches none of them, and if the tapped
// entry has vanished, no button does anything.
void DlMan::actionSheetClickedButtonAtIndex(ActionSheet& sheet, int buttonIndex) {
    const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
    auto entry = tappedEntry();
    if (!entry) return;
    const std::string path = pathOf(entry->file);
    if (title == "Unzip") {
        unzipTappedEntry();
    } else if (title == "Play") {
        playFile(path);
    } else if (title == "Rename") {
        showRenameAlert();
    } else if (title == "Save to Photo Library") {
        saveTappedEntryToPhotoLibrary();
    } else if (title == "Make Tone") {
        makeTone();
    }
}

// The archive is unpacked on a worker thread so that the window stays
// responsive; the result comes back here as success or failure.
void DlMan::unzipTappedEntry() {
    auto entry = tappedEntry();
    // Only one unpacking runs at a time; a request while one is running is ignored.
    if (!entry || unzipping_) return;
    const std::string path = pathOf(entry->file);
    unzipping_ = true;
    unzipFraction_ = 0;
    std::weak_ptr<DlMan> weak = std::static_pointer_cast<DlMan>(shared_from_this());
    // The progress alert appears only if the unpacking is still running after kUnzipProgressDelay;
    // unzipFinished invalidates this timer.
    unzipAlertTimer_ = performAfter(kUnzipProgressDelay, [weak, name = entry->file] {
        if (auto self = weak.lock()) self->showUnzipProgress(name);
    });
    // The worker's outcome, read on the main thread once it has returned.
    struct Outcome {
        bool ok = false;
        std::string error;
    };
    auto outcome = std::make_shared<Outcome>();
    runInBackground(
        [weak, path, outcome] {
            // Progress is posted to the main thread only when the whole percent changes: fractions
            // 0.123 and 0.127 both give 12, so the second is not posted.
            int percentShown = -1;
            // The archive is unpacked into the folder that holds it.
            outcome->ok = Unzip::unzipFile(
                path, FileManager::deletingLastPathComponent(path), true, std::nullopt, &outcome->error,
                [weak, &percentShown](double fraction) {
                    const int percent = int(fraction * 100);
                    if (percent == percentShown) return;
                    percentShown = percent;
                    dispatchMain([weak, fraction] {
                        if (auto self = weak.lock()) self->unzipProgressed(fraction);
                    });
                },
                // Nothing of the user's is replaced: an entry whose name is
                // taken lands beside it, named as a download would be.
                &DlMan::nextNameByRule);
        },
        [weak, path, outcome] {
            // The completion runs on the main thread and reads what the worker stored in outcome;
            // if the manager has gone, the result is dropped.
            if (auto self = weak.lock()) self->unzipFinished(outcome->ok, path, outcome->error);
        },
        [weak, path](const std::string& why) {
            // A failure reported with a reason string ends the same way as an unpacking that
            // returned false.
            if (auto self = weak.lock()) self->unzipFinished(false, path, why);
        });
}

void DlMan::showUnzipProgress(const std::string& name) {
    // Nothing is shown if the unpacking ended before the timer fired or the alert is already up;
    // the bar starts at the last fraction received, not at zero.
    if (!unzipping_ || unzipAlert_) return;
    unzipAlert_ = std::make_shared<AlertView>("Unzipping", FileManager::displayName(name) + "\n\n");
    unzipProgress_ = std::make_shared<ProgressView>(Rect{20, 80, 244, 9});
    unzipProgress_->setProgress(float(unzipFraction_));
    unzipAlert_->addSubview(unzipProgress_);
    unzipAlert_->show();
}

void DlMan::unzipProgressed(double fraction) {
    // Stored even while no alert exists, so that showUnzipProgress starts at the current value.
    unzipFraction_ = fraction;
    if (unzipProgress_) unzipProgress_->setProgress(float(fraction));
}

void DlMan::unzipFinished(bool ok, const std::string& path, const std::string& error) {
    // Every piece of unzip state is cleared here, which lets the next Unzip start; only success
    // reloads the list to show the unpacked entries, while a failure is only logged.
    unzipping_ = false;
    if (unzipAlertTimer_) unzipAlertTimer_->invalidate();
    unzipAlertTimer_.reset();
    if (unzipAlert_) unzipAlert_->dismissWithClickedButtonIndex(-1, false);
    unzipAlert_.reset();
    unzipProgress_.reset();
    if (ok)
        reloadMyData();
    else
        logLine("Unzip of %s stopped: %s", path.c_str(), error.c_str());
}

// Documents and audio are handled here; any other file goes to the video hook, and without a hook
// it is only logged.
void DlMan::playFile(const std::string& path) {
    if (containsNoCase(path, ".pdf") || containsNoCase(path, ".epub")) {
        showDocumentPreview(path);
    } else if (containsNoCase(path, ".mp3") || containsNoCase(path, ".m4a")) {
        playAudio(path);
    } else if (DlManPlayback::playURL()) {
        auto hook = DlManPlayback::playURL();
        hook(fileURL(path), shared_from_this(), false);
    } else {
        logLine("No video player to play %s", path.c_str());
    }
}

void DlMan::playAudio(const std::string& path) {
    const std::string url = fileURL(path);
    auto presentPlayer = [this] {
        // The player screen hook may be unset or may return none; then nothing is presented.
        auto screen = DlManPlayback::playerScreen() ? DlManPlayback::playerScreen()() : nullptr;
        if (screen) presentViewController(screen, true);
    };
    // When the current playlist already holds this file, it is selected and the player is shown
    // without replacing the list; the loop does not stop, so the last matching index wins.
    if (DlManPlayback::soundFiles()) {
        if (auto playlist = DlManPlayback::soundFiles()()) {
            bool matched = false;
            for (size_t i = 0; i < playlist->size(); ++i)
                if ((*playlist)[i] == url) {
                    if (DlManPlayback::setSelectedIndex())
                        DlManPlayback::setSelectedIndex()(static_cast<int>(i));
                    matched = true;
                }
            if (matched) {
                presentPlayer();
                return;
            }
            // Otherwise the running player is stopped before a new list from this folder replaces
            // it.
            if (DlManPlayback::stopPlayer()) DlManPlayback::stopPlayer()();
        }
    }
    // The list may have been read again since the sheet opened: the entry
    // played is the one the sheet was opened for, wherever its row is now.
    std::vector<std::string> urls;
    // Stays 0 when the tapped file is no longer among the rows, so the list then starts at its
    // first entry.
    int selected = 0;
    for (const auto& row : allFiles_) {
        if (!isPlaylistName(row.file)) continue;
        std::string entry = fileURL(pathOf(row.file));
        if (entry == url) selected = static_cast<int>(urls.size());
        urls.push_back(std::move(entry));
    }
    // No .mp3 or .m4a row is in the folder: the notice is shown and no list is set.
    if (urls.empty()) {
        auto alert = std::make_shared<AlertView>("Notice!",
                                                 "Download mp3 files to be able to use the mp3 media player!",
                                                 std::weak_ptr<AlertViewDelegate>{}, std::string("Ok"));
        alert->show();
        return;
    }
    // The hook gets the URLs, the download folder and the start index.
    if (DlManPlayback::setSoundFiles()) DlManPlayback::setSoundFiles()(urls, saveTo_, selected);
    presentPlayer();
}

void DlMan::showRenameAlert() {
    auto alert =
        std::make_shared<AlertView>("Rename", "Please Enter The New File Name\n with an Extension\n\n",
                                    std::static_pointer_cast<DlMan>(shared_from_this()),
                                    std::string("Cancel"), std::vector<std::string>{"Save"});
    auto field = std::make_shared<TextField>(Rect{12, 93, 260, 25});
    field->setBackgroundColor(Color::white());
    // It shows no text of its own to be named by.
    field->setAccessibilityLabel("New File Name");
    // Kept so that alertViewClickedButtonAtIndex can read the typed name once Save is pressed.
    myTextField_ = field;
    alert->addSubview(field);
    alert->show();
    field->becomeFirstResponder();
}

void DlMan::alertViewClickedButtonAtIndex(AlertView& alert, int buttonIndex) {
    // Only the "Save" button renames; Cancel, or any other title, leaves the file as it is.
    if (buttonIndex == alert.cancelButtonIndex() || alert.buttonTitleAtIndex(buttonIndex) != "Save") return;
    if (!myTextField_) return;
    renameTappedEntry(myTextField_->text());
}

void DlMan::renameTappedEntry(const std::string& newName) {
    auto entry = tappedEntry();
    // The typed text is a name, not a path: no folder part, no hidden name
    // (it would vanish from the list), no more than the file system takes.
    bool acceptable = entry && entry->file != ".." && !newName.empty() && newName.size() <= 255 &&
                      newName.find('/') == std::string::npos && newName[0] != '.';
    // Rejected names are dropped silently: "../x" fails the '/' test and ".hidden" fails the
    // leading-dot test.
    if (acceptable) {
        std::string error;
        if (!FileManager::move(pathOf(entry->file), pathOf(newName), &error))
            logLine("Rename of %s failed: %s", entry->file.c_str(), error.c_str());
    }
    // The list is read again in every case, so it shows the outcome whether or not the move
    // happened.
    reloadMyData();
}

void DlMan::saveTappedEntryToPhotoLibrary() {
    auto entry = tappedEntry();
    if (!entry) return;
    // A weak reference, so a save that finishes after the manager has gone reports nothing.
    std::weak_ptr<DlMan> weak = std::static_pointer_cast<DlMan>(shared_from_this());
    PhotoAlbum::saveVideoAtPath(pathOf(entry->file),
                                [weak](const std::string& saved, const std::optional<std::string>& error) {
                                    if (auto self = weak.lock()) self->videoDidFinishSaving(saved, error);
                                });
}

void DlMan::videoDidFinishSaving(const std::string& path, const std::optional<std::string>& error) {
    // Not reported to the user, either way.
    (void)path;
    if (error) logLine("Save to the photo album failed: %s", error->c_str());
}

void DlMan::makeTone() {
    Application& application = Application::shared();
    // The fallback address is opened without any check of whether the system can open it.
    if (application.canOpenURL(kToneAppURL))
        application.openURL(kToneAppURL);
    else
        application.openURL(kToneAppStoreURL);
}

}  // namespace tdl
