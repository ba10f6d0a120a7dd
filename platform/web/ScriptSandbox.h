#pragma once
// Runs a script that came from outside (text cut out of another site's page)
// in a fresh interpreter of its own, in a child process, with a time and a
// memory limit: a script that loops forever or fills memory is stopped and
// never freezes the program. The script sees plain ECMAScript only (no page,
// no network, no files).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tdl {

class ScriptSandbox {
  public:
    struct Limits {
        double seconds = 5;                        // wall-clock time for the whole evaluation
        size_t memoryBytes = 64u * 1024u * 1024u;  // interpreter heap
        size_t resultBytes = 8u * 1024u * 1024u;   // longest answer taken back
    };

    // The script's completion value as text (strings as they are; numbers and
    // booleans as String() gives them; other values ""); nullopt when the
    // script throws, runs past a limit or the interpreter cannot start.
    static std::optional<std::string> evaluate(std::string_view script, const Limits& limits);
    static std::optional<std::string> evaluate(std::string_view script) { return evaluate(script, Limits{}); }
};

}  // namespace tdl
