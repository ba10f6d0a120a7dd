/*
 * Keeps one process-wide engine factory in a function-local static; makeWebEngine builds from it
 * and falls back to the headless engine when no factory is set or the factory returns null.
 */
#include "platform/web/WebEngine.h"

#include "platform/web/HeadlessWebEngine.h"

namespace tdl {

namespace {
WebEngineFactory& factory() {
    static WebEngineFactory f;
    return f;
}
}  // namespace

void setWebEngineFactory(WebEngineFactory f) {
    factory() = std::move(f);
}

std::unique_ptr<WebEngine> makeWebEngine() {
    if (factory()) {
        if (auto engine = factory()()) return engine;
    }
    return std::make_unique<HeadlessWebEngine>();
}

}  // namespace tdl
