// Editing in the program's window (under Xvfb, WebKitGTK as the web engine),
// with the display's own pointer and keyboard: nothing is drawn over an
// alert's buttons or a field while the user types, an address being typed
// survives the banner's return, and transfer rows being edited keep telling
// which transfer they are.
#include <gtk/gtk.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>

#include "app/HostListLoader.h"
#include "browser/TAWebView.h"
#include "downloads/DlMan.h"
#include "downloads/TransferEntry.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/FileManager.h"
#include "platform/gtk/ViewMirror.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "tests/app/RealPointer.h"
#include "tests/app/WindowedAppTest.h"

namespace tdl::testing {
namespace {

class EditingOnScreen : public WindowedAppTest {
  protected:
    void SetUp() override {
        // These tests click and type on the display.
        displayOfItsOwn();
        WindowedAppTest::SetUp();
        if (IsSkipped()) return;
        server.get("/home", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>home</title></head><body>home</body></html>", "text/html");
        });
        server.get("/typed", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>typed</title></head><body>typed</body></html>", "text/html");
        });
        pointer.emplace();
        if (!pointer->available()) GTEST_SKIP() << "no XTest on this display";
    }

    bool launchBrowser() {
        launchOnHomePage(server.url("/home"));
        browser = siteView::sharedInstance();
        return waitFor([&] { return !browser->theWeb()->isHidden() && !browser->theWeb()->isLoading(); });
    }

    // Where view is drawn on the screen, once GTK has placed its box where the model has it.
    std::optional<Rect> drawnRect(const View& view) {
        std::optional<Rect> out;
        waitFor([&] {
            GtkWidget* box = shell->mirror().widgetForView(&view);
            graphene_rect_t r;
            if (!box || !gtk_widget_get_mapped(box) || !gtk_widget_compute_bounds(box, shell->screen(), &r))
                return false;
            const Rect model = view.convertRectToView(view.bounds(), nullptr);
            if (std::abs(r.origin.x - model.x()) > 1 || std::abs(r.origin.y - model.y()) > 1) return false;
            out = Rect(r.origin.x, r.origin.y, r.size.width, r.size.height);
            return true;
        });
        return out;
    }
    static Point centre(Rect r) { return {r.x() + r.width() / 2, r.y() + r.height() / 2}; }

    // What the window draws frontmost at the middle of view, whether or not
    // it takes clicks: "" when that is view's own widget (or part of it).
    std::string coveredBy(const View& view) {
        auto r = drawnRect(view);
        if (!r) return "the view is not drawn where the model has it";
        const Point p = centre(*r);
        GtkWidget* box = shell->mirror().widgetForView(&view);
        GtkWidget* top = gtk_widget_pick(shell->screen(), p.x, p.y,
                                         GtkPickFlags(GTK_PICK_INSENSITIVE | GTK_PICK_NON_TARGETABLE));
        if (top && (top == box || gtk_widget_is_ancestor(top, box))) return "";
        if (!top) return "nothing";
        std::string what = G_OBJECT_TYPE_NAME(top);
        if (GTK_IS_LABEL(top)) what += std::string(" \"") + gtk_label_get_text(GTK_LABEL(top)) + "\"";
        return what;
    }

    bool clickOn(const View& view) {
        auto r = drawnRect(view);
        return r && pointer->click(shell->screen(), centre(*r));
    }

    // The Downloads screen over the browser, as the menu shows it.
    std::shared_ptr<DlMan> showDownloads() {
        TAMenuViewController::sharedInstance()->showDownloads();
        auto downloads = DlMan::sharedInstance();
        downloads->reloadMyData();
        if (!waitFor([&] { return downloads->isVisible(); })) return nullptr;
        return downloads;
    }

    static std::string doc(const std::string& name) { return AppContainer::documents() + "/" + name; }

    LoopbackServer server;
    std::shared_ptr<siteView> browser;
    std::optional<RealPointer> pointer;
    UiDriver ui;
};

// Rename on a phone: the name is typed on the keyboard while the alert's
// Cancel and Save stay in sight, and Save takes it.
TEST_F(EditingOnScreen, TheRenameAlertsButtonsStayInSightWhileTheNameIsTyped) {
    std::ofstream(doc("clip.mp4")) << "not really a film";
    if (!launchBrowser()) GTEST_SKIP() << "WebKit did not load a loopback page here";
    auto downloads = showDownloads();
    ASSERT_TRUE(downloads);
    ASSERT_TRUE(ui.tapRowWithText(*downloads->tableView(), "clip.mp4")) << ui.lastError();
    ASSERT_TRUE(ui.pressAlertButton("Rename")) << ui.lastError();
    ASSERT_TRUE(waitFor([&] { return ui.visibleAlerts().size() == 1; }));
    auto alert = ui.visibleAlerts().front();
    auto field = downloads->myTextField();
    ASSERT_TRUE(field && field->isEditing());
    for (const char* title : {"Cancel", "Save"}) {
        auto button = UiDriver(alert).findByText(title);
        ASSERT_TRUE(button) << title;
        EXPECT_EQ(coveredBy(*button), "") << title << " is drawn over";
    }
    EXPECT_EQ(coveredBy(*field), "") << "the field is drawn over";

    ASSERT_TRUE(pointer->type("renamed"));
    ASSERT_TRUE(waitFor([&] { return field->text() == "renamed"; })) << field->text();
    ASSERT_TRUE(clickOn(*UiDriver(alert).findByText("Save")));
    EXPECT_TRUE(waitFor([&] { return FileManager::exists(doc("renamed")); })) << "Save did not rename";
    EXPECT_FALSE(FileManager::exists(doc("clip.mp4")));
}

// A file's details on a phone: the Author field, near the bottom, is in
// sight while it is edited and takes what is typed.
TEST_F(EditingOnScreen, TheDetailsAuthorFieldIsInSightWhileItIsEdited) {
    std::ofstream(doc("notes.txt")) << "notes";
    if (!launchBrowser()) GTEST_SKIP() << "WebKit did not load a loopback page here";
    auto downloads = showDownloads();
    ASSERT_TRUE(downloads);
    int row = -1;
    for (size_t i = 0; i < downloads->allFiles().size(); ++i)
        if (downloads->allFiles()[i].file == "notes.txt") row = int(i);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(ui.tapAccessory(*downloads->tableView(), IndexPath{1, row})) << ui.lastError();
    auto nav = downloads->navigationController();
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() != downloads; }));
    auto details = nav->topViewController();
    std::vector<std::shared_ptr<TextField>> fields;
    ASSERT_TRUE(waitFor([&] {
        fields = UiDriver(details->view()).findAll<TextField>();
        return fields.size() == 3;
    }));
    auto author = fields.back();
    for (const auto& f : fields)
        if (f->convertRectToView(f->bounds(), nullptr).y() >
            author->convertRectToView(author->bounds(), nullptr).y())
            author = f;

    ASSERT_TRUE(clickOn(*author));
    ASSERT_TRUE(waitFor([&] { return author->isEditing(); }));
    EXPECT_EQ(coveredBy(*author), "") << "the Author field is drawn over";
    for (const auto& f : fields) EXPECT_EQ(coveredBy(*f), "") << "a field is drawn over";
    ASSERT_TRUE(pointer->type("someone"));
    EXPECT_TRUE(waitFor([&] { return author->text() == "someone"; })) << author->text();
}

// The top banner's time comes while an address is being typed: the bar and
// its field stay until editing ends, Return opens what was typed, and then
// the banner comes back.
TEST_F(EditingOnScreen, AnAddressBeingTypedSurvivesTheBannersReturn) {
    server.get("/slot", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body style='margin:0;background:#fc0'>ad</body></html>", "text/html");
    });
    Config::set("BannerSlotURLPhone", server.url("/slot"));
    FileManager::createDirectory(AppContainer::caches());
    PlistValue(PlistValue::Dict{{"showAdInBrowser", PlistValue(true)}})
        .writeFile(HostListLoader::cachedHostsFilePath());
    if (!launchBrowser()) GTEST_SKIP() << "WebKit did not load a loopback page here";
    ASSERT_TRUE(waitFor([&] { return browser->isShowingTopBanner(); })) << "no banner arrived";
    auto nav = browser->navigationController();
    ASSERT_TRUE(clickOn(*browser->adCloseButton()));
    ASSERT_TRUE(waitFor([&] { return !browser->isShowingTopBanner() && !nav->isNavigationBarHidden(); }));

    auto bar = browser->addressBar();
    ASSERT_TRUE(clickOn(*bar));
    ASSERT_TRUE(waitFor([&] { return bar->isEditing(); }));
    browser->addressBar()->setText("");
    const std::string typed = server.url("/typed");
    const std::string first = typed.substr(0, typed.size() / 2), rest = typed.substr(first.size());
    // The keyboard types letters, digits and spaces: the address's punctuation goes in as text.
    ASSERT_TRUE(ui.typeText(*bar, first));

    browser->reopenAd();  // the timer's 30 seconds are up
    shell->flush();
    EXPECT_FALSE(browser->isShowingTopBanner())
        << "the banner took the bar's place while the address was typed";
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(bar->isEditing());
    EXPECT_EQ(coveredBy(*bar), "") << "the field is drawn over";
    ASSERT_TRUE(ui.typeText(*bar, rest));
    ASSERT_TRUE(pointer->type("\n"));
    EXPECT_TRUE(waitFor([&] {
        auto request = browser->theWeb()->request();
        return request && request->url == typed && !browser->theWeb()->isLoading();
    })) << "the typed address did not open";
    EXPECT_TRUE(waitFor([&] { return browser->isShowingTopBanner() && nav->isNavigationBarHidden(); }))
        << "the banner did not come back once editing ended";
}

// Downloads with transfers, in editing mode: after reloads (a new transfer,
// the screen opened again while editing) each transfer row still shows its
// name, bar and progress text.
TEST_F(EditingOnScreen, TransferRowsInEditingModeKeepTheirNames) {
    server.get("/files/first.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'a'), "application/octet-stream");
    });
    server.get("/files/second.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'b'), "application/octet-stream");
    });
    if (!launchBrowser()) GTEST_SKIP() << "WebKit did not load a loopback page here";
    auto downloads = showDownloads();
    ASSERT_TRUE(downloads);
    auto finished = [&](size_t n) {
        const auto& rows = downloads->contentArray();
        if (rows.size() != n) return false;
        for (const auto& r : rows)
            if (r.request->state() != HttpRequest::State::Finished) return false;
        return true;
    };
    downloads->addDownloadWithNSURL(server.url("/files/first.bin"), "first.bin");
    ASSERT_TRUE(waitFor([&] { return finished(1); }));

    auto edit = downloads->navigationItem().rightBarButtonItem()->customView();
    ASSERT_TRUE(clickOn(*edit));
    ASSERT_TRUE(waitFor([&] { return downloads->tableView()->isEditing(); }));

    // Each transfer row draws its own name label, with the transfer's name, inside the row.
    auto rowsShowTheirNames = [&](size_t n) -> std::string {
        std::string missing;
        for (size_t i = 0; i < n; ++i) {
            auto cell = downloads->tableView()->cellForRowAtIndexPath(IndexPath{0, int(i)});
            const auto& entry = downloads->contentArray()[i];
            const std::string name = entry.progress->nameLabel()->text();
            GtkWidget* label = shell->mirror().contentWidgetForView(entry.progress->nameLabel().get());
            GtkWidget* bar = shell->mirror().widgetForView(entry.progress.get());
            GtkWidget* text = shell->mirror().widgetForView(entry.progress->pLab().get());
            GtkWidget* row = cell ? shell->mirror().widgetForView(cell.get()) : nullptr;
            const bool shown = row && label && GTK_IS_LABEL(label) && gtk_widget_get_mapped(label) &&
                               gtk_widget_is_ancestor(label, row) &&
                               name == gtk_label_get_text(GTK_LABEL(label)) && bar &&
                               gtk_widget_get_mapped(bar) && text && gtk_widget_get_mapped(text);
            if (!shown) missing += " " + name;
        }
        return missing;
    };
    EXPECT_TRUE(waitFor([&] { return rowsShowTheirNames(1).empty(); })) << rowsShowTheirNames(1);

    // A second transfer reloads the table while it is being edited.
    downloads->addDownloadWithNSURL(server.url("/files/second.bin"), "second.bin");
    ASSERT_TRUE(waitFor([&] { return finished(2); }));
    EXPECT_TRUE(waitFor([&] { return rowsShowTheirNames(2).empty(); }))
        << "rows without their transfer:" << rowsShowTheirNames(2);

    // Closed and opened again, still editing.
    auto done = downloads->navigationItem().leftBarButtonItem()->customView();
    ASSERT_TRUE(clickOn(*done));
    ASSERT_TRUE(waitFor([&] { return !downloads->isVisible(); }));
    ASSERT_TRUE(showDownloads());
    ASSERT_TRUE(downloads->tableView()->isEditing());
    EXPECT_TRUE(waitFor([&] { return rowsShowTheirNames(2).empty(); }))
        << "rows without their transfer:" << rowsShowTheirNames(2);
}

}  // namespace
}  // namespace tdl::testing
