// The committed reference tables against the rules they are written by.
#include <string>

#include "KOMQuizEntityTables.h"
#include "QuizTestSupport.h"

namespace {

std::u16string Decimal(int n)
{
    const std::string s = "&#" + std::to_string(n) + ";";
    return std::u16string(s.begin(), s.end());
}

char16_t At(const KOMQuizTextTable& table, const std::u16string& key)
{
    const auto found = table.find(key);
    return found == table.end() ? u'\0' : found->second;
}

TEST(QuizEntityTables, TheEntityTableFollowsItsRules)
{
    KOMQuizTextTable table;
    BuildEntityTable(table);
    EXPECT_EQ(table.size(), 563u);
    EXPECT_EQ(std::size(kKOMQuizEntities), 563u);

    // Named: the HTML 4 set less the names a pool never decodes, nbsp a plain space, apos added.
    EXPECT_EQ(At(table, u"&amp;"), u'&');
    EXPECT_EQ(At(table, u"&lt;"), u'<');
    EXPECT_EQ(At(table, u"&eacute;"), u'\u00E9');
    EXPECT_EQ(At(table, u"&Omega;"), u'\u03A9');
    EXPECT_EQ(At(table, u"&euro;"), u'\u20AC');
    EXPECT_EQ(At(table, u"&frasl;"), u'\u2044');
    EXPECT_EQ(At(table, u"&nbsp;"), u' ');
    EXPECT_EQ(At(table, u"&apos;"), u'\'');
    for (const char16_t* absent : {u"&alefsym;", u"&circ;", u"&emsp;", u"&ensp;", u"&image;", u"&lrm;", u"&lsaquo;",
                                   u"&real;", u"&rlm;", u"&rsaquo;", u"&thinsp;", u"&tilde;", u"&trade;", u"&weierp;",
                                   u"&zwj;", u"&zwnj;", u"&AMP;", u"&#x41;"})
        EXPECT_EQ(table.count(absent), 0u) << std::string(absent, absent + std::char_traits<char16_t>::length(absent));

    // Decimal: printable ASCII but 36, Latin-1 from 160 (a space), each named character above 255
    // but frasl, and the trade mark sign.
    for (int n = 0; n < 0x10000; ++n) {
        const char16_t value = At(table, Decimal(n));
        if ((n >= 32 && n <= 126 && n != 36) || (n >= 161 && n <= 255)) {
            EXPECT_EQ(value, n) << n;
        } else if (n == 160) {
            EXPECT_EQ(value, u' ');
        } else if (n <= 255 || n == 8260) {
            EXPECT_EQ(value, u'\0') << n;
        }
    }
    EXPECT_EQ(At(table, u"&#8482;"), u'\u2122');
    int named = 0, above = 0;
    for (const auto& [key, value] : table) {
        if (key.size() > 2 && key[1] == u'#') {
            if (value > 255) ++above;
            continue;
        }
        ++named;
        if (value > 255 && value != u'\u2044') {
            EXPECT_EQ(At(table, Decimal(value)), value);
        }
    }
    EXPECT_EQ(named, 237);
    EXPECT_EQ(above, 136);
}

TEST(QuizEntityTables, TheSymbolTableReadsTheSymbolFont)
{
    KOMQuizTextTable table;
    BuildSymbolTable(table);
    EXPECT_EQ(table.size(), 169u);
    EXPECT_EQ(At(table, u"&quot;"), u'"');
    EXPECT_EQ(At(table, u"&amp;"), u'&');
    EXPECT_EQ(At(table, u"&apos;"), u'\'');
    EXPECT_EQ(table.count(u"&lt;"), 0u);
    struct Row {
        int code;
        char16_t value;
    };
    const Row rows[] = {
        {32, u' '},        {34, u'"'},        {36, u'\u2203'},   {39, u'\''},       {48, u'0'},
        {64, u'\u2245'},   {65, u'\u0391'},   {67, u'\u03A7'},   {74, u'\u03D1'},   {86, u'\u03C2'},
        {87, u'\u038F'},   {90, u'\u0396'},   {92, u'\u2234'},   {94, u'\u22A5'},   {96, u'\u2576'},
        {97, u'\u03B1'},   {102, u'\u03D5'},  {106, u'\u03C6'},  {118, u'\u03D6'},  {122, u'\u03B6'},
        {123, u'{'},       {126, u'~'},       {161, u'\u03D2'},  {166, u'\u0192'},  {167, u'\u2663'},
        {175, u'\u2193'},  {176, u'\u00B0'},  {177, u'\u00B1'},  {178, u'\u2033'},  {189, u'\u2502'},
        {210, u'\u00AE'},  {215, u'\u2027'},  {225, u'\u2329'},  {226, u'\u00AE'},  {229, u'\u2211'},
        {241, u'\u232A'},  {242, u'\u222B'},
    };
    for (const Row& r : rows) EXPECT_EQ(At(table, Decimal(r.code)), r.value) << r.code;
    for (int n = 0; n < 300; ++n) {
        const bool present = (n >= 32 && n <= 126) || (n >= 161 && n <= 229) || n == 241 || n == 242;
        EXPECT_EQ(table.count(Decimal(n)), present ? 1u : 0u) << n;
    }
}

}  // namespace
