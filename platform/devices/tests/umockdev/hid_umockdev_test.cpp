// The real HID bus (hidapi's hidraw backend) against an umockdev testbed: a hidraw node 08d3:0003
// under a USB interface, whose ioctls (the report descriptor and the device's identity) and writes
// the test answers, and whose input reports it feeds through the node's terminal side. The bus
// enumerates the device through udev, claims it, reads its descriptor from the node, writes a
// report and reads one whole; an abort ends a read waiting on the node. Runs under
// umockdev-wrapper.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestEnvironment.h"
#include "kpl/hid.h"
#include "umockdev.h"

namespace {

// Vendor page, 128 data bytes each way, no report ids: the hub radio's layout.
const std::vector<uint8_t> kHubDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                             0x26, 0xFF, 0x00, 0x75, 0x08, 0x96, 0x80, 0x00, 0x09,
                                             0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The hidraw node's device side: what the kernel's hidraw driver would answer.
struct HidrawNode {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> written; // output reports, as write() passed them
    std::vector<unsigned long> unknownRequests;
};

gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto* node = static_cast<HidrawNode*>(data);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const gulong request = umockdev_ioctl_client_get_request(client);
    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        const int value = static_cast<int>(kHubDescriptor.size());
        std::memcpy(size->data, &value, sizeof value);
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(size);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* block = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(block->data);
        // As the driver: the caller's size says how much it takes.
        if (descriptor->size > HID_MAX_DESCRIPTOR_SIZE) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
        } else {
            const size_t n = std::min<size_t>(descriptor->size, kHubDescriptor.size());
            std::memcpy(descriptor->value, kHubDescriptor.data(), n);
            umockdev_ioctl_client_complete(client, 0, 0);
        }
        umockdev_ioctl_data_unref(block);
        return TRUE;
    }
    if (request == HIDIOCGRAWINFO) {
        UMockdevIoctlData* block = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_devinfo), nullptr);
        const hidraw_devinfo info{3 /* BUS_USB */, 0x08D3, 0x0003};
        std::memcpy(block->data, &info, sizeof info);
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(block);
        return TRUE;
    }
    {
        std::lock_guard lock(node->mutex);
        node->unknownRequests.push_back(request);
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

gboolean HandleWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto* node = static_cast<HidrawNode*>(data);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    {
        std::lock_guard lock(node->mutex);
        node->written.emplace_back(arg->data, arg->data + arg->data_len);
    }
    umockdev_ioctl_client_complete(client, arg->data_len, 0);
    return TRUE;
}

class HidUmockdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Claims go to a runtime folder of the test's own.
        std::string folder = ::testing::TempDir() + "hid-umockdev.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        runtime = folder;
        runtimeEnv.emplace("XDG_RUNTIME_DIR", runtime);
        kpl::UseSimulatedHid(false);

        testbed = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
        handler = umockdev_ioctl_base_new();
        g_signal_connect(handler, "handle-ioctl", G_CALLBACK(HandleIoctl), &node);
        g_signal_connect(handler, "handle-write", G_CALLBACK(HandleWrite), &node);
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed, "/dev/hidraw0", handler, nullptr));
        // The USB device and interface, the HID device (its identity in uevent, its descriptor in
        // sysfs, both as hidapi's enumeration reads them) and its hidraw node.
        const std::string hid = "/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:08D3:0003.0001";
        const std::string devices = "P: /devices/pci0000:00/usb1/1-1\n"
                                    "E: SUBSYSTEM=usb\n"
                                    "E: DEVTYPE=usb_device\n"
                                    "A: idVendor=08d3\n"
                                    "A: idProduct=0003\n"
                                    "A: bcdDevice=0100\n"
                                    "A: manufacturer=Testbed Radio Maker\n"
                                    "A: product=Testbed Hub\n"
                                    "\n"
                                    "P: /devices/pci0000:00/usb1/1-1/1-1:1.0\n"
                                    "E: SUBSYSTEM=usb\n"
                                    "E: DEVTYPE=usb_interface\n"
                                    "A: bInterfaceNumber=00\n"
                                    "\n"
                                    "P: " + hid + "\n"
                                    "E: SUBSYSTEM=hid\n"
                                    "E: HID_ID=0003:000008D3:00000003\n"
                                    "E: HID_NAME=Testbed Hub\n"
                                    "E: HID_UNIQ=\n"
                                    "H: report_descriptor=" + Hex(kHubDescriptor) + "\n"
                                    "\n"
                                    "P: " + hid + "/hidraw/hidraw0\n"
                                    "N: hidraw0\n"
                                    "E: SUBSYSTEM=hidraw\n"
                                    "E: DEVNAME=/dev/hidraw0\n"
                                    "E: MAJOR=240\n"
                                    "E: MINOR=0\n"
                                    "A: dev=240:0\n"
                                    "L: device=../../../0003:08D3:0003.0001\n";
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, devices.c_str(), nullptr));
        // The node's other side: bytes written here are what a read() of the node gets. Raw, so
        // that no byte of a report is taken as a control character.
        device = umockdev_testbed_get_dev_fd(testbed, "/dev/hidraw0");
        ASSERT_GE(device, 0);
        termios modes{};
        ASSERT_EQ(tcgetattr(device, &modes), 0);
        cfmakeraw(&modes);
        ASSERT_EQ(tcsetattr(device, TCSANOW, &modes), 0);
    }
    void TearDown() override
    {
        g_clear_object(&handler);
        g_clear_object(&testbed);
        runtimeEnv.reset();
        if (!runtime.empty()) std::filesystem::remove_all(runtime);
    }

    // One input report from the device: its 128 data bytes (no report id: the device has none).
    void Provide(const std::vector<uint8_t>& data)
    {
        ASSERT_EQ(write(device, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }

    HidrawNode node;
    std::string runtime;
    std::optional<EnvGuard> runtimeEnv;
    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    int device = -1; // owned by the testbed
};

TEST_F(HidUmockdevTest, TheRealBusEnumeratesClaimsWritesAndReadsWholeReports)
{
    auto link = kpl::OpenFreeHidDevice(0x08D3, 0x0003);
    ASSERT_NE(link, nullptr) << "08d3:0003 enumerated through udev and opened";
    EXPECT_EQ(link->Path(), "/dev/hidraw0");
    // The lengths come from the descriptor the node's ioctls gave our parser.
    EXPECT_EQ(link->InputReportLength(), 129u);
    EXPECT_EQ(link->OutputReportLength(), 129u);
    // The flock claim keeps the device to this link.
    EXPECT_EQ(kpl::OpenFreeHidDevice(0x08D3, 0x0003), nullptr);

    // Host to device: report id 0, then 128 bytes; the node gets all 129.
    std::vector<uint8_t> out(129, 0);
    const std::vector<uint8_t> frame = {0x61, 0x88, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x80, 0x82, 0x01, 0x00, 0x03};
    std::copy(frame.begin(), frame.end(), out.begin() + 1);
    out[128] = 0xEE;
    uint32_t done = 0;
    ASSERT_EQ(link->WriteReport(out.data(), static_cast<uint32_t>(out.size()), &done), kpl::HidResult::Ok);
    EXPECT_EQ(done, 129u);
    {
        std::lock_guard lock(node.mutex);
        ASSERT_EQ(node.written.size(), 1u);
        EXPECT_EQ(node.written[0], out);
    }

    // Nothing queued: a read that may not wait times out.
    uint8_t in[129] = {};
    uint32_t got = 0;
    EXPECT_EQ(link->ReadReport(in, sizeof in, &got, 0), kpl::HidResult::Timeout);
    EXPECT_EQ(got, 0u);

    // Device to host: 128 bytes, every value a control character would take included; the
    // link hands them out whole behind report id 0.
    std::vector<uint8_t> report(128);
    for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i * 2 + 1);
    Provide(report);
    in[0] = 0xAA;
    ASSERT_EQ(link->ReadReport(in, sizeof in, &got, 2000), kpl::HidResult::Ok);
    ASSERT_EQ(got, 129u);
    EXPECT_EQ(in[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(in + 1, in + 129), report);

    {
        std::lock_guard lock(node.mutex);
        EXPECT_TRUE(node.unknownRequests.empty()) << "first unanswered ioctl " << std::hex << node.unknownRequests[0];
    }
    // Closing the link gives the claim back.
    link.reset();
    EXPECT_NE(kpl::OpenFreeHidDevice(0x08D3, 0x0003), nullptr);
}

TEST_F(HidUmockdevTest, AnAbortEndsAReadWaitingOnTheNode)
{
    auto link = kpl::OpenFreeHidDevice(0x08D3, 0x0003);
    ASSERT_NE(link, nullptr);
    // Nothing comes: without the abort the read would time out after 3 s.
    kpl::HidResult result = kpl::HidResult::Ok;
    std::thread reader([&] {
        uint8_t in[129];
        uint32_t got = 0;
        result = link->ReadReport(in, sizeof in, &got, 3000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    link->AbortHidRead();
    reader.join();
    EXPECT_EQ(result, kpl::HidResult::Aborted);
    // Later reads answer the same, even with a report queued.
    Provide(std::vector<uint8_t>(128, 0x42));
    uint8_t in[129];
    uint32_t got = 0;
    EXPECT_EQ(link->ReadReport(in, sizeof in, &got, 1000), kpl::HidResult::Aborted);
}

TEST_F(HidUmockdevTest, SharedAccessByPathReadsIdentityAndDescriptorFromTheNode)
{
    const std::vector<std::string> paths = kpl::ListHidDevices();
    ASSERT_EQ(std::count(paths.begin(), paths.end(), "/dev/hidraw0"), 1);

    auto device = kpl::OpenHidDevice("/dev/hidraw0");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Vendor(), 0x08D3);
    EXPECT_EQ(device->Product(), 0x0003);
    EXPECT_EQ(device->Lengths().input, 129u);
    EXPECT_EQ(device->Lengths().usagePage, 0xFF00);
    EXPECT_FALSE(device->Lengths().numbered);
}

} // namespace
