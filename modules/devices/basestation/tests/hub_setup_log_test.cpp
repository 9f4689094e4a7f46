// The hub protocol's set-up over the simulated hub radio, in a process whose core has the staged
// device packages: its log names the hub as its device package does.
#include "HubModuleTest.h"
#include "HubTest.h"
#include "KDKMiniDeviceInfo.h"

namespace {

// The hub protocol's test over the simulated hub, with the hub module initialized on the core as
// the loader does, so that the process reads device packages.
class HubSetupLogTest : public HubTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(hubModuleCore.root, nullptr);
        module = new KOSModuleHubDeviceImpl(hubModuleCore.root);
        ASSERT_TRUE(module->Initialize());
        HubTest::SetUp();
    }
    void TearDown() override
    {
        HubTest::TearDown();
        module->Uninitialize();
        module->Release();
    }

    KOSModuleHubDeviceImpl* module = nullptr;
};

TEST_F(HubSetupLogTest, TheSetUpLogNamesTheHubFromItsDevicePackage)
{
    Plug();
    ASSERT_TRUE(SetUpHub());
    KDKPtr<KDKMiniDeviceInfo> package;
    ASSERT_TRUE(KDKMiniDeviceInfo::Create(KDKRoot.Get(), 0x01010002, &package));
    const std::u16string name = package->name->GetBuffer();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(CountLog(u"Firmware for " + name + u"( 1010002 ) DeviceID:123456 Index:0 FirmwareVersion:"), 1u);
}

} // namespace
