/*
 * Records frame and alpha changes made inside animation blocks and plays them back as presentation
 * values. Each block pushes a Context onto a stack, and recordFrame and recordAlpha merge changes
 * into the innermost one. When the block ends, start turns the context into a Running entry that
 * takes each view and property over from older entries. A repeating 60 Hz timer then drives tick,
 * which eases progress, writes presentation values through AnimationAccess, and finishes entries
 * by calling their completion. The timer is created on demand and stopped when nothing runs.
 */
#include "platform/ui/Animation.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace tdl {

namespace {

enum class Property { Frame, Alpha };

struct Track {
    // view is used to reach the view; raw serves only to compare identity, so tracks can still be
    // matched after the view is gone.
    std::weak_ptr<View> view;
    View* raw = nullptr;
    Property property;
    Rect fromFrame, toFrame;
    double fromAlpha = 0, toAlpha = 0;
};

// One block being recorded (animate or begin/commit).
struct Context {
    std::string name;
    std::weak_ptr<Responder> delegate;
    // These defaults apply to begin/commit blocks until the setters change them.
    double duration = 0.2;
    double delay = 0;
    unsigned options = 0;
    int curve = 0;
    std::vector<Track> tracks;
    std::function<void(bool)> completion;
};

struct Running {
    std::vector<Track> tracks;
    double start = 0;  // seconds, monotonic
    double duration = 0;
    unsigned options = 0;
    int curve = 0;
    std::function<void(bool)> completion;
    // takeOver sets this; the entry is then finished with false on the next tick rather than at
    // once.
    bool superseded = false;  // lost all its tracks to newer animations
};

bool g_enabled = false;
std::vector<Context>& stack() {
    // Each container is allocated once and never freed, so it stays usable during static
    // destruction.
    static auto* s = new std::vector<Context>();
    return *s;
}
std::vector<std::shared_ptr<Running>>& running() {
    static auto* r = new std::vector<std::shared_ptr<Running>>();
    return *r;
}
std::shared_ptr<Timer>& ticker() {
    static auto* t = new std::shared_ptr<Timer>();
    return *t;
}

double now() {
    // The monotonic clock counts microseconds; dividing by 1e6 gives seconds.
    return double(g_get_monotonic_time()) / 1e6;
}

Rect lerp(Rect a, Rect b, double t) {
    auto l = [t](double x, double y) { return x + (y - x) * t; };
    return Rect(l(a.x(), b.x()), l(a.y(), b.y()), l(a.width(), b.width()), l(a.height(), b.height()));
}

void tick();

void ensureTicker() {
    if (ticker() && ticker()->isValid()) return;
    // A single ticker serves all running entries and fires every 1/60 second.
    ticker() = Timer::scheduled(1.0 / 60.0, true, [](Timer&) { tick(); });
}

void stopTickerIfIdle() {
    if (running().empty() && ticker()) {
        ticker()->invalidate();
        ticker().reset();
    }
}

}  // namespace

// Friend of View: reads and writes presentation values.
class AnimationAccess {
  public:
    static void setPresentation(const Track& tr, double t) {
        auto v = tr.view.lock();
        if (!v) return;
        if (tr.property == Property::Frame) {
            // Only the presentation value moves, and the model frame keeps its final value; at t
            // 0.5, an x going from 0 to 100 shows as 50.
            v->presentationFrame_ = lerp(tr.fromFrame, tr.toFrame, t);
            v->notifyChanged(ViewChange::Frame);
        } else {
            v->presentationAlpha_ = tr.fromAlpha + (tr.toAlpha - tr.fromAlpha) * t;
            v->notifyChanged(ViewChange::Alpha);
        }
    }
    static void clearPresentation(const Track& tr) {
        auto v = tr.view.lock();
        if (!v) return;
        if (tr.property == Property::Frame) {
            v->presentationFrame_.reset();
            v->notifyChanged(ViewChange::Frame);
        } else {
            v->presentationAlpha_.reset();
            v->notifyChanged(ViewChange::Alpha);
        }
    }
};

namespace {

void finish(const std::shared_ptr<Running>& r, bool finished) {
    for (auto& tr : r->tracks) AnimationAccess::clearPresentation(tr);
    r->tracks.clear();
    auto& list = running();
    // The entry leaves the list before its completion runs, so a completion that starts or counts
    // animations does not see it. Moving the completion out means it can run only once.
    list.erase(std::remove(list.begin(), list.end(), r), list.end());
    if (auto c = std::move(r->completion)) c(finished);
}

void tick() {
    double t = now();
    auto list = running();  // completions may start new animations
    for (auto& r : list) {
        if (r->superseded) {
            finish(r, false);
            continue;
        }
        // An entry whose delay has not yet passed waits here.
        if (t < r->start) continue;
        // A zero duration gives progress 1 straight away.
        double p = r->duration > 0 ? (t - r->start) / r->duration : 1.0;
        bool repeat = r->options & AnimationOptions::Repeat;
        bool reverse = r->options & AnimationOptions::Autoreverse;
        // A repeating entry never finishes by time; it ends only through cancelAll, by disabling
        // animations, or by losing every track to newer animations.
        bool done = p >= 1.0 && !repeat;
        if (repeat) {
            double cycles = reverse ? 2.0 : 1.0;
            // With autoreverse, each cycle is 2 and the second half is folded back: p 1.3 becomes
            // 2 - 1.3 = 0.7.
            p = std::fmod(p, cycles);
            if (p > 1.0) p = 2.0 - p;
        } else if (reverse && !done) {
            // A single reversing run covers out and back within the duration: p 0.4 becomes 0.8,
            // and p 0.7 becomes 1.4 and then 0.6.
            p = p * 2.0;
            if (p > 1.0) p = 2.0 - p;
        }
        if (done) {
            finish(r, true);
            continue;
        }
        // Clamping keeps the eased value between the two ends even before the timer reaches the
        // start.
        double e = AnimationEngine::ease(r->curve, std::clamp(p, 0.0, 1.0));
        for (auto& tr : r->tracks) AnimationAccess::setPresentation(tr, e);
    }
    stopTickerIfIdle();
}

// A newer animation takes over (view, property) from any running one.
void takeOver(View* view, Property prop) {
    for (auto& r : running()) {
        auto& tr = r->tracks;
        auto before = tr.size();
        tr.erase(std::remove_if(tr.begin(), tr.end(),
                                [&](const Track& t) { return t.raw == view && t.property == prop; }),
                 tr.end());
        // Only an entry that lost tracks here and has none left is marked; an entry that started
        // with no tracks ends by time.
        if (before != tr.size() && tr.empty()) r->superseded = true;
    }
}

void start(Context ctx) {
    // With animations disabled, or with no duration and no delay, nothing plays and the completion
    // runs at once with true; the values set in the block already hold.
    if (!g_enabled || (ctx.duration <= 0 && ctx.delay <= 0)) {
        if (ctx.completion) ctx.completion(true);
        return;
    }
    auto r = std::make_shared<Running>();
    // A negative delay or duration counts as zero.
    r->start = now() + std::max(0.0, ctx.delay);
    r->duration = std::max(0.0, ctx.duration);
    r->options = ctx.options;
    r->curve = ctx.curve;
    r->completion = std::move(ctx.completion);
    // takeOver runs before this entry joins the list, so it strips tracks only from older entries.
    for (auto& tr : ctx.tracks) takeOver(tr.raw, tr.property);
    r->tracks = std::move(ctx.tracks);
    // The view shows the starting values at once, so during a delay it does not show the new model
    // value.
    for (auto& tr : r->tracks) AnimationAccess::setPresentation(tr, 0.0);
    running().push_back(r);
    ensureTicker();
}

Context* recordingContext() {
    // Recording happens only while animations are enabled and a block is open.
    return g_enabled && !stack().empty() ? &stack().back() : nullptr;
}

// Merges a change into the block's track for the same view and property.
Track* trackFor(Context& c, View& view, Property p) {
    for (auto& tr : c.tracks)
        if (tr.raw == &view && tr.property == p) return &tr;
    auto weak = view.weak_from_this();
    // A view that is not owned by a shared_ptr cannot be tracked, and its change is not recorded.
    if (weak.expired()) return nullptr;
    c.tracks.push_back(Track{weak, &view, p, {}, {}, 0, 0});
    return &c.tracks.back();
}

int curveOf(unsigned options) {
    // The curve is held in bits 16 to 19 of the options.
    return int((options >> 16) & 0xF);
}

}  // namespace

bool AnimationEngine::isRecording() {
    return recordingContext() != nullptr;
}

void AnimationEngine::recordFrame(View& view, Rect from, Rect to) {
    Context* c = recordingContext();
    if (!c) return;
    // fresh is checked before trackFor can add the track. The first change in a block sets the
    // from value, and later changes only move the target, so setting 0, then 50, then 100 animates
    // from 0 to 100.
    bool fresh = true;
    for (auto& tr : c->tracks)
        if (tr.raw == &view && tr.property == Property::Frame) fresh = false;
    Track* tr = trackFor(*c, view, Property::Frame);
    if (!tr) return;
    if (fresh) tr->fromFrame = from;
    tr->toFrame = to;
}

void AnimationEngine::recordAlpha(View& view, double from, double to) {
    Context* c = recordingContext();
    if (!c) return;
    bool fresh = true;
    for (auto& tr : c->tracks)
        if (tr.raw == &view && tr.property == Property::Alpha) fresh = false;
    Track* tr = trackFor(*c, view, Property::Alpha);
    if (!tr) return;
    if (fresh) tr->fromAlpha = from;
    tr->toAlpha = to;
}

void AnimationEngine::run(double duration, double delay, unsigned options,
                          const std::function<void()>& animations, std::function<void(bool)> completion) {
    Context c;
    c.duration = duration;
    c.delay = delay;
    c.options = options;
    c.curve = curveOf(options);
    c.completion = std::move(completion);
    stack().push_back(std::move(c));
    if (animations) animations();
    // Views waiting for layout are laid out inside the block, so the frame changes made by their
    // layout are recorded too.
    if (options & AnimationOptions::LayoutSubviews) View::layoutPendingViews();
    // The context is popped only after the block has run, so any blocks nested inside record into
    // their own contexts.
    Context done = std::move(stack().back());
    stack().pop_back();
    start(std::move(done));
}

size_t AnimationEngine::runningCount() {
    return running().size();
}

void AnimationEngine::cancelAll() {
    auto list = running();
    for (auto& r : list) finish(r, false);
    stopTickerIfIdle();
}

double AnimationEngine::ease(int curve, double t) {
    switch (AnimationCurve(curve)) {
        case AnimationCurve::Linear:
            return t;
        case AnimationCurve::EaseIn:
            return t * t;
        case AnimationCurve::EaseOut:
            return 1 - (1 - t) * (1 - t);
        case AnimationCurve::EaseInOut:
            // At t 0.25 this gives 2 × 0.0625 = 0.125, and at t 0.75 it gives 1 - 2 × 0.0625 =
            // 0.875.
            return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    }
    // A curve value outside the enum falls back to linear.
    return t;
}

// --- View's static animation entry points ---

void View::animate(double duration, std::function<void()> animations, std::function<void(bool)> completion) {
    AnimationEngine::run(duration, 0, AnimationOptions::None, animations, std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, std::function<void()> animations,
                   std::function<void(bool)> completion) {
    AnimationEngine::run(duration, delay, options, animations, std::move(completion));
}

void View::transition(const std::shared_ptr<View>& fromView, const std::shared_ptr<View>& toView,
                      double duration, unsigned options, std::function<void(bool)> completion) {
    AnimationEngine::run(
        duration, 0, options,
        [&] {
            // toView takes fromView's place in fromView's superview; when fromView has no
            // superview, nothing changes and toView is not added.
            if (!fromView) return;
            if (auto super = fromView->superview()) {
                if (toView) super->insertSubviewAbove(toView, fromView);
                fromView->removeFromSuperview();
            }
        },
        std::move(completion));
}

void View::beginAnimations(const std::string& name) {
    Context c;
    c.name = name;
    stack().push_back(std::move(c));
}

void View::setAnimationDelegate(const std::shared_ptr<Responder>& delegate) {
    if (!stack().empty()) stack().back().delegate = delegate;
}

void View::setAnimationDuration(double seconds) {
    if (!stack().empty()) stack().back().duration = seconds;
}

void View::setAnimationDelay(double seconds) {
    if (!stack().empty()) stack().back().delay = seconds;
}

void View::setAnimationCurve(AnimationCurve curve) {
    if (!stack().empty()) stack().back().curve = int(curve);
}

void View::setAnimationDidStop(std::function<void()> fn) {
    if (stack().empty()) return;
    // The wrapper ignores the finished flag, and a null function clears the completion.
    stack().back().completion =
        fn ? std::function<void(bool)>([fn = std::move(fn)](bool) { fn(); }) : nullptr;
}

void View::commitAnimations() {
    // A commit without an open begin block does nothing.
    if (stack().empty()) return;
    Context done = std::move(stack().back());
    stack().pop_back();
    std::string name = done.name;
    std::shared_ptr<Responder> delegate = done.delegate.lock();
    start(std::move(done));
    // The notification is posted after start, so a completion that runs at once (with animations
    // disabled) comes before it; the name goes into the info only when it is set.
    PlistValue::Dict info;
    if (!name.empty()) info["name"] = PlistValue(name);
    NotificationCenter::defaultCenter().post(ViewAnimationDidCommitNotification,
                                             delegate ? std::any(delegate) : std::any(), delegate.get(),
                                             PlistValue(std::move(info)));
}

void View::setAnimationsEnabled(bool enabled) {
    g_enabled = enabled;
    // Disabling cancels every running entry, so each completion gets false and the views drop
    // their presentation values.
    if (!enabled) AnimationEngine::cancelAll();
}

bool View::areAnimationsEnabled() {
    return g_enabled;
}

void View::performWithoutAnimation(const std::function<void()>& fn) {
    bool was = g_enabled;
    g_enabled = false;
    if (fn) fn();
    // The previous state is restored rather than set to true, so these calls can nest.
    g_enabled = was;
}

}  // namespace tdl
