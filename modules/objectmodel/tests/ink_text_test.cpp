// The notebook's number forms against the C library's, text written with its numbers left out
// against the same text written whole, and objects.xml read page by page against the same text
// read whole.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "../src/serializer/KOMInkPages.h"
#include "../src/serializer/KOMInkText.h"
#include "InkTest.h"

namespace {

using namespace kom_ink;

std::string Printf(float value)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

TEST(InkNumbers, SixDecimalsAreWhatPrintfWritesForEveryKindOfFloat)
{
    std::vector<float> values = {0.0f, -0.0f, 1.0f / 128, 3.0f / 128, -1.0f / 128, 0.5e-6f, 1.5e-6f, 2.5e-6f,
                                 1e-45f, -1e-45f, 1.17549435e-38f, 123.456789f, -523.4567f, 16777215.0f,
                                 16777216.0f, 8796093022208.0f, 8796093022207.0f, 1e13f, 3.4028235e38f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = random();
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
        // Values a page actually holds, and halves that land on ties.
        values.push_back(static_cast<float>(static_cast<int32_t>(random() % 400000) - 200000) / 64.0f);
        values.push_back(std::uniform_real_distribution<float>(-5000, 5000)(random));
    }
    for (float value : values) {
        std::string out = "x";
        AppendFixed(out, value);
        ASSERT_EQ(out.substr(1), Printf(value)) << std::hexfloat << value;
    }
}

// The same elements written by a writer that leaves its numbers out and by one that does not:
// filled in pieces of any size, the first's text is the second's, its tail is the second's last
// bytes, and the characters filled in make the counts agree.
TEST(InkNumbers, TextWithItsNumbersLeftOutFillsToTheTextWrittenWhole)
{
    const KOS_POINTF points[] = {{1.5f, -2.25f}, {1e7f, 0.0f}, {-0.0f, 3.0e-7f}};
    auto write = [&](XmlWriter& xml) {
        xml.Open("OBJECTS");
        for (int i = 0; i < 40; ++i) {
            xml.Open("INK");
            xml.AttrFloat("X", static_cast<float>(i) / 3);
            xml.AttrDouble("WIDTH", 1.0 / (i + 1));
            xml.AttrPoints("POINTS", points, static_cast<size_t>(i % 4));
            xml.AttrHex("LINECOLOR", 0xFF000000u + static_cast<uint32_t>(i));
            xml.Close();
        }
        xml.Close();
    };
    XmlWriter whole, deferred;
    deferred.DeferNumbers(true);
    write(whole);
    write(deferred);
    const std::string text = whole.Take();
    const XmlPart part = deferred.TakePart();
    ASSERT_FALSE(part.holes.empty());
    ASSERT_LT(part.text.size(), text.size());
    EXPECT_EQ(part.text.size(), deferred.Written().bytes) << "the raw text taken";

    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 20}) {
        std::string filled, out;
        XmlPart::Cursor at;
        bool end = false;
        for (int rounds = 0; !end && rounds < 100000; ++rounds) {
            out.clear();
            end = part.Fill(out, at, piece);
            filled += out;
        }
        EXPECT_TRUE(end);
        EXPECT_EQ(filled, text) << "pieces of " << piece;
    }
    for (size_t most : {size_t{0}, size_t{1}, size_t{10}, size_t{200}, text.size() - 1, text.size(), text.size() + 5}) {
        bool all = true;
        const std::string tail = part.Tail(most, all);
        EXPECT_EQ(tail, text.substr(text.size() - std::min(most, text.size()))) << most;
        EXPECT_EQ(all, most >= text.size()) << most;
    }
    deferred.AddFilled(text.size() - part.text.size());
    EXPECT_EQ(deferred.Written().bytes, whole.Written().bytes);
    EXPECT_EQ(deferred.Written().attributeBytes, whole.Written().attributeBytes);
}

TEST(InkNumbers, DecimalsParseToTheSameDoubleAsTheLibraryAndOddFormsStillDo)
{
    std::mt19937 random(11);
    std::vector<std::string> texts = {"0", "-0", "1.", ".5", "-.5", "007.250", "9007199254740992",
                                      "9007199254740993", "12345678901234567890", "0.1", "1e5", "+3.5", "-2.5E-3",
                                      "123.4567890123456789012345", "0.0000000000000000000001"};
    for (int i = 0; i < 100000; ++i) {
        char buffer[64];
        const double v = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, static_cast<int>(random() % 12));
        texts.emplace_back(buffer, r.ptr);
    }
    for (const auto& text : texts) {
        double expected = 0;
        const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
        auto r = std::from_chars(begin, text.data() + text.size(), expected);
        const bool valid = r.ec == std::errc() && r.ptr == text.data() + text.size();
        double got = 0;
        ASSERT_EQ(ParseDouble(ToUtf16(text), got), valid) << text;
        if (valid) {
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
        }
    }
    double v = 0;
    for (const char* bad : {"", "-", ".", "1.2.3", "1,5", "0x10", "nan", "inf", "1e999", " 1", "1 "})
        EXPECT_FALSE(ParseDouble(ToUtf16(bad), v)) << bad;
}

// Page splitting: which texts are cut into pages, and where.
TEST(InkPages, TheFirstDocumentsPagesAreCutOutAndUnusualTextIsLeftWhole)
{
    const std::string page1 = R"(<PAGE A="1>2" B='x"/>'><LAYER><!-- <PAGE> --><![CDATA[</PAGE>]]></LAYER></PAGE>)";
    const std::string page2 = "<PAGE/>";
    const std::string page3 = "<PAGE\n>\n<?pi </PAGE> ?></PAGE>";
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='utf-8'?><!-- <DOCUMENT> -->\n<OBJECTS><DOCUMENT>" +
                             page1 + page2 + "<METADATA/>" + page3 + "</DOCUMENT><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>";
    PageSplit split;
    ASSERT_TRUE(SplitPages(text, split));
    ASSERT_EQ(split.pages.size(), 3u);
    EXPECT_EQ(text.substr(split.pages[0].first, split.pages[0].second), page1);
    EXPECT_EQ(text.substr(split.pages[1].first, split.pages[1].second), page2);
    EXPECT_EQ(text.substr(split.pages[2].first, split.pages[2].second), page3);
    EXPECT_EQ(split.skeleton, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='utf-8'?><!-- <DOCUMENT> -->\n<OBJECTS><DOCUMENT>"
                              "<PAGE/><PAGE/><METADATA/><PAGE/></DOCUMENT><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>");

    const std::string pages = "<OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>";
    const char* whole[] = {
        "<OBJECTS><DOCUMENT><PAGE/></DOCUMENT></OBJECTS>",                                  // one page
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>",
        "<!DOCTYPE OBJECTS><OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS>",
        "<OBJECTS><DOCUMENT><PAGE/><PAGE></DOCUMENT></OBJECTS>",                            // unbalanced
        "<OBJECTS><DOCUMENT><PAGE/><PAGE/></DOCUMENT></OBJECTS></X>",
        "<OBJECTS><DOCUMENT><PAGE/><PAGE A=\"1/></DOCUMENT></OBJECTS>",                     // open quote
        "<OBJECTS><DOCUMENT><PAGE/><PAGE/><!-- </DOCUMENT></OBJECTS>",
        "<OBJECTS><GROUP><PAGE/><PAGE/></GROUP></OBJECTS>",                                 // no document
    };
    for (const char* w : whole) EXPECT_FALSE(SplitPages(w, split)) << w;
    EXPECT_FALSE(SplitPages("\xFF\xFE" + pages, split)) << "UTF-16";
    EXPECT_TRUE(SplitPages(pages, split));
}

class InkPagesTest : public InkTest {
protected:
    // Reads objects.xml from text; the load result and the document's objects.xml again.
    uint32_t Read(const std::string& text, std::string* written = nullptr)
    {
        TextStream stream(text);
        KDKPtr<KOMDocumentObject> document;
        const uint32_t result = KOMInkSerializerImpl::ReadObjectsXml(&stream, &document);
        if (result == 0 && written != nullptr) *written = Xml(document.Get());
        return result;
    }
};

TEST_F(InkPagesTest, PagesReadSideBySideGiveWhatTheWholeTextGives)
{
    // Pages with markup the cut must step over; the same text with a document type declaration
    // is parsed whole (and refused for declaring one), so the whole-text reading is compared by
    // wrapping the pages in a single page's worth of text instead: one page at a time.
    std::string pages;
    std::vector<std::string> one;
    for (int i = 0; i < 12; ++i) {
        std::string page = "<PAGE X=\"0\" Y=\"0\" WIDTH=\"" + std::to_string(800 + i) +
                           "\" HEIGHT=\"600\" FILLCOLOR=\"0xFFFFFFFF\" BACKGROUNDMODE=\"0xFFFFFFFF\" CURRENTLAYER=\"0\">"
                           "<METADATA><ITEM NAME=\"NAME\" TYPE=\"STRING\" VALUE=\"p&lt;" +
                           std::to_string(i) +
                           "&gt;\"/></METADATA><!-- a <PAGE> in a comment --><LAYER><?note </PAGE>?>"
                           "<RECTANGLE X=\"1\" Y=\"2\" WIDTH=\"3\" HEIGHT=\"4\"/><INK POINTS=\"1,2 3,4\"/></LAYER></PAGE>";
        pages += page + "\n";
        one.push_back(page);
    }
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OBJECTS VERSION=\"4.0.0.0\"><DOCUMENT CURRENTPAGE=\"3\">";
    std::string split;
    ASSERT_EQ(Read(head + pages + "</DOCUMENT></OBJECTS>", &split), 0u);
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OBJECTS VERSION=\"4.0.0.0\">\n<DOCUMENT CURRENTPAGE=\"3\">\n";
    for (auto& page : one) {
        std::string single;
        ASSERT_EQ(Read(head + page + "</DOCUMENT></OBJECTS>", &single), 0u);
        const size_t from = single.find("<PAGE "), to = single.rfind("</DOCUMENT>");
        expected += single.substr(from, to - from);
    }
    expected += "</DOCUMENT>\n</OBJECTS>\n";
    EXPECT_EQ(split, expected);

    // Malformed or too deep text inside one page fails the whole load, as it would read whole.
    std::string deep;
    for (int i = 0; i < 126; ++i) deep += "<GROUP>";
    for (int i = 0; i < 126; ++i) deep += "</GROUP>";
    const std::string layer = "<PAGE><LAYER>" + deep + "</LAYER></PAGE>";
    EXPECT_EQ(Read(head + pages + layer + "</DOCUMENT></OBJECTS>"), 4u) << "nesting beyond 128 inside a page";
    EXPECT_EQ(Read(head + pages + "<PAGE><LAYER></PAGE></LAYER></DOCUMENT></OBJECTS>"), 4u);
    EXPECT_EQ(Read(head + pages + "<PAGE A=\"&undeclared;\"/></DOCUMENT></OBJECTS>"), 4u);
    EXPECT_EQ(Read(head + pages + "</DOCUMENT></OBJECTS><OBJECTS/>"), 4u);
    EXPECT_EQ(Read(head + pages + "<PAGE>\xC3</PAGE></DOCUMENT></OBJECTS>"), 4u) << "bad UTF-8 in a page";
}

} // namespace
