#pragma once
// Splits a fuzzer's input into parts at newlines (the last part takes the
// rest), so that one input can carry a selector and a page, or header lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tdl::fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    // The text up to the next newline (without it); the rest when there is none.
    std::string_view line() {
        size_t nl = rest_.find('\n');
        std::string_view out = rest_.substr(0, nl);
        rest_ = nl == std::string_view::npos ? std::string_view() : rest_.substr(nl + 1);
        return out;
    }
    std::string_view rest() const { return rest_; }
    bool empty() const { return rest_.empty(); }

  private:
    std::string_view rest_;
};

}  // namespace tdl::fuzz
