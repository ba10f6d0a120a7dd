/*
 * Reads multipart bytes incrementally with a state machine. feed appends each chunk to buffer_,
 * calls step until it needs more bytes, finishes or fails, then erases what was consumed. step
 * reads pending() from offset_, and consume only advances offset_. States run from Preamble, or
 * FirstLine when the boundary is unknown, to AfterDelimiter, Headers and Body, then back to
 * AfterDelimiter for each further part, ending in Done. onPartBegin fires after a part's blank
 * header line, onPartData for body pieces, and onPartEnd at the delimiter that follows.
 */
#include "platform/net/MultipartParser.h"

#include <string.h>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {

size_t findBytes(std::string_view haystack, std::string_view needle) {
    const void* at = memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - haystack.data()) : std::string_view::npos;
}

// Longest boundary RFC 2046 allows, with room for sloppy senders.
constexpr size_t kMaxBoundary = 200;

}  // namespace

// Compares the text before the first colon, trimmed and case-folded, so "content-type : x" matches
// "Content-Type"; lines without a colon are skipped, and the first match is returned whole.
std::optional<std::string> MultipartParser::Part::headerLine(std::string_view name) const {
    std::string want = asciiLower(name);
    for (const auto& line : headerLines) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (asciiLower(trimWhitespace(std::string_view(line).substr(0, colon))) == want) return line;
    }
    return std::nullopt;
}

MultipartParser::MultipartParser(std::string boundary)
    : boundary_(std::move(boundary)), state_(boundary_.empty() ? State::FirstLine : State::Preamble) {
    if (!boundary_.empty()) delimiter_ = "\r\n--" + boundary_;
    // The first delimiter may open the body without a line end before it.
    buffer_ = "\r\n";
}

// Positions found in the lower-case copy are applied to contentType, so the returned boundary
// keeps its original letter case.
std::string MultipartParser::boundaryFromContentType(std::string_view contentType) {
    std::string lower = asciiLower(contentType);
    size_t at = 0;
    while ((at = lower.find("boundary", at)) != std::string::npos) {
        size_t p = at + 8;
        // "boundary" counts only at the start of a parameter, so "xboundary=a" is passed over and
        // the search resumes after it.
        bool startsParam = at == 0 || lower[at - 1] == ';' || isAsciiSpace(lower[at - 1]);
        while (p < lower.size() && isAsciiSpace(lower[p])) ++p;
        if (!startsParam || p >= lower.size() || lower[p] != '=') {
            at = p;
            continue;
        }
        ++p;
        while (p < lower.size() && isAsciiSpace(lower[p])) ++p;
        std::string value;
        if (p < contentType.size() && contentType[p] == '"') {
            size_t end = contentType.find('"', p + 1);
            // A quoted value with no closing quote runs to the end of the text.
            value = std::string(contentType.substr(p + 1, end == std::string_view::npos ? end : end - p - 1));
        } else {
            size_t end = contentType.find(';', p);
            value = std::string(
                trimWhitespace(contentType.substr(p, end == std::string_view::npos ? end : end - p)));
        }
        // An overlong value yields "", the same as no boundary.
        return value.size() <= kMaxBoundary ? value : std::string();
    }
    return {};
}

bool MultipartParser::feed(std::string_view bytes) {
    if (state_ == State::Error) return false;
    if (state_ == State::Done) return true;
    buffer_.append(bytes);
    // step does all the work; the loop stops once it asks for more bytes.
    while (state_ != State::Error && state_ != State::Done && step()) {
    }
    // Keep the held bytes at the front so the buffer never grows past one chunk plus a delimiter.
    if (offset_ > 0) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    return state_ != State::Error;
}

void MultipartParser::fail(std::string why) {
    state_ = State::Error;
    error_ = std::move(why);
    // Nothing is held after a failure, since feed ignores all later input.
    buffer_.clear();
    offset_ = 0;
}

void MultipartParser::consume(size_t n) {
    offset_ += n;
}

bool MultipartParser::step() {
    std::string_view data = pending();
    switch (state_) {
        case State::FirstLine: {
            // data starts with the CR LF put in front at construction.
            if (data.size() >= 4 && data.substr(2, 2) != "--") {
                fail("the body does not start with a boundary line");
                return false;
            }
            size_t end = findBytes(data.substr(2), "\r\n");
            if (end == std::string_view::npos) {
                // A first line that cannot end within the allowed length fails instead of being
                // buffered without limit.
                if (data.size() > kMaxBoundary + 8) fail("no boundary line");
                return false;
            }
            std::string_view line = trimWhitespace(data.substr(2, end));
            // For example "--abc" gives the boundary "abc"; "--" alone is refused.
            if (line.size() < 3 || line.substr(0, 2) != "--" || line.size() - 2 > kMaxBoundary) {
                fail("the body does not start with a boundary line");
                return false;
            }
            boundary_ = std::string(line.substr(2));
            delimiter_ = "\r\n--" + boundary_;
            // Skips the seeded CR LF, the boundary line and its own CR LF.
            consume(2 + end + 2);
            state_ = State::Headers;
            part_ = {};
            headerBytes_ = 0;
            return true;
        }
        case State::Preamble: {
            size_t at = findBytes(data, delimiter_);
            if (at == std::string_view::npos) {
                // Keeps the last delimiter_.size() - 1 bytes, which may begin a delimiter split
                // across chunks: with "\r\n--abc" (7 bytes) and 10 pending bytes, 4 are dropped
                // and 6 held.
                if (data.size() >= delimiter_.size()) consume(data.size() - (delimiter_.size() - 1));
                return false;
            }
            consume(at + delimiter_.size());
            state_ = State::AfterDelimiter;
            return true;
        }
        case State::AfterDelimiter: {
            if (data.size() < 2) return false;
            // "--" right after a delimiter closes the body; whatever follows is never read.
            if (data.substr(0, 2) == "--") {
                state_ = State::Done;
                return false;
            }
            // Transport padding may stand between the boundary and its line end.
            size_t p = 0;
            while (p < data.size() && (data[p] == ' ' || data[p] == '\t')) ++p;
            if (p > 256) {
                fail("malformed delimiter line");
                return false;
            }
            // Needs the two bytes after the padding before deciding.
            if (data.size() - p < 2) return false;
            if (data.substr(p, 2) != "\r\n") {
                fail("malformed delimiter line");
                return false;
            }
            consume(p + 2);
            state_ = State::Headers;
            part_ = {};
            headerBytes_ = 0;
            return true;
        }
        case State::Headers: {
            size_t end = findBytes(data, "\r\n");
            if (end == std::string_view::npos) {
                // An unterminated line counts against the limit, so one endless header line cannot
                // grow the buffer.
                if (headerBytes_ + data.size() > kMaxHeaderBytes) fail("part header block too large");
                return false;
            }
            headerBytes_ += end + 2;
            if (headerBytes_ > kMaxHeaderBytes) {
                fail("part header block too large");
                return false;
            }
            std::string_view line = data.substr(0, end);
            consume(end + 2);
            if (line.empty()) {
                state_ = State::Body;
                if (onPartBegin) onPartBegin(part_);
                return true;
            }
            // A folded line joins the previous header with one space; a first line starting with
            // white space is kept as its own line.
            if ((line.front() == ' ' || line.front() == '\t') && !part_.headerLines.empty()) {
                part_.headerLines.back().append(" ").append(trimWhitespace(line));
            } else {
                part_.headerLines.emplace_back(line);
            }
            return true;
        }
        case State::Body: {
            size_t at = findBytes(data, delimiter_);
            if (at == std::string_view::npos) {
                // The tail may be the start of a delimiter: hold it until more arrives.
                size_t hold = delimiter_.size() - 1;
                if (data.size() > hold) {
                    // For example 20 pending bytes and a 7-byte delimiter deliver 14 and hold 6.
                    size_t give = data.size() - hold;
                    if (onPartData) onPartData(data.substr(0, give));
                    consume(give);
                }
                return false;
            }
            // The CR LF before the boundary belongs to the delimiter, so it is never passed on as
            // part content.
            if (at > 0 && onPartData) onPartData(data.substr(0, at));
            consume(at + delimiter_.size());
            if (onPartEnd) onPartEnd();
            state_ = State::AfterDelimiter;
            return true;
        }
        case State::Done:
        case State::Error:
            return false;
    }
    return false;
}

}  // namespace tdl
