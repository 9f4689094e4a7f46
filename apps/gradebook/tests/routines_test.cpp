// The gradebook's shared routines: the input tests, the rounding, and the name tests read from a
// gradebook of the test's own.
#include "GradebookModelTest.h"

namespace {

using RoutinesTest = GradebookModelTest;

} // namespace

TEST(GradebookRoutines, TextTestsAndRounding)
{
    const struct {
        const char16_t* text;
        bool decimal;
    } decimals[] = {{u"1.5", true}, {u"1.2.3", false}, {u"-1", false}, {u"1,5", false}, {u"", true},
                    {u".", true},   {u"12", true},     {u"1 ", false}};
    for (const auto& c : decimals) EXPECT_EQ(IsDecimalText(c.text), c.decimal) << kpl::ToUtf8(c.text);
    EXPECT_FALSE(IsDecimalText(nullptr));

    EXPECT_FLOAT_EQ(RoundDecimals(2, 0.125f), 0.13f);
    EXPECT_FLOAT_EQ(RoundDecimals(2, 0.124f), 0.12f);
    EXPECT_FLOAT_EQ(RoundDecimals(0, 2.5f), 3.0f);
    KDKString shown;
    FormatTwoDecimals(7.125f, shown);
    EXPECT_EQ(std::u16string(shown.GetBuffer()), u"7.13");
    FormatTwoDecimals(3.0f, shown);
    EXPECT_EQ(std::u16string(shown.GetBuffer()), u"3.00");

    EXPECT_TRUE(IsBlankText(KDKString(u"   ")));
    EXPECT_TRUE(IsBlankText(KDKString(u"")));
    EXPECT_FALSE(IsBlankText(KDKString(u"\t")));
    EXPECT_FALSE(IsBlankText(KDKString(u" a")));

    EXPECT_EQ(std::u16string(ToLowerCopy(u"ÄnN LEE").GetBuffer()), u"änn lee");
    EXPECT_EQ(std::u16string(ToLowerCopy(nullptr).GetBuffer()), u"");
}

TEST_F(RoutinesTest, NameTestsReadTheGradebook)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra"), botany = NewClass(u"Botany");
    NewStudent(algebra.Get(), u"Ann", u"Lee");
    NewStudent(botany.Get(), u"Bob", u"Ray");
    KDKPtr<KVMSession> quiz;
    KOS_DATETIME day = Day(2012, 3, 7);
    day.hour = 9;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", 1, day, &quiz));

    EXPECT_TRUE(ClassNameExists(u"Algebra"));
    EXPECT_FALSE(ClassNameExists(u"algebra")) << "class names are compared with their case";
    EXPECT_FALSE(ClassNameExists(u"Chemistry"));

    EXPECT_TRUE(SessionExistsOnDay(u"Algebra", u"Quiz", 2012, 3, 7));
    EXPECT_FALSE(SessionExistsOnDay(u"Algebra", u"Quiz", 2012, 3, 8));
    EXPECT_FALSE(SessionExistsOnDay(u"Algebra", u"quiz", 2012, 3, 7));
    EXPECT_FALSE(SessionExistsOnDay(u"Botany", u"Quiz", 2012, 3, 7));
    EXPECT_FALSE(SessionExistsOnDay(u"Chemistry", u"Quiz", 2012, 3, 7)) << "an unknown class";

    EXPECT_TRUE(KSAGradebookWindow::StudentExists(u"Algebra", u"ann", u"LEE"));
    EXPECT_FALSE(KSAGradebookWindow::StudentExists(u"Algebra", u"Ann", u"Ray")) << "the first name alone";
    EXPECT_FALSE(KSAGradebookWindow::StudentExists(u"Algebra", u"Bob", u"Ray")) << "Bob is in Botany";
    EXPECT_TRUE(KSAGradebookWindow::StudentExists(nullptr, u"BOB", u"ray"));
    EXPECT_FALSE(KSAGradebookWindow::StudentExists(u"Chemistry", u"Ann", u"Lee"));
}
