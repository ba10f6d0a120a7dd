#pragma once
// Real audio files made in the test: a sine tone encoded by GStreamer (MP3
// with LAME, M4A with AAC in MPEG-4), then tagged with TagLib (title, artist,
// album, an embedded picture). Shared by the media layer's and the music
// player's tests.
#include <glib/gstdio.h>
#include <gst/gst.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/GstSupport.h"
#include "platform/ui/Image.h"

namespace audiotest {

enum class Kind { Mp3, M4a };

// Runs a gst-launch description to its end; false when GStreamer failed.
inline bool runPipeline(const std::string& description) {
    tdl::ensureGstInitialized();
    GError* error = nullptr;
    tdl::GstElementPtr pipeline(gst_parse_launch(description.c_str(), &error));
    if (error) {
        g_error_free(error);
        return false;
    }
    if (!pipeline) return false;
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    tdl::GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    tdl::GstMessagePtr done(gst_bus_timed_pop_filtered(bus.get(), 30 * GST_SECOND,
                                                       GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const bool ok = done && GST_MESSAGE_TYPE(done.get()) == GST_MESSAGE_EOS;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ok;
}

// seconds of a tone at freq Hz (sample rate rate), through encoder (a gst-launch
// fragment) into path.
inline bool encodeTone(const std::string& path, double seconds, const std::string& encoder, int freq = 440,
                       int rate = 44100) {
    const int buffers = static_cast<int>(seconds * 10 + 0.5);  // 0.1 s each
    return runPipeline("audiotestsrc num-buffers=" + std::to_string(buffers) +
                       " samplesperbuffer=" + std::to_string(rate / 10) + " freq=" + std::to_string(freq) +
                       " volume=0.3 ! audio/x-raw,rate=" + std::to_string(rate) +
                       ",channels=2 ! audioconvert ! " + encoder + " ! filesink location=\"" + path + "\"");
}

// seconds of a tone at freq Hz, written to path; false when GStreamer failed.
inline bool writeTone(const std::string& path, double seconds, Kind kind, int freq = 440) {
    return encodeTone(
        path, seconds,
        kind == Kind::Mp3 ? "lamemp3enc target=bitrate cbr=true bitrate=64" : "avenc_aac ! aacparse ! mp4mux",
        freq);
}

// How an MP3 tells its length: a constant bitrate; a variable one with a Xing
// header; a variable one without any header, as encoders that stream write it
// (the first frame's bitrate is then far from the average).
enum class Mp3Rate { Constant, VariableWithXing, VariableWithoutHeader };

inline bool writeMp3(const std::string& path, double seconds, Mp3Rate rate, int freq = 440,
                     int sampleRate = 44100) {
    const char* encoder =
        rate == Mp3Rate::Constant           ? "lamemp3enc target=bitrate cbr=true bitrate=64 ! id3v2mux"
        : rate == Mp3Rate::VariableWithXing ? "lamemp3enc target=quality quality=4 ! xingmux ! id3v2mux"
                                            : "lamemp3enc target=quality quality=4 ! id3v2mux";
    return encodeTone(path, seconds, encoder, freq, sampleRate);
}

// Whether the file holds a length header's tag ("Xing", "Info" or "VBRI").
inline bool hasLengthHeader(const std::string& path) {
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) return false;
    const std::string data(bytes, size);
    g_free(bytes);
    for (const char* tag : {"Xing", "Info", "VBRI"})
        if (data.find(tag) != std::string::npos) return true;
    return false;
}

// Seconds of audio that decoding the file gives (GStreamer's decoders).
inline double decodedSeconds(const std::string& path) {
    const std::string raw = path + ".raw";
    const bool ok = runPipeline("filesrc location=\"" + path +
                                "\" ! decodebin ! audioconvert ! audioresample ! "
                                "audio/x-raw,format=S16LE,channels=1,rate=8000 ! filesink location=\"" +
                                raw + "\"");
    GStatBuf st;
    const double seconds = ok && g_stat(raw.c_str(), &st) == 0 ? double(st.st_size) / 2 / 8000 : -1;
    g_remove(raw.c_str());
    return seconds;
}

struct Tags {
    std::optional<std::string> title, artist, album;
    std::optional<std::vector<uint8_t>> picture;  // PNG bytes
};

// Writes the tags given (fields left out are not written at all).
inline bool tagFile(const std::string& path, Kind kind, const Tags& tags) {
    auto text = [](const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); };
    if (kind == Kind::Mp3) {
        TagLib::MPEG::File file(path.c_str());
        if (!file.isValid()) return false;
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        if (tags.title && tags.title->empty()) {
            // setTitle("") would remove the frame; a title present but empty is wanted.
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
            frame->setText(TagLib::String());
            tag->addFrame(frame);
        } else if (tags.title) {
            tag->setTitle(text(*tags.title));
        }
        if (tags.artist) tag->setArtist(text(*tags.artist));
        if (tags.album) tag->setAlbum(text(*tags.album));
        if (tags.picture) {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame();  // the tag owns its frames
            frame->setMimeType("image/png");
            frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            frame->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(tags.picture->data()),
                                                 tags.picture->size()));
            tag->addFrame(frame);
        }
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
    }
    TagLib::MP4::File file(path.c_str());
    if (!file.isValid()) return false;
    TagLib::MP4::Tag* tag = file.tag();
    if (tags.title) tag->setTitle(text(*tags.title));
    if (tags.artist) tag->setArtist(text(*tags.artist));
    if (tags.album) tag->setAlbum(text(*tags.album));
    if (tags.picture) {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(
            TagLib::MP4::CoverArt::PNG,
            TagLib::ByteVector(reinterpret_cast<const char*>(tags.picture->data()), tags.picture->size())));
        tag->setItem("covr", TagLib::MP4::Item(covers));
    }
    return file.save();
}

// A PNG of one colour (0xRRGGBB), width x height pixels.
inline std::vector<uint8_t> solidPng(uint32_t rgb, int width = 8, int height = 8) {
    std::vector<uint8_t> px;
    for (int i = 0; i < width * height; ++i) {
        px.push_back(uint8_t(rgb >> 16));
        px.push_back(uint8_t(rgb >> 8));
        px.push_back(uint8_t(rgb));
        px.push_back(255);
    }
    std::string png = tdl::Image::fromRGBA(width, height, std::move(px))->pngData();
    return std::vector<uint8_t>(png.begin(), png.end());
}

// A tagged tone: writeTone then tagFile.
inline bool makeSong(const std::string& path, Kind kind, double seconds, const Tags& tags, int freq = 440) {
    return writeTone(path, seconds, kind, freq) && tagFile(path, kind, tags);
}

// ID3v2.4 tags built byte by byte, for frames of any size.
inline std::string synchSafe(uint32_t n) {
    return {char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)};
}

inline std::string id3Frame(const std::string& id, const std::string& data, int version = 4) {
    const auto n = static_cast<uint32_t>(data.size());
    const std::string size =
        version == 4 ? synchSafe(n) : std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return id + size + std::string(2, '\0') + data;
}

// A text frame (TIT2, TPE1, ...) in UTF-8.
inline std::string id3TextFrame(const std::string& id, const std::string& text, int version = 4) {
    return id3Frame(id, "\x03" + text, version);
}

// A comment in UTF-8, in English, without a description.
inline std::string id3CommentFrame(const std::string& text, int version = 4) {
    return id3Frame("COMM", std::string(1, '\x03') + "eng" + std::string(1, '\0') + text, version);
}

inline std::string id3Tag(const std::vector<std::string>& frames, size_t padding = 1024, int version = 4) {
    std::string body;
    for (const auto& frame : frames) body += frame;
    body.append(padding, '\0');
    return std::string("ID3") + char(version) + std::string(2, '\0') +
           synchSafe(static_cast<uint32_t>(body.size())) + body;
}

// The frames of the ID3v2.3 or 2.4 tag at the start of bytes, each whole, in order.
inline std::vector<std::string> id3Frames(const std::string& bytes) {
    auto size = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 21) | (uint32_t(uint8_t(bytes[at + 1])) << 14) |
               (uint32_t(uint8_t(bytes[at + 2])) << 7) | uint32_t(uint8_t(bytes[at + 3]));
    };
    std::vector<std::string> frames;
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return frames;
    auto plain = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    const size_t end = 10 + size(6);
    for (size_t at = 10; at + 10 <= end && bytes[at] != 0;) {
        const size_t whole = 10 + (bytes[3] == 3 ? plain(at + 4) : size(at + 4));
        frames.push_back(bytes.substr(at, whole));
        at += whole;
    }
    return frames;
}

// What follows the ID3v2 tag at the start of bytes (the audio).
inline std::string afterID3(const std::string& bytes) {
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return bytes;
    const size_t size = (size_t(uint8_t(bytes[6])) << 21) | (size_t(uint8_t(bytes[7])) << 14) |
                        (size_t(uint8_t(bytes[8])) << 7) | size_t(uint8_t(bytes[9]));
    return bytes.substr(std::min(bytes.size(), 10 + size));
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A real tone of the given length whose only tag is the ID3v2 tag given.
inline bool makeSongWithID3(const std::string& path, double seconds, const std::string& tag) {
    if (!writeTone(path, seconds, Kind::Mp3)) return false;
    const std::string audio = afterID3(fileBytes(path));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << tag << audio;
    return bool(out.flush());
}

// A text of about the given size in bytes, of two-byte and three-byte
// characters after a two-byte start, so that a cut at any length may fall
// inside a character.
inline std::string longText(const std::string& start, size_t bytes) {
    std::string text = start;
    while (text.size() < bytes) text += "\xc3\xa9\xe2\x82\xac";  // é€
    return text;
}

}  // namespace audiotest
