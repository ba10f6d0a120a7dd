/*
 * Parses a fixed page and several built ones with Html::parse, then checks the CSS selector
 * matcher and the element accessors. select and selectFirst return matches in document order,
 * either from the document or from inside one element. Elements expose tag, attributes, text,
 * parent and children, and stay valid after their document object is gone. Tables cover the
 * selector forms that work, malformed selectors that must match nothing, hostile input, deep
 * nesting and the selector size limit.
 */
#include "platform/net/Html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/CssSelector.h"

using namespace std::string_literals;
using tdl::Html;
using tdl::HtmlElement;

namespace {

// A page shaped like the ones the browser meets: forms with hidden inputs,
// nested lists, unclosed tags, entities in attributes.
const char* kPage = R"(<!DOCTYPE html>
<html><head><title>Files</title>
<style>p { color: red }</style></head>
<body>
<div id="main" class="box wide">
  <p class="intro">Hello <b>big</b> world</p>
  <ul class="list">
    <li id="one" data-x="1"><a class="dl" href="/a.mp4">A</a>
    <li id="two"><a href="/b.html" title='say "hi"'>B</a>
    <li id="three" class="last"><a class="dl" href="/c.mp3" data-name="it's">C</a>
  </ul>
  <form name="F1" action="/go"><input name="op" value="download"><input type="hidden" name="id" value="x&amp;y"></form>
  <form id="F2"><input name="rand" value="r1"><div><input name="deep" value="d"></div></form>
  <embed src="/first.swf"><embed src="/second.mp4">
</div>
<section><p class="intro second">Other</p><my-widget lang="en-GB">w</my-widget></section>
</body></html>)";

// Each result is rendered as "tag#id" or "tag@attr" so cases read in one line.
std::string describe(const HtmlElement& e) {
    // The checks run in a fixed order: id, then href, name, src and class. The hidden input has a
    // name attribute whose value is id but no id attribute, so it renders as input@id.
    if (auto id = e.attribute("id")) return e.tagName() + "#" + *id;
    if (auto href = e.attribute("href")) return e.tagName() + "@" + *href;
    if (auto name = e.attribute("name")) return e.tagName() + "@" + *name;
    if (auto src = e.attribute("src")) return e.tagName() + "@" + *src;
    if (auto cls = e.attribute("class")) return e.tagName() + "." + *cls;
    // An element with none of these shows only its tag, which is how html, head, body, b and
    // my-widget appear.
    return e.tagName();
}

std::vector<std::string> describeAll(const std::vector<HtmlElement>& els) {
    std::vector<std::string> out;
    for (const auto& e : els) out.push_back(describe(e));
    return out;
}

struct SelectorCase {
    const char* selector;
    std::vector<std::string> expected;
};

class SelectorTable : public ::testing::TestWithParam<SelectorCase> {};

// Each row parses the page afresh and compares the described matches, in order, with the expected
// list.
TEST_P(SelectorTable, SelectsExpectedElementsInDocumentOrder) {
    Html doc = Html::parse(kPage);
    EXPECT_EQ(describeAll(doc.select(GetParam().selector)), GetParam().expected) << GetParam().selector;
}

// Tag names match in any case (LI) but id values do not (#TWO finds nothing). Attribute values are
// compared after entities are decoded, so x&amp;y matches "x&y". Whitespace, newlines included, is
// a descendant combinator, and "form > input" leaves out deep, whose parent is a div.
INSTANTIATE_TEST_SUITE_P(
    Queries, SelectorTable,
    ::testing::Values(
        SelectorCase{"li", {"li#one", "li#two", "li#three"}},
        SelectorCase{"LI", {"li#one", "li#two", "li#three"}}, SelectorCase{"#two", {"li#two"}},
        SelectorCase{"#TWO", {}}, SelectorCase{".dl", {"a@/a.mp4", "a@/c.mp3"}},
        SelectorCase{".box.wide", {"div#main"}}, SelectorCase{".box.narrow", {}},
        SelectorCase{".intro", {"p.intro", "p.intro second"}}, SelectorCase{"[data-x]", {"li#one"}},
        SelectorCase{"[data-x=1]", {"li#one"}}, SelectorCase{"[data-x='1']", {"li#one"}},
        SelectorCase{"[data-x=\"2\"]", {}}, SelectorCase{"a[title='say \"hi\"']", {"a@/b.html"}},
        SelectorCase{"a[data-name=\"it's\"]", {"a@/c.mp3"}},
        SelectorCase{"input[value=\"x&y\"]", {"input@id"}},
        SelectorCase{"a.dl[href]", {"a@/a.mp4", "a@/c.mp3"}},
        SelectorCase{"a.dl[href='/c.mp3']", {"a@/c.mp3"}}, SelectorCase{"a[href$='.mp4']", {"a@/a.mp4"}},
        SelectorCase{"a[href^='/b']", {"a@/b.html"}}, SelectorCase{"a[href*=mp]", {"a@/a.mp4", "a@/c.mp3"}},
        SelectorCase{"[class~=second]", {"p.intro second"}}, SelectorCase{"[lang|=en]", {"my-widget"}},
        SelectorCase{"my-widget", {"my-widget"}},
        SelectorCase{"form input", {"input@op", "input@id", "input@rand", "input@deep"}},
        SelectorCase{"form > input", {"input@op", "input@id", "input@rand"}},
        SelectorCase{"div li a.dl", {"a@/a.mp4", "a@/c.mp3"}},
        SelectorCase{"section .intro", {"p.intro second"}}, SelectorCase{"ul  \n li.last", {"li#three"}},
        SelectorCase{"embed", {"embed@/first.swf", "embed@/second.mp4"}},
        // A union comes back in document order, each element once.
        SelectorCase{"#three, #one", {"li#one", "li#three"}},
        SelectorCase{"li, #two, .last", {"li#one", "li#two", "li#three"}},
        SelectorCase{"p, b", {"p.intro", "b", "p.intro second"}}));

// Selectors this matcher must refuse without crashing; they match nothing.
class InvalidSelector : public ::testing::TestWithParam<const char*> {};

// Each malformed selector is tried three ways: the document's select and selectFirst, and the root
// element's select. All three must come back empty.
TEST_P(InvalidSelector, MatchesNothing) {
    Html doc = Html::parse(kPage);
    EXPECT_TRUE(doc.select(GetParam()).empty()) << GetParam();
    EXPECT_FALSE(doc.selectFirst(GetParam()).has_value());
    EXPECT_TRUE(doc.root().select(GetParam()).empty());
}

// The list covers blank text, empty union members, lone or unclosed markers, missing attribute
// values, an unsupported operator, sibling combinators, pseudo-classes, names starting with a
// digit and a lone backslash.
INSTANTIATE_TEST_SUITE_P(Malformed, InvalidSelector,
                         ::testing::Values("", "   ", ",", "li,", ",li", "li,,a", "#", ".", "[", "[href",
                                           "[href=]", "[href='x]", "[=x]", "a[href!=x]", "li >", "> li",
                                           "a + b", "a ~ b", "a:hover", "::before", "1li", "#1", "li#",
                                           "a[href=\"x\"", "a[href='x'y]", "\\"));

// The parser adds the html, head and body the source leaves out, and the unclosed second p still
// becomes an element.
TEST(Html, StarSelectsEveryElementInDocumentOrder) {
    Html doc = Html::parse("<p id=a><i id=b></i></p><p id=c>");
    auto all = describeAll(doc.select("*"));
    std::vector<std::string> expected{"html", "head", "body", "p#a", "i#b", "p#c"};
    EXPECT_EQ(all, expected);
}

TEST(Html, ElementGivesTagAttributesAndText) {
    Html doc = Html::parse(kPage);
    auto a = doc.selectFirst("a[data-name]");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tagName(), "a");
    // Attribute names are found in any case (HREF finds href), and attributes() keeps the order of
    // the source.
    EXPECT_EQ(a->attribute("HREF"), "/c.mp3");
    EXPECT_FALSE(a->attribute("missing").has_value());
    std::vector<std::pair<std::string, std::string>> attrs{
        {"class", "dl"}, {"href", "/c.mp3"}, {"data-name", "it's"}};
    EXPECT_EQ(a->attributes(), attrs);
    EXPECT_EQ(a->attributeDictionary().at("data-name"), "it's");
    // textContent joins nested text, so the b inside the p adds "big" to "Hello big world".
    EXPECT_EQ(a->textContent(), "C");

    auto p = doc.selectFirst("p.intro");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->textContent(), "Hello big world");
    ASSERT_TRUE(p->parent());
    EXPECT_EQ(describe(*p->parent()), "div#main");

    auto ul = doc.selectFirst("ul");
    ASSERT_TRUE(ul);
    // children() lists just the three li. Each unclosed li is ended by the next, so every a stays
    // inside its own li.
    EXPECT_EQ(describeAll(ul->children()), (std::vector<std::string>{"li#one", "li#two", "li#three"}));
}

// href is given twice; attribute() and attributeDictionary() both report the first value, one.
TEST(Html, RepeatedAttributeKeepsTheFirstLikeTheDom) {
    Html doc = Html::parse("<a href=one href=two>x</a>");
    auto a = doc.selectFirst("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->attribute("href"), "one");
    EXPECT_EQ(a->attributeDictionary().at("href"), "one");
}

TEST(Html, SelectInsideElementSeesOnlyItsDescendants) {
    // The way a form's inputs are collected: the form named F1 only.
    Html doc = Html::parse(kPage);
    // F1 is picked out by its name attribute among all forms; F2 has only an id.
    std::optional<HtmlElement> form;
    for (auto& f : doc.select("form"))
        if (f.attribute("name") == "F1") form = f;
    ASSERT_TRUE(form);
    // Only F1's two inputs come back; F2's inputs lie outside its subtree.
    EXPECT_EQ(describeAll(form->select("input")), (std::vector<std::string>{"input@op", "input@id"}));
    // Ancestors above the scope still satisfy a descendant combinator.
    EXPECT_EQ(describeAll(form->select("div input")), (std::vector<std::string>{"input@op", "input@id"}));
    EXPECT_TRUE(form->select("form").empty()) << "the scope element itself is not part of its result";
}

TEST(Html, ElementsOutliveTheDocumentObject) {
    std::vector<HtmlElement> links;
    {
        Html doc = Html::parse(kPage);
        // links is filled inside the block, so the Html that produced it is destroyed at the
        // closing brace before any element is read, parent() included.
        links = doc.select("a");
    }
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[2].attribute("href"), "/c.mp3");
    EXPECT_EQ(links[2].parent()->attribute("id"), "three");
}

// Every input must still give a document rooted at html. Only the case with 300 nested divs has a
// p that matches body div p.
TEST(Html, MalformedAndHostileInputParses) {
    struct Case {
        std::string text;
        size_t paragraphs;
    };
    // 300 nested divs stay within the nesting kept, so the trailing p survives inside them.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<div>";
    deep += "<p>deep</p>";
    // The s suffix keeps the NUL case as a std::string of its full length; a plain literal would
    // end at the NUL. "<p>one<p>two<p>three" gives 3 because each p closes the one before.
    std::vector<Case> cases{
        {"", 0},
        {"just text", 0},
        {"<p>one<p>two<p>three", 3},
        {"<p>unterminated <b attr='x", 1},
        {"<p>nul\0byte</p><p>\xff\xfe bad utf8</p>"s, 2},
        {deep, 1},
    };
    for (const auto& c : cases) {
        Html doc = Html::parse(c.text);
        EXPECT_EQ(doc.root().tagName(), "html");
        EXPECT_EQ(doc.select("p").size(), c.paragraphs) << c.text.substr(0, 40);
        EXPECT_EQ(doc.select("body div p").size(), c.text == deep ? 1u : 0u);
    }
}

// Host rules run their selectors on pages from any site: matching must not
// backtrack over ancestors, whatever the nesting and the selector.
TEST(Html, DescendantSelectorsOverDeepNestingStayLinear) {
    // 500 nested divs with one span at the bottom. Each row must give its count without the
    // matcher trying combinations of ancestors.
    std::string page;
    const int depth = 500;  // within the nesting kept (a browser's too)
    for (int i = 0; i < depth; ++i) page += "<div>";
    page += "<span id=bottom></span>";
    Html doc = Html::parse(page);
    struct Case {
        const char* selector;
        size_t expected;
    } cases[] = {
        // No <p> anywhere: a backtracking matcher tries every choice of three divs for the span.
        {"p div div div span", 0},  {"p div div div", 0},
        {"div div div span", 1},    {"body > div div > div span#bottom", 1},
        {"div div div", depth - 2}, {"div > div > div", depth - 2},
        {"html > div", 0},          {"span, p div, div div div div", depth - 3 + 1},
    };
    // Worked counts with depth 500: "div div div" matches every div with two div ancestors, 500 -
    // 2 = 498. The union gives the 497 divs with three div ancestors plus the span, 498. "html >
    // div" is 0 because the divs sit in body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(doc.select(c.selector).size(), c.expected);
    }
    // From an element deep inside: its ancestors count for the combinators.
    auto inner = doc.select("div div div div div div div div div div");
    ASSERT_GT(inner.size(), 100u);
    EXPECT_EQ(inner[100].select("div div div div div div div div div div div div div span").size(), 1u);
    EXPECT_TRUE(inner[100].select("p div span").empty());
}

// gumbo walks the open elements at every tag: a page nested far deeper than
// any real one would take time (and, with its error records, memory) in the
// square of its size. It is parsed up to where it passes the nesting kept.
TEST(Html, NestingBeyondTheLimitIsCutOff) {
    // 200000 divs go far past Html::kMaxNesting. Parsing stops where the limit is passed, so
    // exactly kMaxNesting divs exist, the trailing p is lost, and only the p holding "before"
    // remains.
    std::string page = "<html><body><p>before";
    for (int i = 0; i < 200000; ++i) page += "<div>";
    page += "<p>lost</p>";
    Html doc = Html::parse(page);
    EXPECT_EQ(doc.select("div").size(), Html::kMaxNesting);
    ASSERT_EQ(doc.select("p").size(), 1u);
    EXPECT_EQ(doc.select("p")[0].textContent(), "before");

    // What keeps a page shallow does not count: closed elements, void and
    // optional-end elements, self-closed SVG, text of scripts and comments.
    std::string flat = "<svg>";
    // Each block repeats 2000 times, far more than the limit, yet none of them leaves elements
    // open. lengthWithinNesting must return flat.size(), cutting nothing, and the final span must
    // be parsed.
    for (int i = 0; i < 2000; ++i) flat += "<path d='M0 0'/>";
    flat += "</svg><ul>";
    for (int i = 0; i < 2000; ++i) flat += "<li><p>item<br><img src=x.png>";
    flat += "</ul><table>";
    for (int i = 0; i < 2000; ++i) flat += "<tr><td><b>cell</b>";
    flat += "</table><script>";
    for (int i = 0; i < 2000; ++i) flat += "<div>";
    flat += "</script><!--";
    for (int i = 0; i < 2000; ++i) flat += "<div>";
    flat += "--><span id=end>end</span>";
    EXPECT_EQ(Html::lengthWithinNesting(flat, Html::kMaxNesting), flat.size());
    EXPECT_EQ(Html::parse(flat).select("#end").size(), 1u);
}

// kMaxCompounds - 1 parts of "div, " plus span make exactly kMaxCompounds compounds, matching two
// divs and the span. One more ", span" passes the limit, and the whole selector then matches
// nothing rather than being cut short.
TEST(Html, ASelectorOfTooManyPartsMatchesNothing) {
    Html doc = Html::parse("<div><div><span></span></div></div>");
    std::string within, beyond;
    for (size_t i = 1; i < tdl::CssSelector::kMaxCompounds; ++i) within += "div, ";
    within += "span";
    beyond = within + ", span";
    EXPECT_EQ(doc.select(within).size(), 3u);
    EXPECT_TRUE(doc.select(beyond).empty());
}

}  // namespace
