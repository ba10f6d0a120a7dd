/*
 * Checks a property list's bytes against limits before it is parsed, returning false with a reason
 * when it may not go on. Data starting with "bplist00" is read through its trailer and offset
 * table, each object reachable from the root is decoded from its marker byte, and a stack walk
 * totals values, string and data bytes and depth, counting a shared object once per reference.
 * Anything else is scanned as XML: tags are matched on a stack and counted, and NUL bytes,
 * forbidden character references and document types with an internal subset are refused. The
 * limits are PlistGuard's kMaxObjects, kMaxDepth and kMaxExpandedBytes.
 */
#include "platform/foundation/PlistGuard.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Text.h"

namespace tdl {

namespace {

// --- binary ("bplist00") ---------------------------------------------------

constexpr size_t kHeaderSize = 8;    // "bplist00"
constexpr size_t kTrailerSize = 32;  // 6 unused, offset size, ref size, 3 x 8-byte numbers

// Reads n bytes most significant first, so bytes 0x01 0x02 give 258; every caller passes a width
// of at most 8.
uint64_t readBigEndian(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Widths an integer object holding a length may have, since its marker's low nibble gives 1 <<
// nibble bytes.
bool isPowerOfTwoUpTo8(size_t n) {
    return n == 1 || n == 2 || n == 4 || n == 8;
}

// Widths of offsets and references that writers use (libplist writes three
// bytes for offsets below 16 MiB).
bool isUsualWidth(size_t n) {
    return n == 1 || n == 2 || n == 3 || n == 4 || n == 8;
}

// One object of the file as its marker byte describes it.
struct BinaryObject {
    enum class Kind { Scalar, String, Unicode, Data, Array, Dict } kind = Kind::Scalar;
    uint64_t count = 0;  // payload bytes (scalars, strings, data) or number of entries
    size_t payload = 0;  // where the payload or the references start
    // Bytes of string or data payload counted towards kMaxExpandedBytes; 0 for scalars and
    // containers.
    uint64_t payloadBytes = 0;
};

// Reads a binary property list in place from the caller's bytes, which must outlive it;
// readTrailer must succeed before any other member is used, since it sets the widths, counts and
// table position they rely on.
class BinaryReader {
  public:
    explicit BinaryReader(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    bool readTrailer(std::string& why) {
        if (size_ < kHeaderSize + kTrailerSize) return refuse(why, "too short");
        const unsigned char* t = data_ + size_ - kTrailerSize;
        // The trailer is the last 32 bytes: offset width at 6, reference width at 7, then
        // big-endian object count, root index and offset-table position.
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = readBigEndian(t + 8, 8);
        root_ = readBigEndian(t + 16, 8);
        uint64_t tableOffset = readBigEndian(t + 24, 8);
        // Objects and the offset table must all lie before the trailer, and tableEnd_ marks that
        // bound.
        tableEnd_ = size_ - kTrailerSize;
        if (!isUsualWidth(offsetSize_) || !isUsualWidth(refSize_))
            return refuse(why, "unusual offset or reference size");
        if (numObjects_ == 0 || root_ >= numObjects_) return refuse(why, "no root object");
        if (numObjects_ > PlistGuard::kMaxObjects) return refuse(why, "too many objects");
        // The table must start after the header; the next check subtracts only after this test, so
        // tableEnd_ - tableOffset cannot wrap.
        if (tableOffset < kHeaderSize || tableOffset >= tableEnd_) return refuse(why, "offset table outside");
        if (numObjects_ * offsetSize_ > tableEnd_ - tableOffset) return refuse(why, "offset table too long");
        table_ = static_cast<size_t>(tableOffset);
        return true;
    }

    uint64_t numObjects() const { return numObjects_; }
    uint64_t root() const { return root_; }

    // The object at index, or nullopt when its bytes do not form one that
    // libplist reads without trouble.
    std::optional<BinaryObject> object(uint64_t index) const {
        // readTrailer has checked that the table holds numObjects_ entries, so index must be below
        // numObjects_, which every caller tests first.
        size_t at = static_cast<size_t>(readBigEndian(data_ + table_ + index * offsetSize_, offsetSize_));
        // Objects lie between the header and the offset table, and table_ serves as the end for
        // every length check below.
        if (at < kHeaderSize || at >= table_) return std::nullopt;
        unsigned char marker = data_[at];
        // The high nibble gives the type, the low one a size or a length.
        unsigned type = marker >> 4, low = marker & 0x0F;
        size_t p = at + 1;
        BinaryObject o;
        // Scalars keep payloadBytes at 0, so only strings and data add to the expanded-bytes
        // total.
        auto fixed = [&](uint64_t n) -> std::optional<BinaryObject> {
            if (n > table_ - p) return std::nullopt;
            o.kind = BinaryObject::Kind::Scalar;
            o.count = n;
            o.payload = p;
            return o;
        };
        switch (type) {
            case 0x0:
                // false and true; null and fill are not values libplist keeps.
                if (low != 0x8 && low != 0x9) return std::nullopt;
                return fixed(0);
            // Integers of 1, 2, 4, 8 or 16 bytes.
            case 0x1:
                if (low > 4) return std::nullopt;
                return fixed(uint64_t(1) << low);
            // Reals of 4 or 8 bytes.
            case 0x2:
                if (low != 2 && low != 3) return std::nullopt;
                return fixed(uint64_t(1) << low);
            // A date must be an 8-byte real.
            case 0x3:
                if (low != 3) return std::nullopt;
                return fixed(8);
            // A UID of low + 1 bytes, 1 to 16.
            case 0x8:
                return fixed(low + 1);
            // Data, ASCII string, UTF-16 string, array, set (read as an array) and dictionary
            // carry a length.
            case 0x4:
            case 0x5:
            case 0x6:
            case 0xA:
            case 0xC:
            case 0xD:
                break;
            default:
                return std::nullopt;
        }
        // A low nibble below 15 is the length itself.
        uint64_t n = low;
        if (low == 0x0F) {
            // The length follows as an integer object.
            if (p >= table_) return std::nullopt;
            unsigned char lenMarker = data_[p];
            // Example: bytes 0x5F 0x10 0x20 make an ASCII string of 32 bytes whose payload starts
            // three bytes after the marker.
            size_t lenSize = size_t(1) << (lenMarker & 0x0F);
            if ((lenMarker >> 4) != 0x1 || !isPowerOfTwoUpTo8(lenSize)) return std::nullopt;
            // p < table_ was tested just above, so table_ - p - 1 cannot wrap.
            if (lenSize > table_ - p - 1) return std::nullopt;
            n = readBigEndian(data_ + p + 1, lenSize);
            p += 1 + lenSize;
        }
        uint64_t span = 0;
        switch (type) {
            case 0x4:
                o.kind = BinaryObject::Kind::Data;
                span = n;
                break;
            case 0x5:
                o.kind = BinaryObject::Kind::String;
                span = n;
                break;
            case 0x6:
                o.kind = BinaryObject::Kind::Unicode;
                // Lengths are compared with the room left divided by the width rather than
                // multiplied, so n * 2 or n * refSize_ cannot overflow.
                if (n > (table_ - p) / 2) return std::nullopt;
                span = n * 2;
                break;
            case 0xA:
            case 0xC:
                o.kind = BinaryObject::Kind::Array;
                if (n > (table_ - p) / refSize_) return std::nullopt;
                span = n * refSize_;
                break;
            default:  // 0xD
                o.kind = BinaryObject::Kind::Dict;
                if (n > (table_ - p) / refSize_ / 2) return std::nullopt;
                span = 2 * n * refSize_;
                break;
        }
        // Data and ASCII lengths are checked only here.
        if (span > table_ - p) return std::nullopt;
        o.count = n;
        o.payload = p;
        o.payloadBytes =
            (o.kind == BinaryObject::Kind::Array || o.kind == BinaryObject::Kind::Dict) ? 0 : span;
        return o;
    }

    // Number of objects an entry of a container refers to (dictionaries: keys and values).
    static uint64_t children(const BinaryObject& o) {
        if (o.kind == BinaryObject::Kind::Array) return o.count;
        // A dictionary stores its n key references followed by its n value references, and the
        // walk treats all of them as children.
        if (o.kind == BinaryObject::Kind::Dict) return o.count * 2;
        return 0;
    }
    uint64_t child(const BinaryObject& o, uint64_t i) const {
        // The i-th reference, refSize_ bytes wide; object() has checked that all of them lie
        // before the table.
        return readBigEndian(data_ + o.payload + i * refSize_, refSize_);
    }

    bool hasNul(const BinaryObject& o) const {
        const unsigned char* p = data_ + o.payload;
        // For String, count is bytes; for Unicode it is UTF-16 units, and only a unit with both
        // bytes zero counts as NUL.
        if (o.kind == BinaryObject::Kind::String) return std::find(p, p + o.count, 0) != p + o.count;
        if (o.kind == BinaryObject::Kind::Unicode) {
            for (uint64_t i = 0; i < o.count; ++i)
                if (p[2 * i] == 0 && p[2 * i + 1] == 0) return true;
        }
        return false;
    }

    static bool refuse(std::string& why, const char* reason) {
        why = reason;
        return false;
    }

  private:
    const unsigned char* data_;
    size_t size_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t numObjects_ = 0;
    uint64_t root_ = 0;
    size_t table_ = 0;
    size_t tableEnd_ = 0;
};

// --- XML ------------------------------------------------------------------

// A numeric character reference after "&#" that names no character XML allows
// in text (NUL above all); values that do not fit count as such.
bool isForbiddenReference(std::string_view s, size_t at) {
    bool hex = at < s.size() && (s[at] == 'x' || s[at] == 'X');
    if (hex) ++at;
    uint64_t v = 0;
    size_t digits = 0;
    for (; at < s.size(); ++at, ++digits) {
        char c = s[at];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        // Capping at 0x110000 keeps long digit runs from overflowing while staying above 0x10FFFF:
        // "&#x110000;" and "&#99999999999;" both refuse, and "&#0;" gives 0 and refuses too.
        v = std::min<uint64_t>(v * (hex ? 16 : 10) + d, 0x110000);
    }
    if (digits == 0) return false;  // not a reference: left to the parser
    // Only 0 and values past the Unicode range are refused here.
    return v == 0 || v > 0x10FFFF;
}

}  // namespace

// The "bplist00" magic picks the binary reader; anything else, short input included, goes to the
// XML scan. why is written only on refusal and only when non-null.
bool PlistGuard::admits(std::string_view bytes, std::string* why) {
    std::string reason;
    bool ok = bytes.size() >= kHeaderSize && bytes.substr(0, kHeaderSize) == "bplist00"
                  ? admitsBinary(bytes, reason)
                  : admitsXml(bytes, reason);
    if (!ok && why) *why = reason;
    return ok;
}

bool PlistGuard::admitsBinary(std::string_view bytes, std::string& why) {
    BinaryReader r(bytes);
    if (!r.readTrailer(why)) return false;

    // Every object reachable from the root, depth first without recursion.
    // Sizes count each reference to a shared object again, as libplist copies it.
    struct Totals {
        // Unseen objects are still to be opened; Open ones are on the stack, so meeting one again
        // is a cycle; Done ones are not walked again, but their totals are added once per
        // reference.
        enum : uint8_t { Unseen, Open, Done } state = Unseen;
        uint32_t depth = 0;
        uint64_t objects = 0;
        uint64_t bytes = 0;
    };
    struct Frame {
        uint64_t index;
        BinaryObject object;
        uint64_t next = 0;
    };
    // One Totals per object index, sized by the count readTrailer capped at kMaxObjects.
    std::vector<Totals> totals(static_cast<size_t>(r.numObjects()));
    std::vector<Frame> stack;
    // Decodes and pushes an object; the stack length is its depth, so a push beyond kMaxDepth
    // frames is refused.
    auto open = [&](uint64_t index) -> bool {
        if (index >= r.numObjects()) return BinaryReader::refuse(why, "reference outside the object table");
        auto o = r.object(index);
        if (!o) return BinaryReader::refuse(why, "malformed object");
        if (r.hasNul(*o)) return BinaryReader::refuse(why, "NUL in a string");
        if (stack.size() >= static_cast<size_t>(kMaxDepth))
            return BinaryReader::refuse(why, "nested too deep");
        totals[index].state = Totals::Open;
        stack.push_back(Frame{index, *o});
        return true;
    };
    if (!open(r.root())) return false;
    while (!stack.empty()) {
        // f is not used after open, since push_back may move the frames.
        Frame& f = stack.back();
        if (f.next < BinaryReader::children(f.object)) {
            // Takes the next reference and advances, so when a child finishes, its parent resumes
            // at the following one.
            uint64_t c = r.child(f.object, f.next++);
            if (c >= r.numObjects()) return BinaryReader::refuse(why, "reference outside the object table");
            if (totals[c].state == Totals::Open) return BinaryReader::refuse(why, "reference cycle");
            // A Done child is not opened again; its totals are reused below.
            if (totals[c].state == Totals::Unseen && !open(c)) return false;
            continue;
        }
        // All children are done: add them up (saturating at the limits).
        Totals& t = totals[f.index];
        // Example: an array referring twice to the same 10-byte string adds the string's totals
        // twice, giving 3 objects, 20 bytes and depth 2.
        t.objects = 1;
        t.bytes = f.object.payloadBytes;
        t.depth = 1;
        for (uint64_t i = 0; i < BinaryReader::children(f.object); ++i) {
            // Every child is Done here: each was either already Done or was opened and finished
            // before its parent resumed.
            const Totals& c = totals[r.child(f.object, i)];
            // Sums stop at one past the limit, which still fails the tests below and cannot
            // overflow.
            t.objects = std::min<uint64_t>(t.objects + c.objects, kMaxObjects + 1);
            t.bytes = std::min<uint64_t>(t.bytes + c.bytes, kMaxExpandedBytes + 1);
            t.depth = std::max(t.depth, c.depth + 1);
        }
        t.state = Totals::Done;
        if (t.objects > kMaxObjects)
            return BinaryReader::refuse(why, "too many values once shared ones are counted");
        if (t.bytes > kMaxExpandedBytes) return BinaryReader::refuse(why, "too much text and data");
        // Needed beside the stack check because a shared Done child adds its depth without being
        // pushed again.
        if (t.depth > static_cast<uint32_t>(kMaxDepth)) return BinaryReader::refuse(why, "nested too deep");
        stack.pop_back();
    }
    return true;
}

bool PlistGuard::admitsXml(std::string_view s, std::string& why) {
    auto refuse = [&why](const char* reason) {
        why = reason;
        return false;
    };
    // A NUL byte anywhere refuses XML input outright.
    if (s.find('\0') != std::string_view::npos) return refuse("NUL byte");
    std::vector<std::string_view> open;  // names of the elements not yet closed
    size_t elements = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '&') {
            // Only numeric references are checked; named entities and a lone & are passed over.
            if (startsWith(s.substr(i), "&#") && isForbiddenReference(s, i + 2))
                return refuse("NUL or invalid character");
            ++i;
            continue;
        }
        if (s[i] != '<') {
            ++i;
            continue;
        }
        // An unterminated comment, CDATA section or instruction consumes the rest of the input,
        // which ends the scan.
        auto skipPast = [&](std::string_view end) {
            size_t e = s.find(end, i);
            i = e == std::string_view::npos ? s.size() : e + end.size();
        };
        if (startsWith(s.substr(i), "<!--")) {
            skipPast("-->");
        } else if (startsWith(s.substr(i), "<![CDATA[")) {
            skipPast("]]>");
        } else if (startsWith(s.substr(i), "<?")) {
            skipPast("?>");
        } else if (startsWith(s.substr(i), "<!")) {
            // A document type; an internal subset could hide markup from this count.
            size_t e = s.find('>', i);
            // Looks for '[' only up to the first '>', where an internal subset would begin.
            if (s.substr(i, (e == std::string_view::npos ? s.size() : e) - i).find('[') !=
                std::string_view::npos)
                return refuse("document type with an internal subset");
            skipPast(">");
        } else {
            bool closing = startsWith(s.substr(i), "</");
            size_t nameStart = i + (closing ? 2 : 1);
            size_t j = nameStart;
            // The name ends at whitespace, '/' or '>', so for "<true/>" it is "true".
            while (j < s.size() && s[j] != '>' && s[j] != '/' && s[j] != ' ' && s[j] != '\t' &&
                   s[j] != '\n' && s[j] != '\r')
                ++j;
            std::string_view name = s.substr(nameStart, j - nameStart);
            // The end of the tag, outside quoted attribute values.
            char quote = 0;
            // Quotes are tracked so that a '>' inside an attribute value does not end the tag.
            while (j < s.size() && (quote || s[j] != '>')) {
                if (quote && s[j] == quote)
                    quote = 0;
                else if (!quote && (s[j] == '"' || s[j] == '\''))
                    quote = s[j];
                ++j;
            }
            if (j >= s.size()) return refuse("unfinished tag");
            // "<true/>" has '/' before '>', so it counts as an element but opens none.
            bool selfClosing = !closing && j > nameStart && s[j - 1] == '/';
            i = j + 1;
            if (closing) {
                // A closing tag must match the innermost open element by name.
                if (open.empty() || open.back() != name) return refuse("mismatched closing tag");
                open.pop_back();
                continue;
            }
            // Opening and self-closing tags both count against kMaxObjects.
            if (++elements > kMaxObjects) return refuse("too many values");
            if (!selfClosing) {
                open.push_back(name);
                if (open.size() > static_cast<size_t>(kMaxDepth)) return refuse("nested too deep");
            }
        }
    }
    return true;
}

}  // namespace tdl
