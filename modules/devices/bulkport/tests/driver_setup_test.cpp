// The capture bar's access rule: the mark of the machine's settings is written only while the
// installed rule equals the install tree's, and names the drivers folder it was checked from; a
// package's rule, with no copy in the install tree, is in place as it is.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KBSUSBDriverSetup.h"
#include "SourceTest.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSRegistry.h"
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;

class DriverSetupTest : public SourceTest {
protected:
    void SetUp() override
    {
        SourceTest::SetUp();
        folder = fs::path(::testing::TempDir()) / ("driver_setup_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "drivers");
        fs::create_directories(folder / "rules");
        fs::create_directories(folder / "package-rules");
        fs::copy_file(std::string(KAVRA_STAGE_DIR) + "/drivers/" + KBSUSBDriverSetup::kRulesName,
                      folder / "drivers" / KBSUSBDriverSetup::kRulesName);
        ClearMark();
    }
    void TearDown() override
    {
        ClearMark();
        fs::remove_all(folder);
        SourceTest::TearDown();
    }
    static void ClearMark()
    {
        KDKPtr<KOSRegistry> store;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &store));
        if (store->Open(KOS_REGISTRY_SECTION_SYSTEM, u"")) store->DeleteKey(u"KDD", true);
    }
    static bool Marked()
    {
        KDKPtr<KOSRegistry> key;
        uint8_t one = 0;
        return KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key) && key->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KDD") &&
               key->OpenChild(u"Setup") && KDKReadSettingBytes(key.Get(), u"USB\\Vid_08d3&Pid_0001", &one, 1) && one == 1;
    }
    void InstallRule(const std::string& text, const char* where = "rules") const
    {
        std::ofstream(folder / where / KBSUSBDriverSetup::kRulesName, std::ios::binary | std::ios::trunc) << text;
    }
    std::string Ours() const
    {
        std::ifstream in(folder / "drivers" / KBSUSBDriverSetup::kRulesName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    KBSUSBDriverSetup Checker(const char* drivers = "drivers") const
    {
        return KBSUSBDriverSetup(drivers != nullptr ? (folder / drivers).string() : std::string(),
                                 (folder / "rules").string(), (folder / "package-rules").string());
    }
    std::string Advice(const char* drivers = "drivers") const { return kpl::ToUtf8(Checker(drivers).Advice()); }

    fs::path folder;
};

} // namespace

TEST_F(DriverSetupTest, TheMarkIsWrittenOnlyWhileTheRuleIsInPlace)
{
    const std::string ours = Ours();
    ASSERT_NE(ours.find("ATTR{idVendor}==\"08d3\", ATTR{idProduct}==\"0001\", TAG+=\"uaccess\""), std::string::npos);
    ASSERT_NE(ours.find("ATTRS{idVendor}==\"08d3\", ATTRS{idProduct}==\"0003\", TAG+=\"uaccess\""), std::string::npos);
    ASSERT_NE(ours.find("ATTRS{idVendor}==\"172f\", ATTRS{idProduct}==\"0030\", TAG+=\"uaccess\""), std::string::npos);
    // No rule, then another file of the same name: no mark.
    EXPECT_FALSE(Checker().InstallDriver(false));
    EXPECT_FALSE(Marked());
    InstallRule(ours + "# changed\n");
    EXPECT_FALSE(Checker().InstallDriver(false));
    EXPECT_FALSE(Marked());
    EXPECT_FALSE(Checker().IsInstalled());
    // The same rule: the mark names this drivers folder.
    InstallRule(ours);
    EXPECT_TRUE(Checker().IsRuleInstalled());
    EXPECT_TRUE(Checker().InstallDriver(false));
    EXPECT_TRUE(Marked());
    EXPECT_TRUE(Checker().IsInstalled());
    // A mark made from another drivers folder does not count there.
    fs::create_directories(folder / "moved");
    EXPECT_FALSE(Checker("moved").IsInstalled());
    EXPECT_FALSE(Checker("moved").InstallDriver(false)) << "the moved folder holds no rule";
    // Without a drivers folder nothing is recorded.
    EXPECT_FALSE(Checker(nullptr).MarkInstalled());
    EXPECT_FALSE(Checker(nullptr).IsInstalled());
}

// What the check says, and whether the rule is in place, for the rule in the package's folder,
// the administrator's (which udev reads instead) and the install tree's copy.
TEST_F(DriverSetupTest, TheRuleUdevReadsIsCheckedAndTheLogSaysWhatToDo)
{
    const std::string ours = Ours();
    struct Case {
        const char* what;
        const char* drivers; // the install tree's drivers folder, null: none (a package's install)
        std::string packaged, administrators; // "" : no file
        std::string advice;                    // a part of the advice, "" : in place
    } cases[] = {
        {"a package's install with its rule", nullptr, ours, "", ""},
        {"a package's install, the administrator's copy the same", nullptr, ours, ours, ""},
        {"a package's install, another rule of the administrator's", nullptr, ours, "# other\n",
         "as root, remove " + (folder / "rules" / KBSUSBDriverSetup::kRulesName).string()},
        {"a package's install without its rule", nullptr, "", "", "install the kavrasuite package again"},
        {"an install tree, the rule installed from it", "drivers", "", ours, ""},
        {"an install tree, the package's rule the same", "drivers", ours, "", ""},
        {"an install tree, no rule installed", "drivers", "", "", "run scripts/install-udev-rules"},
        {"an install tree, another rule", "drivers", "", "# other\n", "run scripts/install-udev-rules"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* where : {"rules", "package-rules"}) fs::remove(folder / where / KBSUSBDriverSetup::kRulesName);
        if (!c.packaged.empty()) InstallRule(c.packaged, "package-rules");
        if (!c.administrators.empty()) InstallRule(c.administrators, "rules");
        const std::string advice = Advice(c.drivers);
        if (c.advice.empty()) {
            EXPECT_EQ(advice, "");
        } else {
            EXPECT_NE(advice.find(c.advice), std::string::npos) << advice;
            EXPECT_EQ(advice.find("/etc/"), std::string::npos) << "the test's folders only: " << advice;
        }
        EXPECT_EQ(Checker(c.drivers).InstallDriver(false), c.advice.empty());
    }
}
