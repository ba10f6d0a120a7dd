/*
 * Tests PlistValue from the outside: a value built in memory, or read from XML, binary or
 * hand-written bytes, must compare equal after a round trip through files and bytes. Broken or
 * missing input must read as a None value. The converting reads (toBool, toInteger, toReal,
 * toText) must follow fixed rules for each type. Every test reads through fromBytes or readFile,
 * so the format is always found from the content. PrintTo makes gtest show a mismatching value as
 * XML text, and sample() gives one value of each kind for the round trips.
 */
#include "platform/foundation/PlistValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/FileManager.h"
#include "platform/testing/TemporaryContainer.h"

using namespace tdl;

namespace tdl {
// Failure messages show the value as XML instead of raw bytes.
void PrintTo(const PlistValue& v, std::ostream* os) {
    *os << (v.isNone() ? std::string("<none>") : v.toBytes());
}
}  // namespace tdl

namespace {

// One dictionary that holds each kind of value: text that needs XML escaping, an integer above 32
// bits, a negative, a fractional real, both booleans, data with a zero byte, an array holding a
// dictionary, and an empty string.
PlistValue sample() {
    PlistValue::Dict inner{{"k", PlistValue("v")}};
    return PlistValue(PlistValue::Dict{
        {"name", PlistValue("Caf\xc3\xa9 & <friends>")},
        {"count", PlistValue(42)},
        {"negative", PlistValue(int64_t(-7))},
        {"big", PlistValue(int64_t(1) << 40)},
        {"ratio", PlistValue(0.1)},
        {"on", PlistValue(true)},
        {"off", PlistValue(false)},
        {"when", PlistValue(PlistValue::Date{1577934245})},
        {"blob", PlistValue(PlistValue::Data{0x00, 0x01, 0xff})},
        {"list", PlistValue(PlistValue::Array{PlistValue("a"), PlistValue(1), PlistValue(inner)})},
        {"empty", PlistValue("")},
    });
}

// A binary property list written by another implementation (Python's plistlib):
// {"name": "Café", "count": 42, "neg": -7, "ratio": 2.5, "on": true, "off": false,
//  "when": 2020-01-02T03:04:05Z, "blob": <00 01 ff>, "list": ["a", 1, {"k": "v"}], "big": 2^40}
const unsigned char kForeignBinary[] = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xda, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x53, 0x62, 0x69, 0x67, 0x54,
    0x62, 0x6c, 0x6f, 0x62, 0x55, 0x63, 0x6f, 0x75, 0x6e, 0x74, 0x54, 0x6c, 0x69, 0x73, 0x74, 0x54, 0x6e,
    0x61, 0x6d, 0x65, 0x53, 0x6e, 0x65, 0x67, 0x53, 0x6f, 0x66, 0x66, 0x52, 0x6f, 0x6e, 0x55, 0x72, 0x61,
    0x74, 0x69, 0x6f, 0x54, 0x77, 0x68, 0x65, 0x6e, 0x13, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x43, 0x00, 0x01, 0xff, 0x10, 0x2a, 0xa3, 0x0f, 0x10, 0x11, 0x51, 0x61, 0x10, 0x01, 0xd1, 0x12, 0x13,
    0x51, 0x6b, 0x51, 0x76, 0x64, 0x00, 0x43, 0x00, 0x61, 0x00, 0x66, 0x00, 0xe9, 0x13, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xf9, 0x08, 0x09, 0x23, 0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33,
    0x41, 0xc1, 0xde, 0xca, 0x92, 0x80, 0x00, 0x00, 0x08, 0x1d, 0x21, 0x26, 0x2c, 0x31, 0x36, 0x3a, 0x3e,
    0x41, 0x47, 0x4c, 0x55, 0x59, 0x5b, 0x5f, 0x61, 0x63, 0x66, 0x68, 0x6a, 0x73, 0x7c, 0x7d, 0x7e, 0x87,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1a, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90};

}  // namespace

// Both formats are written in turn to the same path. The second write must replace the first file,
// and readFile cannot rely on the file name to choose the format.
TEST(PlistValue, RoundTripsEveryTypeThroughXmlAndBinaryFiles) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    const PlistValue original = sample();
    for (auto format : {PlistValue::Format::Xml, PlistValue::Format::Binary}) {
        SCOPED_TRACE(format == PlistValue::Format::Xml ? "xml" : "binary");
        std::string path = dir / "sample.plist";
        ASSERT_TRUE(original.writeFile(path, format));
        PlistValue back = PlistValue::readFile(path);
        // Comparing the whole tree catches any lost key or changed type. The single checks that
        // follow show which field differs when it fails.
        EXPECT_EQ(back, original);
        EXPECT_EQ(*back["name"].string(), "Caf\xc3\xa9 & <friends>");
        EXPECT_EQ(back["negative"].toInteger(), -7);
        EXPECT_DOUBLE_EQ(*back["ratio"].toReal(), 0.1);
        EXPECT_DOUBLE_EQ(back["when"].date()->secondsSince1970, 1577934245);
    }
    // XML dates carry whole seconds; the binary form keeps fractions.
    PlistValue fine(PlistValue::Dict{{"when", PlistValue(PlistValue::Date{1577934245.5})}});
    // Only the binary form is compared here, because going through XML would drop the half second
    // and the equality would fail.
    EXPECT_EQ(PlistValue::fromBytes(fine.toBytes(PlistValue::Format::Binary)), fine);
    // Dates outside what the format keeps are written at the nearest end, never as garbage.
    PlistValue far(PlistValue::Dict{{"when", PlistValue(PlistValue::Date{1e12})}});
    // The value read back must fall in a narrow window far below 1e12. That shows the write
    // clamped rather than wrapping.
    double back =
        PlistValue::fromBytes(far.toBytes(PlistValue::Format::Binary))["when"].date()->secondsSince1970;
    EXPECT_GT(back, 3.0e9);
    EXPECT_LT(back, 3.2e9);
    // Both forms are told apart by content, not by name.
    EXPECT_EQ(original.toBytes(PlistValue::Format::Binary).substr(0, 8), "bplist00");
    EXPECT_EQ(PlistValue::fromBytes(original.toBytes(PlistValue::Format::Xml)), original);
}

// Bytes from another writer check that the reader does not depend on choices made by this code's
// own writer. Each key is read with the accessor for its type, and list index 2 reaches the nested
// dictionary.
TEST(PlistValue, ReadsABinaryListWrittenByAnotherImplementation) {
    PlistValue v = PlistValue::fromBytes(
        std::string_view(reinterpret_cast<const char*>(kForeignBinary), sizeof kForeignBinary));
    ASSERT_TRUE(v.dict());
    EXPECT_EQ(*v["name"].string(), "Caf\xc3\xa9");
    EXPECT_EQ(v["count"].toInteger(), 42);
    EXPECT_EQ(v["neg"].toInteger(), -7);
    EXPECT_EQ(v["big"].toInteger(), int64_t(1) << 40);
    EXPECT_EQ(v["ratio"].toReal(), 2.5);
    // "on" is checked by type rather than through toBool, because a string "1" or an integer 1
    // would also convert to true.
    EXPECT_EQ(v["on"].type(), PlistValue::Type::Boolean);
    EXPECT_EQ(v["off"].toBool(), false);
    EXPECT_DOUBLE_EQ(v["when"].date()->secondsSince1970, 1577934245.0);
    EXPECT_EQ(*v["blob"].data(), (PlistValue::Data{0x00, 0x01, 0xff}));
    ASSERT_TRUE(v["list"].array());
    EXPECT_EQ(v["list"].array()->size(), 3u);
    EXPECT_EQ(*(*v["list"].array())[2]["k"].string(), "v");
}

// The raw string holds a DOCTYPE, a comment before the root dict, tab indentation, an &amp;
// entity, and real, date and data elements; the reader must skip or decode each of these.
TEST(PlistValue, ReadsAHandWrittenXmlFileWithComments) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- settings -->
<dict>
	<key>PreferenceSpecifiers</key>
	<array>
		<dict><key>Key</key><string>use_mimes</string><key>DefaultValue</key><true/></dict>
		<dict><key>Key</key><string>TDL_HOME_PAGE</string><key>DefaultValue</key><string>a &amp; b</string></dict>
	</array>
	<key>real</key><real>-1.25</real>
	<key>date</key><date>1970-01-01T00:00:10Z</date>
	<key>data</key><data>AAH/</data>
</dict>
</plist>)";
    PlistValue v = PlistValue::fromBytes(xml);
    ASSERT_TRUE(v.dict());
    const auto& specs = *v["PreferenceSpecifiers"].array();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0]["DefaultValue"].toBool(), true);
    EXPECT_EQ(*specs[1]["DefaultValue"].string(), "a & b");
    EXPECT_EQ(v["real"].toReal(), -1.25);
    // The date text is ten seconds after the 1970 epoch, so secondsSince1970 must be 10.0.
    EXPECT_DOUBLE_EQ(v["date"].date()->secondsSince1970, 10.0);
    // The base64 text in the data element must decode to the same three bytes the binary tests
    // use.
    EXPECT_EQ(*v["data"].data(), (PlistValue::Data{0x00, 0x01, 0xff}));
}

// Each bad input is read both from memory and from a file, so fromBytes and readFile must agree
// that it gives None and never a partial value.
TEST(PlistValue, MalformedOrMissingInputReadsAsNone) {
    TemporaryContainer dir(TemporaryContainer::Folder);
    // The truncated binary case is cut from a valid list, so only its missing end makes it fail.
    std::string foreign(reinterpret_cast<const char*>(kForeignBinary), sizeof kForeignBinary);
    const std::string cases[] = {
        "",
        "not a plist at all",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",    // cut short
        "<plist><dict><key>a</key><integer>x</dict></plist>",  // wrong nesting
        "bplist00",                                            // header only
        foreign.substr(0, foreign.size() - 20),                // binary without its trailer
        std::string("bplist00\xff\xff\xff\xff", 12),
        "<html><body>404 Not Found</body></html>",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 40));
        EXPECT_TRUE(PlistValue::fromBytes(bytes).isNone());
        // Every case reuses the same file name, so writeFile must overwrite and each read sees
        // only the current bytes.
        std::string path = dir / "bad.plist";
        ASSERT_TRUE(FileManager::writeFile(path, bytes));
        EXPECT_TRUE(PlistValue::readFile(path).isNone());
    }
    // A missing file and a path that names a folder must both give None.
    EXPECT_TRUE(PlistValue::readFile(dir / "missing.plist").isNone());
    EXPECT_TRUE(PlistValue::readFile(dir.path()).isNone());  // a folder
}

// Each case gives the expected result of all four converting reads, and nullopt means the value
// does not convert. Traced examples: 2.9 and -2.9 become the integers 2 and -2, truncated toward
// zero. " 42 " converts even with its spaces. "3.75" gives the integer 3. "12abc" and "nan" give
// nothing. The real 2.0 prints as "2".
TEST(PlistValue, ConvertingReadsFollowThePreferencesRules) {
    struct Case {
        PlistValue value;
        std::optional<bool> asBool;
        std::optional<int64_t> asInteger;
        std::optional<double> asReal;
        std::optional<std::string> asText;
    };
    const Case cases[] = {
        {PlistValue(true), true, 1, 1.0, "1"},
        {PlistValue(false), false, 0, 0.0, "0"},
        {PlistValue(0), false, 0, 0.0, "0"},
        {PlistValue(-3), true, -3, -3.0, "-3"},
        {PlistValue(2.9), true, 2, 2.9, "2.9"},
        {PlistValue(-2.9), true, -2, -2.9, "-2.9"},
        {PlistValue(2.0), true, 2, 2.0, "2"},
        {PlistValue("YES"), true, std::nullopt, std::nullopt, "YES"},
        {PlistValue("yes"), true, std::nullopt, std::nullopt, "yes"},
        {PlistValue("true"), true, std::nullopt, std::nullopt, "true"},
        {PlistValue("NO"), false, std::nullopt, std::nullopt, "NO"},
        {PlistValue("false"), false, std::nullopt, std::nullopt, "false"},
        {PlistValue("1"), true, 1, 1.0, "1"},
        {PlistValue("0"), false, 0, 0.0, "0"},
        {PlistValue(" 42 "), true, 42, 42.0, " 42 "},
        {PlistValue("-5"), true, -5, -5.0, "-5"},
        {PlistValue("3.75"), true, 3, 3.75, "3.75"},
        {PlistValue("1e3"), true, 1000, 1000.0, "1e3"},
        {PlistValue("abc"), std::nullopt, std::nullopt, std::nullopt, "abc"},
        {PlistValue("12abc"), std::nullopt, std::nullopt, std::nullopt, "12abc"},
        {PlistValue("nan"), std::nullopt, std::nullopt, std::nullopt, "nan"},
        {PlistValue(""), std::nullopt, std::nullopt, std::nullopt, ""},
        {PlistValue(PlistValue::Array{}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {PlistValue(PlistValue::Data{1}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {PlistValue(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Arrays, data and None have no text, so the trace label falls back to a fixed string for
        // them.
        SCOPED_TRACE(c.value.toText().value_or("<no text>"));
        EXPECT_EQ(c.value.toBool(), c.asBool);
        EXPECT_EQ(c.value.toInteger(), c.asInteger);
        EXPECT_EQ(c.value.toReal(), c.asReal);
        EXPECT_EQ(c.value.toText(), c.asText);
    }
    // Reals beyond the integer range clamp instead of overflowing.
    EXPECT_EQ(PlistValue(1e300).toInteger(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(PlistValue(-1e300).toInteger(), std::numeric_limits<int64_t>::min());
}

// The stray byte 0xe9 in a file name and 0xff in a key are not valid UTF-8. In either format they
// must not stop the other values from being read.
TEST(PlistValue, TextThatIsNotUtf8StillGivesAReadableFile) {
    // A Latin-1 file name, say, among other values: the file must stay readable.
    PlistValue v(PlistValue::Dict{
        {"files", PlistValue(PlistValue::Array{PlistValue("caf\xe9.mp3"), PlistValue("ok.mp3")})},
        {"bad\xff", PlistValue(1)},
        {"times_opened", PlistValue(3)}});
    for (auto format : {PlistValue::Format::Xml, PlistValue::Format::Binary}) {
        SCOPED_TRACE(format == PlistValue::Format::Xml ? "xml" : "binary");
        PlistValue back = PlistValue::fromBytes(v.toBytes(format));
        ASSERT_TRUE(back.dict());
        EXPECT_EQ(back["times_opened"].toInteger(), 3);
        const auto& files = *back["files"].array();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(*files[0].string(), "caf\xef\xbf\xbd.mp3");  // U+FFFD in place of the stray byte
        EXPECT_EQ(*files[1].string(), "ok.mp3");
        // The bad key is replaced in the same way, so a lookup must use the spelling that holds
        // U+FFFD.
        EXPECT_TRUE(back.has("bad\xef\xbf\xbd"));
    }
}

// Indexing a missing key, a value that is not a dictionary, or a member of a non-container gives
// None, so chains like d["a"]["deeper"] are safe to write. A None value turns into empty bytes,
// and writeFile refuses it without creating a file.
TEST(PlistValue, MemberAccessOnOtherTypesGivesNone) {
    PlistValue d(PlistValue::Dict{{"a", PlistValue(1)}});
    EXPECT_TRUE(d.has("a"));
    EXPECT_FALSE(d.has("b"));
    EXPECT_TRUE(d["b"].isNone());
    EXPECT_TRUE(PlistValue("text")["a"].isNone());
    EXPECT_TRUE(d["a"]["deeper"].isNone());
    EXPECT_EQ(PlistValue().toBytes(), "");
    TemporaryContainer dir(TemporaryContainer::Folder);
    EXPECT_FALSE(PlistValue().writeFile(dir / "none.plist"));
    EXPECT_FALSE(FileManager::exists(dir / "none.plist"));
}
