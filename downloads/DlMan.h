#pragma once
// The download manager: chooses the download folder, turns media addresses
// into resumable transfers (one TransferEntry each), lists the folder shown
// (FolderRow each) and is the Downloads screen with its file actions.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/FolderRow.h"
#include "downloads/TransferEntry.h"
#include "fileserver/localhostAddresses.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "platform/net/HttpHeaders.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TapOutsideDismissal.h"

namespace tdl {

class URLConnection;
class URLResponse;
class TextField;
class TapGestureRecognizer;
class Image;
class HttpServer;
class ProgressView;
class Timer;

class DlMan : public TableViewController, public ActionSheetDelegate, public AlertViewDelegate {
  public:
    static constexpr const char* kFailedText = "Download Failed Click to Retry";
    static constexpr const char* kStartingText = "Download Starting";
    // A finished file more than this many bytes short of the announced length failed.
    static constexpr int64_t kShortTransferSlack = 0x500000;

    // The one manager, created (and set up) on the first call.
    static std::shared_ptr<DlMan> sharedInstance();
    // Tests: the next sharedInstance() builds a fresh manager. Transfers of
    // the old one are cancelled.
    static void resetSharedInstance();
    // The download folder chosen at start; ".." rows are shown below it.
    static const std::string& topFolder();
    // The system-wide installation: when appPath exists, downloads go to
    // downloadsPath (tests point both elsewhere).
    static void setSystemWideInstallation(std::string appPath, std::string downloadsPath);
    // The application's centre, which presents the photo browser once the
    // list (presented on a tablet) has gone; the program sets it at launch.
    static std::function<std::shared_ptr<ViewController>()>& applicationCenter();
    // Runs on the main thread each time the server's address text (the
    // preference "server_add") changed; the program refreshes the settings row.
    static std::function<void()>& serverAddressChanged();

    DlMan();
    ~DlMan() override;
    const char* className() const override { return "DlMan"; }

    // --- transfers ---
    // A transfer whose name the server's answer gives (the name is not used).
    // False when the address is dropped: not a web address with a host.
    bool addDownload(const std::string& address, const std::string& name);
    // A transfer of a known name.
    void addDownloadWithNSURL(const std::string& url, const std::string& name);
    void addDownloadWithNSURL(const std::string& url, const std::string& name, const std::string& temp);
    // The probe's first answer: starts the real transfer.
    void connectionDidReceiveResponse(URLConnection& connection, const URLResponse& response);
    // The download client's callbacks (main thread).
    void requestReceivedResponseHeaders(HttpRequest& request, const HttpHeaders& headers);
    void requestFinished(HttpRequest& request);
    void requestFailed(HttpRequest& request);
    // A held part that no transfer has taken up (started, or written to) for
    // this long is removed when the manager starts.
    static constexpr double kHeldPartLifetimeSeconds = 7 * 24 * 3600;

    // A file took the destination's name while the transfer ran: the path
    // the finished file takes instead, shown as the row's name.
    std::string requestDestinationTaken(HttpRequest& request);
    // Marks a file so that device backups skip it; true on success.
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);

    // The name rule: name, or name changed until nothing in folder (and no
    // queued or running transfer) has it. except: a request whose own
    // destination does not count.
    std::string uniqueName(const std::string& name, const HttpRequest* except = nullptr) const;
    // A name as the file system takes it and the folder list shows it: no
    // folder part, no control characters, no leading dots, valid UTF-8, at
    // most 255 bytes (the end of the name is kept).
    static std::string cleanFileName(const std::string& name);
    // One step of the name rule: the name to try when name is taken
    // (clip.mp4 -> clip_.mp4, README -> README_.).
    static std::string nextNameByRule(const std::string& name);
    // The short-transfer rule on the announced length in headers and the
    // file at path.
    static bool isShortTransfer(const HttpHeaders& headers, const std::string& path);

    // --- folder model ---
    void reloadMyData();
    void goToDir(const std::string& name);
    void leaveDir();
    // First frame of a video, at most 320 × 320, upright; none when no frame
    // comes within a bounded time. Results (failures too) are kept per path,
    // size and modification date; a frame that timed out is tried again at
    // the next folder read.
    std::shared_ptr<Image> getThumbnailFromVideo(const std::string& path);
    // How long a video's first frame may take (2 s; tests change it).
    void setThumbnailTimeout(double seconds) { thumbnailTimeout_ = seconds; }

    // --- Wi-Fi file server (DlManFileServer.cpp) ---
    void initializeFileServer();
    void startStopServer(bool on);
    // The lookup's answer: the address the server is reached at, unless it stopped meanwhile.
    void updateServerAddressInUI(const localhostAddresses::Dictionary& addresses);

    // --- fields ---
    const std::vector<TransferEntry>& contentArray() const { return contentArray_; }
    void setContentArray(std::vector<TransferEntry> entries) { contentArray_ = std::move(entries); }
    const std::string& saveTo() const { return saveTo_; }
    void setSaveTo(std::string path) { saveTo_ = std::move(path); }
    const std::vector<FolderRow>& allFiles() const { return allFiles_; }
    void setAllFiles(std::vector<FolderRow> rows) { allFiles_ = std::move(rows); }
    const std::vector<std::string>& dirStack() const { return dirStack_; }
    void setDirStack(std::vector<std::string> stack) { dirStack_ = std::move(stack); }
    const std::shared_ptr<TextField>& myTextField() const { return myTextField_; }
    void setMyTextField(std::shared_ptr<TextField> field) { myTextField_ = std::move(field); }
    std::shared_ptr<TapGestureRecognizer> recognizer() const { return tapOutside_.recognizer(); }
    void setRecognizer(const std::shared_ptr<TapGestureRecognizer>& r) { tapOutside_.setRecognizer(r); }
    int selected() const { return Selected_; }
    int selectedRow() const { return selectedRow_; }

    // --- screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void setEditing(bool editing, bool animated) override;
    ModalPresentationStyle modalPresentationStyle() const override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;

    int numberOfSectionsInTableView(TableView&) override { return 2; }
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override;
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& indexPath) override;

    void toggleTableViewisEditing();
    void dismiss();

    // --- file actions ---
    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(AlertView& alert, int buttonIndex) override;
    void videoDidFinishSaving(const std::string& path, const std::optional<std::string>& error);
    // The photo browser on screen after an image tap (tests), none before.
    std::shared_ptr<ViewController> lastPhotoBrowser() const { return photoBrowser_.lock(); }
    // An Unzip is running in the background.
    bool isUnzipping() const { return unzipping_; }

  private:
    // The one shared instance and how it is made and reset.
    static Singleton<DlMan>& holder();
    void setUpScreen();
    void chooseDownloadFolder();
    void migrateDownloads();
    std::shared_ptr<JRColoredProgressView> makeProgressView(const std::string& name) const;
    void startTransfer(const std::string& url, const std::string& uniqueName,
                       const std::string& requestedTemp);
    std::string uniqueNameIn(const std::string& folder, const std::string& name,
                             const HttpRequest* except) const;
    // Whether a queued or running transfer writes to this temporary path.
    bool isHeldByLiveTransfer(const std::string& temp) const;
    // Removes a transfer's held part, its validator and its address, unless
    // a live transfer writes there now.
    void removeHeldPart(HttpRequest& request);
    // The address kept for a transfer's held part goes when there is no part
    // (a transfer that failed before its first byte, or whose part was removed).
    void forgetAddressWithoutPart(const HttpRequest& request);
    // At start: what earlier runs left in the temporary folder that no
    // transfer can use (an address or validator without its part, a part not
    // taken up for kHeldPartLifetimeSeconds).
    void sweepHeldParts();
    TransferEntry* entryFor(const HttpRequest& request);
    void reloadTable();

    void retryTransferAtRow(int row);
    void deleteTransferAtRow(int row);
    void deleteFolderRow(int row);
    // The entry tapped last, looked up again by name; none when it is gone.
    std::optional<FolderRow> tappedEntry() const;
    std::string pathOf(const std::string& file) const;
    void fileRowTapped(int row);
    void showPhotoBrowser(const std::string& name);
    void showDocumentPreview(const std::string& path);
    void playFile(const std::string& path);
    void playAudio(const std::string& path);
    void showRenameAlert();
    void renameTappedEntry(const std::string& newName);
    void unzipTappedEntry();
    void showUnzipProgress(const std::string& name);
    void unzipProgressed(double fraction);
    void unzipFinished(bool ok, const std::string& path, const std::string& error);
    void saveTappedEntryToPhotoLibrary();
    void makeTone();

    std::vector<TransferEntry> contentArray_;
    std::string saveTo_;
    int Selected_ = 0;
    std::vector<FolderRow> allFiles_;
    int selectedRow_ = 0;
    std::string selectedName_;  // name of the entry at selectedRow_ when it was tapped
    std::shared_ptr<TextField> myTextField_;
    std::vector<std::string> dirStack_;
    std::shared_ptr<HttpServer> httpServer_;
    TapOutsideDismissal tapOutside_;
    std::weak_ptr<ViewController> photoBrowser_;
    bool unzipping_ = false;
    double unzipFraction_ = 0;
    std::shared_ptr<Timer> unzipAlertTimer_;
    std::shared_ptr<AlertView> unzipAlert_;
    std::shared_ptr<ProgressView> unzipProgress_;

    struct ThumbnailKey {
        std::string path;
        uint64_t size;
        double modified;
        auto operator<=>(const ThumbnailKey&) const = default;
    };
    struct Thumbnail {
        std::shared_ptr<Image> image;  // nullptr: no frame could be made
        bool timedOut = false;         // forgotten at the next folder read
    };
    std::map<ThumbnailKey, Thumbnail> thumbnails_;
    double thumbnailTimeout_ = 2.0;
    // What a row of an audio or video file shows from its tags, read once per
    // version of the file (path, size, modification date) rather than at
    // every drawing of the row.
    struct RowTags {
        std::optional<std::string> title;
        std::shared_ptr<Image> cover;  // the first attached picture, decoded for the row
    };
    const RowTags& rowTagsOf(const std::string& path, bool withCover);
    std::map<ThumbnailKey, RowTags> rowTags_;
};

}  // namespace tdl
