// The device module in a client process and in the system process.
#include "DeviceTest.h"

namespace {

std::vector<GUID> Ids(KOSList* list)
{
    std::vector<GUID> ids;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items)) return ids;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        ids.push_back(*static_cast<const GUID*>(static_cast<KOSData*>(item)->GetBuffer()));
    }
    return ids;
}

class DeviceModuleTest : public DeviceTest {};

TEST_F(DeviceModuleTest, AClientPublishesTheTwoManagersAndTheSystemProcessAllFour)
{
    struct Case {
        uint32_t flags;
        std::vector<GUID> provided;
    } const cases[] = {
        {2, {IID_KCSDeviceManager, IID_KCSPenManager}},
        {KOS_CORE_SYSTEM_PROCESS, {IID_KCSDeviceManager, IID_KCSPenManager, IID_KCSDeviceFactory, IID_KCSPenFactory}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Restart(c.flags);
        KDKPtr<KOSList> provided;
        ASSERT_TRUE(module->GetProvidedInterfaces(&provided, 1));
        EXPECT_TRUE(Ids(provided.Get()) == c.provided);
        for (const GUID& id : {IID_KCSDeviceManager, IID_KCSPenManager, IID_KCSDeviceFactory, IID_KCSPenFactory}) {
            KDKPtr<KOSInterface> service;
            const bool expected = std::find(c.provided.begin(), c.provided.end(), id) != c.provided.end();
            EXPECT_EQ(coreRoot->GetService(&id, &service), expected);
        }
        EXPECT_TRUE(module->Start()) << "no window system: no settings page, and a clean start";
        EXPECT_TRUE(module->Stop());
    }
    KDKPtr<KOSString> name;
    ASSERT_TRUE(module->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Capture Device System");
    Unload();
    for (const GUID& id : {IID_KCSDeviceManager, IID_KCSPenManager, IID_KCSDeviceFactory, IID_KCSPenFactory}) {
        KDKPtr<KOSInterface> service;
        EXPECT_FALSE(coreRoot->GetService(&id, &service)) << "every service is taken back";
    }
}

TEST_F(DeviceModuleTest, AClientsDevicesPassEveryEventUnfiltered)
{
    Restart(2);
    KDKPtr<KCSDevice> device = Virtual(70, 10, 10);
    EXPECT_TRUE(CastInput(device.Get(), KCS_INPUT_MOVE, 500, 500)) << "a mirror's events were routed already";
}

} // namespace
