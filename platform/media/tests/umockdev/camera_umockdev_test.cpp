// The real camera watch (udev) against an umockdev testbed: a video4linux capture node under a
// USB 08d3:0004 parent is listed with its key and its arrival and removal are reported; a video
// node of another maker changes nothing. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TestEnvironment.h"
#include "kpl/camera.h"
#include "umockdev.h"

namespace {

using namespace std::chrono_literals;

std::string UsbDevice(const std::string& path, const char* vendor, const char* product)
{
    return "P: " + path + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + vendor + "\nA: idProduct=" +
           product + "\n\nP: " + path + "/" + path.substr(path.rfind('/') + 1) +
           ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=0e\n\n";
}

std::string VideoNode(const std::string& usb, int number, const char* idPath)
{
    const std::string name = "video" + std::to_string(number);
    return "P: " + usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0/video4linux/" + name + "\nN: " + name +
           "\nE: SUBSYSTEM=video4linux\nE: DEVNAME=/dev/" + name + "\nE: MAJOR=81\nE: MINOR=" +
           std::to_string(number) + "\nE: ID_V4L_CAPABILITIES=:capture:\nE: ID_PATH=" + idPath + "\nA: dev=81:" +
           std::to_string(number) + "\n";
}

bool WaitFor(const std::atomic<int>& value, int wanted)
{
    for (int i = 0; i < 300 && value < wanted; ++i) std::this_thread::sleep_for(10ms);
    return value >= wanted;
}

TEST(CameraUmockdev, TheWatchFollowsDocumentCameraNodesOnly)
{
    EnvGuard real("KAVRA_SIM_CAMERA", std::nullopt);
    UMockdevTestbed* testbed = umockdev_testbed_new();
    ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
    const std::string camera = "/devices/pci0000:00/usb1/1-1";
    const std::string other = "/devices/pci0000:00/usb1/1-2";
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, (UsbDevice(camera, "08d3", "0004") +
                                                           UsbDevice(other, "046d", "0825")).c_str(), nullptr));
    EXPECT_TRUE(kpl::ListDocumentCameras().empty());

    std::atomic<int> changes{0};
    auto watch = kpl::WatchDocumentCameras([&] { ++changes; });
    ASSERT_NE(watch, nullptr);

    ASSERT_TRUE(umockdev_testbed_add_from_string(
        testbed, VideoNode(camera, 0, "pci-0000:00:14.0-USB-0:1:1.0").c_str(), nullptr));
    // Adding a device sends its "add" notice.
    const std::string node = "/sys" + camera + "/1-1:1.0/video4linux/video0";
    ASSERT_TRUE(WaitFor(changes, 1)) << "the camera's arrival";
    std::this_thread::sleep_for(200ms);
    const int arrived = changes;
    const auto cameras = kpl::ListDocumentCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].key, "vid_08d3&pid_0004&pci-0000:00:14.0-usb-0:1:1.0");
    EXPECT_EQ(cameras[0].devnode, "/dev/video0");

    // Another maker's camera is no document camera.
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, VideoNode(other, 1, "pci-0000:00:14.0-usb-0:2:1.0").c_str(),
                                                 nullptr));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(changes, arrived);
    EXPECT_EQ(kpl::ListDocumentCameras().size(), 1u);

    umockdev_testbed_uevent(testbed, node.c_str(), "remove");
    ASSERT_TRUE(WaitFor(changes, arrived + 1)) << "the camera's removal";
    umockdev_testbed_remove_device(testbed, node.c_str());
    EXPECT_TRUE(kpl::ListDocumentCameras().empty());
    watch.reset();
    g_clear_object(&testbed);
}

} // namespace
