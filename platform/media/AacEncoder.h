#pragma once
// AAC encoding with libavcodec's own encoder, the one GStreamer's avenc_aac
// wraps, called directly: GStreamer's libav plugin links every libav library
// and registers every codec when it loads, which cost more than a short
// export's whole encoding. libavcodec is loaded on the first use, so the
// program's start never pays for it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tdl {

class AacEncoder {
  public:
    // One encoded frame: its bytes, and where it starts and how long it lasts
    // in samples from the first sample given.
    struct Packet {
        const uint8_t* data;
        size_t size;
        int64_t start;
        int64_t length;
    };
    using Sink = std::function<bool(const Packet&)>;  // false stops the encoding

    // Starts loading libavcodec on a thread of its own, so that it is ready
    // (or nearly) by the time the first sound arrives; open() waits for it.
    static void preload();
    // An encoder for interleaved 32-bit float samples; nullptr with the reason
    // when libavcodec or its AAC encoder is missing or refuses the format.
    static std::unique_ptr<AacEncoder> open(int sampleRate, int channels, int64_t bitRate,
                                            std::string* error);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // What an MPEG-4 file keeps of the stream's set-up (AudioSpecificConfig).
    const std::vector<uint8_t>& codecData() const { return codecData_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

    // Encodes `frames` interleaved samples; whole AAC frames go to `sink` as
    // they are made. False on an encoder error or when the sink said stop.
    bool encode(const float* interleaved, size_t frames, const Sink& sink);
    // Encodes what is left, the last frame shorter, and empties the encoder.
    bool finish(const Sink& sink);
    // The last error, for the log.
    const std::string& lastError() const { return lastError_; }

  private:
    struct State;
    AacEncoder() = default;
    bool sendPending(bool last, const Sink& sink);
    bool drain(const Sink& sink);

    std::unique_ptr<State> state_;
    std::vector<uint8_t> codecData_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::string lastError_;
};

}  // namespace tdl
