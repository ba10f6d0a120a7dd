// Process entry. Starts the main loop and stops it again; the application
// shell replaces this body.
#include "platform/foundation/RunLoop.h"

int main() {
    tdl::performAfter(0, [] { tdl::RunLoop::quit(); });
    tdl::RunLoop::run();
    return 0;
}
