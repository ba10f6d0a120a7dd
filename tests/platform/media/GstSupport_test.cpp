// Stopping a pipeline: it must reach NULL before its last reference goes,
// even when an element refuses the first step down.
#include "platform/media/GstSupport.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

// An element that refuses the step from PAUSED to READY a given number of
// times, as uridecodebin does after a failed fetch.
struct RefusingElement {
    // The GstElement must stay the first member: the casts from GstElement* to RefusingElement*
    // rely on the instance starting with it.
    GstElement parent;
    // How many more PAUSED to READY steps are still to be refused; each refusal uses up one.
    int refusals;
};
struct RefusingElementClass {
    GstElementClass parentClass;
};

// Generates refusing_element_get_type and refusing_element_parent_class, and needs the _class_init
// and _init functions below.
G_DEFINE_TYPE(RefusingElement, refusing_element, GST_TYPE_ELEMENT)

GstStateChangeReturn refusingElementChangeState(GstElement* element, GstStateChange transition) {
    auto* self = reinterpret_cast<RefusingElement*>(element);
    // Only the PAUSED to READY step is refused. Later steps, such as READY to NULL, and all steps
    // once the count is spent, go to the default handler.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY && self->refusals > 0) {
        --self->refusals;
        return GST_STATE_CHANGE_FAILURE;
    }
    return GST_ELEMENT_CLASS(refusing_element_parent_class)->change_state(element, transition);
}

void refusing_element_class_init(RefusingElementClass* klass) {
    GST_ELEMENT_CLASS(klass)->change_state = refusingElementChangeState;
}

void refusing_element_init(RefusingElement* self) {
    self->refusals = 0;
}

GstState currentState(GstElement* element) {
    GstState state = GST_STATE_VOID_PENDING;
    // A zero timeout reads the state the element is in now, without waiting for a pending change.
    gst_element_get_state(element, &state, nullptr, 0);
    return state;
}

struct StopCase {
    int refusals;
    bool stops;
};

class StoppingAPipeline : public ::testing::TestWithParam<StopCase> {
  protected:
    void SetUp() override { tdl::ensureGstInitialized(); }
};

TEST_P(StoppingAPipeline, ReachesNullUnlessAnElementKeepsRefusing) {
    GstElement* pipeline = gst_pipeline_new("refusing");
    auto* element = static_cast<GstElement*>(g_object_new(refusing_element_get_type(), nullptr));
    reinterpret_cast<RefusingElement*>(element)->refusals = GetParam().refusals;
    gst_bin_add(GST_BIN(pipeline), element);
    // The element has no pads, so the pipeline reaches PAUSED at once. That gives the stop a real
    // PAUSED to READY step to refuse.
    ASSERT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);

    // The three cases expect gstStopPipeline to get past one refusal but not two.
    EXPECT_EQ(tdl::gstStopPipeline(pipeline), GetParam().stops);
    if (GetParam().stops) {
        EXPECT_EQ(currentState(pipeline), GST_STATE_NULL);
        EXPECT_EQ(currentState(element), GST_STATE_NULL);
    } else {
        EXPECT_NE(currentState(pipeline), GST_STATE_NULL);
        // With no refusals left, the second stop must succeed, so the pipeline is in NULL before
        // its last reference is dropped below.
        reinterpret_cast<RefusingElement*>(element)->refusals = 0;
        ASSERT_TRUE(tdl::gstStopPipeline(pipeline));
    }
    gst_object_unref(pipeline);
}

INSTANTIATE_TEST_SUITE_P(Refusals, StoppingAPipeline,
                         ::testing::Values(StopCase{0, true}, StopCase{1, true}, StopCase{2, false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             // Names the cases Refused0Times, Refused1Times and Refused2Times.
                             return "Refused" + std::to_string(info.param.refusals) + "Times";
                         });

}  // namespace
