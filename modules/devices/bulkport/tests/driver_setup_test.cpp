// The capture bar's access rule: the mark of the machine's settings is written only while the
// installed rule equals the install tree's, and names the drivers folder it was checked from.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KBSUSBDriverSetup.h"
#include "SourceTest.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSRegistry.h"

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
    void InstallRule(const std::string& text) const
    {
        std::ofstream(folder / "rules" / KBSUSBDriverSetup::kRulesName, std::ios::binary | std::ios::trunc) << text;
    }
    std::string Ours() const
    {
        std::ifstream in(folder / "drivers" / KBSUSBDriverSetup::kRulesName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    KBSUSBDriverSetup Checker() const { return KBSUSBDriverSetup((folder / "drivers").string(), (folder / "rules").string()); }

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
    KBSUSBDriverSetup moved((folder / "moved").string(), (folder / "rules").string());
    EXPECT_FALSE(moved.IsInstalled());
    EXPECT_FALSE(moved.InstallDriver(false)) << "the moved folder holds no rule";
    // Without a drivers folder nothing is recorded.
    KBSUSBDriverSetup none("", (folder / "rules").string());
    EXPECT_FALSE(none.MarkInstalled());
    EXPECT_FALSE(none.IsInstalled());
}
