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

// Inside quotes a backslash escapes a quote and backslashes before a quote count double; outside
// quotes, or before anything else, backslashes are text.
TEST(CommandLine, BackslashesEscapeQuotesOnlyInsideQuotes)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> arguments;
    };
    const Case cases[] = {
        {u"\"say \\\"hi\\\".ink\"", {u"say \"hi\".ink"}},
        {u"\"\\\"\"", {u"\""}},
        {u"\"ends\\\\\" next", {u"ends\\", u"next"}},
        {u"\"two\\\\\\\" q\"", {u"two\\\" q"}},
        {u"\"odd\\\\\\\\\"", {u"odd\\\\"}},
        // Not before a quote, or outside quotes: plain text, as always.
        {u"\"a\\b\\\\c\" d\\ e\\\\", {u"a\\b\\\\c", u"d\\", u"e\\\\"}},
        {u"C:\\dir\\\"x y\"", {u"C:\\dir\\x y"}},
        // An escaped quote neither ends a quoted switch nor the bracket argument around it.
        {u"\"-x\\\" y\" \"<SETTINGS \\\"n\\\">\"", {u"y"}},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.text);
        const std::u16string text(c.text);
        EXPECT_EQ(parsed.arguments, c.arguments) << std::string(text.begin(), text.end());
    }
    EXPECT_EQ(Parse(u"\"<SETTINGS \\\"n\\\">\"").brackets, std::vector<std::u16string>{u"SETTINGS \"n\""});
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
        // An escaped quote does not end the quoted path.
        {u"\"/home/t/a\\\" -install \\\"b.ink\"", 0},
        {u"\"/home/t/a\\\\\" -install", KOS_START_FLAG_INSTALL},
    };
    for (const Case& c : cases) EXPECT_EQ(KOSReadStartFlags(c.text), c.flags);
}

} // namespace
