// Global atoms and registered window messages.
#include "kpl/atom.h"
#include "kpl/error.h"
#include "kpl/text.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

std::u16string Name(ATOM atom)
{
    char16_t buffer[300];
    UINT n = GlobalGetAtomName(atom, buffer, 300);
    return std::u16string(buffer, n);
}

TEST(Atoms, StringAtomsAreCountedAndCaseInsensitive)
{
    const std::u16string name = UniqueName("Atom.Name");
    ATOM a = GlobalAddAtom(name.c_str());
    ASSERT_GE(a, 0xC000);
    const std::u16string lower = ToLower16(name);
    EXPECT_EQ(GlobalAddAtom(lower.c_str()), a);
    EXPECT_EQ(GlobalFindAtom(lower.c_str()), a);
    EXPECT_EQ(Name(a), name); // the first spelling is kept

    EXPECT_EQ(GlobalDeleteAtom(a), 0); // two references: still there
    EXPECT_EQ(GlobalFindAtom(name.c_str()), a);
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom(name.c_str()), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GlobalDeleteAtom(a), a);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalGetAtomName(a, nullptr, 0), 0u);
}

TEST(Atoms, IntegerAndInvalidNames)
{
    struct Case {
        std::u16string name;
        ATOM expected;
    } cases[] = {
        {u"#123", 123},  {u"#00042", 42}, {u"#49151", 0xBFFF},
        {u"#0", 0},      {u"#49152", 0},  {u"#99999999999", 0},
        {u"", 0},        {std::u16string(256, u'x'), 0},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GlobalAddAtom(c.name.c_str()), c.expected) << std::string(c.name.begin(), c.name.end());
        if (c.expected == 0) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
    }
    EXPECT_EQ(GlobalAddAtom(reinterpret_cast<const char16_t*>(uintptr_t{77})), 77);
    EXPECT_EQ(Name(123), u"#123");
    EXPECT_EQ(GlobalDeleteAtom(123), 0);

    // 255 units is the longest name; "#12a" is a string atom.
    const std::u16string longest = UniqueName("L") + std::u16string(200, u'y');
    const std::u16string padded = longest + std::u16string(255 - longest.size(), u'z');
    ATOM a = GlobalAddAtom(padded.c_str());
    ASSERT_NE(a, 0);
    EXPECT_EQ(Name(a), padded);
    ATOM s = GlobalAddAtom(u"#12a");
    EXPECT_GE(s, 0xC000);
    GlobalDeleteAtom(a);
    GlobalDeleteAtom(s);

    // A short buffer gets a terminated prefix.
    char16_t small[4];
    EXPECT_EQ(GlobalGetAtomName(123, small, 4), 3u);
    EXPECT_EQ(std::u16string(small), u"#12");
}

TEST(Atoms, RegisteredMessagesAreStable)
{
    // Registered messages live as long as the user's session: fixed names keep the table small.
    const std::u16string name = u"kpl.test.Message.One";
    UINT m = RegisterWindowMessage(name.c_str());
    EXPECT_GE(m, 0xC000u);
    EXPECT_LE(m, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage(ToLower16(name).c_str()), m);
    EXPECT_NE(RegisterWindowMessage(u"kpl.test.Message.Two"), m);
    EXPECT_EQ(RegisterWindowMessage(u""), 0u);
}

} // namespace
