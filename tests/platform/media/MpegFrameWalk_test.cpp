// The length of MPEG audio files as the tags' reading gives it: real files of
// every way of telling a length (a header, a constant bitrate, neither), other
// frame sizes (MPEG-2 layer III, layer II), and a stream with a stretch of
// garbage in it and a tag after it, each against the length decoding gives.
#include "platform/media/MpegFrameWalk.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "AudioFixtures.h"
#include "MediaTestSupport.h"
#include "platform/media/TagFile.h"

using namespace tdl;
using namespace mediatest;

TEST(MpegLength, EveryKindOfMp3HasItsDecodedLength) {
    ScratchDir dir;
    using audiotest::Mp3Rate;
    const std::string headerless = dir / "headerless.mp3";
    ASSERT_TRUE(audiotest::writeMp3(headerless, 6.1, Mp3Rate::VariableWithoutHeader));
    // Garbage between two frames' worth of stream, and an ID3v1 tag at the end.
    std::string bytes = readFile(headerless);
    bytes.insert(bytes.size() / 2, std::string(3000, '\0'));
    bytes += "TAG" + std::string(125, ' ');
    writeFile(dir / "damaged.mp3", bytes);

    struct Case {
        const char* file;
        std::function<bool(const std::string&)> make;
    } cases[] = {
        {"constant.mp3", [](auto& p) { return audiotest::writeMp3(p, 6.1, Mp3Rate::Constant); }},
        {"xing.mp3", [](auto& p) { return audiotest::writeMp3(p, 6.1, Mp3Rate::VariableWithXing); }},
        {"headerless.mp3", nullptr},
        {"mpeg2.mp3",
         [](auto& p) { return audiotest::writeMp3(p, 6.1, Mp3Rate::VariableWithoutHeader, 440, 22050); }},
        {"layer2.mp3", [](auto& p) { return audiotest::encodeTone(p, 6.1, "twolamemp2enc bitrate=128"); }},
        {"damaged.mp3", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        if (c.make) {
            ASSERT_TRUE(c.make(path));
        }
        const double decoded = audiotest::decodedSeconds(path);
        ASSERT_GT(decoded, 5.5);
        auto seconds = TagFile(path).durationSeconds();
        ASSERT_TRUE(seconds);
        EXPECT_NEAR(*seconds, decoded, 0.1);
    }
}

TEST(MpegLength, FrameHeadersGiveSamplesAndLength) {
    struct Case {
        uint8_t bytes[4];
        std::optional<MpegFrameWalk::Header> header;
    } cases[] = {
        // MPEG 1 layer III, 128 kbit/s, 44.1 kHz, padded: 417 + 1 bytes.
        {{0xFF, 0xFB, 0x92, 0x00}, MpegFrameWalk::Header{1, 3, 44100, 1152, 418}},
        // MPEG 2 layer III, 64 kbit/s, 22.05 kHz: 576 samples, 72 * 64000 / 22050 bytes.
        {{0xFF, 0xF3, 0x80, 0x00}, MpegFrameWalk::Header{2, 3, 22050, 576, 208}},
        // MPEG 2.5 layer III, 8 kbit/s, 8 kHz.
        {{0xFF, 0xE3, 0x18, 0x00}, MpegFrameWalk::Header{25, 3, 8000, 576, 72}},
        // MPEG 1 layer I, 32 kbit/s, 32 kHz: 12 * 32000 / 32000 slots of 4 bytes.
        {{0xFF, 0xFF, 0x18, 0x00}, MpegFrameWalk::Header{1, 1, 32000, 384, 48}},
        {{0xFF, 0xFB, 0x02, 0x00}, std::nullopt},  // free format: no length in the header
        {{0xFF, 0xFB, 0xF0, 0x00}, std::nullopt},  // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, std::nullopt},  // sample rate index 3
        {{0xFF, 0xEB, 0x90, 0x00}, std::nullopt},  // reserved version
        {{0xFF, 0xF9, 0x90, 0x00}, std::nullopt},  // reserved layer
        {{0x49, 0x44, 0x33, 0x04}, std::nullopt},  // "ID3"
    };
    for (const auto& c : cases) {
        auto h = MpegFrameWalk::parse(c.bytes);
        ASSERT_EQ(h.has_value(), c.header.has_value()) << int(c.bytes[1]) << " " << int(c.bytes[2]);
        if (!h) continue;
        EXPECT_EQ(h->version, c.header->version);
        EXPECT_EQ(h->layer, c.header->layer);
        EXPECT_EQ(h->sampleRate, c.header->sampleRate);
        EXPECT_EQ(h->samples, c.header->samples);
        EXPECT_EQ(h->length, c.header->length);
    }
}
