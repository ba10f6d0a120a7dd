// Resident memory of the photo viewer's decoding on files whose headers claim
// huge pictures (a PNG of 30000 x 30000, a JPEG whose frame header says so)
// and on a real large photo. Each file is decoded in a fresh process, the
// way a user opens it in the viewer; the peak resident size is printed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Measure.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/OversizedImages.h"
#include "platform/ui/Image.h"
#include "platform/ui/Photo.h"

using namespace tdl;
using bench::peakResidentMiB;

namespace {

void decodeInViewer(const std::string& path) {
    auto photo = Photo::withFilePath(path);
    photo->setMaximumPixelSize(640, 960);  // twice the phone's window
    bool done = false;
    const double before = peakResidentMiB();
    photo->loadInBackground([&] { done = true; });
    RunLoop::runUntil([&] { return done; }, 600);
    auto image = photo->image();
    std::printf("%-34s decoded %5d x %-5d peak resident %7.1f MiB (%+.1f MiB)\n",
                path.substr(path.rfind('/') + 1).c_str(), image ? image->pixelWidth() : 0,
                image ? image->pixelHeight() : 0, peakResidentMiB(), peakResidentMiB() - before);
}

}  // namespace

int main() {
    char folder[] = "/tmp/bench-photo-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    std::vector<std::uint8_t> grey(size_t(6000) * 4000 * 4, 0x80);
    const std::vector<std::string> files = {
        write("claims-30000x30000.png", test::pngClaiming(30000, 30000)),
        write("claims-30000x30000.jpg", test::jpegClaiming(30000, 30000)),
        write("real-6000x4000.jpg", Image::fromRGBA(6000, 4000, std::move(grey))->jpegData(0.8)),
        write("real-8000x8000.png", test::pngClaiming(8000, 8000)),
    };
    for (const auto& path : files) {
        // A fresh process for each file: its peak is that file's alone.
        pid_t child = fork();
        if (child == 0) {
            decodeInViewer(path);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    for (const auto& path : files) std::remove(path.c_str());
    rmdir(folder);
    return 0;
}
