#include "kpl/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kpl;

namespace {

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

std::u16string Units(std::initializer_list<int> u)
{
    std::u16string s;
    for (int v : u) s.push_back(static_cast<char16_t>(v));
    return s;
}

} // namespace

TEST(TextUtf16ToUtf8, Table)
{
    struct Case {
        std::u16string in;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {u"", true, ""},
        {u"A", true, "A"},
        {u"\u007F", true, Bytes({0x7F})},
        {u"\u00E9", true, Bytes({0xC3, 0xA9})},
        {u"\u07FF", true, Bytes({0xDF, 0xBF})},
        {u"\u0800", true, Bytes({0xE0, 0xA0, 0x80})},
        {u"\u20AC", true, Bytes({0xE2, 0x82, 0xAC})},
        {u"\uFFFF", true, Bytes({0xEF, 0xBF, 0xBF})},
        {u"\U0001F600", true, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {u"\U0010FFFF", true, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {std::u16string(u"a\0b", 3), true, std::string("a\0b", 3)},
        // Lone surrogates in the middle are encoded unchanged, 3 bytes each.
        {Units({0xD83D, 'A'}), true, Bytes({0xED, 0xA0, 0xBD, 'A'})},
        {Units({0xDE00}), true, Bytes({0xED, 0xB8, 0x80})},
        {Units({0xDE00, 0xD83D, 'x'}), true, Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD, 'x'})},
        {Units({0xD83D, 0xD83D, 0xDE00}), true, Bytes({0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80})},
        // A text ending in a high surrogate fails.
        {Units({0xD83D}), false, ""},
        {Units({'a', 'b', 0xDBFF}), false, ""},
        {Units({0xD83D, 0xDE00, 0xD800}), false, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string out = "stale";
        EXPECT_EQ(Utf16ToUtf8(c.in, out), c.ok) << "case " << i;
        EXPECT_EQ(out, c.out) << "case " << i;
        EXPECT_EQ(ToUtf8(c.in), c.out) << "case " << i;
    }
}

TEST(TextUtf8ToUtf16, Table)
{
    struct Case {
        std::string in;
        bool ok;
        std::u16string out;
    };
    const Case cases[] = {
        {"", true, u""},
        {"A", true, u"A"},
        {std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
        {Bytes({0xC3, 0xA9}), true, u"\u00E9"},
        {Bytes({0xE2, 0x82, 0xAC}), true, u"\u20AC"},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), true, Units({0xD83D, 0xDE00})},
        // Boundaries of the second-byte ranges.
        {Bytes({0xE0, 0xA0, 0x80}), true, u"\u0800"},
        {Bytes({0xED, 0x9F, 0xBF}), true, u"\uD7FF"},
        {Bytes({0xEE, 0x80, 0x80}), true, u"\uE000"},
        {Bytes({0xF0, 0x90, 0x80, 0x80}), true, u"\U00010000"},
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), true, u"\U0010FFFF"},
        // Ill-formed: encoded surrogates, overlong forms, beyond U+10FFFF, 5/6-byte forms.
        {Bytes({0xED, 0xA0, 0x80}), false, u""},
        {Bytes({0xED, 0xBF, 0xBF}), false, u""},
        {Bytes({0xC0, 0x80}), false, u""},
        {Bytes({0xC1, 0xBF}), false, u""},
        {Bytes({0xE0, 0x9F, 0xBF}), false, u""},
        {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), false, u""},
        {Bytes({0xF4, 0x90, 0x80, 0x80}), false, u""},
        {Bytes({0xF5, 0x80, 0x80, 0x80}), false, u""},
        {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false, u""},
        {Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), false, u""},
        {Bytes({0x80}), false, u""},
        {Bytes({'a', 0xBF, 'b'}), false, u""},
        {Bytes({0xFE}), false, u""},
        {Bytes({0xFF}), false, u""},
        // Bad continuation bytes.
        {Bytes({0xC3, 'A'}), false, u""},
        {Bytes({0xE2, 0x28, 0xA1}), false, u""},
        {Bytes({0xF0, 0x9F, 0x98, 0xC0}), false, u""},
        // Cut off by the end of the text.
        {Bytes({0xC3}), false, u""},
        {Bytes({0xE2, 0x82}), false, u""},
        {Bytes({0xF0, 0x9F, 0x98}), false, u""},
        {Bytes({'o', 'k', 0xE2}), false, u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::u16string out = u"stale";
        EXPECT_EQ(Utf8ToUtf16(c.in, out), c.ok) << "case " << i;
        EXPECT_EQ(out, c.out) << "case " << i;
        EXPECT_EQ(FromUtf8(c.in), c.out) << "case " << i;
    }
}

TEST(TextUtf8ToUtf16Lossy, EachMaximalIllFormedSubpartBecomesOneReplacement)
{
    const std::u16string r(1, u'\xFFFD');
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"plain", u"plain"},
        {Bytes({'a', 0xFF, 'b'}), u"a" + r + u"b"},
        {Bytes({0xE2, 0x82}), r},
        {Bytes({0xE2, 0x82, 'A'}), r + u"A"},
        {Bytes({0xF0, 0x9F, 0x98, 'A', 0xC3, 0xA9}), r + u"A\u00E9"},
        {Bytes({0xED, 0xA0, 0x80}), r + r + r},
        {Bytes({0xC0, 0x80}), r + r},
        {Bytes({0xF4, 0x90, 0x80, 0x80}), r + r + r + r},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), Units({0xD83D, 0xDE00})},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Utf8ToUtf16Lossy(cases[i].in), cases[i].out) << "case " << i;
}

TEST(TextUtf32, Utf16ToUtf32CombinesPairsAndKeepsLoneSurrogates)
{
    struct Case {
        std::u16string in;
        std::u32string out;
    };
    const Case cases[] = {
        {u"", U""},
        {Units({0xD83D, 'A'}), U"\xD83D" U"A"},
        {Units({0xD83D, 0xDE00}), U"\U0001F600"},
        {Units({0xDE00, 0xD83D}), U"\xDE00\xD83D"},
        {Units({0xD83D}), U"\xD83D"},
        {Units({0xD83D, 0xD83D, 0xDE00, 'z'}), U"\xD83D\U0001F600z"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Utf16ToUtf32(cases[i].in), cases[i].out) << "case " << i;
}

TEST(TextUtf32, Utf32ToUtf16ReplacesSurrogatesAndOutOfRangeValues)
{
    const std::u32string in = {0x41, 0xE9, 0x1F600, 0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF, 0x10FFFF, 0xFFFF};
    const std::u16string want =
        Units({0x41, 0xE9, 0xD83D, 0xDE00, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xDBFF, 0xDFFF, 0xFFFF});
    EXPECT_EQ(Utf32ToUtf16(in), want);
}

// Random and mutated input through the decoders: nothing crashes, a successful decode re-encodes
// to the same bytes, and the lossy decoder agrees with the strict one on well-formed text.
TEST(TextFuzz, Utf8DecodersOnRandomAndMutatedBytes)
{
    std::mt19937 rng(20240917);
    // Bytes biased towards the interesting lead and continuation values.
    const uint8_t alphabet[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFF};
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> len(0, 12);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<uint32_t> cpDist(0, 0x10FFFF);

    int decoded = 0;
    for (int iter = 0; iter < 30000; ++iter) {
        std::string bytes;
        if (iter % 2 == 0) {
            const int n = len(rng);
            for (int i = 0; i < n; ++i)
                bytes.push_back(static_cast<char>(iter % 4 == 0 ? alphabet[pick(rng)] : anyByte(rng)));
        } else {
            // Valid text with one byte changed or the tail cut.
            std::u32string cps;
            for (int i = len(rng); i > 0; --i) {
                uint32_t cp = cpDist(rng);
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x41;
                cps.push_back(cp);
            }
            ASSERT_TRUE(Utf16ToUtf8(Utf32ToUtf16(cps), bytes));
            if (!bytes.empty()) {
                std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
                if (iter % 4 == 1) bytes[at(rng)] = static_cast<char>(anyByte(rng));
                else bytes.resize(at(rng));
            }
        }

        std::u16string out;
        const bool ok = Utf8ToUtf16(bytes, out);
        const std::u16string lossy = Utf8ToUtf16Lossy(bytes);
        EXPECT_LE(lossy.size(), bytes.size());
        if (ok) {
            ++decoded;
            std::string back;
            ASSERT_TRUE(Utf16ToUtf8(out, back));
            ASSERT_EQ(back, bytes);
            ASSERT_EQ(lossy, out);
        } else {
            ASSERT_TRUE(out.empty());
            ASSERT_NE(lossy.find(u'\xFFFD'), std::u16string::npos);
        }
    }
    EXPECT_GT(decoded, 1000); // the generator must reach the success path too
}

TEST(TextFuzz, ValidTextRoundTripsThroughAllForms)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> plane(0, 3);
    std::uniform_int_distribution<uint32_t> low(0, 0xFFFF);
    std::uniform_int_distribution<int> len(0, 20);
    for (int iter = 0; iter < 5000; ++iter) {
        std::u32string cps;
        for (int i = len(rng); i > 0; --i) {
            uint32_t cp = plane(rng) == 0 ? low(rng) & 0x7F : plane(rng) == 1 ? low(rng) : 0x10000 + low(rng) * 16;
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
            cps.push_back(cp);
        }
        const std::u16string u16 = Utf32ToUtf16(cps);
        ASSERT_EQ(Utf16ToUtf32(u16), cps);
        std::string u8;
        ASSERT_TRUE(Utf16ToUtf8(u16, u8));
        std::u16string again;
        ASSERT_TRUE(Utf8ToUtf16(u8, again));
        ASSERT_EQ(again, u16);
    }
}

TEST(TextHelpers, StrLen16)
{
    EXPECT_EQ(StrLen16(nullptr), 0u);
    EXPECT_EQ(StrLen16(u""), 0u);
    EXPECT_EQ(StrLen16(u"abc"), 3u);
    EXPECT_EQ(StrLen16(u"ab\0cd"), 2u);
    EXPECT_EQ(StrLen16(u"\U0001F600"), 2u);
}

TEST(TextHelpers, OrdinalAndCaseInsensitiveCompare)
{
    enum Sign { Less = -1, Same = 0, Greater = 1 };
    struct Case {
        const char16_t* a;
        const char16_t* b;
        Sign ordinal;
        Sign noCase;
    };
    const Case cases[] = {
        {u"abc", u"abc", Same, Same},
        {u"abc", u"abd", Less, Less},
        {u"abc", u"ab", Greater, Greater},
        {u"ab", u"abc", Less, Less},
        {u"ABC", u"abc", Less, Same},
        {u"Readme.TXT", u"readme.txt", Less, Same},
        {u"_", u"a", Less, Less},  // lower-case folding: '_' (0x5F) sorts before 'a'
        {u"_", u"A", Greater, Less},
        {u"\u00C0\u00C9\u00DE", u"\u00E0\u00E9\u00FE", Less, Same},
        {u"\u0178", u"\u00FF", Greater, Same},
        {u"\u0141\u00D3D\u0179", u"\u0142\u00F3d\u017A", Less, Same},
        {u"\u0391\u0392\u0393\u0386", u"\u03B1\u03B2\u03B3\u03AC", Less, Same},
        {u"\u041F\u0420\u0418\u0401", u"\u043F\u0440\u0438\u0451", Less, Same},
        {u"\u00D7", u"\u00F7", Less, Less}, // signs, not letters
        {u"\u00DF", u"SS", Greater, Greater},
        {u"\xD800", u"a", Greater, Greater}, // units compare unsigned
        {u"\uFFFF", u"\u00E9", Greater, Greater},
        {nullptr, u"", Same, Same},
        {nullptr, u"a", Less, Less},
    };
    auto sign = [](int v) { return v < 0 ? Less : v > 0 ? Greater : Same; };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(sign(Compare16(c.a, c.b)), c.ordinal) << "case " << i;
        EXPECT_EQ(sign(Compare16(c.b, c.a)), -c.ordinal) << "case " << i;
        EXPECT_EQ(sign(CompareNoCase16(c.a, c.b)), c.noCase) << "case " << i;
        EXPECT_EQ(sign(CompareNoCase16(c.b, c.a)), -c.noCase) << "case " << i;
        if (c.a && c.b) {
            EXPECT_EQ(sign(Compare16(std::u16string(c.a), std::u16string_view(c.b))), c.ordinal) << "case " << i;
            EXPECT_EQ(sign(CompareNoCase16(std::u16string(c.a), std::u16string_view(c.b))), c.noCase)
                << "case " << i;
        }
    }
    // Views compare embedded NULs and stop at their own length.
    EXPECT_LT(Compare16(std::u16string_view(u"a\0a", 3), std::u16string_view(u"a\0b", 3)), 0);
}

TEST(TextHelpers, CaseMappingOfStrings)
{
    EXPECT_EQ(ToUpper16(u"h\u00E9llo w\u00F6rld \u00FF \u0161 \u03C2\u03C3 \u0436"),
              u"H\u00C9LLO W\u00D6RLD \u0178 \u0160 \u03A3\u03A3 \u0416");
    EXPECT_EQ(ToLower16(u"MIXED Case 123 \u00C6\u0152\u0401"), u"mixed case 123 \u00E6\u0153\u0451");
    // Units without a simple one-to-one mapping stay as they are.
    const std::u16string fixed = u"\u00B5\u00DF\u00D7\u00F7\u0130\u0131\u0138\u0149\u017F\xD83D\u20AC";
    EXPECT_EQ(ToUpper16(fixed), fixed);
    EXPECT_EQ(ToLower16(fixed), fixed);
}

// Every pair in the tables maps both ways, so a shifted range or a wrong parity shows here.
TEST(TextHelpers, CaseMappingIsAPairingOverTheWholeBmp)
{
    int lowered = 0, uppered = 0;
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const auto c = static_cast<char16_t>(v);
        const char16_t lo = ToLower16(c);
        const char16_t up = ToUpper16(c);
        if (lo != c) {
            ++lowered;
            EXPECT_EQ(ToUpper16(lo), c) << std::hex << v;
            EXPECT_EQ(up, c) << std::hex << v; // an upper-case letter is its own upper case
        }
        if (up != c && c != u'\u03C2') {
            ++uppered;
            EXPECT_EQ(ToLower16(up), c) << std::hex << v;
            EXPECT_EQ(lo, c) << std::hex << v;
        }
    }
    // 26 ASCII, 30 Latin-1 (+U+0178), 61 Latin Extended-A, 33 Greek, 48 Cyrillic.
    EXPECT_EQ(lowered, 26 + 30 + 1 + 61 + 33 + 48);
    EXPECT_EQ(uppered, lowered);
}
