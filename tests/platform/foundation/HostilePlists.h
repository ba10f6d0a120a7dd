#pragma once
// Property lists as a hostile server would send them, built byte by byte:
// binary lists (bplist00) of hand-made objects, and XML texts. Shared by the
// tests that read them directly and those that download them.
#include <cstdint>
#include <string>
#include <vector>

namespace tdl::test {

// --- binary objects (references are two bytes wide) -------------------------

inline std::string bplistCount(unsigned char type, size_t n) {
    std::string out;
    if (n < 15) {
        out += static_cast<char>((type << 4) | n);
    } else {
        out += static_cast<char>((type << 4) | 0x0F);
        out += '\x13';  // an 8-byte integer follows
        for (int i = 7; i >= 0; --i) out += static_cast<char>((uint64_t(n) >> (8 * i)) & 0xFF);
    }
    return out;
}

inline std::string bplistRef(size_t index) {
    return std::string{static_cast<char>((index >> 8) & 0xFF), static_cast<char>(index & 0xFF)};
}

inline std::string bplistArray(const std::vector<size_t>& items) {
    std::string out = bplistCount(0xA, items.size());
    for (size_t i : items) out += bplistRef(i);
    return out;
}

inline std::string bplistDict(const std::vector<size_t>& keys, const std::vector<size_t>& values) {
    std::string out = bplistCount(0xD, keys.size());
    for (size_t k : keys) out += bplistRef(k);
    for (size_t v : values) out += bplistRef(v);
    return out;
}

inline std::string bplistAscii(const std::string& s) {
    return bplistCount(0x5, s.size()) + s;
}

inline std::string bplistUtf16(const std::vector<uint16_t>& units) {
    std::string out = bplistCount(0x6, units.size());
    for (uint16_t u : units) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

inline std::string bplistInt(uint8_t v) {
    return std::string{'\x10', static_cast<char>(v)};
}

// The whole file: header, objects, offset table (4-byte offsets), trailer.
inline std::string bplist(const std::vector<std::string>& objects, size_t root = 0) {
    std::string out = "bplist00";
    std::vector<uint32_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out += o;
    }
    uint64_t table = out.size();
    for (uint32_t off : offsets)
        for (int i = 3; i >= 0; --i) out += static_cast<char>((off >> (8 * i)) & 0xFF);
    std::string trailer(6, '\0');
    trailer += '\x04';  // offset size
    trailer += '\x02';  // reference size
    auto be64 = [&trailer](uint64_t v) {
        for (int i = 7; i >= 0; --i) trailer += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    be64(objects.size());
    be64(root);
    be64(table);
    return out + trailer;
}

// n arrays, each holding the next one twice, the last an integer: tiny on
// the wire, 2^n values once every reference is followed.
inline std::string bplistDoublingChain(size_t n) {
    std::vector<std::string> objects;
    for (size_t i = 0; i < n; ++i) objects.push_back(bplistArray({i + 1, i + 1}));
    objects.push_back(bplistInt(1));
    return bplist(objects);
}

// n arrays, each inside the one before.
inline std::string bplistNested(size_t n) {
    std::vector<std::string> objects;
    for (size_t i = 0; i + 1 < n; ++i) objects.push_back(bplistArray({i + 1}));
    objects.push_back(bplistArray({}));
    return bplist(objects);
}

// --- XML --------------------------------------------------------------------

inline std::string xmlNestedArrays(size_t n) {
    std::string out = "<plist>";
    out.reserve(n * 15 + 16);
    for (size_t i = 0; i < n; ++i) out += "<array>";
    for (size_t i = 0; i < n; ++i) out += "</array>";
    return out + "</plist>";
}

}  // namespace tdl::test
