// The browser screen's other parts: adding the page to the favourites with
// the star, the overlay menu, the banner ads and the in-page video panel.
#include "TABookmarksManager/TABookmarksManager.h"
#include "TABookmarksManager/XQAlertPrompt.h"
#include "TASliderView/PLVValueTrackingSlider.h"
#include "app/HostListLoader.h"
#include "downloads/DlMan.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MPMoviePlayerViewController.h"
#include "platform/ui/AddressBarField.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/OverlayMenu.h"
#include "platform/ui/Slider.h"
#include "platform/web/WebVideoFullScreenController.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/platform/media/MovieTestSupport.h"

namespace tdl::testing {
namespace {

class ScreenParts : public BrowserTest {};

TEST_F(ScreenParts, TheStarAddsThePageShownAndLightsAtTheNextVisit) {
    launchBrowser();
    tapLink("/page.html");
    EXPECT_FALSE(screen->favouriteStar()->isHighlighted());
    UiDriver ui;
    ASSERT_TRUE(ui.tap(screen->favouriteStar())) << ui.lastError();
    auto alerts = ui.visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    auto prompt = std::dynamic_pointer_cast<XQAlertPrompt>(alerts[0]);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), "Add To Favorites");
    EXPECT_TRUE(prompt->plainTextField()->isEditing());
    ASSERT_TRUE(ui.typeText(*prompt->plainTextField(), "My page"));
    ASSERT_TRUE(ui.pressAlertButton("Add"));
    auto& favourites = TABookmarksManager::sharedInstance().bookamarksDictionary();
    ASSERT_EQ(favourites.count(server.url("/page.html")), 1u);
    EXPECT_EQ(favourites.at(server.url("/page.html")).name, "My page");
    // Not at once: at the next navigation to that address.
    EXPECT_FALSE(screen->favouriteStar()->isHighlighted());
    tapLink("/home");
    tapLink("/page.html");
    EXPECT_TRUE(screen->favouriteStar()->isHighlighted());

    // Cancel adds nothing.
    ASSERT_TRUE(ui.tap(screen->favouriteStar()));
    tapLink("/home");
    ASSERT_TRUE(ui.pressAlertButton("Cancel"));
    EXPECT_EQ(favourites.count(server.url("/home")), 0u);
}

TEST_F(ScreenParts, OverlayMenuOpensTheScreensAndGoesHome) {
    launchBrowser();
    AppDelegate& app = AppDelegate::sharedInstance();
    screen->overlayButtonTouched(1);
    EXPECT_TRUE(app.centerController->presentedViewController());
    app.centerController->dismissViewControllerAnimated(false);
    screen->overlayButtonTouched(2);
    EXPECT_TRUE(app.centerController->presentedViewController());
    app.centerController->dismissViewControllerAnimated(false);
    tapLink("/page.html");
    screen->overlayButtonTouched(3);
    waitForPage();
    EXPECT_EQ(current(), server.url("/home"));
    // Other indexes only log.
    screen->overlayButtonTouched(7);
    EXPECT_FALSE(app.centerController->presentedViewController());
}

class Banners : public BrowserTest {
  protected:
    void SetUp() override {
        BrowserTest::SetUp();
        server.get("/slot", servePage("<a href='http://ad.example/'><img src='x.png'></a>"));
        Config::set("BannerSlotURLPhone", server.url("/slot"));
        Config::set("BannerSlotURLTablet", server.url("/slot"));
    }
    // The host list must be there before the screen is built: it is read at set-up.
    void launchWithBanner(bool top, bool bottom) {
        PlistValue::Dict list{{"showAdInBrowser", PlistValue(top)}, {"showBottomAd", PlistValue(bottom)}};
        FileManager::createDirectory(AppContainer::caches());
        PlistValue(list).writeFile(HostListLoader::cachedHostsFilePath());
        launchBrowser();
    }
    bool barHidden() { return AppDelegate::sharedInstance().centerController->isNavigationBarHidden(); }
};

TEST_F(Banners, NoBannerWithoutTheHostListsKeys) {
    launchWithBanner(false, false);
    EXPECT_FALSE(screen->mainAdView());
    EXPECT_FALSE(screen->bannerAdView());
    EXPECT_FALSE(barHidden());
    EXPECT_EQ(web->frameHeight(), screen->view()->frameHeight());
}

TEST_F(Banners, TopBannerReplacesTheBarUntilClosedAndComesBack) {
    launchWithBanner(true, true);  // both asked for: the top banner only
    ASSERT_TRUE(screen->bannerAdView());
    EXPECT_EQ(screen->bannerAdView()->tag(), siteView::kBannerSlotTag);
    EXPECT_EQ(screen->mainAdView()->frame(), Rect(0, 0, 320, 50));
    ASSERT_TRUE(RunLoop::runUntil([&] { return screen->adShown(); }, 30));
    EXPECT_TRUE(screen->isShowingTopBanner());
    EXPECT_FALSE(screen->mainAdView()->isHidden());
    EXPECT_TRUE(barHidden());
    const double pageHeight = web->frameHeight();

    UiDriver ui;
    ASSERT_TRUE(ui.tap(screen->adCloseButton())) << ui.lastError();
    EXPECT_FALSE(screen->isShowingTopBanner());
    EXPECT_FALSE(barHidden());
    EXPECT_TRUE(screen->bannerAdView()->isPaused());
    ASSERT_TRUE(screen->adTimer());
    EXPECT_EQ(screen->adTimer()->interval(), siteView::kBannerReopenInterval);
    // The timer's tick:
    screen->reopenAd();
    EXPECT_TRUE(screen->isShowingTopBanner());
    EXPECT_TRUE(barHidden());
    EXPECT_FALSE(screen->adTimer());
    // The page keeps its height, and a rotation leaves the banner at the top.
    EXPECT_EQ(web->frameHeight(), pageHeight);
    screen->arrangeViewsAfterRotation();
    EXPECT_EQ(screen->mainAdView()->frameY(), 0);
    // A taller screen (a larger window, the bar gone) keeps it at the top too.
    const Rect f = screen->view()->frame();
    screen->view()->setFrame(Rect(f.x(), f.y(), f.width(), f.height() + 120));
    EXPECT_EQ(screen->mainAdView()->frameY(), 0);
}

// The banner's time comes while an address is typed: it waits, the field and
// its text stay, and it takes the bar's place once editing ends.
TEST_F(Banners, TheTopBannerWaitsForTheAddressBeingTyped) {
    launchWithBanner(true, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return screen->adShown(); }, 30));
    UiDriver ui;
    ASSERT_TRUE(ui.tap(screen->adCloseButton())) << ui.lastError();
    auto bar = screen->addressBar();
    ASSERT_TRUE(ui.tap(bar)) << ui.lastError();
    ASSERT_TRUE(bar->isEditing());
    ASSERT_TRUE(ui.replaceText(*bar, "example.org/half"));

    screen->reopenAd();
    EXPECT_FALSE(screen->isShowingTopBanner());
    EXPECT_FALSE(barHidden());
    EXPECT_TRUE(bar->isEditing());
    EXPECT_EQ(bar->text(), "example.org/half");
    EXPECT_FALSE(screen->adTimer());

    bar->resignFirstResponder();
    EXPECT_TRUE(screen->isShowingTopBanner());
    EXPECT_TRUE(barHidden());
    EXPECT_FALSE(screen->mainAdView()->isHidden());
}

TEST_F(Banners, BottomBannerShortensThePageOnceWhenTheFirstAdArrives) {
    launchWithBanner(false, true);
    ASSERT_TRUE(screen->mainAdView());
    EXPECT_FALSE(screen->adCloseButton());
    // The page fills the screen until the first ad arrives.
    const double before = screen->view()->frameHeight();
    ASSERT_TRUE(RunLoop::runUntil([&] { return screen->adShown(); }, 30));
    EXPECT_EQ(web->frameHeight(), before - 50);
    EXPECT_EQ(screen->mainAdView()->frameY(), web->frameY() + web->frameHeight());
    EXPECT_FALSE(barHidden());
    // A second ad changes no layout.
    screen->adSlotDidReceiveAd(*screen->bannerAdView());
    EXPECT_EQ(web->frameHeight(), before - 50);
}

class InPagePanel : public BrowserTest {};

TEST_F(InPagePanel, RemainingTimeText) {
    EXPECT_EQ(siteView::remainingTimeText(1.0, 3725, 0), "1.00x Duration: 01:02:05");
    EXPECT_EQ(siteView::remainingTimeText(2.0, 3725, 0), "2.00x Duration: 00:31:02");
}

TEST_F(InPagePanel, PlayerTimingStartsAtTheKeptPositionAndShowsTheTimeLeftAtTheSpeed) {
    mediatest::MediaEnvironment media;
    const std::string film = test::testFilm();
    ASSERT_FALSE(film.empty());
    launchBrowser();
    // A speed view as a caller builds it: its value is the speed, its label tagged 12345.
    auto speedView = std::make_shared<Slider>(Rect(0, 0, 200, 30));
    speedView->setMaximumValue(2.5);
    speedView->setValue(2.0f);
    auto line = std::make_shared<Label>(Rect(0, 0, 200, 20));
    line->setTag(siteView::kDownloadNoticeTag);
    speedView->addSubview(line);
    // Without a player nothing is written.
    screen->updateTimeRemaining(*speedView);
    EXPECT_EQ(line->text(), "");

    auto movie = std::make_shared<MPMoviePlayerViewController>(URL::fileURLWithPath(film));
    auto player = movie->moviePlayer();
    player->setShouldAutoplay(false);
    screen->setTheMovieView(movie);
    screen->setLastPlaybackTime(4.0);
    screen->seekMovieToLastPlaybackTime();
    player->prepareToPlay();
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->isPreparedToPlay() && player->duration() > 0; }, 30));
    ASSERT_TRUE(RunLoop::runUntil([&] { return std::abs(player->currentPlaybackTime() - 4.0) < 0.2; }, 10))
        << player->currentPlaybackTime();

    std::weak_ptr<Slider> weakView = speedView;
    auto timer = Timer::scheduled(0.05, true, [this, weakView](Timer&) {
        if (auto v = weakView.lock()) screen->updateTimeRemaining(*v);
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return !line->text().empty(); }, 5));
    timer->invalidate();
    // Ten seconds of film from the fourth: six left, three at double speed.
    EXPECT_EQ(line->text(), "2.00x Duration: 00:00:03");
    EXPECT_EQ(line->backgroundColor(), Color::gray());
    player->stop();
}

TEST_F(InPagePanel, PanelIsTakenAwayAndActsOnThePagesVideoOnly) {
    server.get("/video.html", servePage(R"(<video src="/v/inpage.mp4"></video>)"));
    launchBrowser();
    EXPECT_FALSE(screen->controlsViewBg()->superview());
    EXPECT_EQ(screen->mySlider()->value(), 1.0f);
    // Nothing plays: no notice, no download.
    screen->downloadEmbededVideo(*screen->dlEmbedButton());
    EXPECT_TRUE(DlMan::sharedInstance()->contentArray().empty());

    tapLink("/video.html");
    ASSERT_TRUE(engine().requestVideoFullScreen());
    screen->mySlider()->setValue(2.0f);
    screen->valueChanged(*screen->mySlider());
    EXPECT_EQ(engine().fullScreenVideo()->rate, 2.0);
    // Exactly 1.0 changes nothing.
    screen->mySlider()->setValue(1.0f);
    screen->valueChanged(*screen->mySlider());
    EXPECT_EQ(engine().fullScreenVideo()->rate, 2.0);

    // The panel, shown again, starts the download with a notice.
    screen->view()->addSubview(screen->controlsViewBg());
    screen->downloadEmbededVideo(*screen->dlEmbedButton());
    auto notice = screen->view()->viewWithTag(siteView::kDownloadNoticeTag);
    ASSERT_TRUE(notice);
    ASSERT_TRUE(RunLoop::runUntil([] { return DlMan::sharedInstance()->contentArray().size() == 1; }, 30));
}

}  // namespace
}  // namespace tdl::testing
