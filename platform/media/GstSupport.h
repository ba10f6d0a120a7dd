#pragma once
// What every GStreamer user of the media layer shares: one initialisation for
// the process and owning handles for GStreamer's reference-counted objects.
#include <gst/gst.h>

#include <memory>
#include <string>

namespace tdl {

// Initialises GStreamer once per process; safe from any thread.
void ensureGstInitialized();

struct GstObjectUnref {
    void operator()(gpointer object) const {
        if (object) gst_object_unref(object);
    }
};
struct GstMessageUnref {
    void operator()(GstMessage* message) const {
        if (message) gst_message_unref(message);
    }
};
struct GstCapsUnref {
    void operator()(GstCaps* caps) const {
        if (caps) gst_caps_unref(caps);
    }
};
struct GstSampleUnref {
    void operator()(GstSample* sample) const {
        if (sample) gst_sample_unref(sample);
    }
};

using GstElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using GstBusPtr = std::unique_ptr<GstBus, GstObjectUnref>;
using GstPadPtr = std::unique_ptr<GstPad, GstObjectUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;

// "file:///..." for a local path, the text itself when it already has a scheme.
std::string gstUriForLocation(const std::string& pathOrUri);

// Takes a pipeline down to NULL, as it must be before its last reference
// goes. A pipeline whose preroll failed can stop at READY on the first try
// (GStreamer 1.22's uridecodebin, after an error while fetching over HTTP,
// refuses the step from PAUSED to READY); from READY the step to NULL goes
// through. Returns false (and logs) when the pipeline still did not stop.
bool gstStopPipeline(GstElement* pipeline);

// True when an element factory of this name is installed.
bool gstHasElement(const char* factoryName);

// GStreamer 1.22's HTTP source (souphttpsrc) keeps its libsoup session in a
// GstSoupSession object whose finalize does not chain up to GObject's, so
// the data list GObject gives every object it disposes is never freed: 48
// bytes lost with every session, one per film fetched over HTTP. Once that
// type exists (the first HTTP source has started), its finalize is made to
// end as GObject's does, by clearing the object's data list; where the
// source's own finalize already did, nothing is left to clear. Call it before
// a pipeline that may have fetched over HTTP stops; it patches once per process.
void gstCompleteHttpSessionFinalize();

}  // namespace tdl
