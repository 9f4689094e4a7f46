// HID devices over hidapi's hidraw backend, the simulated bus the tests fill, and the report
// descriptor parser that gives both their report lengths.
#include "kpl/hid.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "claim.h"

namespace kpl {
namespace {

// A read without limit waits this long at a time, so that an abort ends it soon.
constexpr uint32_t kHidStepMs = 50;
constexpr uint32_t kMaxReportBits = 64 * 1024 * 8;

std::atomic<bool> g_hidSimulated{false};

std::string HidClaimFile(const std::string& path) { return DeviceClaimFile("hid", path); }

// ---- the simulated bus ----

struct HidSimBus {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::shared_ptr<HidSimDevice>>> devices; // in plug order
    uint32_t next = 0;
};

HidSimBus& SimHidBus()
{
    static HidSimBus* bus = new HidSimBus; // outlives every link
    return *bus;
}

class SimHidLink final : public HidLink {
public:
    SimHidLink(std::string path, std::shared_ptr<HidSimDevice> device, std::unique_ptr<DeviceClaim> claim,
               HidReportLengths lengths)
        : m_path(std::move(path)), m_device(std::move(device)), m_claim(std::move(claim)), m_lengths(lengths)
    {
    }
    const std::string& Path() const override { return m_path; }
    uint32_t InputReportLength() const override { return m_lengths.input; }
    uint32_t OutputReportLength() const override { return m_lengths.output; }
    HidResult ReadReport(uint8_t* buffer, uint32_t capacity, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        uint32_t left = timeoutMs;
        for (;;) {
            if (m_aborted) return HidResult::Aborted;
            const uint32_t step = std::min(left, kHidStepMs);
            const int32_t n = m_device->In(buffer, capacity, step);
            if (n < 0) return HidResult::Failed;
            if (n > 0) {
                *got = static_cast<uint32_t>(n);
                return HidResult::Ok;
            }
            if (timeoutMs != kHidInfinite) {
                left -= step;
                if (left == 0) return HidResult::Timeout;
            }
        }
    }
    HidResult WriteReport(const uint8_t* data, uint32_t length, uint32_t* done) override
    {
        *done = 0;
        if (!m_device->Out(data, length)) return HidResult::Failed;
        *done = length;
        return HidResult::Ok;
    }
    void AbortHidRead() override { m_aborted = true; }

private:
    std::string m_path;
    std::shared_ptr<HidSimDevice> m_device;
    std::unique_ptr<DeviceClaim> m_claim;
    HidReportLengths m_lengths;
    std::atomic<bool> m_aborted{false};
};

std::unique_ptr<HidLink> OpenSimHid(uint16_t vendor, uint16_t product)
{
    std::vector<std::pair<std::string, std::shared_ptr<HidSimDevice>>> found;
    {
        HidSimBus& bus = SimHidBus();
        std::lock_guard lock(bus.mutex);
        for (const auto& [path, device] : bus.devices)
            if (device->Vendor() == vendor && device->Product() == product) found.emplace_back(path, device);
    }
    for (auto& [path, device] : found) {
        const std::vector<uint8_t> descriptor = device->ReportDescriptor();
        HidReportLengths lengths;
        if (!ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &lengths) || lengths.input < 2) continue;
        auto claim = std::make_unique<DeviceClaim>();
        if (!claim->Take(HidClaimFile(path))) continue;
        return std::make_unique<SimHidLink>(path, device, std::move(claim), lengths);
    }
    return nullptr;
}

// ---- the real bus ----

bool HidapiReady()
{
    static const bool ready = hid_init() == 0;
    return ready;
}

// The report descriptor of a hidraw node.
bool ReadNodeDescriptor(const std::string& path, std::vector<uint8_t>& out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int size = 0;
    hidraw_report_descriptor descriptor{};
    bool ok = ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE;
    if (ok) {
        descriptor.size = static_cast<uint32_t>(size);
        ok = ioctl(fd, HIDIOCGRDESC, &descriptor) == 0;
    }
    close(fd);
    if (ok) out.assign(descriptor.value, descriptor.value + size);
    return ok;
}

class HidapiLink final : public HidLink {
public:
    HidapiLink(std::string path, hid_device* device, std::unique_ptr<DeviceClaim> claim, HidReportLengths lengths)
        : m_path(std::move(path)), m_device(device), m_claim(std::move(claim)), m_lengths(lengths)
    {
    }
    ~HidapiLink() override { hid_close(m_device); }
    const std::string& Path() const override { return m_path; }
    uint32_t InputReportLength() const override { return m_lengths.input; }
    uint32_t OutputReportLength() const override { return m_lengths.output; }
    HidResult ReadReport(uint8_t* buffer, uint32_t capacity, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        if (capacity < 2) return HidResult::Failed;
        // Without numbered reports the system hands out the data alone: the id byte is ours.
        const uint32_t skip = m_lengths.numbered ? 0 : 1;
        uint32_t left = timeoutMs;
        for (;;) {
            if (m_aborted) return HidResult::Aborted;
            const uint32_t step = std::min(left, kHidStepMs);
            const int n = hid_read_timeout(m_device, buffer + skip, capacity - skip, static_cast<int>(step));
            if (n < 0) return HidResult::Failed;
            if (n > 0) {
                if (skip != 0) buffer[0] = 0;
                *got = static_cast<uint32_t>(n) + skip;
                return HidResult::Ok;
            }
            if (timeoutMs != kHidInfinite) {
                left -= step;
                if (left == 0) return HidResult::Timeout;
            }
        }
    }
    HidResult WriteReport(const uint8_t* data, uint32_t length, uint32_t* done) override
    {
        *done = 0;
        const int n = hid_write(m_device, data, length);
        if (n < 0) return HidResult::Failed;
        *done = static_cast<uint32_t>(n);
        return HidResult::Ok;
    }
    void AbortHidRead() override { m_aborted = true; }

private:
    std::string m_path;
    hid_device* m_device;
    std::unique_ptr<DeviceClaim> m_claim;
    HidReportLengths m_lengths;
    std::atomic<bool> m_aborted{false};
};

std::unique_ptr<HidLink> OpenHidapi(uint16_t vendor, uint16_t product)
{
    if (!HidapiReady()) return nullptr;
    std::vector<std::string> paths;
    hid_device_info* list = hid_enumerate(vendor, product);
    for (hid_device_info* info = list; info != nullptr; info = info->next)
        if (info->path != nullptr) paths.emplace_back(info->path);
    hid_free_enumeration(list);
    for (const std::string& path : paths) {
        auto claim = std::make_unique<DeviceClaim>();
        if (!claim->Take(HidClaimFile(path))) continue;
        std::vector<uint8_t> descriptor;
        HidReportLengths lengths;
        if (!ReadNodeDescriptor(path, descriptor) ||
            !ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &lengths) || lengths.input < 2)
            continue;
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr) continue;
        return std::make_unique<HidapiLink>(path, device, std::move(claim), lengths);
    }
    return nullptr;
}

// Global item state of the descriptor parser.
struct HidGlobals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

} // namespace

bool ParseHidReportDescriptor(const uint8_t* data, size_t length, HidReportLengths* out)
{
    *out = HidReportLengths{};
    HidGlobals globals;
    std::vector<HidGlobals> stack;
    // Bits per (kind, report id); kinds 0 input, 1 output, 2 feature.
    std::map<std::pair<int, uint32_t>, uint64_t> bits;
    size_t i = 0;
    while (i < length) {
        const uint8_t prefix = data[i++];
        if (prefix == 0xFE) { // long item: size, tag, data
            if (length - i < 2) return false;
            const size_t size = data[i];
            i += 2;
            if (length - i < size) return false;
            i += size;
            continue;
        }
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (length - i < size) return false;
        uint32_t value = 0;
        for (size_t b = 0; b < size; ++b) value |= static_cast<uint32_t>(data[i + b]) << (8 * b);
        i += size;
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 0) { // main
            const int kind = tag == 8 ? 0 : tag == 9 ? 1 : tag == 11 ? 2 : -1;
            if (kind < 0) continue;
            uint64_t& sum = bits[{kind, globals.reportId}];
            sum += static_cast<uint64_t>(globals.reportSize) * globals.reportCount;
            if (sum > kMaxReportBits) return false;
        } else if (type == 1) { // global
            switch (tag) {
            case 7: globals.reportSize = value; break;
            case 8:
                globals.reportId = value;
                out->numbered = true;
                break;
            case 9: globals.reportCount = value; break;
            case 10:
                if (stack.size() >= 16) return false;
                stack.push_back(globals);
                break;
            case 11:
                if (stack.empty()) return false;
                globals = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        }
    }
    for (const auto& [key, sum] : bits) {
        const auto bytes = static_cast<uint32_t>((sum + 7) / 8) + 1;
        uint32_t& slot = key.first == 0 ? out->input : key.first == 1 ? out->output : out->feature;
        slot = std::max(slot, bytes);
    }
    return true;
}

void UseSimulatedHid(bool simulated) { g_hidSimulated = simulated; }

std::unique_ptr<HidLink> OpenFreeHidDevice(uint16_t vendor, uint16_t product)
{
    return g_hidSimulated ? OpenSimHid(vendor, product) : OpenHidapi(vendor, product);
}

std::string HidSimPlug(std::shared_ptr<HidSimDevice> device)
{
    HidSimBus& bus = SimHidBus();
    std::lock_guard lock(bus.mutex);
    const std::string path = "sim-hid:" + std::to_string(getpid()) + "-" + std::to_string(bus.next++);
    bus.devices.emplace_back(path, std::move(device));
    return path;
}

void HidSimUnplug(const std::string& path)
{
    HidSimBus& bus = SimHidBus();
    std::lock_guard lock(bus.mutex);
    std::erase_if(bus.devices, [&](const auto& entry) { return entry.first == path; });
}

} // namespace kpl
