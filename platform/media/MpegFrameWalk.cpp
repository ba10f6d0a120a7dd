#include "platform/media/MpegFrameWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/net/UniqueFd.h"

namespace tdl {

namespace {

// kbit/s by bitrate index; 0 and 15 (free format, bad) are refused before.
constexpr int kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG 1, layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG 1, layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG 1, layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG 2 and 2.5, layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},  // MPEG 2 and 2.5, layers II, III
};
constexpr int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

bool sameStream(const MpegFrameWalk::Header& a, const MpegFrameWalk::Header& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

// Reads a file forward through one block, refilled where a look falls outside it.
class BlockReader {
  public:
    BlockReader(int fd, int64_t size) : fd_(fd), size_(size), block_(64 * 1024) {}
    int64_t size() const { return size_; }
    // The n bytes at pos (n at most 4); nullptr past the end or on a read error.
    const uint8_t* at(int64_t pos, int n) {
        if (pos < 0 || pos + n > size_) return nullptr;
        if (pos < start_ || pos + n > start_ + filled_) {
            const ssize_t got = ::pread(fd_, block_.data(), block_.size(), pos);
            if (got < n) return nullptr;
            start_ = pos;
            filled_ = got;
        }
        return block_.data() + (pos - start_);
    }

  private:
    int fd_;
    int64_t size_;
    std::vector<uint8_t> block_;
    int64_t start_ = 0;
    int64_t filled_ = 0;
};

}  // namespace

std::optional<MpegFrameWalk::Header> MpegFrameWalk::parse(const uint8_t* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (b[1] >> 3) & 3, layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3, padding = (b[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    Header h{};
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.sampleRate = kSampleRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];
    const int bitrate = 1000 * kBitrates[h.version == 1 ? h.layer - 1 : h.layer == 1 ? 3 : 4][bitrateIndex];
    if (h.layer == 1) {
        h.samples = 384;
        h.length = (12 * bitrate / h.sampleRate + padding) * 4;
    } else {
        h.samples = h.layer == 3 && h.version != 1 ? 576 : 1152;
        h.length = h.samples / 8 * bitrate / h.sampleRate + padding;
    }
    return h;
}

std::optional<double> MpegFrameWalk::seconds(const std::string& path, int64_t firstFrame) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    BlockReader file(fd.get(), st.st_size);

    // The header at pos when it belongs to the stream and its frame ends within the file.
    std::optional<Header> first;
    auto frameAt = [&](int64_t pos) -> std::optional<Header> {
        const uint8_t* b = file.at(pos, 4);
        std::optional<Header> h = b ? parse(b) : std::nullopt;
        if (!h || (first && !sameStream(*h, *first)) || pos + h->length > file.size()) return std::nullopt;
        return h;
    };
    // Past garbage, a frame counts only when the next one follows it (or the file ends there).
    auto resync = [&](int64_t pos) -> int64_t {
        for (; pos + 4 <= file.size(); ++pos) {
            auto h = frameAt(pos);
            if (h && (pos + h->length == file.size() || frameAt(pos + h->length))) return pos;
        }
        return file.size();
    };

    int64_t samples = 0;
    for (int64_t pos = firstFrame; pos + 4 <= file.size();) {
        std::optional<Header> h = frameAt(pos);
        if (!h) {
            pos = resync(pos + 1);
            continue;
        }
        if (!first) first = h;
        samples += h->samples;
        pos += h->length;
    }
    if (!first) return std::nullopt;
    return double(samples) / first->sampleRate;
}

}  // namespace tdl
