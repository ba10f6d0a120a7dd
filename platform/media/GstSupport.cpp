#include "platform/media/GstSupport.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace tdl {

void ensureGstInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            logLine("GStreamer could not start: %s", error ? error->message : "unknown error");
            if (error) g_error_free(error);
        }
    });
}

std::string gstUriForLocation(const std::string& pathOrUri) {
    if (gst_uri_is_valid(pathOrUri.c_str())) return pathOrUri;
    gchar* uri = gst_filename_to_uri(pathOrUri.c_str(), nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

bool gstHasElement(const char* factoryName) {
    ensureGstInitialized();
    GstElementFactory* factory = gst_element_factory_find(factoryName);
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}

}  // namespace tdl
