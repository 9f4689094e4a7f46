// The rows of the software update page: size and version texts, download sizes through the
// dependencies against the installed components, which components are offered, and how a
// changed check spreads (cycles included).
#include <map>

#include "KCMUpdateRows.h"
#include "KCMUpdateState.h"
#include "kpl/text.h"
#include "ModelTest.h"

namespace {

class UpdateRowsTest : public ModelTest {
protected:
    void TearDown() override
    {
        // Resolved dependencies hold their components, the cycle's too: the manager lets go of
        // them the same way.
        for (auto& c : all) c->ReleaseDependencies();
        all.clear();
        ModelTest::TearDown();
    }
    // A component whose fitting implementation has the package size `kb` and `dependencies`
    // (DEPENDENCY elements).
    KDKPtr<KCMComponentImpl> Make(const char16_t* name, int kb, const std::u16string& dependencies = {},
                                  uint32_t state = KCM_STATE_AVAILABLE)
    {
        const std::u16string body = u"<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS>"
                                    u"<DISKSIZE VALUE=\"" +
                                    kpl::FromUtf8(std::to_string(kb)) + u"\"/>" + dependencies + u"</IMPLEMENTATION>";
        KDKPtr<KCMComponentImpl> component = Component(Package(name, u"1,0,0,0", body), nullptr, state);
        all.push_back(component);
        return component;
    }
    static std::u16string Needs(const char16_t* action, std::initializer_list<const char16_t*> names)
    {
        std::u16string text = std::u16string(u"<DEPENDENCY ACTION=\"") + action + u"\">";
        for (const char16_t* name : names) text += std::u16string(u"<SOFTPKG NAME=\"") + name + u"\" VERSION=\"1,0,0,0\"/>";
        return text + u"</DEPENDENCY>";
    }
    // Resolves every component's dependencies against all made so far.
    void Resolve()
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (auto& c : all) list->AddTail(static_cast<KCMComponent*>(c.Get()));
        for (auto& c : all) KCMResolveDependencies(c.Get(), list.Get());
    }
    static std::u16string NameOf(KCMComponent* component)
    {
        KDKPtr<KOSString> name;
        component->GetName(&name);
        return Text(name.Get());
    }
    std::vector<KDKPtr<KCMComponentImpl>> all;
};

} // namespace

TEST_F(UpdateRowsTest, SizeAndVersionTexts)
{
    const struct {
        uint32_t kb;
        const char16_t* text;
    } sizes[] = {{0, u"0 KB"}, {999, u"999 KB"}, {1000, u"1,000 KB"}, {1234, u"1,234 KB"}, {1002003, u"1002,003 KB"}};
    for (const auto& row : sizes) EXPECT_EQ(KCMSizeText(row.kb, u"KB"), row.text) << row.kb;
    EXPECT_EQ(KCMVersionText({1, 5, 0, 0}), u"1.05");
    EXPECT_EQ(KCMVersionText({2, 10, 7, 3}), u"2.10");
    EXPECT_EQ(KCMVersionText({0, 123, 0, 0}), u"0.123");
}

TEST_F(UpdateRowsTest, DownloadSizesFollowGroupsThenEverything)
{
    // Suite groups A and B; A needs C, which needs D. B is installed (in the list).
    auto suite = Make(u"Suite", 10, Needs(u"GROUP", {u"A", u"B"}));
    auto a = Make(u"A", 100, Needs(u"INSTALL", {u"C"}));
    auto b = Make(u"B", 1000);
    auto c = Make(u"C", 7, Needs(u"INSTALL", {u"D"}));
    auto d = Make(u"D", 3);
    auto installedSuite = Make(u"Old", 50, {}, KCM_STATE_INSTALLED);
    Resolve();
    KDKPtr<KOSList> installed = List({b.Get()});

    KCMDownloadSizer sizer(installed.Get());
    EXPECT_EQ(sizer.Size(suite.Get()), 10u + 100u + 7u + 3u);
    // Counted once per computation: the total of several rows shares the sizer.
    EXPECT_EQ(sizer.Size(a.Get()), 0u);
    // At the first level only GROUP dependencies count.
    EXPECT_EQ(KCMDownloadSizer(installed.Get()).Size(a.Get()), 100u);
    EXPECT_EQ(KCMDownloadSizer(installed.Get()).Size(b.Get()), 0u);
    EXPECT_EQ(KCMDownloadSizer(nullptr).Size(b.Get()), 1000u);
    EXPECT_EQ(KCMDownloadSizer(nullptr).Size(installedSuite.Get()), 0u);

    EXPECT_TRUE(KCMOfferedOnPage(suite.Get()));
    EXPECT_FALSE(KCMOfferedOnPage(a.Get()));
    EXPECT_FALSE(KCMOfferedOnPage(nullptr));
}

TEST_F(UpdateRowsTest, ChecksSpreadThroughDependencies)
{
    auto suite = Make(u"Suite", 1, Needs(u"GROUP", {u"A", u"B"}));
    auto a = Make(u"A", 1, Needs(u"INSTALL", {u"C"}));
    Make(u"B", 1);
    Make(u"C", 1, Needs(u"INSTALL", {u"D"}));
    Make(u"D", 1);
    // A cycle: X and Y need each other.
    auto x = Make(u"X", 1, Needs(u"INSTALL", {u"Y"}));
    Make(u"Y", 1, Needs(u"INSTALL", {u"X"}));
    Resolve();

    const struct {
        KCMComponent* component;
        bool checking;
        std::map<std::u16string, bool> rows;
    } cases[] = {
        {suite.Get(), true, {}},                                // a group brings nothing along
        {suite.Get(), false, {{u"A", false}, {u"B", false}}},   // unchecking a group clears its parts
        {a.Get(), true, {{u"C", true}, {u"D", true}}},          // what A needs, all the way down
        {a.Get(), false, {}},                                   // what A needs stays
        {x.Get(), true, {{u"X", true}, {u"Y", true}}},          // the cycle ends
    };
    for (const auto& row : cases) {
        std::map<std::u16string, bool> set;
        KCMSpreadCheck(row.component, row.checking,
                       [&](KCMComponent* component, bool checked) { set[NameOf(component)] = checked; });
        EXPECT_EQ(set, row.rows) << kpl::ToUtf8(NameOf(row.component)) << " " << row.checking;
    }
}

namespace {

std::u16string Named(const char16_t* name)
{
    const std::u16string text = name;
    if (text == u"STR_DOWNLOAD_PROGRESS") return u"%s of %s";
    if (text == u"STR_KILOBYTE_SUFFIX") return u"KB";
    return text;
}

} // namespace

TEST_F(UpdateRowsTest, PageStatusOfChecksAndErrors)
{
    KCMUpdateState state(Named);
    EXPECT_EQ(state.CheckPressed().description, u"STR_CHECKING_FOR_UPDATES");
    EXPECT_TRUE(state.Checking());
    auto none = state.CheckFinished(true, false); // found, but nothing the grid offers
    EXPECT_EQ(none.description, u"STR_NO_UPDATES");
    EXPECT_FALSE(none.fillGrid);
    EXPECT_FALSE(state.Checking());
    auto found = state.CheckFinished(true, true);
    EXPECT_EQ(found.description, u"STR_FOUND_UPDATES");
    EXPECT_TRUE(found.fillGrid);

    const struct {
        uint32_t kind;
        const char16_t* status;
        const char16_t* message;
    } errors[] = {{2, u"STR_ERROR_DOWNLOAD_PACKAGE", u""},
                  {3, u"STR_ERROR_CONNECTION", u""},
                  {0, nullptr, u"STR_ERROR_INSTALLED"},
                  {4, u"STR_ERROR_ADMINISTRATOR", u""}};
    for (const auto& row : errors) {
        auto effects = state.Error(row.kind);
        EXPECT_EQ(effects.description.has_value(), row.status != nullptr) << row.kind;
        if (row.status != nullptr) {
            EXPECT_EQ(*effects.description, row.status) << row.kind;
        }
        EXPECT_EQ(effects.message, row.message) << row.kind;
    }
}

TEST_F(UpdateRowsTest, PageInstallationFromHereAndFromElsewhere)
{
    auto a = Make(u"A", 2);
    auto b = Make(u"B", 3);

    // Asked from elsewhere: cancelled at once and offered on the page.
    KCMUpdateState state(Named);
    state.InstallStarted();
    EXPECT_FALSE(state.Installing());
    auto offered = state.ComponentsToInstall(5);
    EXPECT_TRUE(offered.cancelInstall);
    EXPECT_TRUE(offered.fillGrid);
    EXPECT_TRUE(offered.showPage);
    EXPECT_EQ(offered.description, u"STR_INSTALL_COMPONENT");
    auto failed = state.InstallFinished(false, true);
    EXPECT_TRUE(failed.message.empty());
    EXPECT_FALSE(failed.description.has_value()); // not cancelled from the page: the text stays

    // From the page: progress across two packages, then success while the system is busy.
    bool asked = false;
    EXPECT_TRUE(state.InstallPressed([&] { return asked = true; }).updateControls);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(state.Installing());
    state.InstallStarted();
    EXPECT_FALSE(state.ComponentsToInstall(5).cancelInstall);
    EXPECT_EQ(state.Progress(a.Get(), 1024).description, u"1 KB of 5 KB");
    EXPECT_FALSE(state.Progress(a.Get(), 1500).description.has_value()); // still 1 KB shown
    EXPECT_EQ(state.Progress(b.Get(), 2048).description, u"4 KB of 5 KB"); // A's 2 KB done, B's 2
    EXPECT_EQ(state.Percent(), 80u);
    EXPECT_EQ(state.PackagesDownloaded().description, u"STR_INSTALL_PROGRESS");
    // The Install button cancels while installing; the manager is not asked again.
    auto cancel = state.InstallPressed([] {
        ADD_FAILURE() << "installing again";
        return false;
    });
    EXPECT_TRUE(cancel.cancelInstall);
    auto busy = state.InstallFinished(true, false);
    EXPECT_EQ(busy.message, u"STR_INSTALL_COMPLETE");
    EXPECT_TRUE(busy.cancelAfterMessageIfBusy);
    EXPECT_EQ(busy.description, u"");
    EXPECT_FALSE(state.Installing());

    // Success while idle: the restart goes ahead.
    state.InstallPressed([] { return true; });
    state.InstallStarted();
    auto idle = state.InstallFinished(true, true);
    EXPECT_EQ(idle.message, u"STR_INSTALL_COMPLETE_REBOOT");
    EXPECT_FALSE(idle.cancelAfterMessageIfBusy);

    // Cancelled from the page: the status is cleared; a refused request installs nothing.
    state.InstallPressed([] { return true; });
    state.InstallStarted();
    state.InstallPressed(nullptr);
    EXPECT_EQ(state.InstallFinished(false, true).description, u"");
    EXPECT_FALSE(state.InstallPressed([] { return false; }).updateControls);
    EXPECT_FALSE(state.Installing());
}
