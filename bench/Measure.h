#pragma once
// What the memory benches measure: this process's peak resident size and the
// time since a start.
#include <chrono>
#include <fstream>
#include <string>

namespace tdl::bench {

// Peak resident size of this process in MiB.
inline double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tdl::bench
