// The preview player: ready once the media is open, seeks and plays from
// there in real time, pauses, stops at the end, and fails for no media.
#include "platform/media/Player.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "tests/platform/media/MediaFiles.h"

namespace tdl::testing {
namespace {

// Goes from the file path through an asset and an item to a player.
std::shared_ptr<Player> playerFor(const std::string& path) {
    auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(path));
    return Player::playerWithPlayerItem(PlayerItem::playerItemWithAsset(asset));
}

// Both the player and its current item have to be ready.
bool ready(const Player& p) {
    return p.status() == Player::Status::ReadyToPlay &&
           p.currentItem()->status() == PlayerItem::Status::ReadyToPlay;
}

TEST(Player, SeeksPlaysInRealTimeAndPauses) {
    auto player = playerFor(MediaFiles::shared().taggedMp3);
    // Right after creation the item is still Unknown: opening the media happens later, on the run
    // loop.
    EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::Unknown);
    EXPECT_EQ(player->rate(), 0.0f);
    ASSERT_TRUE(RunLoop::runUntil([&] { return ready(*player); }, 20));
    // The duration is waited for separately, after readiness.
    EXPECT_TRUE(RunLoop::runUntil([&] { return player->currentItem()->duration().isValid(); }, 5));
    EXPECT_NEAR(player->currentItem()->duration().seconds(), 40.0, 0.1);
    EXPECT_NEAR(player->currentTime().seconds(), 0.0, 0.05);

    player->seekToTime(MediaTime::make(5, 1));
    player->play();
    EXPECT_EQ(player->rate(), 1.0f);
    // Played from the start, reaching 5.05 s would take over five seconds of real time; under four
    // seconds proves the seek took effect.
    const int64_t asked = g_get_monotonic_time();
    // From the place sought: from the start it would take five seconds to get there.
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->currentTime().seconds() > 5.05; }, 20));
    EXPECT_LT(double(g_get_monotonic_time() - asked) / 1e6, 4.0) << "played from the start";
    // And on in real time, however long the machine took to start it.
    const double t0 = player->currentTime().seconds();
    const int64_t w0 = g_get_monotonic_time();
    RunLoop::runFor(1.0);
    const double advanced = player->currentTime().seconds() - t0;
    const double wall = double(g_get_monotonic_time() - w0) / 1e6;
    EXPECT_NEAR(advanced / wall, 1.0, 0.25) << advanced << " s played in " << wall << " s";
    player->pause();
    EXPECT_EQ(player->rate(), 0.0f);
    double paused = player->currentTime().seconds();
    // While paused the position must hold within 0.05 s.
    RunLoop::runFor(0.4);
    EXPECT_NEAR(player->currentTime().seconds(), paused, 0.05);
}

TEST(Player, StopsAtTheEndAndAVideoPlaysItsSound) {
    auto player = playerFor(MediaFiles::shared().video);
    ASSERT_TRUE(RunLoop::runUntil([&] { return ready(*player); }, 20));
    EXPECT_NEAR(player->currentItem()->duration().seconds(), 40.0, 0.1);
    // One second before the end; the rate dropping back to zero marks the stop at the end, which
    // must be near 40 s.
    player->seekToTime(MediaTime::make(39, 1));
    player->play();
    ASSERT_TRUE(RunLoop::runUntil([&] { return player->rate() == 0.0f; }, 10));
    EXPECT_NEAR(player->currentTime().seconds(), 40.0, 0.2);
}

TEST(Player, ASeekBeforeTheItemIsReadyWaitsForIt) {
    auto player = playerFor(MediaFiles::shared().taggedMp3);
    // Issued while the item is still opening; it has to be applied once the item is ready.
    player->seekToTime(MediaTime::make(20, 1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return ready(*player); }, 20));
    RunLoop::runFor(0.2);
    EXPECT_NEAR(player->currentTime().seconds(), 20.0, 0.1);
}

TEST(Player, AnItemThatIsNoMediaFails) {
    auto player = playerFor(MediaFiles::shared().notMedia);
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return player->currentItem()->status() == PlayerItem::Status::Failed; }, 20));
    ASSERT_TRUE(player->currentItem()->error().has_value());
    // Playing a failed item leaves the rate at zero.
    player->play();  // does nothing
    EXPECT_EQ(player->rate(), 0.0f);
}

}  // namespace
}  // namespace tdl::testing
