// Assets read on a worker thread: tracks, duration and metadata of a song and
// of a video, the key statuses on the way, and files that are no media.
#include "platform/media/URLAsset.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "tests/platform/media/MediaFiles.h"

namespace tdl::testing {
namespace {

using Status = URLAsset::KeyValueStatus;

// Loads keys and waits for the completion; false when it never came.
bool load(URLAsset& asset, const std::vector<std::string>& keys) {
    // The completion sets done, and onMain records whether it ran on the main thread, which this
    // helper expects on every load.
    bool done = false;
    bool onMain = false;
    asset.loadValuesAsynchronously(keys, [&] {
        done = true;
        onMain = isMainThread();
    });
    // The run loop spins until the completion has run or the limit of 20 passes; the completion is
    // expected on the main thread, where this loop runs.
    bool ok = RunLoop::runUntil([&] { return done; }, 20);
    EXPECT_TRUE(onMain);
    return ok;
}

TEST(URLAsset, ASongsTracksDurationAndTaggedMetadataLoad) {
    auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(MediaFiles::shared().taggedMp3));
    // Before any load, every key is Unknown and tracks() is empty.
    EXPECT_EQ(asset->statusOfValueForKey(URLAsset::KeyTracks), Status::Unknown);
    EXPECT_TRUE(asset->tracks().empty());  // nothing before loading
    bool done = false;
    asset->loadValuesAsynchronously({"tracks", "commonMetadata"}, [&] { done = true; });
    // The key is already Loading right after the call, so the load has not finished inside
    // loadValuesAsynchronously.
    EXPECT_EQ(asset->statusOfValueForKey("tracks"), Status::Loading);
    ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 20));
    EXPECT_EQ(asset->statusOfValueForKey("tracks"), Status::Loaded);
    EXPECT_EQ(asset->statusOfValueForKey("commonMetadata"), Status::Loaded);
    EXPECT_EQ(asset->statusOfValueForKey("duration"), Status::Unknown);  // not asked for

    ASSERT_EQ(asset->tracks().size(), 1u);
    EXPECT_EQ(asset->tracks()[0].mediaType, AssetTrack::MediaTypeAudio);
    EXPECT_EQ(asset->tracks()[0].trackID, 1);
    // The duration is read here even though its key was not asked for, and it must still be about
    // 40 seconds.
    EXPECT_NEAR(asset->duration().seconds(), 40.0, 0.1);

    EXPECT_EQ(asset->availableMetadataFormats(), std::vector<std::string>{MetadataItem::FormatID3});
    auto common = asset->commonMetadata();
    auto titles =
        MetadataItem::itemsWithKey(common, MetadataItem::CommonKeyTitle, MetadataItem::KeySpaceCommon);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].stringValue, "Test Tone");
    // The common title item keeps the ID3 frame ID as its key.
    EXPECT_EQ(std::get<std::string>(titles[0].key), "TIT2");
    auto artists =
        MetadataItem::itemsWithKey(common, MetadataItem::CommonKeyArtist, MetadataItem::KeySpaceCommon);
    ASSERT_EQ(artists.size(), 1u);
    EXPECT_EQ(artists[0].stringValue, "Signal Lab");
    auto art =
        MetadataItem::itemsWithKey(common, MetadataItem::CommonKeyArtwork, MetadataItem::KeySpaceCommon);
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].dataValue, redPng());
    // The format's own view of the same items.
    auto id3 = asset->metadataForFormat(MetadataItem::FormatID3);
    EXPECT_EQ(MetadataItem::itemsWithKey(id3, "TPE1", MetadataItem::KeySpaceID3).size(), 1u);
    // A format the file does not have gives an empty list rather than an error.
    EXPECT_TRUE(asset->metadataForFormat(MetadataItem::FormatiTunes).empty());

    // Asking again after loading completes at once (on the next turn of the loop).
    EXPECT_TRUE(load(*asset, {"duration"}));
    EXPECT_EQ(asset->statusOfValueForKey("duration"), Status::Loaded);
}

// The video's title comes from its container's own key space, where keys are 32-bit codes rather
// than strings.
TEST(URLAsset, AVideoHasBothTracksAndItsContainersKeysAreFourCharacterCodes) {
    auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(MediaFiles::shared().video));
    ASSERT_TRUE(load(*asset, {"tracks"}));
    auto tracks = asset->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(asset->tracksWithMediaType(AssetTrack::MediaTypeAudio).size(), 1u);
    EXPECT_EQ(asset->tracksWithMediaType(AssetTrack::MediaTypeVideo).size(), 1u);
    EXPECT_NEAR(asset->duration().seconds(), 40.0, 0.1);
    auto titles = MetadataItem::itemsWithKey(asset->commonMetadata(), MetadataItem::CommonKeyTitle,
                                             MetadataItem::KeySpaceCommon);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].stringValue, "Clip Title");
    EXPECT_EQ(titles[0].keySpace, MetadataItem::KeySpaceiTunes);
    EXPECT_EQ(std::get<uint32_t>(titles[0].key), 0xA96E616Du);  // "©nam"
}

// A file that is not media and a missing file both let the load complete; the failure shows only
// in the key's status and its error.
TEST(URLAsset, FilesThatAreNoMediaAndUnknownKeysFailWithAnError) {
    for (const std::string& path :
         {MediaFiles::shared().notMedia, MediaFiles::shared().folder + "/missing.mp3"}) {
        auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(path));
        ASSERT_TRUE(load(*asset, {"tracks"})) << path;
        MediaError error;
        EXPECT_EQ(asset->statusOfValueForKey("tracks", &error), Status::Failed) << path;
        EXPECT_FALSE(error.localizedDescription.empty()) << path;
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_FALSE(asset->duration().isValid());
    }
    auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(MediaFiles::shared().taggedMp3));
    // An unknown key fails on its own, with its name in the error text, and leaves tracks at
    // Unknown.
    ASSERT_TRUE(load(*asset, {"lyrics"}));
    MediaError error;
    EXPECT_EQ(asset->statusOfValueForKey("lyrics", &error), Status::Failed);
    EXPECT_NE(error.localizedDescription.find("lyrics"), std::string::npos);
    EXPECT_EQ(asset->statusOfValueForKey("tracks"), Status::Unknown);
}

// A song with no tag still loads its single track and its duration, and its common metadata is
// empty.
TEST(URLAsset, AnUntaggedSongHasNoMetadataFormats) {
    auto asset = URLAsset::assetWithURL(URL::fileURLWithPath(MediaFiles::shared().untaggedMp3));
    ASSERT_TRUE(load(*asset, {"tracks", "commonMetadata"}));
    EXPECT_EQ(asset->tracks().size(), 1u);
    EXPECT_NEAR(asset->duration().seconds(), 12.0, 0.1);
    EXPECT_TRUE(asset->commonMetadata().empty());
}

}  // namespace
}  // namespace tdl::testing
