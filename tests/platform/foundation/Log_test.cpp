/*
 * Checks escapedForLog case by case. Newline, carriage return, tab and backslash become
 * two-character escapes. Other control bytes and DEL become a backslash, x and two lowercase hex
 * digits. Every other byte, including UTF-8 and 0xff, passes through unchanged.
 */
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogEscaping, ControlCharactersAndBackslashesBecomeEscapesAndNothingElseChanges) {
    struct Case {
        std::string text;
        std::string logged;
    } cases[] = {
        {"clip.mp4", "clip.mp4"},
        {"a\nTarskDL: forged line", "a\\nTarskDL: forged line"},
        {"cr\rlf\r\n", "cr\\rlf\\r\\n"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"del\x7f", "del\\x7f"},
        // The backslash is escaped too, so that a name cannot pose as an escape.
        {"a\\nb", "a\\\\nb"},
        {"ünïcødé ☃ \xff", "ünïcødé ☃ \xff"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tdl::escapedForLog(c.text), c.logged) << c.text;
}

}  // namespace
