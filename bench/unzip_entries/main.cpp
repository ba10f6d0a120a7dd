// Unzip of an archive of many small entries (the files a zip of photos or a
// web site holds): wall time of Unzip::unzipFile into a fresh folder on the
// file system of the working folder, best of RUNS.
//
//   bench_unzip_entries [ENTRIES] [RUNS] [FOLDER]
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/media/Unzip.h"

using namespace tdl;

namespace {

// Writes entries of 2048 bytes each, filled with one repeated letter, at site/<i/100>/<i>.html, so
// each folder holds 100 entries. Entry 250 becomes site/2/250.html, filled with 'q'.
bool writeArchive(const std::string& path, int entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    for (int i = 0; i < entries; ++i) {
        const std::string name = "site/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".html";
        const std::string bytes(2048, char('a' + i % 26));
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK)
            return false;
        zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults are 4000 entries, 3 runs and the working folder; atoi turns bad text into 0.
    const int entries = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string base = argc > 3 ? argv[3] : std::filesystem::current_path().string();
    std::string folder = base + "/bench-unzip-XXXXXX";
    // mkdtemp replaces the XXXXXX in the string's own buffer, so folder then names the created
    // folder.
    if (!mkdtemp(folder.data())) return 1;
    const std::string archive = folder + "/site.zip";
    if (!writeArchive(archive, entries)) return 1;
    // Any measured run is below this start value, so the first run always sets best.
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const std::string out = folder + "/out" + std::to_string(run);
        mkdir(out.c_str(), 0755);
        // Flushes pending writes, such as the archive and the previous run's removal, so they do
        // not fall inside the timed span.
        sync();
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        if (!Unzip::unzipFile(archive, out, true, std::nullopt, &error)) {
            std::fprintf(stderr, "unzip failed: %s\n", error.c_str());
            return 1;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("run %d: %d entries in %.3f s\n", run + 1, entries, seconds);
        if (seconds < best) best = seconds;
        // Each run unzips into a new empty folder, so no run overwrites files left by an earlier
        // one.
        std::filesystem::remove_all(out);
    }
    // The rate is entries divided by the best time: 4000 entries in 0.5 s print 8000 entries/s.
    std::printf("best of %d: %d entries of 2 KiB in %.3f s (%.0f entries/s)\n", runs, entries, best,
                entries / best);
    std::filesystem::remove_all(folder);
    return 0;
}
