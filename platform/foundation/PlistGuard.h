#pragma once
// Checks the bytes of a property list before libplist reads them. libplist
// trusts its input in ways a file from the network must not be trusted: it
// frees nested values recursively (deep nesting overflows the stack), copies
// a binary value once per reference to it (a small file can expand without
// bound), and aborts on a NUL inside a string or key. A list is admitted only
// when it nests at most kMaxDepth deep, holds at most kMaxObjects values and
// kMaxExpandedBytes bytes of text and data once every shared reference is
// counted, has no reference cycle, and no string or key holds a NUL.
#include <cstddef>
#include <string>
#include <string_view>

namespace tdl {

class PlistGuard {
  public:
    static constexpr int kMaxDepth = 512;
    static constexpr size_t kMaxObjects = 250'000;
    static constexpr size_t kMaxExpandedBytes = 64u * 1024u * 1024u;

    // True when libplist may read bytes (binary "bplist00" or XML). why, when
    // given, says what was refused.
    static bool admits(std::string_view bytes, std::string* why = nullptr);

  private:
    static bool admitsBinary(std::string_view bytes, std::string& why);
    static bool admitsXml(std::string_view bytes, std::string& why);
};

}  // namespace tdl
