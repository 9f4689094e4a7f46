#include "kpl/format.h"
#include "kpl/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

using namespace kpl;

namespace {

struct Case {
    std::u16string got;
    std::u16string_view want;
};

void CheckAll(const Case* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

} // namespace

TEST(Format, Integers)
{
    const Case cases[] = {
        {Format(u"%d", 42), u"42"},
        {Format(u"%i", -7), u"-7"},
        {Format(u"%d", INT32_MIN), u"-2147483648"},
        {Format(u"%u", 4294967295u), u"4294967295"},
        {Format(u"[%5d|%-5d|%05d]", 42, 42, 42), u"[   42|42   |00042]"},
        {Format(u"%+d % d %+d", 5, 5, -5), u"+5  5 -5"},
        {Format(u"%.3d|%.0d|%08.3d", 7, 0, 7), u"007||     007"},
        {Format(u"%x %X %#x %#X %o %#o %#x", 255, 255, 255, 255, 8, 8, 0), u"ff FF 0xff 0XFF 10 010 0"},
        {Format(u"kavra_0x%08x", 0x1a2b), u"kavra_0x00001a2b"},
        // 'l' is 32 bits, as Windows' long.
        {Format(u"%ld %lu %lx %d", int32_t(-1), uint32_t(4000000000u), uint32_t(0xFFFFFFFFu), 9),
         u"-1 4000000000 ffffffff 9"},
        {Format(u"%lld %llu", INT64_MIN, UINT64_MAX), u"-9223372036854775808 18446744073709551615"},
        {Format(u"%I64d %I64X %I32d", int64_t(-5), uint64_t(0x123456789ABull), int32_t(-3)),
         u"-5 123456789AB -3"},
        {Format(u"%Iu %zu %zd %Ix", size_t(1) << 40, SIZE_MAX, ptrdiff_t(-5), size_t(0xABCDEF012ull)),
         u"1099511627776 18446744073709551615 -5 abcdef012"},
        {Format(u"%hd %hu %hhd %hhu %hx", 70000, -1, 300, -1, 0x12345), u"4464 65535 44 255 2345"},
        {Format(u"[%*d|%-*d|%*d]", 4, 1, 4, 2, -4, 3), u"[   1|2   |3   ]"},
        {Format(u"[%.*d|%.*d]", 3, 5, -1, 5), u"[005|5]"},
    };
    CheckAll(cases, std::size(cases));
}

TEST(Format, Pointers)
{
    const Case cases[] = {
        {Format(u"%p", reinterpret_cast<void*>(0x1234)), u"0000000000001234"},
        {Format(u"%p", static_cast<void*>(nullptr)), u"0000000000000000"},
        {Format(u"%p", reinterpret_cast<void*>(0xABCDEF0123456789ull)), u"ABCDEF0123456789"},
        {Format(u"[%20p|%-18p]", reinterpret_cast<void*>(0xff), reinterpret_cast<void*>(0x1)),
         u"[    00000000000000FF|0000000000000001  ]"},
    };
    CheckAll(cases, std::size(cases));
}

TEST(Format, StringsAndCharacters)
{
    const char16_t* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    const char notTerminated[2] = {'x', 'y'};
    const Case cases[] = {
        // Wide forms take UTF-16, narrow forms UTF-8.
        {Format(u"%s|%ls|%ws|%lS", u"w1", u"w2", u"w3", u"w4"), u"w1|w2|w3|w4"},
        {Format(u"%hs|%S|%hS", "n1", "n2", "n3"), u"n1|n2|n3"},
        {Format(u"%hs", "h\xC3\xA9 \xE2\x82\xAC"), u"h\u00E9 \u20AC"},
        {Format(u"%hs", "a\xFFz\xE2\x82"), u"a\uFFFDz\uFFFD"},
        {Format(u"%s|%hs|%.2s", nullWide, nullNarrow, nullWide), u"(null)|(null)|(n"},
        {Format(u"SetDllDirectory \"%ls\" failed!", u"/opt/kavra/lib"), u"SetDllDirectory \"/opt/kavra/lib\" failed!"},
        {Format(u"%ls[%ls]%ls", u"resource", u"en_us", u".xml"), u"resource[en_us].xml"},
        {Format(u"[%6s|%-6s|%.2s|%6.3hs]", u"ab", u"cd", u"efgh", "ijkl"), u"[    ab|cd    |ef|   ijk]"},
        // Width counts UTF-16 units; a narrow precision never splits a UTF-8 sequence.
        {Format(u"[%3s]", u"\U0001F600"), u"[ \U0001F600]"},
        {Format(u"[%.3hs|%.4hs|%.1hs]", "ab\xC3\xA9", "ab\xC3\xA9", "\xF0\x9F\x98\x80"), u"[ab|ab\u00E9|]"},
        {Format(u"%.2hs", notTerminated), u"xy"},
        {Format(u"%c%lc%wc|%hc%C%hC", u'Z', 0x20AC, u'\u00E9', 'q', 'r', 's'), u"Z\u20AC\u00E9|qrs"},
        {Format(u"%hc", 0xE9), u"\uFFFD"},
        {Format(u"[%3c|%-3c]", u'a', u'b'), u"[  a|b  ]"},
        {Format(u"a%cb", 0), std::u16string_view(u"a\0b", 3)},
        {Format(u"100%% %d%%", 5), u"100% 5%"},
        {Format(u"plain \u00E9 text"), u"plain \u00E9 text"},
    };
    CheckAll(cases, std::size(cases));
}

TEST(Format, FloatingPoint)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Format(u"%f", 1.5), u"1.500000"},
        {Format(u"%.2f|%8.3f|%-8.1f|", 3.14159, -2.5, 0.1), u"3.14|  -2.500|0.1     |"},
        {Format(u"%+.1f|% .1f|%010.2f", 2.0, 2.0, -3.5), u"+2.0| 2.0|-000003.50"},
        {Format(u"%.0f|%#.0f", 3.0, 3.0), u"3|3."},
        {Format(u"%e|%E|%.2e", 12345.678, 0.00012, 0.0), u"1.234568e+04|1.200000E-04|0.00e+00"},
        {Format(u"%g|%g|%G|%g|%g|%#g", 0.0001, 1e-5, 1e20, 100000.0, 1e6, 1.0),
         u"0.0001|1e-05|1E+20|100000|1e+06|1.00000"},
        {Format(u"%.3g|%10.4G|", 3.14159, 0.000123456), u"3.14| 0.0001235|"},
        {Format(u"%.2a|%.1A", 1.0, -0.75), u"0x1.00p+0|-0X1.8P-1"},
        {Format(u"%Lf|%.1Le", 1.5L, 250.0L), u"1.500000|2.5e+02"},
        {Format(u"%f|%F|%f|%5.1f", inf, inf, -inf, inf), u"inf|INF|-inf|  inf"},
        {Format(u"%f", std::numeric_limits<double>::quiet_NaN()), u"nan"},
        {Format(u"%*.*f", 7, 2, 1.125), u"   1.12"},
        {Format(u"%d %.1f %d", 1, 2.5, 3), u"1 2.5 3"},
    };
    CheckAll(cases, std::size(cases));
}

TEST(Format, LongOutputs)
{
    const std::u16string big = Format(u"%.0f", 1e300);
    ASSERT_EQ(big.size(), 301u);
    EXPECT_EQ(big.substr(0, 17), u"10000000000000000");
    const std::u16string padded = Format(u"%400d|", 7);
    ASSERT_EQ(padded.size(), 401u);
    EXPECT_EQ(padded.substr(398), u" 7|");
    const std::u16string text(3000, u'k');
    EXPECT_EQ(Format(u"<%ls>", text.c_str()), u"<" + text + u">");
}

// The decimal point is '.' even when the process locale says otherwise.
TEST(Format, FloatingPointIgnoresTheProcessLocale)
{
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 2.5);
    const std::u16string got = Format(u"%.1f|%g|%e", 2.5, 0.25, 1.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_STREQ(check, "2,5") << comma;
    EXPECT_EQ(got, u"2.5|0.25|1.500000e+00");
}

namespace {

int FormatToHelper(char16_t* buf, size_t count, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatToV(buf, count, format, args);
    va_end(args);
    return n;
}

// Formats twice from the same va_list: FormatV must leave it unconsumed.
std::u16string FormatTwice(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string first = FormatV(format, args);
    std::u16string second = FormatV(format, args);
    va_end(args);
    return first + u"/" + second;
}

} // namespace

TEST(Format, FormatVLeavesTheArgumentListUnconsumed)
{
    EXPECT_EQ(FormatTwice(u"%d-%ls", 12, u"ab"), u"12-ab/12-ab");
}

TEST(Format, BoundedFormattingReportsTruncation)
{
    struct Row {
        size_t count;
        int result;
        std::u16string_view buffer; // the whole buffer afterwards ('#' = untouched)
    };
    const Row rows[] = {
        {8, 5, std::u16string_view(u"12-ab\0##", 8)}, // fits with its terminator
        {6, 5, std::u16string_view(u"12-ab\0##", 8)},
        {5, 5, u"12-ab###"},                          // fits exactly: not terminated
        {4, -1, u"12-a####"},                         // truncated: first count units, no terminator
        {1, -1, u"1#######"},
        {0, -1, u"########"},
    };
    for (const Row& r : rows) {
        char16_t buf[8];
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(FormatTo(buf, r.count, u"%d-%ls", 12, u"ab"), r.result) << "count " << r.count;
        EXPECT_EQ(std::u16string_view(buf, 8), r.buffer) << "count " << r.count;
    }
    EXPECT_EQ(FormatTo(nullptr, 0, u"%d-%ls", 12, u"ab"), 5);
    char16_t empty[2] = {u'#', u'#'};
    EXPECT_EQ(FormatTo(empty, 0, u""), 0);
    EXPECT_EQ(empty[0], u'#');

    // A message over the debug log's 1024-unit buffer is detected and cut.
    const std::u16string longText(1100, u'm');
    std::u16string buf(1030, u'#');
    EXPECT_EQ(FormatToHelper(buf.data(), 1024, u"%ls", longText.c_str()), -1);
    EXPECT_EQ(buf.substr(0, 1024), longText.substr(0, 1024));
    EXPECT_EQ(buf[1024], u'#');
    EXPECT_EQ(FormatToHelper(buf.data(), 1024, u"%.1000ls", longText.c_str()), 1000);
    EXPECT_EQ(buf[1000], u'\0');
}

// A malformed format is a failure of the call, in every build: nothing aborts, nothing is
// written through an argument, and the bounded form answers -1.
TEST(FormatTest, MalformedFormatsStopAndFail)
{
    int written = 12345;
    const struct {
        const char16_t* format;
        const char16_t* before; // what FormatV answers: the text up to the bad directive
    } cases[] = {
        {u"ab%ncd%d", u"ab"},
        {u"a%yb%d", u"a"},
        {u"50%", u"50"},
        {u"tail %-08", u"tail "},
        {u"%", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.format));
        EXPECT_EQ(Format(c.format, &written, 7), c.before);
        char16_t buf[32];
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(FormatToHelper(buf, 32, c.format, &written, 7), -1);
        EXPECT_EQ(std::u16string_view(buf, std::char_traits<char16_t>::length(c.before)), c.before);
        EXPECT_EQ(FormatToHelper(nullptr, 0, c.format, &written, 7), -1) << "measuring fails too";
    }
    EXPECT_EQ(written, 12345);
}
