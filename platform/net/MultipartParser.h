#pragma once
// Streaming reader of a multipart/form-data body. Bytes go in as they arrive,
// in chunks of any size; parts come out as header lines followed by their
// content in pieces. Only a few bytes (a possible start of the next delimiter)
// and one part's header block are ever held.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdl {

class MultipartParser {
  public:
    struct Part {
        std::vector<std::string> headerLines;  // as received, without their line ends
        // The whole header line with that name (any letter case), e.g. "Content-Disposition: form-data; ...".
        std::optional<std::string> headerLine(std::string_view name) const;
    };

    // An empty boundary is learnt from the body's first line ("--" + boundary).
    explicit MultipartParser(std::string boundary = {});

    // The boundary parameter of a Content-Type value, "" when there is none.
    static std::string boundaryFromContentType(std::string_view contentType);

    std::function<void(const Part&)> onPartBegin;
    std::function<void(std::string_view)> onPartData;
    std::function<void()> onPartEnd;

    // False once the body is malformed; the rest is then ignored.
    bool feed(std::string_view bytes);

    bool finished() const { return state_ == State::Done; }  // the closing delimiter has arrived
    bool failed() const { return state_ == State::Error; }
    const std::string& error() const { return error_; }
    const std::string& boundary() const { return boundary_; }

    // Largest header block of one part.
    static constexpr size_t kMaxHeaderBytes = 16 * 1024;

  private:
    enum class State { FirstLine, Preamble, AfterDelimiter, Headers, Body, Done, Error };
    bool step();  // one move; false when more bytes are needed
    void fail(std::string why);
    void consume(size_t n);
    std::string_view pending() const { return std::string_view(buffer_).substr(offset_); }

    std::string boundary_;
    std::string delimiter_;  // CR LF "--" boundary
    State state_;
    std::string buffer_;
    size_t offset_ = 0;
    Part part_;
    size_t headerBytes_ = 0;
    std::string error_;
};

}  // namespace tdl
