#pragma once
// Driving the program's screens in a real window as a user does, shared by
// the tests under a virtual display and the benchmarks: waiting on the loop
// while the window keeps up with the screens, and playing a downloaded file.
#include <functional>
#include <string>

#include "downloads/DlMan.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gtk/GtkShell.h"
#include "platform/testing/UiDriver.h"
#include "platform/ui/IndexPath.h"

namespace tdl::testing {

// Runs the main loop until cond holds or `seconds` pass, the window drawn
// from the screens at each turn; whether cond held.
inline bool waitOnScreen(GtkShell& shell, const std::function<bool()>& cond, double seconds) {
    return RunLoop::runUntil(
        [&] {
            shell.flush();
            return cond();
        },
        seconds);
}

// Plays a file of the Downloads screen as a user does: a tap on its row, then Play.
inline bool playFromDownloads(DlMan& downloads, const std::string& name) {
    const auto& rows = downloads.allFiles();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].file == name) {
            downloads.didSelectRowAtIndexPath(*downloads.tableView(), IndexPath{1, static_cast<int>(i)});
            return UiDriver().pressAlertButton("Play");
        }
    return false;
}

}  // namespace tdl::testing
