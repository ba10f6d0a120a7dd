// Scripts from outside run in an interpreter of their own, in a child
// process with a time and a memory limit.
#include "platform/web/ScriptSandbox.h"

#include <gtest/gtest.h>

namespace tdl {
namespace {

TEST(ScriptSandbox, AnswersTheCompletionValueAsText) {
    struct Case {
        const char* script;
        std::optional<std::string> expected;
    };
    for (const Case& c :
         {Case{"unpacked_source=(function(p){return p+'!'}('hi'));", "hi!"}, Case{"1+2", "3"},
          Case{"true", "true"}, Case{"({a:1})", ""}, Case{"'\\u00e9t\\u00e9'", "\xc3\xa9t\xc3\xa9"},
          Case{"throw new Error('x')", std::nullopt}, Case{"syntax error (", std::nullopt},
          Case{"typeof document", "undefined"}}) {
        EXPECT_EQ(ScriptSandbox::evaluate(c.script), c.expected) << c.script;
    }
}

TEST(ScriptSandbox, AScriptThatNeverEndsIsStopped) {
    ScriptSandbox::Limits limits;
    limits.seconds = 0.5;
    EXPECT_EQ(ScriptSandbox::evaluate("while (true) {}", limits), std::nullopt);
    // The program goes on: the next script runs normally.
    EXPECT_EQ(ScriptSandbox::evaluate("'after'", limits), "after");
}

TEST(ScriptSandbox, AScriptThatFillsMemoryIsStopped) {
    ScriptSandbox::Limits limits;
    limits.memoryBytes = 4u * 1024u * 1024u;
    EXPECT_EQ(ScriptSandbox::evaluate("var a=[]; while (true) a.push(new Array(1000).join('x'));", limits),
              std::nullopt);
}

}  // namespace
}  // namespace tdl
