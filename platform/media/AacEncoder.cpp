/*
 * Encodes interleaved float sound into AAC packets through libavcodec and libavutil, loaded at run
 * time by dlopen instead of linked. libav() loads the libraries and resolves each function once
 * per process; open() checks that load and builds a codec context and the first pending frame;
 * encode() copies samples into that planar frame and sends it each time it fills; finish() sends
 * the short remainder and flushes. Each frame sent is followed by drain(), which hands the
 * encoder's packets to the sink with start times counted from the first packet and the last
 * packets cut to the sound's length.
 */
#include "platform/media/AacEncoder.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "platform/foundation/Background.h"

namespace tdl {

namespace {

// Two levels so the version macro is expanded before it is quoted: a major of 60 would give
// "libavcodec.so.60".
#define TDL_STRINGIFY2(x) #x
#define TDL_STRINGIFY(x) TDL_STRINGIFY2(x)

// The libavcodec functions the encoder uses, found in the libraries this
// program was built against (same major versions, so the same structures).
struct Libav {
    // Each pointer has the exact type of the header's declaration, so calls through it are checked
    // against the headers.
    decltype(&avcodec_find_encoder_by_name) findEncoderByName = nullptr;
    decltype(&avcodec_alloc_context3) allocContext = nullptr;
    decltype(&avcodec_open2) open = nullptr;
    decltype(&avcodec_send_frame) sendFrame = nullptr;
    decltype(&avcodec_receive_packet) receivePacket = nullptr;
    decltype(&avcodec_free_context) freeContext = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&av_packet_unref) packetUnref = nullptr;
    decltype(&av_frame_alloc) frameAlloc = nullptr;
    decltype(&av_frame_free) frameFree = nullptr;
    decltype(&av_frame_get_buffer) frameGetBuffer = nullptr;
    decltype(&av_channel_layout_default) defaultLayout = nullptr;
    decltype(&av_strerror) strerror = nullptr;
    decltype(&av_log_set_level) setLogLevel = nullptr;
    std::string missing;  // why it could not be loaded; empty when it was
};

const Libav& libav() {
    static Libav av;
    static std::once_flag once;
    // call_once makes concurrent first calls wait for the one load; after it av is only read.
    std::call_once(once, [] {
        const char* codecName = "libavcodec.so." TDL_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
        const char* utilName = "libavutil.so." TDL_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
        // Kept loaded for the rest of the run.
        void* util = dlopen(utilName, RTLD_NOW | RTLD_LOCAL);
        // libavutil is opened first because libavcodec depends on it; if it fails, libavcodec is
        // not tried and dlerror describes the libavutil failure.
        void* codec = util ? dlopen(codecName, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!codec) {
            const char* why = dlerror();
            av.missing = why ? why : std::string(codecName) + " is missing";
            return;
        }
        bool all = true;
        // A missing symbol clears all and overwrites missing, so the message names the last one
        // not found.
        auto find = [&](void* library, auto& into, const char* name) {
            into = reinterpret_cast<std::remove_reference_t<decltype(into)>>(dlsym(library, name));
            if (!into) {
                all = false;
                av.missing = std::string(name) + " is missing from libav";
            }
        };
        find(codec, av.findEncoderByName, "avcodec_find_encoder_by_name");
        find(codec, av.allocContext, "avcodec_alloc_context3");
        find(codec, av.open, "avcodec_open2");
        find(codec, av.sendFrame, "avcodec_send_frame");
        find(codec, av.receivePacket, "avcodec_receive_packet");
        find(codec, av.freeContext, "avcodec_free_context");
        find(codec, av.packetAlloc, "av_packet_alloc");
        find(codec, av.packetFree, "av_packet_free");
        find(codec, av.packetUnref, "av_packet_unref");
        find(util, av.frameAlloc, "av_frame_alloc");
        find(util, av.frameFree, "av_frame_free");
        find(util, av.frameGetBuffer, "av_frame_get_buffer");
        find(util, av.defaultLayout, "av_channel_layout_default");
        find(util, av.strerror, "av_strerror");
        find(util, av.setLogLevel, "av_log_set_level");
        // With any symbol missing the load counts as failed and each open() reports missing.
        if (!all) return;
        av.missing.clear();
        // Errors come back as results; libav would print its statistics on stderr.
        av.setLogLevel(AV_LOG_ERROR);
    });
    return av;
}

std::string describe(const Libav& av, int code) {
    // Zeroed so the text is empty if av_strerror cannot describe the code.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Owns the libav objects of one encoder; the destructor frees whichever were made, so open() can
// give up at any step.
struct AacEncoder::State {
    const Libav& av;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* pending = nullptr;  // planar samples waiting for a whole frame
    int filled = 0;              // samples in `pending`
    // Also the next frame's pts, since the time base is one sample.
    int64_t sent = 0;            // samples given to the encoder
    bool finishing = false;      // all samples are given
    // The pts of the first packet, which drain subtracts from each packet's pts.
    int64_t firstPts = AV_NOPTS_VALUE;

    explicit State(const Libav& libav) : av(libav) {}
    ~State() {
        if (pending) av.frameFree(&pending);
        if (packet) av.packetFree(&packet);
        if (context) av.freeContext(&context);
    }
    // Makes a fresh frame of frame_size samples per channel in the context's format and layout and
    // resets filled; on failure error gets the reason.
    bool newPending(std::string* error) {
        pending = av.frameAlloc();
        if (!pending) {
            *error = "out of memory";
            return false;
        }
        pending->format = context->sample_fmt;
        pending->sample_rate = context->sample_rate;
        pending->nb_samples = context->frame_size;
        av.defaultLayout(&pending->ch_layout, context->ch_layout.nb_channels);
        int code = av.frameGetBuffer(pending, 0);
        if (code < 0) {
            *error = describe(av, code);
            return false;
        }
        filled = 0;
        return true;
    }
};

void AacEncoder::preload() {
    static std::once_flag once;
    // Without a worker, open() loads it when the first sound comes.
    std::call_once(once, [] { runInBackground([] { libav(); }); });
}

std::unique_ptr<AacEncoder> AacEncoder::open(int sampleRate, int channels, int64_t bitRate,
                                             std::string* error) {
    const Libav& av = libav();
    auto fail = [&](std::string why) -> std::unique_ptr<AacEncoder> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    // A failed load is kept, so every later open() reports the same reason without retrying.
    if (!av.missing.empty()) return fail(av.missing);
    // Rates of zero or below and anything but one or two channels are refused before libav is
    // used.
    if (sampleRate <= 0 || channels < 1 || channels > 2)
        return fail("the AAC export takes mono or stereo sound");
    const AVCodec* codec = av.findEncoderByName("aac");
    if (!codec) return fail("libavcodec has no AAC encoder");
    // From here a failure destroys encoder, whose State frees what was made so far.
    std::unique_ptr<AacEncoder> encoder(new AacEncoder);
    encoder->state_ = std::make_unique<State>(av);
    State& s = *encoder->state_;
    s.context = av.allocContext(codec);
    s.packet = av.packetAlloc();
    if (!s.context || !s.packet) return fail("out of memory");
    s.context->sample_fmt = AV_SAMPLE_FMT_FLTP;  // the only one the encoder takes
    s.context->sample_rate = sampleRate;
    av.defaultLayout(&s.context->ch_layout, channels);
    s.context->bit_rate = bitRate;
    // One tick per sample, so pts values count samples.
    s.context->time_base = AVRational{1, sampleRate};
    s.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the set-up goes in the file's header
    int code = av.open(s.context, codec, nullptr);
    if (code < 0) return fail("the AAC encoder refused the sound: " + describe(av, code));
    // A fixed frame size is needed for the pending frame and for the rounding in drain.
    if (s.context->frame_size <= 0) return fail("the AAC encoder gave no frame size");
    std::string why;
    if (!s.newPending(&why)) return fail(why);
    // The set-up bytes the encoder wrote because of the global-header flag, kept for the file's
    // header.
    encoder->codecData_.assign(s.context->extradata, s.context->extradata + s.context->extradata_size);
    encoder->sampleRate_ = sampleRate;
    encoder->channels_ = channels;
    return encoder;
}

AacEncoder::~AacEncoder() = default;

// interleaved holds frames times channels floats; each pass takes as many frames as fit in the
// pending frame. For stereo with a frame size of 1024 and 1000 already filled, 100 frames go as
// 24, which completes and sends the frame, then 76 into a new one. finish frees the pending frame,
// so encode must not follow it.
bool AacEncoder::encode(const float* interleaved, size_t frames, const Sink& sink) {
    State& s = *state_;
    const int frameSize = s.context->frame_size;
    size_t done = 0;
    while (done < frames) {
        size_t take = std::min<size_t>(frames - done, static_cast<size_t>(frameSize - s.filled));
        for (int c = 0; c < channels_; ++c) {
            auto* plane = reinterpret_cast<float*>(s.pending->extended_data[c]) + s.filled;
            const float* from = interleaved + done * static_cast<size_t>(channels_) + static_cast<size_t>(c);
            // Every channels-th float from this channel's offset goes into its plane.
            for (size_t i = 0; i < take; ++i) plane[i] = from[i * static_cast<size_t>(channels_)];
        }
        s.filled += static_cast<int>(take);
        done += take;
        if (s.filled == frameSize && !sendPending(false, sink)) return false;
    }
    return true;
}

bool AacEncoder::finish(const Sink& sink) {
    State& s = *state_;
    s.finishing = true;
    // The remainder goes as the last frame, so no new pending frame is made.
    if (s.filled > 0 && !sendPending(true, sink)) return false;
    int code = s.av.sendFrame(s.context, nullptr);
    // EOF means the encoder was already flushed, which is not an error.
    if (code < 0 && code != AVERROR_EOF) {
        lastError_ = describe(s.av, code);
        return false;
    }
    return drain(sink);
}

bool AacEncoder::sendPending(bool last, const Sink& sink) {
    State& s = *state_;
    s.pending->nb_samples = s.filled;  // the encoder takes a shorter last frame
    // The pts is the count of samples sent before this frame.
    s.pending->pts = s.sent;
    s.sent += s.filled;
    int code = s.av.sendFrame(s.context, s.pending);
    // Freed whatever send_frame returned; libav keeps its own reference to data it took.
    s.av.frameFree(&s.pending);
    if (code < 0) {
        lastError_ = describe(s.av, code);
        return false;
    }
    // A failure to make the next frame leaves lastError_ set by newPending.
    if (!last && !s.newPending(&lastError_)) return false;
    return drain(sink);
}

bool AacEncoder::drain(const Sink& sink) {
    State& s = *state_;
    for (;;) {
        int code = s.av.receivePacket(s.context, s.packet);
        // EAGAIN means the encoder needs more input and EOF means the flush is done; both end the
        // drain without error.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) {
            lastError_ = describe(s.av, code);
            return false;
        }
        // The first frame holds the encoder's priming; the stream starts there,
        // so the sound comes one frame late. Once all is given, the stream ends
        // where the samples given end, rounded up to a whole frame: the file is
        // never shorter than the sound and at most a frame longer.
        if (s.firstPts == AV_NOPTS_VALUE) s.firstPts = s.packet->pts;
        // A packet with no duration counts as one whole frame.
        Packet out{s.packet->data, static_cast<size_t>(s.packet->size), s.packet->pts - s.firstPts,
                   s.packet->duration > 0 ? s.packet->duration : s.context->frame_size};
        bool more = true;
        if (s.finishing) {
            const int64_t frame = s.context->frame_size;
            // With 2500 samples sent and a frame of 1024, end is 3072: a packet starting at 2048
            // keeps its 1024, and one starting at 3072 gets 0 and is not handed on.
            const int64_t end = (s.sent + frame - 1) / frame * frame;
            out.length = std::min(out.length, end - out.start);
        }
        // The packet's data is valid only during the sink call, since the packet is unreferenced
        // right after.
        if (out.length > 0) more = sink(out);
        s.av.packetUnref(s.packet);
        // The sink returning false stops the drain, and with it the encode or finish call, with
        // "stopped" as the error.
        if (!more) {
            lastError_ = "stopped";
            return false;
        }
    }
}

}  // namespace tdl
