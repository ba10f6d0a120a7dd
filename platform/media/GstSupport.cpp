#include "platform/media/GstSupport.h"

#include <atomic>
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
            return;
        }
        // MP3 goes to mpg123's decoder before libav's of the same rank: it hands
        // out float samples, what the players and the export take, and reading
        // an MP3 then never loads the libav plugin, the slowest of all to load.
        if (GstPluginFeature* mpg123 = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec")) {
            if (gst_plugin_feature_get_rank(mpg123) <= GST_RANK_PRIMARY)
                gst_plugin_feature_set_rank(mpg123, GST_RANK_PRIMARY + 1);
            gst_object_unref(mpg123);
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

namespace {

std::atomic<void (*)(GObject*)> g_sessionFinalize{nullptr};

void finalizeSessionAsGObjectDoes(GObject* object) {
    g_sessionFinalize.load()(object);
    // What GObject's own finalize does last.
    g_datalist_clear(&object->qdata);
}

}  // namespace

void gstCompleteHttpSessionFinalize() {
    static std::atomic<bool> done{false};
    if (done.load()) return;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (done.load()) return;
    const GType type = g_type_from_name("GstSoupSession");
    if (!type) return;  // no HTTP source has started yet
    if (G_TYPE_FUNDAMENTAL(type) == G_TYPE_OBJECT) {
        // Kept for the life of the process, as the class of a static type is anyway.
        auto* klass = G_OBJECT_CLASS(g_type_class_ref(type));
        if (klass->finalize && klass->finalize != finalizeSessionAsGObjectDoes) {
            g_sessionFinalize.store(klass->finalize);
            klass->finalize = finalizeSessionAsGObjectDoes;
        }
    }
    done.store(true);
}

bool gstStopPipeline(GstElement* pipeline) {
    if (gst_element_set_state(pipeline, GST_STATE_NULL) != GST_STATE_CHANGE_FAILURE ||
        gst_element_set_state(pipeline, GST_STATE_NULL) != GST_STATE_CHANGE_FAILURE)
        return true;
    logLine("GStreamer: pipeline %s did not stop", GST_OBJECT_NAME(pipeline));
    return false;
}

bool gstHasElement(const char* factoryName) {
    ensureGstInitialized();
    GstElementFactory* factory = gst_element_factory_find(factoryName);
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}

}  // namespace tdl
