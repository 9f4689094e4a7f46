// USB bulk devices over libusb-1.0, and the simulated bus the tests fill.
#include "kpl/usb.h"

#include <libusb.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "claim.h"

namespace kpl {
namespace {

// Transfers on the real bus wait this long at a time, so that an abort ends a blocked read soon.
constexpr unsigned kPollMs = 50;

std::atomic<bool> g_simulated{false};

using UsbClaim = DeviceClaim;

// ---- the simulated bus ----

struct SimBus {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UsbSimDevice>> devices; // by path, in plug order of names
    std::vector<std::string> order;
    uint32_t next = 0;
};

SimBus& Bus()
{
    static SimBus* bus = new SimBus; // outlives every link
    return *bus;
}

class SimLink final : public UsbLink {
public:
    SimLink(std::string path, std::shared_ptr<UsbSimDevice> device, std::unique_ptr<UsbClaim> claim)
        : m_path(std::move(path)), m_device(std::move(device)), m_claim(std::move(claim))
    {
    }
    const std::string& Path() const override { return m_path; }
    uint32_t PacketSize() const override { return m_device->PacketSize(); }
    UsbResult ReadPacket(uint8_t* buffer, uint32_t capacity, uint32_t* got) override
    {
        *got = 0;
        for (;;) {
            if (m_aborted) return UsbResult::Aborted;
            const int32_t n = m_device->In(buffer, capacity, kPollMs);
            if (n < 0) return UsbResult::Failed;
            if (n > 0) {
                *got = static_cast<uint32_t>(n);
                return UsbResult::Ok;
            }
        }
    }
    UsbResult WritePacket(const uint8_t* data, uint32_t length, uint32_t* done, uint32_t) override
    {
        *done = 0;
        if (!m_device->Out(data, length)) return UsbResult::Failed;
        *done = length;
        return UsbResult::Ok;
    }
    void AbortUsbPipes() override { m_aborted = true; }
    bool ResetUsbPipes() override
    {
        m_aborted = false;
        return true;
    }

private:
    std::string m_path;
    std::shared_ptr<UsbSimDevice> m_device;
    std::unique_ptr<UsbClaim> m_claim;
    std::atomic<bool> m_aborted{false};
};

std::unique_ptr<UsbLink> OpenSim(uint16_t vendor, uint16_t product, uint32_t maxDevices)
{
    std::vector<std::pair<std::string, std::shared_ptr<UsbSimDevice>>> found;
    {
        SimBus& bus = Bus();
        std::lock_guard lock(bus.mutex);
        for (const std::string& path : bus.order) {
            auto& device = bus.devices[path];
            if (found.size() >= maxDevices) break;
            if (device->Vendor() == vendor && device->Product() == product) found.emplace_back(path, device);
        }
    }
    for (auto& [path, device] : found) {
        auto claim = std::make_unique<UsbClaim>();
        if (!claim->Take(UsbClaimFile(path))) continue;
        if (device->PacketSize() == 0) continue;
        return std::make_unique<SimLink>(path, device, std::move(claim));
    }
    return nullptr;
}

// ---- the real bus ----

libusb_context* Context()
{
    static libusb_context* context = [] {
        libusb_context* c = nullptr;
        return libusb_init(&c) == 0 ? c : nullptr;
    }();
    return context;
}

std::string DevicePath(libusb_device* device)
{
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = "usb:" + std::to_string(libusb_get_bus_number(device));
    if (n <= 0) return path + "-a" + std::to_string(libusb_get_device_address(device));
    for (int i = 0; i < n; ++i) path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

class LibusbLink final : public UsbLink {
public:
    LibusbLink(std::string path, libusb_device_handle* handle, uint8_t in, uint8_t out, uint32_t packetSize,
               std::unique_ptr<UsbClaim> claim)
        : m_path(std::move(path)), m_handle(handle), m_in(in), m_out(out), m_packetSize(packetSize),
          m_claim(std::move(claim))
    {
    }
    ~LibusbLink() override
    {
        libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
    }
    const std::string& Path() const override { return m_path; }
    uint32_t PacketSize() const override { return m_packetSize; }
    UsbResult ReadPacket(uint8_t* buffer, uint32_t capacity, uint32_t* got) override
    {
        *got = 0;
        for (;;) {
            if (m_aborted) return UsbResult::Aborted;
            int n = 0;
            const int rc = libusb_bulk_transfer(m_handle, m_in, buffer, static_cast<int>(capacity), &n, kPollMs);
            if (n > 0) {
                *got = static_cast<uint32_t>(n);
                return UsbResult::Ok;
            }
            if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT) return UsbResult::Failed;
        }
    }
    UsbResult WritePacket(const uint8_t* data, uint32_t length, uint32_t* done, uint32_t timeoutMs) override
    {
        int n = 0;
        const int rc = libusb_bulk_transfer(m_handle, m_out, const_cast<uint8_t*>(data), static_cast<int>(length), &n,
                                            timeoutMs == 0 ? 1000 : timeoutMs);
        *done = static_cast<uint32_t>(n > 0 ? n : 0);
        if (rc == 0) return UsbResult::Ok;
        return rc == LIBUSB_ERROR_TIMEOUT ? UsbResult::Timeout : UsbResult::Failed;
    }
    void AbortUsbPipes() override { m_aborted = true; }
    bool ResetUsbPipes() override
    {
        m_aborted = false;
        const bool in = libusb_clear_halt(m_handle, m_in) == 0;
        const bool out = libusb_clear_halt(m_handle, m_out) == 0;
        return in && out;
    }

private:
    std::string m_path;
    libusb_device_handle* m_handle;
    uint8_t m_in;
    uint8_t m_out;
    uint32_t m_packetSize;
    std::unique_ptr<UsbClaim> m_claim;
    std::atomic<bool> m_aborted{false};
};

// Opens `device`, claims interface 0 and finds its first bulk IN and OUT endpoints.
std::unique_ptr<UsbLink> OpenReal(libusb_device* device, const std::string& path, std::unique_ptr<UsbClaim> claim)
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) return nullptr;
    int in = -1, out = -1;
    uint32_t packetSize = 0;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        for (int i = 0; i < setting.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& e = setting.endpoint[i];
            if ((e.bmAttributes & 0x3) != LIBUSB_TRANSFER_TYPE_BULK) continue;
            if ((e.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0 && in < 0) {
                in = e.bEndpointAddress;
                packetSize = e.wMaxPacketSize;
            } else if ((e.bEndpointAddress & LIBUSB_ENDPOINT_IN) == 0 && out < 0) {
                out = e.bEndpointAddress;
            }
        }
    }
    libusb_free_config_descriptor(config);
    if (in < 0 || out < 0 || packetSize == 0) return nullptr;
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0) return nullptr;
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, 0) != 0) {
        libusb_close(handle);
        return nullptr;
    }
    return std::make_unique<LibusbLink>(path, handle, static_cast<uint8_t>(in), static_cast<uint8_t>(out), packetSize,
                                        std::move(claim));
}

std::unique_ptr<UsbLink> OpenLibusb(uint16_t vendor, uint16_t product, uint32_t maxDevices)
{
    libusb_context* context = Context();
    if (context == nullptr) return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) return nullptr;
    std::unique_ptr<UsbLink> link;
    uint32_t seen = 0;
    for (ssize_t i = 0; i < count && link == nullptr && seen < maxDevices; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != vendor ||
            descriptor.idProduct != product)
            continue;
        ++seen;
        const std::string path = DevicePath(list[i]);
        auto claim = std::make_unique<UsbClaim>();
        if (!claim->Take(UsbClaimFile(path))) continue;
        link = OpenReal(list[i], path, std::move(claim));
    }
    libusb_free_device_list(list, 1);
    return link;
}

} // namespace

std::string UsbClaimFile(const std::string& path) { return DeviceClaimFile("usb", path); }

void UseSimulatedUsb(bool simulated) { g_simulated = simulated; }

std::unique_ptr<UsbLink> OpenFreeUsbDevice(uint16_t vendor, uint16_t product, uint32_t maxDevices)
{
    return g_simulated ? OpenSim(vendor, product, maxDevices) : OpenLibusb(vendor, product, maxDevices);
}

std::string UsbSimPlug(std::shared_ptr<UsbSimDevice> device)
{
    SimBus& bus = Bus();
    std::lock_guard lock(bus.mutex);
    const std::string path = "sim:" + std::to_string(getpid()) + "-" + std::to_string(bus.next++);
    bus.devices[path] = std::move(device);
    bus.order.push_back(path);
    return path;
}

void UsbSimUnplug(const std::string& path)
{
    SimBus& bus = Bus();
    std::lock_guard lock(bus.mutex);
    bus.devices.erase(path);
    std::erase(bus.order, path);
}

} // namespace kpl
