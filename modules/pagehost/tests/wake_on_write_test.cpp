// Waking a notebook: which devices the page watches, which writing launches a notebook, with what
// command, and that a launch takes the device out of the watch until a later event brings it back.
#include "PageHostTest.h"

using namespace pagehost_test;

namespace {

class WakeOnWrite : public PageHost {
protected:
    void SetUp() override
    {
        PageHost::SetUp();
        settings->values = settings->defaults; // wake on write on
    }
    // A connected, offered device with a writing surface, listed by the device manager.
    KDKPtr<FakeDevice> AddDevice(uint32_t uniqueId)
    {
        KDKPtr<FakeDevice> device = Adopt(new FakeDevice());
        device->uniqueId = uniqueId;
        devices->devices.push_back(device);
        return device;
    }
    // The device manager announces `device`; true once the page watches it.
    bool Announce(FakeDevice* device)
    {
        device->CastNotice(KCS_DEVICE_ADDED, devices->source.Get());
        return PumpUntil([&] { return Page()->IsWatched(device); });
    }
    std::vector<std::u16string>& Launches() { return applications->notebook->launches; }

    KDKPtr<FakePen> writingPen = Adopt(new FakePen(0x2));
};

TEST_F(WakeOnWrite, TheFirstPenDownLaunchesOneNotebookConnectedToTheDeviceAndTheSecondNone)
{
    KDKPtr<FakeDevice> device = AddDevice(7);
    StartModule();
    ASSERT_TRUE(Page()->IsWatched(device.Get()));
    device->CastPenDown(writingPen.Get());
    ASSERT_TRUE(PumpUntil([&] { return !Launches().empty(); }));
    EXPECT_EQ(Launches(), std::vector<std::u16string>{u"\"<CONNECT=0X00000001-0X00000002-0X00000003>\""});
    EXPECT_FALSE(Page()->IsWatched(device.Get()));

    device->CastPenDown(writingPen.Get());
    Settle();
    EXPECT_EQ(Launches().size(), 1u);
    // A later event about the devices brings it back.
    editorDevices->CastChanged();
    ASSERT_TRUE(PumpUntil([&] { return Page()->IsWatched(device.Get()); }));
}

TEST_F(WakeOnWrite, TheCommandNamesTheDeviceInUpperCaseHexadecimal)
{
    struct Case {
        bool hasClass;
        uint32_t productId, deviceId, netId;
        const char16_t* command;
    } cases[] = {
        {true, 0xABCDEF01, 0xFFFFFFFF, 0, u"\"<CONNECT=0XABCDEF01-0XFFFFFFFF-0X00000000>\""},
        {false, 0, 0x1A2B, 0x10, u"\"<CONNECT=0X00000000-0X00001A2B-0X00000010>\""}, // no class: product 0
    };
    StartModule();
    uint32_t uniqueId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.command));
        KDKPtr<FakeDevice> device = AddDevice(++uniqueId);
        device->deviceClass = c.hasClass ? Adopt(new FakeClass(c.productId, 0x8)) : KDKPtr<FakeClass>();
        device->deviceId = c.deviceId;
        device->netId = c.netId;
        ASSERT_TRUE(Announce(device.Get()));
        Launches().clear();
        device->CastPenDown(writingPen.Get());
        ASSERT_TRUE(PumpUntil([&] { return !Launches().empty(); }));
        EXPECT_EQ(Launches(), std::vector<std::u16string>{c.command});
    }
}

TEST_F(WakeOnWrite, OnlyAWritingPenOrAWritingButtonWakesANotebook)
{
    struct Case {
        const char* what;
        uint32_t penStyle; // a pen down with this pen, unless a button is pressed
        int64_t button;    // -1: no button
        bool wakes;
    } cases[] = {
        {"pen with style bit 0x2", 0x3, -1, true},
        {"pen without it", 0x1, -1, false},
        {"button 0", 0, 0, true},
        {"button 1", 0, 1, true},
        {"button 0x20000", 0, 0x20000, true},
        {"button 2", 0, 2, false},
        {"button 0x10000", 0, 0x10000, false},
    };
    StartModule();
    uint32_t uniqueId = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KDKPtr<FakeDevice> device = AddDevice(++uniqueId);
        ASSERT_TRUE(Announce(device.Get()));
        Launches().clear();
        KDKPtr<FakePen> pen = Adopt(new FakePen(c.penStyle));
        if (c.button < 0) device->CastPenDown(pen.Get());
        else device->CastButton(static_cast<uint32_t>(c.button));
        Settle();
        EXPECT_EQ(Launches().size(), c.wakes ? 1u : 0u);
        EXPECT_EQ(Page()->IsWatched(device.Get()), !c.wakes);
    }
}

TEST_F(WakeOnWrite, WithWakeOnWriteOffWritingLaunchesNothingAndTheDeviceStaysWatched)
{
    settings->values[5] = false;
    KDKPtr<FakeDevice> device = AddDevice(7);
    StartModule();
    device->CastPenDown(writingPen.Get());
    device->CastButton(0);
    Settle();
    EXPECT_TRUE(Launches().empty());
    EXPECT_TRUE(Page()->IsWatched(device.Get()));
}

TEST_F(WakeOnWrite, OnlyFreeConnectedOfferedStandAloneDevicesWithASurfaceOrNotInteractiveAreWatched)
{
    KDKPtr<FakeInteractive> interactive = Adopt(new FakeInteractive());
    overlay->Set(IID_KISManager, interactive.Get());
    struct Case {
        const char* what;
        std::function<void(FakeDevice&)> make;
        bool watched;
    } cases[] = {
        {"a free device", [](FakeDevice&) {}, true},
        {"not connected", [](FakeDevice& d) { d.connected = false; }, false},
        {"not offered (style bit 0x1)", [](FakeDevice& d) { d.style = KCS_STYLE_CONNECTED; }, false},
        {"part of another device", [](FakeDevice& d) { d.relationship = KCS_REL_REGION; }, false},
        {"used by a document", [&](FakeDevice& d) { editorDevices->inUse.push_back(&d); }, false},
        {"the interactive device with a surface",
         [&](FakeDevice& d) { interactive->device = &d; }, true},
        {"the interactive device without a surface",
         [&](FakeDevice& d) {
             d.deviceClass = Adopt(new FakeClass(1, 0x2));
             interactive->device = &d;
         },
         false},
        {"an interactive combined device whose children have no surface",
         [&](FakeDevice& d) {
             d.deviceClass.Release();
             for (int i = 0; i < 2; ++i) {
                 d.children.push_back(Adopt(new FakeDevice()));
                 d.children.back()->deviceClass = Adopt(new FakeClass(9, 0x1));
             }
             interactive->device = Adopt(new FakeDevice()); // another object, the same unique id
             interactive->device->uniqueId = d.uniqueId;
         },
         false},
        {"an interactive combined device with a surface below a child",
         [&](FakeDevice& d) {
             d.deviceClass.Release();
             d.children.push_back(Adopt(new FakeDevice()));
             d.children.back()->deviceClass.Release();
             d.children.back()->children.push_back(Adopt(new FakeDevice()));
             interactive->device = &d;
         },
         true},
        {"a device without a surface that is not the interactive one",
         [&](FakeDevice& d) {
             d.deviceClass = Adopt(new FakeClass(1, 0));
             interactive->device = Adopt(new FakeDevice());
             interactive->device->uniqueId = d.uniqueId + 1;
         },
         true},
    };
    uint32_t uniqueId = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        devices->devices.clear();
        editorDevices->inUse.clear();
        interactive->device.Release();
        KDKPtr<FakeDevice> device = AddDevice(++uniqueId);
        c.make(*device.Get());
        StartModule();
        EXPECT_EQ(Page()->IsWatched(device.Get()), c.watched);
        StopModule();
        ASSERT_TRUE(KDKConnectCore(hostCore.root, nullptr));
    }
    interactive->device.Release();
}

TEST_F(WakeOnWrite, ADeviceComesAndGoesWithTheEventsAboutIt)
{
    KDKPtr<FakeDevice> used = AddDevice(1);
    editorDevices->inUse.push_back(used.Get());
    StartModule();
    EXPECT_FALSE(Page()->IsWatched(used.Get()));
    // The notebook that used it closes.
    editorDevices->inUse.clear();
    editorDevices->CastChanged();
    ASSERT_TRUE(PumpUntil([&] { return Page()->IsWatched(used.Get()); }));

    // A new device, then its connection goes and comes back, then it is removed.
    KDKPtr<FakeDevice> added = AddDevice(2);
    ASSERT_TRUE(Announce(added.Get()));
    added->connected = false;
    added->CastNotice(KCS_NOTICE_CONNECTION);
    ASSERT_TRUE(PumpUntil([&] { return !Page()->IsWatched(added.Get()); }));
    added->connected = true;
    added->CastNotice(KCS_NOTICE_CONNECTION, devices->source.Get());
    ASSERT_TRUE(PumpUntil([&] { return Page()->IsWatched(added.Get()); }));
    added->CastNotice(KCS_DEVICE_REMOVED, devices->source.Get());
    ASSERT_TRUE(PumpUntil([&] { return !Page()->IsWatched(added.Get()); }));

    // A device a document took since it was watched wakes nothing.
    editorDevices->inUse.push_back(used.Get());
    used->CastPenDown(writingPen.Get());
    Settle();
    EXPECT_TRUE(Launches().empty());
}

TEST_F(WakeOnWrite, WithoutARegisteredNotebookProgramWritingLaunchesNothing)
{
    applications->registeredName = u"KavraSomethingElse";
    KDKPtr<FakeDevice> device = AddDevice(7);
    StartModule();
    ASSERT_TRUE(Page()->IsWatched(device.Get()));
    device->CastPenDown(writingPen.Get());
    ASSERT_TRUE(PumpUntil([&] { return !Page()->IsWatched(device.Get()); }));
    EXPECT_TRUE(Launches().empty());
}

} // namespace
