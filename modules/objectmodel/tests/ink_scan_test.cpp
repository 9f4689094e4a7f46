// The scanner that reads objects.xml of the writer's form without the XML parser, against the
// parser: whatever it accepts the parser accepts too, with the same tree; whatever else it leaves
// to the parser.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../src/serializer/KOMInkPages.h"
#include "../src/serializer/KOMInkText.h"
#include "InkTest.h"

namespace {

using namespace kom_ink;

::testing::AssertionResult SameTree(const Node& a, const Node& b)
{
    if (a.name != b.name) return ::testing::AssertionFailure() << a.name << " / " << b.name;
    if (a.attrs != b.attrs) return ::testing::AssertionFailure() << "attributes of " << a.name;
    if (a.children.size() != b.children.size()) return ::testing::AssertionFailure() << "children of " << a.name;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (auto same = SameTree(*a.children[i], *b.children[i]); !same) return same;
    return ::testing::AssertionSuccess();
}

class InkScanTest : public InkTest {
protected:
    // What the XML parser makes of the text: its verdict, tree and element count.
    bool Parse(const std::string& text, std::unique_ptr<Node>& root, uint64_t& elements, uint32_t depth = 0)
    {
        KDKPtr<KOSXMLParser> parser;
        EXPECT_TRUE(KDKXMLFactory->CreateParser(&parser));
        TextStream stream(text);
        return ParseTree(parser.Get(), &stream, root, depth, &elements);
    }

    enum Expect { Scanned, LeftToTheParser, Malformed };
    void Check(const std::string& text, Expect expect, uint32_t depth = 0)
    {
        std::unique_ptr<Node> scanned, parsed;
        uint64_t scannedCount = 0, parsedCount = 0;
        const bool scans = ScanTree(text, scanned, depth, &scannedCount);
        const bool parses = Parse(text, parsed, parsedCount, depth);
        EXPECT_EQ(scans, expect == Scanned) << text;
        EXPECT_EQ(parses, expect != Malformed) << text;
        if (scans && parses) {
            EXPECT_TRUE(SameTree(*scanned, *parsed)) << text;
            EXPECT_EQ(scannedCount, parsedCount) << text;
        }
    }
};

TEST_F(InkScanTest, TheWritersFormIsScannedIntoTheParsersTree)
{
    const std::string cases[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OBJECTS VERSION=\"4.0.0.0\">\n<DOCUMENT CURRENTPAGE=\"0\">\n"
        "<PAGE X=\"0\" WIDTH=\"1024\"/>\n</DOCUMENT>\n</OBJECTS>\n",
        "<A/>",
        "  <A></A >\r\n",
        "<A b = '1\"2' c=\"x>y]]>z\" d=''/>",
        "<A v=\"&amp;&lt;&gt;&quot;&apos;x&amp;amp;\"/>",
        "<A v='caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xC2\x80 \xEE\x80\x80 \xEF\xBF\xBD \xF4\x8F\xBF\xBF'/>",
        "<A\r\n\tb=\"1\"\n/>",
        "<_a.b-c1 x_y.z-1=\"v\" X_Y=\"w\"><_a.b-c1/></_a.b-c1>",
        "<INK POINTS=\"0.000000,5.000000 7.065884,6.300000\" TIMES=\"0 9 10\" TIMESDATA=\"AAAAAAkAAAA=\"/>",
    };
    for (const auto& text : cases) Check(text, Scanned);

    auto nest = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "<G>";
        for (int i = 0; i < levels; ++i) text += "</G>";
        return text;
    };
    Check(nest(128), Scanned);
    Check(nest(129), Malformed);
    Check(nest(126), Scanned, 2); // a page parsed on its own lies two levels down
    Check(nest(127), Malformed, 2);
}

TEST_F(InkScanTest, WhatTheScannerDoesNotKnowIsLeftToTheParser)
{
    const std::string cases[] = {
        "<A><!-- note --></A>",
        "<A><?pi data?></A>",
        "<A><![CDATA[x]]></A>",
        "<A>text</A>",
        "<A>&amp;</A>",
        "<A v=\"&#65;&#x42;\"/>",
        "<A v=\"a\tb\"/>",
        "<A v=\"a\nb\"/>",
        "<A v=\"a\rb\"/>",
        "<A v=\"\x7F\"/>",
        "<!DOCTYPE A><A/>",
        "<a:b x:y=\"1\"/>",
        "<\xC3\xA9/>",
        "<A \xC3\xA9=\"1\"/>",
        "\xEF\xBB\xBF<A/>",
        "<?xml version=\"1.0\"?><A/>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><A/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><A/>",
        "<A/><!-- after -->",
    };
    for (const auto& text : cases) Check(text, LeftToTheParser);
}

TEST_F(InkScanTest, MalformedTextIsNeverAcceptedByTheScanner)
{
    const std::string cases[] = {
        "",
        "  \n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<A b=\"1\"c=\"2\"/>",
        "<A b=\"1\" b=\"2\"/>",
        "<A b=1/>",
        "<A b/>",
        "<A b=\"<\"/>",
        "<A b=\"&x;\"/>",
        "<A b=\"&amp\"/>",
        "<A b=\"&\"/>",
        "<A b=\"\x01\"/>",
        std::string("<A b=\"\0\"/>", 8),
        "<A><B></A></B>",
        "<A>",
        "<A></B>",
        "<A/><B/>",
        "<A/>x",
        "</A>",
        "<A / >",
        "<A/ >",
        "<1A/>",
        "<A b=\"x\"",
        "<A b=\"1\" /",
        "<A b=\"\xC3\"/>",
        "<A b=\"\xC0\x80\"/>",
        "<A b=\"\xED\xA0\x80\"/>",
        "<A b=\"\xEF\xBF\xBE\"/>",
        "<A b=\"\xEF\xBF\xBF\"/>",
        "<A b=\"\xF4\x90\x80\x80\"/>",
        "<A b=\"\xF8\x88\x80\x80\x80\"/>",
        "<A b=\"\x80\"/>",
        "<A b=\"\xE2\x82\"/>",
        " <?xml version=\"1.0\" encoding=\"UTF-8\"?><A/>",
        "<A></A></A>",
        "<A><B/>",
    };
    for (const auto& text : cases) Check(text, Malformed);

    // Long values, read several bytes at a time, with one byte that is not plain at each place.
    const std::string plain = "0123456789 ~!#$%()*+,-./:;=>?@[]^_`{|}abcdefghijklmnopqrstuvwxyz";
    for (size_t at = 0; at < 40; ++at) {
        for (const char* odd : {"\x01", "\x1F", "<", "&", "\x80", "\xFF", "\xC3", "\xEF\xBF\xBE"}) {
            std::string value = plain;
            value.insert(at, odd);
            Check("<A v=\"" + value + "\"/>", Malformed);
        }
        for (const char* odd : {"\x7F", "\t", "\n"}) {
            std::string value = plain;
            value.insert(at, odd);
            Check("<A v=\"" + value + "\"/>", LeftToTheParser);
        }
        for (const char* fine : {"'", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "&amp;", "&quot;"}) {
            std::string value = plain;
            value.insert(at, fine);
            Check("<A v=\"" + value + "\"/>", Scanned);
        }
    }
}

TEST_F(InkScanTest, MutantsOfTheWritersTextAreAcceptedOnlyWhenTheParserAcceptsThemAlike)
{
    const std::string base =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OBJECTS VERSION=\"4.0.0.0\">\n<DOCUMENT CURRENTPAGE=\"0\">\n"
        "<PAGE X=\"0\" WIDTH=\"1024\"><METADATA><ITEM NAME=\"a&amp;b\" VALUE='caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E'/>"
        "</METADATA>\n<LAYER>\n<INK X=\"1.5\" POINTS=\"0.000000,5.000000 7.065884,6.300000\" TIMES=\"0 9\"/>\n"
        "<RECTANGLE X=\"1\" _y.z-1 = \"&lt;&gt;&quot;&apos;\"/>\n</LAYER>\n</PAGE>\n</DOCUMENT>\n</OBJECTS>\n";
    const std::string bytes = std::string("<>/=\"'&;!? \t\r\n-:A_1.#x") + std::string("\0\x7F\x80\xA0\xBF\xBE\xC0\xC3\xE2\xED\xEF\xF0\xF4\xF8", 14);
    std::mt19937 random(11);
    int scanned = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string text = base;
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
            const size_t at = random() % text.size();
            const char c = bytes[random() % bytes.size()];
            switch (random() % 4) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            case 2: text.erase(at, 1 + random() % 4); break;
            default: text.insert(at, text.substr(random() % text.size(), 1 + random() % 12)); break;
            }
            if (text.empty()) text = "<";
        }
        std::unique_ptr<Node> fast, parsed;
        uint64_t fastCount = 0, parsedCount = 0;
        if (!ScanTree(text, fast, 0, &fastCount)) continue;
        ++scanned;
        ASSERT_TRUE(Parse(text, parsed, parsedCount)) << text;
        ASSERT_TRUE(SameTree(*fast, *parsed)) << text;
        ASSERT_EQ(fastCount, parsedCount) << text;
    }
    EXPECT_GT(scanned, 1000) << "the mutants must exercise the scanner";
}

TEST(InkFloatList, ListsReadInOnePassGiveWhatEachNumberReadAloneGives)
{
    std::vector<std::string> numbers = {"0", "-0", "0.000000", "-0.000000", "7.065884", "-12.375", ".5", "5.", "1.",
                                        "123456789012345678", "1234567890123456789", "12345678901234567890",
                                        "9007199254740993", "9007199254740992", "0.1234567890123456789",
                                        "1.0000000000000000000000001", "1e5", "-2.5E-3", "+1", "3.4e38", "-3.4e38",
                                        "3.4000001e38", "1e39", "-", ".", "1.2.3", "--1", "1-2", "0x10", "nan", "inf",
                                        "1e", "\xC3\xA9"};
    std::mt19937 random(5);
    for (int i = 0; i < 3000; ++i) {
        char buffer[64];
        const double v = (static_cast<double>(random()) - 2147483648.0) / std::pow(10.0, random() % 12);
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, static_cast<int>(random() % 9));
        numbers.emplace_back(buffer, r.ptr);
    }
    const std::string separators[] = {" ", ",", " , ", "\t", "\r\n", ",,"};
    for (size_t start = 0; start < numbers.size(); start += 3) {
        std::string text = start % 2 == 0 ? " " : "";
        std::vector<float> expected;
        bool valid = true;
        for (size_t k = start; k < std::min(start + 3, numbers.size()); ++k) {
            text += numbers[k] + separators[(start + k) % std::size(separators)];
            double v = 0;
            if (valid && (!ParseDouble(std::string_view(numbers[k]), v) || std::fabs(v) > 3.4e38))
                valid = false;
            if (valid) expected.push_back(static_cast<float>(v));
        }
        std::vector<float> got;
        const bool read = ParseFloatList(text, [&](float f) { got.push_back(f); });
        ASSERT_EQ(read, valid) << text;
        if (!valid) continue;
        ASSERT_EQ(got.size(), expected.size()) << text;
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << text;
    }
}

TEST_F(InkScanTest, ANotebookReadsTheSameThroughTheScannerAndThroughTheParser)
{
    // The writer's text is scanned; the same text behind a comment is parsed by the XML parser.
    const std::string page = "<PAGE X=\"0\" Y=\"0\" WIDTH=\"800\" HEIGHT=\"600\" FILLCOLOR=\"0xFFFFFFFF\" "
                             "BACKGROUNDMODE=\"0xFFFFFFFF\" CURRENTLAYER=\"0\"><METADATA><ITEM NAME=\"NAME\" "
                             "TYPE=\"STRING\" VALUE=\"&lt;b&gt; &amp; caf\xC3\xA9\"/></METADATA><LAYER>"
                             "<INK X=\"1\" Y=\"2\" WIDTH=\"3\" HEIGHT=\"4\" STROKESTYLE=\"1\" POINTS=\"1,2 3.5,4.25\" "
                             "TIMES=\"0 8\"/><RECTANGLE X=\"1\" Y=\"2\" WIDTH=\"3\" HEIGHT=\"4\" THETA=\"30\"/>"
                             "</LAYER></PAGE>\n";
    const std::string body = "<OBJECTS VERSION=\"4.0.0.0\"><DOCUMENT CURRENTPAGE=\"1\">" + page + page + page +
                             "</DOCUMENT></OBJECTS>";
    auto read = [&](const std::string& text) {
        TextStream stream(text);
        KDKPtr<KOMDocumentObject> document;
        EXPECT_EQ(KOMInkSerializerImpl::ReadObjectsXml(&stream, &document), 0u) << text;
        return document.IsValid() ? Xml(document.Get()) : std::string();
    };
    const std::string scanned = read("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body);
    EXPECT_EQ(read("<!-- parsed -->" + body), scanned);
    EXPECT_EQ(read(body + "<!-- parsed -->"), scanned);
    EXPECT_NE(scanned.find("VALUE=\"&lt;b&gt; &amp; caf\xC3\xA9\""), std::string::npos);
    EXPECT_NE(scanned.find("TIMES=\"0 8\""), std::string::npos);
}

} // namespace
