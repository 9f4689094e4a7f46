// The real USB backend (libusb over usbfs) with a capture bar whose usbfs requests an umockdev
// testbed hands to a SimCaptureBar: enumerate and claim 08d3:0001, set the bar up, read a stroke,
// and see the link lost when the bar is unplugged. Runs under umockdev-wrapper.
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <cerrno>
#include <cstddef>
#include <deque>

#include "BarTest.h"
#include "umockdev.h"

namespace {

// The bar behind /dev/bus/usb/001/001: URBs go to and come from the simulated bar.
struct UsbfsBar {
    std::shared_ptr<SimCaptureBar> bar = std::make_shared<SimCaptureBar>();
    std::mutex mutex;
    std::deque<UMockdevIoctlData*> done;      // OUT URBs, complete, to reap (one reference each)
    std::deque<UMockdevIoctlData*> reading;   // IN URBs waiting for data
    std::deque<UMockdevIoctlData*> discarded; // IN URBs cancelled, to reap
    bool unplugged = false;

    ~UsbfsBar()
    {
        for (auto* list : {&done, &reading, &discarded})
            for (UMockdevIoctlData* urb : *list) umockdev_ioctl_data_unref(urb);
    }
};

void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* urb)
{
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), nullptr);
    umockdev_ioctl_data_set_ptr(slot, 0, urb);
    umockdev_ioctl_client_complete(client, 0, 0);
    umockdev_ioctl_data_unref(slot);
    umockdev_ioctl_data_unref(urb);
}

gboolean HandleUsbfs(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto* dev = static_cast<UsbfsBar*>(data);
    std::lock_guard lock(dev->mutex);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const gulong request = umockdev_ioctl_client_get_request(client);
    if (dev->unplugged) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
        *reinterpret_cast<uint32_t*>(caps->data) = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(caps);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
    case USBDEVFS_SETINTERFACE:
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL: // no kernel driver holds the interface
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return TRUE;
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        if ((urb->endpoint & 0x80) != 0) {
            dev->reading.push_back(urbData);
        } else {
            UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                                    static_cast<gsize>(urb->buffer_length), nullptr);
            const bool taken = dev->bar->Out(buffer->data, static_cast<uint32_t>(urb->buffer_length));
            umockdev_ioctl_data_unref(buffer);
            urb->actual_length = taken ? urb->buffer_length : 0;
            urb->status = taken ? 0 : -EPIPE;
            dev->done.push_back(urbData);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        for (auto* list : {&dev->discarded, &dev->done}) {
            if (list->empty()) continue;
            UMockdevIoctlData* urbData = list->front();
            list->pop_front();
            if (list == &dev->discarded) reinterpret_cast<usbdevfs_urb*>(urbData->data)->status = -ENOENT;
            Reap(client, urbData);
            return TRUE;
        }
        if (!dev->reading.empty()) {
            UMockdevIoctlData* urbData = dev->reading.front();
            auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
            uint8_t bytes[64];
            const int32_t n = dev->bar->In(bytes, std::min<uint32_t>(sizeof bytes, static_cast<uint32_t>(urb->buffer_length)), 0);
            if (n > 0) {
                // The client shares this address space: the buffer is written where it lies.
                std::memcpy(urb->buffer, bytes, static_cast<size_t>(n));
                urb->actual_length = n;
                urb->status = 0;
                dev->reading.pop_front();
                Reap(client, urbData);
                return TRUE;
            }
        }
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
        for (auto it = dev->reading.begin(); it != dev->reading.end(); ++it)
            if ((*it)->client_addr == address) {
                dev->discarded.push_back(*it);
                dev->reading.erase(it);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    default: return FALSE;
    }
}

class BarUmockdevTest : public BarTest {
protected:
    void SetUp() override
    {
        BarTest::SetUp();
        kpl::UseSimulatedUsb(false);
        testbed = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
        handler = umockdev_ioctl_base_new();
        g_signal_connect(handler, "handle-ioctl", G_CALLBACK(HandleUsbfs), &usbfs);
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed, "/dev/bus/usb/001/001", handler, nullptr));
        // One configuration, interface 0 with a bulk IN (0x81) and a bulk OUT (0x02) endpoint of
        // 8-byte packets.
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed,
                                                     "P: /devices/usb1\n"
                                                     "N: bus/usb/001/001\n"
                                                     "E: SUBSYSTEM=usb\n"
                                                     "E: DEVNAME=/dev/bus/usb/001/001\n"
                                                     "E: DEVTYPE=usb_device\n"
                                                     "E: BUSNUM=001\n"
                                                     "E: DEVNUM=001\n"
                                                     "A: busnum=1\\n\n"
                                                     "A: devnum=1\\n\n"
                                                     "A: bConfigurationValue=1\\n\n"
                                                     "A: speed=12\\n\n"
                                                     "H: descriptors=1201000200000008d3080100000100000001"
                                                     "0902200001010080320904000002ff0000000705810208000007050202080000\n",
                                                     nullptr));
    }
    void TearDown() override
    {
        BarTest::TearDown();
        g_clear_object(&handler);
        g_clear_object(&testbed);
    }

    UsbfsBar usbfs;
    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
};

TEST_F(BarUmockdevTest, TheRealBackendClaimsSetsUpReadsAndLosesTheBar)
{
    link.Attach(new KBSConnectionImpl);
    ASSERT_TRUE(link->Open()) << "enumerated and claimed 08d3:0001";
    EXPECT_EQ(link->GetType(), KBS_CONNECTION_USB8);
    KBSProtocol* made = nullptr;
    ASSERT_TRUE(factory->CreateProtocol(&made));
    protocol.Attach(static_cast<KBSProtocolImpl*>(made));
    int32_t productId = 0;
    ASSERT_TRUE(SetUpBar(&productId));
    EXPECT_EQ(productId, 0x010002);

    usbfs.bar->Send({0x22, 0x01, 0x01});
    usbfs.bar->Send({0x24, 0x0F, 0xA0, 0x07, 0xD0});
    const BarEvent down = Next();
    EXPECT_EQ(down.result, KBS_EVENT_PEN_DOWN);
    EXPECT_FLOAT_EQ(down.x, 40.0f);

    {
        std::lock_guard lock(usbfs.mutex);
        usbfs.unplugged = true;
    }
    umockdev_testbed_remove_device(testbed, "/sys/devices/usb1");
    EXPECT_EQ(Next().result, KBS_EVENT_LINK_LOST);
}

} // namespace
