// The camera manager: one camera for the attached document camera, its arrival and removal
// through the watch, a removed camera held by a listener, and an open camera handed back when
// it is removed.
#include "CamFeedTest.h"

namespace camfeed_test {
namespace {

using CameraManager = CamFeedTest;

TEST_F(CameraManager, StartsOnceAndOffersOneCamera)
{
    EXPECT_EQ(CameraCount(), 0u); // nothing before the service starts
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(manager->Start());
    EXPECT_EQ(CameraCount(), 1u);
    EXPECT_TRUE(manager->Stop());
    EXPECT_TRUE(manager->Start()); // after Stop: true, and nothing new
    EXPECT_EQ(CameraCount(), 1u);
    // The watch ended: a removal is no longer seen.
    std::filesystem::remove(m_folder + "/present");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(CameraCount(), 1u);
}

TEST_F(CameraManager, TheCameraIsAHubDevice)
{
    ASSERT_TRUE(manager->Start());
    ASSERT_EQ(CameraCount(), 1u);
    EXPECT_EQ(module->Manager()->HubDeviceCount(), 1u);
    // On the shared hub of locally attached devices, named by its package.
    KDKPtr<KOSInterface> service;
    KDKPtr<KHDHubFactory> hubs;
    ASSERT_TRUE(camFeedCore.root->GetService(&IID_KHDHubFactory, &service));
    ASSERT_TRUE(service->QueryInterface(&IID_KHDHubFactory, reinterpret_cast<void**>(&hubs)));
    KDKPtr<KHDHub> hub;
    ASSERT_TRUE(hubs->CreateHub(0xFFFFFFFF, 0xFFFFFFFF, nullptr, &hub));
    KDKPtr<KOSList> devices;
    ASSERT_TRUE(hub->GetDevices(&devices, 0));
    KDKPtr<KOSEnumeration> items;
    ASSERT_TRUE(devices->GetEnumeration(&items));
    std::u16string name;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KHDDevice> device;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KHDHubObject, reinterpret_cast<void**>(&device)) || !device.IsValid() ||
            device->GetProductID() != KDC_HUB_PRODUCT_ID)
            continue;
        KDKPtr<KOSString> text;
        if (device->GetName(&text) && text.IsValid()) name = text->GetBuffer();
    }
    EXPECT_EQ(name, u"Document Camera");
    // Removing the camera takes its hub device off the manager's list.
    module->Manager()->RemoveAll();
    EXPECT_EQ(module->Manager()->HubDeviceCount(), 0u);
}

TEST_F(CameraManager, OneCameraAScanAndMarkersInCapitalsMatch)
{
    auto* impl = module->Manager();
    impl->Scan({{"usb-other", "/dev/video7"},
                {"VID_08D3&PID_0004&PCI-0000:00:14.0-USB-0:1:1.0", m_folder},
                {"vid_08d3&pid_0004&pci-0000:00:14.0-usb-0:2:1.0", m_folder}});
    ASSERT_EQ(CameraCount(), 1u);
    KDKPtr<KDCDocumentCameraDevice> camera;
    ASSERT_TRUE(FirstCamera(camera));
    KDKPtr<KOSString> key;
    camera->GetKey(&key);
    EXPECT_EQ(std::u16string(key->GetBuffer()), u"vid_08d3&pid_0004&pci-0000:00:14.0-usb-0:1:1.0");
    // The same key again adds nothing.
    impl->Scan({{"vid_08d3&pid_0004&pci-0000:00:14.0-usb-0:1:1.0", m_folder}});
    EXPECT_EQ(CameraCount(), 1u);
}

TEST_F(CameraManager, ArrivalAndRemovalFollowTheCamera)
{
    Recorder events;
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(manager->GetEventSource(&source));
    events.Listen(source.Get());
    std::filesystem::remove(m_folder + "/present");
    ASSERT_TRUE(manager->Start());
    EXPECT_EQ(CameraCount(), 0u);

    Write("present", "");
    ASSERT_TRUE(events.WaitFor(0, KDC_MANAGER_CAMERA_ARRIVED, 1));
    EXPECT_EQ(CameraCount(), 1u);

    // A listener keeps the removed camera alive while it handles the event.
    std::atomic<bool> usable{false};
    events.onEvent = [&](const Seen& seen) {
        if (seen.group != 0 || seen.code != KDC_MANAGER_CAMERA_REMOVED || seen.camera == nullptr) return;
        std::this_thread::sleep_for(50ms);
        KDKPtr<KOSString> key;
        seen.camera->GetKey(&key);
        usable = key.IsValid() && std::u16string(key->GetBuffer()) == u"vid_08d3&pid_0004&sim-0";
    };
    std::filesystem::remove(m_folder + "/present");
    ASSERT_TRUE(events.WaitFor(0, KDC_MANAGER_CAMERA_REMOVED, 1));
    EXPECT_TRUE(usable);
    EXPECT_EQ(CameraCount(), 0u);
}

TEST_F(CameraManager, AnOpenCameraRemovedIsClosedAndHandedBack)
{
    ASSERT_TRUE(manager->Start());
    {
        KDKPtr<KDCDocumentCameraDevice> camera;
        ASSERT_TRUE(FirstCamera(camera));
        ASSERT_TRUE(camera->Open());
        ASSERT_TRUE(WaitForCommand("0x300901"));
        // The listener's reference keeps the object: the capture must end all the same.
        module->Manager()->RemoveAll();
        EXPECT_FALSE(camera->IsOpen());
        EXPECT_EQ(CountCommand("0x100901"), 1u);
        EXPECT_TRUE(StreamFree());
    }
    EXPECT_EQ(CameraCount(), 0u);
}

} // namespace
} // namespace camfeed_test
