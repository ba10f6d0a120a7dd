// Reading a large download folder and showing the Downloads table's first
// screen: 10,000 files and 100 sub-folders in a fresh app container.
//   bench_folder_read [RUNS]
// Targets: the read under 50 ms, the first screen under 100 ms.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/TANavigationController.h"
#include "downloads/DlMan.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/Window.h"

using namespace tdl;

namespace {

// Runs work once between two steady-clock readings, which wall-clock changes cannot move, and
// returns the gap in fractional milliseconds, e.g. 12.345.
double millisecondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the samples by value, so sorting leaves the caller's vector in run order. It returns the
// upper middle element: for 15 runs that is index 7, and for 4 runs index 2, the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument there are 15 runs. An argument goes through atoi and is raised to at
    // least 1, so "0" or non-numeric text gives one run and median never sees an empty vector.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // g_dir_make_tmp fills in the XXXXXX and creates the directory, returning a string the caller
    // must g_free, so it is copied first. A null result ends the run with status 1.
    gchar* made = g_dir_make_tmp("tdl-bench-folder-XXXXXX", nullptr);
    if (!made) return 1;
    const std::string home = made;
    g_free(made);
    // The home is set before documents() is asked for, so every file below lands in the fresh
    // container.
    AppContainer::setHome(home);

    const char* kinds[] = {".pdf", ".zip", ".txt", ".doc", ".bin"};
    const std::string documents = AppContainer::documents();
    // Creates File 00000.pdf to File 09999.bin. Since i % 5 cycles the extensions, there are 2,000
    // of each. The temporary ofstream writes "data" and closes at the end of the statement.
    for (int i = 0; i < 10000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/File %05d%s", i, kinds[i % 5]);
        std::ofstream(documents + name) << "data";
    }
    for (int i = 0; i < 100; ++i)
        FileManager::createDirectory(documents + "/Folder " + std::to_string(i), true);

    auto manager = DlMan::sharedInstance();
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    window->setRootViewController(std::make_shared<TANavigationController>(manager));
    auto table = manager->tableView();

    std::vector<double> reads, screens, listings;
    for (int r = 0; r < runs; ++r) {
        // Each run times three steps in this order: a bare listing of the folder as a baseline,
        // the manager's read, and the table's reload plus layout as the first screen.
        listings.push_back(millisecondsOf([&] { FileManager::entriesOfDirectory(documents, true); }));
        reads.push_back(millisecondsOf([&] { manager->reloadMyData(); }));
        screens.push_back(millisecondsOf([&] {
            table->reloadData();
            table->layoutSubviews();
        }));
    }
    // The visible row count shows how many rows the first screen actually laid out.
    std::printf("rows %zu, visible rows %zu, runs %d\n", manager->allFiles().size(),
                table->indexPathsForVisibleRows().size(), runs);
    std::printf("listing only  median %7.2f ms\n", median(listings));
    std::printf("reloadMyData  median %7.2f ms  best %7.2f ms  (target < 50 ms)\n", median(reads),
                *std::min_element(reads.begin(), reads.end()));
    std::printf("first screen  median %7.2f ms  best %7.2f ms  (target < 100 ms)\n", median(screens),
                *std::min_element(screens.begin(), screens.end()));

    // The root controller is cleared before the shared manager is reset, and the whole container
    // is deleted last.
    window->setRootViewController(nullptr);
    DlMan::resetSharedInstance();
    FileManager::remove(home);
    return 0;
}
