#pragma once
// A linked account on the fake cloud service, a real Documents folder in a
// fresh container, and a key window for the sync's label.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "cloudsync/DropboxClearer.h"
#include "cloudsync/NTBgDropboxSync.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/platform/services/CloudStorageTestSupport.h"

namespace tdl::testing {

class SyncTest : public CloudStorageTest {
  protected:
    // A date in the past, so that every test date stays clear of "now".
    static constexpr int64_t T = 1700000000;

    void SetUp() override {
        CloudStorageTest::SetUp();
        if (HasFatalFailure()) return;
        tokens = link();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        NTBgDropboxSync::resetSharedInstance();
        DropboxClearer::setTimeoutForTesting(0);
        NotificationCenter::defaultCenter().addObserver(this, NTBgDropboxSync::kUpdatedNotification,
                                                        [this](const Notification&) { ++updates; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        NTBgDropboxSync::resetSharedInstance();
        DropboxClearer::setTimeoutForTesting(0);
        View::setAnimationsEnabled(false);
        // Lets delayed hides of ended syncs run while their window still exists.
        RunLoop::runFor(0.05);
        window.reset();
        CloudStorageTest::TearDown();
    }

    std::string documents(const std::string& name = "") const {
        return name.empty() ? AppContainer::documents() : FileManager::join(AppContainer::documents(), name);
    }
    // A local file with its modification date; marked for sync unless told otherwise.
    void local(const std::string& name, const std::string& bytes, double date, bool marked = true) {
        writeFile(documents(name), bytes);
        FileManager::setModificationDate(documents(name), date);
        mark(name, marked);
    }
    static void mark(const std::string& name, bool on = true) {
        UserDefaults::standard().setBool(md5(name), on);
        UserDefaults::standard().synchronize();
    }
    static bool marked(const std::string& name) { return UserDefaults::standard().boolForKey(md5(name)); }
    double localDate(const std::string& name) const {
        auto a = FileManager::attributes(documents(name));
        return a ? a->modificationDate : -1;
    }
    void remote(const std::string& name, const std::string& bytes, int64_t date) {
        fake->putFile(kAccount, name, bytes, date);
    }
    std::optional<std::string> remoteBytes(const std::string& name, const std::string& account = kAccount) {
        auto f = fake->file(account, name);
        return f ? std::optional<std::string>(f->bytes) : std::nullopt;
    }
    // The last-sync list as it would be after a sync of account.
    static void setKnown(const std::vector<std::string>& names, const std::string& account = kAccount) {
        PlistValue::Array list;
        for (const auto& n : names) list.emplace_back(n);
        auto& d = UserDefaults::standard();
        d.setObject(NTBgDropboxSync::kLastSyncFilesKey, PlistValue(std::move(list)));
        d.setString(NTBgDropboxSync::kLastSyncAccountKey, md5(account));
        d.synchronize();
    }
    static std::set<std::string> known() {
        std::set<std::string> names;
        if (auto list = UserDefaults::standard().arrayForKey(NTBgDropboxSync::kLastSyncFilesKey))
            for (const auto& v : *list)
                if (auto s = v.string()) names.insert(*s);
        return names;
    }
    // Visible names in Documents.
    std::set<std::string> localNames() const {
        std::set<std::string> names;
        for (const auto& n : namesIn(documents()))
            if (n[0] != '.') names.insert(n);
        return names;
    }

    // Runs one sync to its end; the label's last text ("" when none showed).
    std::string sync(double seconds = 20) {
        NTBgDropboxSync::start();
        auto running = NTBgDropboxSync::runningInstance();
        if (!running) return "";
        EXPECT_TRUE(RunLoop::runUntil([&] { return !running->client(); }, seconds)) << "the sync did not end";
        return running->workingLabel() ? running->workingLabel()->text() : "";
    }
    // The sync's "Sync: ..." log lines.
    std::vector<std::string> syncAndLog(std::string* text = nullptr) {
        std::string end;
        std::string log = logOf([&] { end = sync(); });
        if (text) *text = end;
        std::vector<std::string> lines;
        size_t at = 0;
        while ((at = log.find("TarskDL: Sync: ", at)) != std::string::npos) {
            size_t stop = log.find('\n', at);
            lines.push_back(log.substr(at + 9, stop - at - 9));
            at = stop;
        }
        return lines;
    }

    FakeCloudStorage::Tokens tokens;
    std::shared_ptr<Window> window;
    int updates = 0;
};

}  // namespace tdl::testing
