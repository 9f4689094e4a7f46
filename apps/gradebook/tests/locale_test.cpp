// The date order of the user's locale: the package's date order text and the student panel's
// birth date. The locale is read once when the core starts, so each locale runs this program
// again with the locale in its environment and the checks of GradebookLocaleRun.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "GradebookModelTest.h"
#include "KSAStudentPanel.h"

extern char** environ;

namespace {

constexpr char kLocaleVariable[] = "KAVRA_GRADEBOOK_LOCALE_RUN";

struct LocaleCase {
    const char* environment; // LC_ALL of the run
    const char16_t* locale;  // the core's locale from it
    const char16_t* order;   // STR_DATE_ORDER_FORMAT
    const char16_t* birth;   // 23 April 2001 on the student panel
};

const LocaleCase kLocales[] = {
    {"en_US.UTF-8", u"en_us", u"MDY", u"Born 4/23/2001"},
    {"C.UTF-8", u"en_us", u"MDY", u"Born 4/23/2001"},
    {"en_GB.UTF-8", u"en_gb", u"DMY", u"Born 23/4/2001"},
    {"en_AU.UTF-8", u"en_au", u"MDY", u"Born 23/4/2001"},
    {"de_DE.UTF-8", u"de_de", u"MDY", u"Born 23/4/2001"},
};

// Runs this test program with LC_ALL set to `locale` and only the checks of one run; its status.
int RunInLocale(const char* locale)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("LC_ALL=") || text.starts_with(kLocaleVariable)) continue;
        variables.emplace_back(text);
    }
    variables.push_back(std::string("LC_ALL=") + locale);
    variables.push_back(std::string(kLocaleVariable) + "=" + locale);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=GradebookLocaleRun.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class GradebookLocaleRun : public GradebookModelTest {
protected:
    void SetUp() override
    {
        if (std::getenv(kLocaleVariable) == nullptr) GTEST_SKIP() << "runs only in a locale's own run";
        GradebookModelTest::SetUp();
    }
};

} // namespace

TEST(GradebookLocale, DatesFollowTheLocaleOfTheRun)
{
    if (std::getenv(kLocaleVariable) != nullptr) GTEST_SKIP();
    for (const LocaleCase& c : kLocales) EXPECT_EQ(RunInLocale(c.environment), 0) << c.environment;
}

TEST_F(GradebookLocaleRun, DateOrderAndBirthDate)
{
    const char* environment = std::getenv(kLocaleVariable);
    const LocaleCase* c = nullptr;
    for (const LocaleCase& known : kLocales)
        if (std::strcmp(known.environment, environment) == 0) c = &known;
    ASSERT_NE(c, nullptr) << environment;
    KDKPtr<KOSString> locale;
    ASSERT_TRUE(KDKSystem->GetLocale(&locale));
    ASSERT_EQ(Narrow(locale->GetBuffer()), Narrow(c->locale));

    EXPECT_EQ(Narrow(Text(u"STR_DATE_ORDER_FORMAT")), Narrow(c->order));

    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    KDKPtr<KVMStudent> ann = NewStudent(algebra.Get(), u"Ann", u"Lee");
    ASSERT_TRUE(ann->SetBirthdate(Day(2001, 4, 23)));
    KDKPtr<KSAStudentPanel> panel;
    panel.Attach(new KSAStudentPanel(parent.Get()));
    panel->SetStudent(algebra.Get(), ann.Get());
    bool shown = false;
    for (int32_t id = 0; id < 64; ++id)
        if (const KSA_PANEL_ITEM* item = panel->GetItem(id); item != nullptr && item->kind == KSA_PANEL_TEXT)
            shown = shown || item->text.find(c->birth) != std::u16string::npos;
    EXPECT_TRUE(shown) << Narrow(c->birth);
    panel.Release();
}
