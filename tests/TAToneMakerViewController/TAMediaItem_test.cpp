// Media items made from files: title, author and picture from the tag, the
// once-only loaders, metadata labels, the title among several languages,
// video stills and the prepared export's preset.
#include "TAToneMakerViewController/TAMediaItem.h"

#include <gtest/gtest.h>

#include "platform/testing/OversizedImages.h"
#include "platform/ui/Image.h"
#include "tests/TAToneMakerViewController/ToneMakerTestSupport.h"
#include "tests/platform/media/AudioFixtures.h"

namespace tdl::testing {
namespace {

using MediaItemTest = ToneMakerTest;

TEST_F(MediaItemTest, TitleAuthorAndPictureComeFromTheFilesTag) {
    const auto& f = ToneFiles::shared();
    auto placeholder = Image::named("noAtwork.png");
    ASSERT_NE(placeholder, nullptr);
    struct Case {
        std::string path;
        std::string title, author;
        enum { Cover, Placeholder, None } picture;
    };
    const Case cases[] = {
        {f.song, "Test & Tone: Mix/2", "Signal Lab", Case::Cover},
        {f.upperCase, "Test & Tone: Mix/2", "Signal Lab",
         Case::Cover},                                         // the extension's case does not matter
        {f.untagged, "N/A", "N/A", Case::Placeholder},         // no tag: the fallbacks
        {f.fifteen, "Fifteen", "Counter", Case::Placeholder},  // a tag without a picture
        {f.m4a, "Aac Title", "Aac Artist", Case::None},        // only MP3s get a picture
        {f.video, "Clip", "Camera", Case::None},
        {f.notMedia, "", "", Case::Placeholder},  // unreadable: empty texts
    };
    for (const Case& c : cases) {
        auto item = TAMediaItem::initWithFilePath(c.path);
        EXPECT_EQ(item->title(), c.title) << c.path;
        EXPECT_EQ(item->author(), c.author) << c.path;
        ASSERT_TRUE(item->assetURL().has_value());
        EXPECT_EQ(item->assetURL()->path(), c.path);
        EXPECT_EQ(item->mediaAsset()->url(), *item->assetURL());
        EXPECT_NE(item->imageGenerator(), nullptr);
        EXPECT_TRUE(item->metadata().empty());
        switch (c.picture) {
            case Case::Cover:
                ASSERT_NE(item->image(), nullptr) << c.path;
                EXPECT_EQ(item->image()->size(), (Size{8, 8})) << c.path;
                break;
            case Case::Placeholder:
                EXPECT_EQ(item->image(), placeholder) << c.path;
                break;
            case Case::None:
                EXPECT_EQ(item->image(), nullptr) << c.path;
                break;
        }
    }
    // An empty stored text stays empty; nothing stored reads "N/A".
    TAMediaItem item;
    EXPECT_EQ(item.title(), "N/A");
    item.setTitle("");
    EXPECT_EQ(item.title(), "");
    item.setAuthor(std::nullopt);
    EXPECT_EQ(item.author(), "N/A");
}

// A song's cover is decoded no larger than the item's video stills; one that
// claims more pixels than any picture may gives the placeholder.
TEST_F(MediaItemTest, ACoverIsDecodedNoLargerThanTheItemsPictures) {
    const struct {
        const char* name;
        std::string cover;
        int width, height;  // 0: the placeholder
    } cases[] = {
        {"wide.mp3", Image::fromRGBA(2000, 1000, std::vector<uint8_t>(2000u * 1000u * 4u, 0x50))->pngData(),
         320, 160},
        {"huge.mp3", test::pngClaiming(16000, 16000), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home_ + "/" + c.name;
        audiotest::Tags tags;
        tags.title = "Covered";
        tags.picture = std::vector<uint8_t>(c.cover.begin(), c.cover.end());
        ASSERT_TRUE(audiotest::makeSong(path, audiotest::Kind::Mp3, 1.0, tags));
        auto item = TAMediaItem::initWithFilePath(path);
        EXPECT_EQ(item->title(), "Covered");
        ASSERT_TRUE(item->image());
        if (c.width == 0) {
            EXPECT_EQ(item->image(), Image::named("noAtwork.png"));
            continue;
        }
        EXPECT_EQ(item->image()->pixelWidth(), c.width);
        EXPECT_EQ(item->image()->pixelHeight(), c.height);
    }
}

TEST_F(MediaItemTest, TheTracksLoaderRunsOnceAndPreparesAnExport) {
    auto item = TAMediaItem::initWithFilePath(ToneFiles::shared().song);
    EXPECT_EQ(item->metadataLabelAtIndex(0), std::nullopt);  // not asked for yet
    int calls = 0;
    item->loadTracksWithCompletionHandler([&] { ++calls; });
    EXPECT_EQ(item->metadataLabelAtIndex(0), "Loading metadata...");
    item->loadTracksWithCompletionHandler([&] { calls += 100; });  // a second call does nothing
    ASSERT_TRUE(RunLoop::runUntil([&] { return calls > 0; }, 20));
    RunLoop::runFor(0.1);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(item->tracks().size(), 1u);
    // The metadata of the ID3 tag: title, artist, picture, each labelled by its common key.
    ASSERT_EQ(item->metadata().size(), 3u);
    EXPECT_EQ(item->metadataLabelAtIndex(0), "title");
    EXPECT_EQ(item->metadataLabelAtIndex(1), "artist");
    EXPECT_EQ(item->metadataLabelAtIndex(2), "artwork");
    EXPECT_EQ(item->metadataLabelAtIndex(3), std::nullopt);
    // The export it prepares: medium quality into a QuickTime movie.
    EXPECT_EQ(item->preset(), AssetExportSession::PresetMediumQuality);
    EXPECT_EQ(item->exportSession()->outputFileType(), AssetExportSession::FileTypeQuickTimeMovie);
    EXPECT_EQ(item->supportedFileTypes(),
              (std::vector<std::string>{"com.apple.quicktime-movie", "public.mpeg-4"}));
    EXPECT_FALSE(item->exportSession()->shouldOptimizeForNetworkUse());

    // The metadata loader is a loader of its own.
    int metadataCalls = 0;
    item->loadMetadataWithCompletionHandler([&] { ++metadataCalls; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return metadataCalls == 1; }, 20));
    EXPECT_EQ(item->metadata().size(), 3u);

    // An item that is no media: loading fails, the handler is still called.
    auto broken = TAMediaItem::initWithFilePath(ToneFiles::shared().notMedia);
    bool called = false;
    broken->loadTracksWithCompletionHandler([&] { called = true; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return called; }, 20));
    EXPECT_TRUE(broken->metadata().empty());
    EXPECT_EQ(broken->metadataLabelAtIndex(0), "Loading metadata failed!");
}

TEST_F(MediaItemTest, ChangingThePresetKeepsWhatTheNewExportSupports) {
    auto item = TAMediaItem::initWithFilePath(ToneFiles::shared().song);
    EXPECT_EQ(item->preset(), "");
    item->resetExport();
    item->exportSession()->setShouldOptimizeForNetworkUse(true);
    auto medium = item->exportSession();
    item->setPreset(AssetExportSession::PresetMediumQuality);  // the same: nothing happens
    EXPECT_EQ(item->exportSession(), medium);
    // The M4A export cannot write a QuickTime movie: it takes its first type.
    item->setPreset(AssetExportSession::PresetAppleM4A);
    EXPECT_NE(item->exportSession(), medium);
    EXPECT_EQ(medium->status(), AssetExportSession::Status::Unknown);
    EXPECT_EQ(item->exportSession()->outputFileType(), AssetExportSession::FileTypeAppleM4A);
    EXPECT_TRUE(item->exportSession()->shouldOptimizeForNetworkUse());
    EXPECT_EQ(item->supportedFileTypes(), std::vector<std::string>{"com.apple.m4a-audio"});
    // Back to medium quality: the M4A type is not supported there either.
    item->setPreset(AssetExportSession::PresetMediumQuality);
    EXPECT_EQ(item->exportSession()->outputFileType(), "com.apple.quicktime-movie");
}

TEST_F(MediaItemTest, TheTitleLoaderTellsOnceAndOnlyWhenItFoundATitle) {
    auto item = TAMediaItem::initWithFilePath(ToneFiles::shared().video);
    item->setTitle("Before");
    int calls = 0;
    EXPECT_EQ(item->loadTitleWithCompletionHandler([&] { ++calls; }), "Before");
    ASSERT_TRUE(RunLoop::runUntil([&] { return calls == 1; }, 20));
    EXPECT_EQ(item->title(), "Clip");
    EXPECT_EQ(item->loadTitleWithCompletionHandler([&] { ++calls; }), "Clip");
    RunLoop::runFor(0.2);
    EXPECT_EQ(calls, 1);

    // No title in the file: the handler is never called.
    auto untitled = TAMediaItem::initWithFilePath(ToneFiles::shared().untagged);
    bool called = false;
    EXPECT_EQ(untitled->loadTitleWithCompletionHandler([&] { called = true; }), "N/A");
    RunLoop::runFor(1.0);
    EXPECT_FALSE(called);
}

TEST(TAMediaItemTitles, SeveralTitlesGiveTheOneOfTheFirstPreferredLanguageThatHasOne) {
    auto titled = [](std::string value, std::string language) {
        MetadataItem item;
        item.key = std::string("TIT2");
        item.keySpace = MetadataItem::KeySpaceID3;
        item.commonKey = MetadataItem::CommonKeyTitle;
        item.stringValue = std::move(value);
        item.extendedLanguageTag = std::move(language);
        return item;
    };
    std::vector<MetadataItem> titles = {titled("Hello", "en"), titled("Bonjour", "fr"), titled("Hallo", "de"),
                                        titled("Hola", "es")};
    struct Case {
        std::vector<std::string> languages;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {{"fr_FR.UTF-8", "fr", "en"}, "Bonjour"},
        {{"it", "de_DE", "en"}, "Hallo"},
        {{"en_GB", "fr"}, "Hello"},
        {{"it", "C"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TAMediaItem::titleForPreferredLanguages(titles, c.languages), c.title)
            << c.languages.size();
}

TEST(TAMediaItemKeys, NumberKeysReadAsFourCharactersTextKeysAsThemselves) {
    MetadataItem number;
    number.key = uint32_t('a') << 24 | uint32_t('r') << 16 | uint32_t('t') << 8 | uint32_t('w');
    EXPECT_EQ(TAMediaItem::stringFromKeyOfMetadataItem(number), "artw");
    MetadataItem text;
    text.key = std::string("TPE1");
    EXPECT_EQ(TAMediaItem::stringFromKeyOfMetadataItem(text), "TPE1");
}

TEST_F(MediaItemTest, VideosGiveAStillAndSongsNone) {
    auto still = TAMediaItem::getThumbnailFromVideo(ToneFiles::shared().video);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->size(), (Size{160, 120}));  // within 320 x 320, not enlarged
    EXPECT_EQ(TAMediaItem::getThumbnailFromVideo(ToneFiles::shared().song), nullptr);

    auto item = TAMediaItem::initWithFilePath(ToneFiles::shared().video);
    int calls = 0;
    EXPECT_EQ(item->loadThumbnailWithCompletionHandler([&] { ++calls; }), nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return calls == 1; }, 20));
    ASSERT_NE(item->image(), nullptr);
    EXPECT_EQ(item->loadThumbnailWithCompletionHandler([&] { ++calls; }), item->image());
    RunLoop::runFor(0.3);
    EXPECT_EQ(calls, 1);

    // A song has no picture to make: its handler is never called and its image stays.
    auto song = TAMediaItem::initWithFilePath(ToneFiles::shared().fifteen);
    auto before = song->image();
    bool called = false;
    song->loadThumbnailWithCompletionHandler([&] { called = true; });
    RunLoop::runFor(1.5);
    EXPECT_FALSE(called);
    EXPECT_EQ(song->image(), before);
}

}  // namespace
}  // namespace tdl::testing
