// The command lines of the application run: parsing into arguments and bracket arguments, and
// the start flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOSCommandLine.h"

namespace {

struct Parsed {
    std::vector<std::u16string> arguments;
    std::vector<std::u16string> brackets;
    bool null = true;
};

Parsed Parse(const char16_t* text)
{
    Parsed parsed;
    KOS_COMMAND_LINE* line = KOSParseCommandLine(text);
    if (line == nullptr) return parsed;
    parsed.null = false;
    for (uint32_t i = 0; i < line->argumentCount; ++i) parsed.arguments.emplace_back(line->arguments[i]);
    for (uint32_t i = 0; i < line->bracketCount; ++i) parsed.brackets.emplace_back(line->bracketArguments[i]);
    KOSFreeCommandLine(line);
    return parsed;
}

TEST(CommandLine, ParsesArgumentsSwitchesQuotesAndBrackets)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> arguments;
        std::vector<std::u16string> brackets;
    };
    const Case cases[] = {
        {u"a -b c", {u"a", u"c"}, {}},
        {u"\"x y\" <n>", {u"x y"}, {u"n"}},
        {u"a -b \"x y\" <n>", {u"a", u"x y"}, {u"n"}},
        {u"  a   b  ", {u"a", u"b"}, {}},
        // A switch ends at a double quote, which then opens a quoted part.
        {u"-b\"x y\"", {u"x y"}, {}},
        // A token that ends inside a quoted part is dropped.
        {u"a \"b c", {u"a"}, {}},
        // '-' inside a token is text; "<>" is an empty bracket argument.
        {u"a-b <> <x", {u"a-b", u"<x"}, {u""}},
        {u"\"a\"b", {u"a", u"b"}, {}},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.text);
        EXPECT_FALSE(parsed.null) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(parsed.arguments, c.arguments);
        EXPECT_EQ(parsed.brackets, c.brackets);
    }
}

TEST(CommandLine, WithoutAnyArgumentIsNull)
{
    for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u"", u"   ", u"\"-q\"", u"-install -silent",
                                 u"\"unterminated"})
        EXPECT_TRUE(Parse(text).null);
}

TEST(CommandLine, StartFlagsCountOnlyWholeUnquotedSwitches)
{
    struct Case {
        const char16_t* text;
        uint32_t flags;
    };
    const Case cases[] = {
        {u"-install", KOS_START_FLAG_INSTALL},
        {u"-silent", KOS_START_FLAG_SILENT},
        {u"doc.ink -silent -install", KOS_START_FLAG_INSTALL | KOS_START_FLAG_SILENT},
        // A document whose path holds either text changes nothing.
        {u"/home/t/notes-silent.ink", 0},
        {u"\"/home/t/my -install folder/a.ink\"", 0},
        {u"-installer", 0},
        {u"\"-silent\"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(KOSReadStartFlags(c.text), c.flags);
}

} // namespace
