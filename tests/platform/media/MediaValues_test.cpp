// The media layer's small values: times over a scale, metadata selection by
// key and by language, and volume points of an audio mix.
#include <gtest/gtest.h>

#include "platform/media/AudioMix.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MetadataItem.h"

namespace tdl {
namespace {

TEST(MediaTime, SecondsAndNanosecondsOfCountsOverAScale) {
    struct Case {
        double seconds;
        int32_t scale;
        int64_t value;
        int64_t ns;
    };
    const Case cases[] = {
        {5.0, 1, 5, 5000000000},     {5.4, 1, 5, 5000000000}, {5.5, 1, 6, 6000000000},
        {1.5, 600, 900, 1500000000}, {0.0, 1, 0, 0},          {-1.5, 1, -2, -2000000000},
    };
    for (const Case& c : cases) {
        MediaTime t = MediaTime::makeWithSeconds(c.seconds, c.scale);
        EXPECT_EQ(t.value, c.value) << c.seconds;
        EXPECT_EQ(t.timescale, c.scale);
        EXPECT_EQ(t.nanoseconds(), c.ns) << c.seconds;
    }
    EXPECT_DOUBLE_EQ(MediaTime::make(185, 1).seconds(), 185.0);
    // Long counts convert without overflowing on the way.
    EXPECT_EQ(MediaTime::make(600000000000, 600).nanoseconds(), 1000000000000000000);
    // 1001/3 s is 333.666… s, and the expected nanoseconds are truncated, not rounded up.
    EXPECT_EQ(MediaTime::make(1001, 3).nanoseconds(), 333666666666);
    // A scale of zero gives an invalid time, and an invalid time reads as zero seconds.
    EXPECT_FALSE(MediaTime::makeWithSeconds(1.0, 0).isValid());
    EXPECT_EQ(MediaTime::invalid().seconds(), 0.0);
    EXPECT_FALSE(MediaTimeRange::all().hasEnd());
}

// An ID3 title item in the given language; an empty language means an untagged item.
MetadataItem titled(std::string value, std::string language) {
    MetadataItem item;
    item.key = std::string("TIT2");
    item.keySpace = MetadataItem::KeySpaceID3;
    item.commonKey = MetadataItem::CommonKeyTitle;
    item.stringValue = std::move(value);
    item.extendedLanguageTag = std::move(language);
    return item;
}

TEST(MetadataItem, ItemsAreChosenByKeyInAKeySpaceAndByLanguage) {
    MetadataItem art;
    // This key is a number rather than a string, so only the common-key lookup can match it.
    art.key = 0x636F7672u;
    art.keySpace = MetadataItem::KeySpaceiTunes;
    art.commonKey = MetadataItem::CommonKeyArtwork;
    std::vector<MetadataItem> items = {titled("Hello", "en"), titled("Bonjour", "fr-CA"),
                                       titled("Untagged", ""), art};

    // All three titled items match "title" through their common key, whatever their language.
    EXPECT_EQ(MetadataItem::itemsWithKey(items, "title", MetadataItem::KeySpaceCommon).size(), 3u);
    EXPECT_EQ(MetadataItem::itemsWithKey(items, "TIT2", MetadataItem::KeySpaceID3).size(), 3u);
    EXPECT_TRUE(MetadataItem::itemsWithKey(items, "TIT2", MetadataItem::KeySpaceiTunes).empty());
    // A number key is found through its common key only.
    EXPECT_EQ(MetadataItem::itemsWithKey(items, "artwork", MetadataItem::KeySpaceCommon).size(), 1u);

    struct Case {
        const char* language;
        std::vector<std::string> found;
    };
    // The cases expect a case-insensitive match on the first language part, ignoring anything
    // after '-', '_' or '.'. Items with no language, and asked languages "" or "C", match nothing.
    const Case cases[] = {
        {"en", {"Hello"}},
        {"en_GB", {"Hello"}},
        {"EN-us", {"Hello"}},
        {"fr", {"Bonjour"}},
        {"fr_FR.UTF-8", {"Bonjour"}},
        {"de", {}},
        {"", {}},
        {"C", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (auto& item : MetadataItem::itemsWithLanguage(items, c.language))
            found.push_back(*item.stringValue);
        EXPECT_EQ(found, c.found) << c.language;
    }
}

TEST(AudioMix, VolumePointsKeepTimeOrderAndALaterPointAtTheSameTimeWins) {
    auto params = AudioMixInputParameters::audioMixInputParametersWithTrack(
        AssetTrack{2, AssetTrack::MediaTypeAudio, 0});
    // The same second given twice keeps the later volume. 10000/1000 equals 10 s on scale 1 and so
    // replaces the 1.0 point, and an invalid time adds nothing. The rest stay sorted by time: 5 s,
    // 6 s, 10 s.
    params->setVolume(0.1f, MediaTime::make(5, 1));
    params->setVolume(0.15f, MediaTime::make(5, 1));  // the same whole second: replaces
    params->setVolume(1.0f, MediaTime::make(10, 1));
    params->setVolume(0.2f, MediaTime::make(6, 1));
    params->setVolume(0.8f, MediaTime::make(10000, 1000));  // 10 s on another scale: replaces
    params->setVolume(0.5f, MediaTime::invalid());          // ignored
    const auto& points = params->volumePoints();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].time.seconds(), 5);
    EXPECT_FLOAT_EQ(points[0].volume, 0.15f);
    EXPECT_EQ(points[1].time.seconds(), 6);
    EXPECT_FLOAT_EQ(points[2].volume, 0.8f);

    auto mix = AudioMix::audioMix();
    mix->setInputParameters({params});
    // The parameters are found by the track's ID, 2, and an ID with no parameters gives null.
    EXPECT_EQ(mix->inputParametersForTrack(2), params);
    EXPECT_EQ(mix->inputParametersForTrack(1), nullptr);
}

}  // namespace
}  // namespace tdl
