#pragma once
// Shared by the media tests: a scratch folder and file helpers.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/media/GstSupport.h"
#include "platform/testing/TemporaryContainer.h"

namespace mediatest {

// A scratch folder (not the program's container).
struct ScratchDir : tdl::TemporaryContainer {
    ScratchDir() : TemporaryContainer(Folder) {}
};

inline std::string fixture(const std::string& name) {
    return std::string(TDL_SOURCE_DIR) + "/tests/fixtures/" + name;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A real MP4 (MPEG-4 video) of a few frames made with GStreamer; rotation
// (0, 90, 180, 270) is stored as the file's orientation.
inline bool makeVideo(const std::string& path, int width, int height, int rotation = 0, int frames = 5) {
    tdl::ensureGstInitialized();
    std::string description = "videotestsrc num-buffers=" + std::to_string(frames) +
                              " ! video/x-raw,width=" + std::to_string(width) +
                              ",height=" + std::to_string(height) +
                              ",framerate=10/1 ! videoconvert ! avenc_mpeg4 ! ";
    if (rotation)
        description += "taginject tags=\"image-orientation=rotate-" + std::to_string(rotation) + "\" ! ";
    description += "mp4mux ! filesink location=\"" + path + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        if (error) g_error_free(error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok || rotation == 0) return ok;
    // The track header's matrix holds the orientation (a, b, u, c, d of it).
    std::string bytes = readFile(path);
    auto at = bytes.find("tkhd");
    if (at == std::string::npos || bytes[at + 4] != 0) return false;
    const int32_t one = 0x10000;
    int32_t a = 0, b = 0, c = 0, d = 0;
    if (rotation == 90) b = one, c = -one;
    if (rotation == 180) a = -one, d = -one;
    if (rotation == 270) b = -one, c = one;
    const int32_t matrix[5] = {a, b, 0, c, d};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[at + 4 + 40 + size_t(i) * 4 + size_t(k)] =
                char((uint32_t(matrix[i]) >> (24 - 8 * k)) & 0xff);
    writeFile(path, bytes);
    return true;
}

// A zip archive written with minizip's writer: name, bytes, and for links
// or folders the Unix mode to record.
struct ZipEntry {
    std::string name;
    std::string bytes;
    unsigned long unixMode = 0100644;
    bool stored = false;  // no compression (so that tests can damage the data)
};

}  // namespace mediatest
