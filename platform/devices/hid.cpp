// HID devices over hidapi's hidraw backend, the simulated bus the tests fill, and the report
// descriptor parser that gives both their report lengths.
#include "kpl/hid.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <libudev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "claim.h"
#include "udev_monitor.h"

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
    // Watchers of plugging; each is called under its own mutex, which its destruction takes.
    std::vector<struct SimHidWatch*> watches;
};

HidSimBus& SimHidBus()
{
    static HidSimBus* bus = new HidSimBus; // outlives every link
    return *bus;
}

// A read from a simulated device in steps, so that an abort ends it soon.
HidResult SimRead(HidSimDevice& device, const std::atomic<bool>& aborted, uint8_t* buffer, uint32_t capacity,
                  uint32_t* got, uint32_t timeoutMs)
{
    *got = 0;
    uint32_t left = timeoutMs;
    for (;;) {
        if (aborted) return HidResult::Aborted;
        const uint32_t step = std::min(left, kHidStepMs);
        const int32_t n = device.In(buffer, capacity, step);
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
        return SimRead(*m_device, m_aborted, buffer, capacity, got, timeoutMs);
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

// A read from a hidapi device in steps, so that an abort ends it soon.
HidResult HidapiRead(hid_device* device, bool numbered, const std::atomic<bool>& aborted, uint8_t* buffer,
                     uint32_t capacity, uint32_t* got, uint32_t timeoutMs)
{
    *got = 0;
    if (capacity < 2) return HidResult::Failed;
    // Without numbered reports the system hands out the data alone: the id byte is ours.
    const uint32_t skip = numbered ? 0 : 1;
    uint32_t left = timeoutMs;
    for (;;) {
        if (aborted) return HidResult::Aborted;
        const uint32_t step = std::min(left, kHidStepMs);
        const int n = hid_read_timeout(device, buffer + skip, capacity - skip, static_cast<int>(step));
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
        return HidapiRead(m_device, m_lengths.numbered, m_aborted, buffer, capacity, got, timeoutMs);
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

// ---- shared access by path ----

struct SimHidWatch final : HidWatch {
    explicit SimHidWatch(HidWatchCallback c) : callback(std::move(c)) {}
    ~SimHidWatch() override
    {
        HidSimBus& bus = SimHidBus();
        {
            std::lock_guard lock(bus.mutex);
            std::erase(bus.watches, this);
        }
        std::lock_guard calling(mutex); // a callback in progress ends first
    }
    HidWatchCallback callback;
    std::mutex mutex;
};

// Tells every watcher of the simulated bus; called without the bus lock.
void NotifySimWatches(const std::string& path, bool arrived)
{
    HidSimBus& bus = SimHidBus();
    std::unique_lock lock(bus.mutex);
    const std::vector<SimHidWatch*> watches = bus.watches;
    for (SimHidWatch* watch : watches) {
        // A watch still listed has not begun to go; once its mutex is held its destruction
        // waits for the call.
        if (std::find(bus.watches.begin(), bus.watches.end(), watch) == bus.watches.end()) continue;
        std::unique_lock calling(watch->mutex);
        lock.unlock();
        watch->callback(path, arrived);
        calling.unlock();
        lock.lock();
    }
}

class SimHidDevice final : public HidDevice {
public:
    SimHidDevice(std::string path, std::shared_ptr<HidSimDevice> device, HidReportLengths lengths)
        : m_path(std::move(path)), m_device(std::move(device)), m_lengths(lengths)
    {
    }
    const std::string& Path() const override { return m_path; }
    uint16_t Vendor() const override { return m_device->Vendor(); }
    uint16_t Product() const override { return m_device->Product(); }
    const HidReportLengths& Lengths() const override { return m_lengths; }
    bool GetManufacturerString(std::u16string* out) override
    {
        *out = m_device->ManufacturerString();
        return !out->empty();
    }
    bool GetProductString(std::u16string* out) override
    {
        *out = m_device->ProductString();
        return !out->empty();
    }
    HidResult ReadReport(uint8_t* buffer, uint32_t capacity, uint32_t* got, uint32_t timeoutMs) override
    {
        return SimRead(*m_device, m_aborted, buffer, capacity, got, timeoutMs);
    }
    bool SetFeature(const uint8_t* data, uint32_t length) override { return m_device->SetFeature(data, length); }
    bool GetFeature(uint8_t* data, uint32_t length) override { return m_device->GetFeature(data, length); }
    void AbortHidRead() override { m_aborted = true; }

private:
    std::string m_path;
    std::shared_ptr<HidSimDevice> m_device;
    HidReportLengths m_lengths;
    std::atomic<bool> m_aborted{false};
};

std::u16string WideToUtf16(const wchar_t* text)
{
    std::u16string out;
    for (; text != nullptr && *text != 0; ++text) {
        const auto c = static_cast<uint32_t>(*text);
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(std::string path, hid_device* device, uint16_t vendor, uint16_t product, HidReportLengths lengths)
        : m_path(std::move(path)), m_device(device), m_vendor(vendor), m_product(product), m_lengths(lengths)
    {
    }
    ~HidapiDevice() override { hid_close(m_device); }
    const std::string& Path() const override { return m_path; }
    uint16_t Vendor() const override { return m_vendor; }
    uint16_t Product() const override { return m_product; }
    const HidReportLengths& Lengths() const override { return m_lengths; }
    bool GetManufacturerString(std::u16string* out) override
    {
        return String(hid_get_manufacturer_string, out);
    }
    bool GetProductString(std::u16string* out) override { return String(hid_get_product_string, out); }
    HidResult ReadReport(uint8_t* buffer, uint32_t capacity, uint32_t* got, uint32_t timeoutMs) override
    {
        return HidapiRead(m_device, m_lengths.numbered, m_aborted, buffer, capacity, got, timeoutMs);
    }
    bool SetFeature(const uint8_t* data, uint32_t length) override
    {
        return length > 0 && hid_send_feature_report(m_device, data, length) >= 0;
    }
    bool GetFeature(uint8_t* data, uint32_t length) override
    {
        return length > 0 && hid_get_feature_report(m_device, data, length) >= 0;
    }
    void AbortHidRead() override { m_aborted = true; }

private:
    bool String(int (*get)(hid_device*, wchar_t*, size_t), std::u16string* out)
    {
        wchar_t text[256] = {};
        out->clear();
        if (get(m_device, text, 255) != 0) return false;
        *out = WideToUtf16(text);
        return !out->empty();
    }
    std::string m_path;
    hid_device* m_device;
    uint16_t m_vendor;
    uint16_t m_product;
    HidReportLengths m_lengths;
    std::atomic<bool> m_aborted{false};
};

std::unique_ptr<HidDevice> OpenHidapiDevice(const std::string& path)
{
    if (!HidapiReady()) return nullptr;
    std::vector<uint8_t> descriptor;
    HidReportLengths lengths;
    if (!ReadNodeDescriptor(path, descriptor) ||
        !ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &lengths))
        return nullptr;
    hidraw_devinfo info{};
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return nullptr;
        const bool ok = ioctl(fd, HIDIOCGRAWINFO, &info) == 0;
        close(fd);
        if (!ok) return nullptr;
    }
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) return nullptr;
    return std::make_unique<HidapiDevice>(path, device, static_cast<uint16_t>(info.vendor),
                                          static_cast<uint16_t>(info.product), lengths);
}

// udev's hidraw notices, read on the monitor's thread until the watch goes.
class UdevHidWatch final : public HidWatch {
public:
    explicit UdevHidWatch(std::unique_ptr<devices_internal::UdevMonitor> monitor) : m_monitor(std::move(monitor)) {}

private:
    std::unique_ptr<devices_internal::UdevMonitor> m_monitor;
};

std::unique_ptr<HidWatch> WatchUdevHid(HidWatchCallback callback)
{
    auto monitor = devices_internal::UdevMonitor::Open(
        "hidraw", nullptr, [callback = std::move(callback)](udev_device* device, const std::string& action) {
            const char* node = udev_device_get_devnode(device);
            if (node != nullptr && (action == "add" || action == "remove")) callback(node, action == "add");
        });
    if (!monitor) return nullptr;
    return std::make_unique<UdevHidWatch>(std::move(monitor));
}

// Global item state of the descriptor parser.
struct HidGlobals {
    uint32_t usagePage = 0;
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
    // Open collections, and the last extended usage before the first one opens.
    uint32_t collections = 0;
    uint32_t usage = 0;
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
            if (tag == 10 && collections == 0 && out->usagePage == 0)
                out->usagePage = static_cast<uint16_t>(usage > 0xFFFF ? usage >> 16 : globals.usagePage);
            if (tag == 10) ++collections;
            if (tag == 12 && collections > 0) --collections;
            usage = 0;
            const int kind = tag == 8 ? 0 : tag == 9 ? 1 : tag == 11 ? 2 : -1;
            if (kind < 0) continue;
            uint64_t& sum = bits[{kind, globals.reportId}];
            sum += static_cast<uint64_t>(globals.reportSize) * globals.reportCount;
            if (sum > kMaxReportBits) return false;
        } else if (type == 1) { // global
            switch (tag) {
            case 0: globals.usagePage = value; break;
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
        } else if (type == 2 && tag == 0 && size == 4) { // an extended usage names its own page
            usage = value;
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
    std::string path;
    {
        std::lock_guard lock(bus.mutex);
        path = "sim-hid:" + std::to_string(getpid()) + "-" + std::to_string(bus.next++);
        bus.devices.emplace_back(path, std::move(device));
    }
    NotifySimWatches(path, true);
    return path;
}

void HidSimUnplug(const std::string& path)
{
    HidSimBus& bus = SimHidBus();
    size_t removed = 0;
    {
        std::lock_guard lock(bus.mutex);
        removed = std::erase_if(bus.devices, [&](const auto& entry) { return entry.first == path; });
    }
    if (removed != 0) NotifySimWatches(path, false);
}

std::vector<std::string> ListHidDevices()
{
    std::vector<std::string> paths;
    if (g_hidSimulated) {
        HidSimBus& bus = SimHidBus();
        std::lock_guard lock(bus.mutex);
        for (const auto& entry : bus.devices) paths.push_back(entry.first);
        return paths;
    }
    if (!HidapiReady()) return paths;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* info = list; info != nullptr; info = info->next)
        if (info->path != nullptr && std::find(paths.begin(), paths.end(), info->path) == paths.end())
            paths.emplace_back(info->path);
    hid_free_enumeration(list);
    return paths;
}

std::unique_ptr<HidDevice> OpenHidDevice(const std::string& path)
{
    if (!g_hidSimulated) return OpenHidapiDevice(path);
    std::shared_ptr<HidSimDevice> device;
    {
        HidSimBus& bus = SimHidBus();
        std::lock_guard lock(bus.mutex);
        for (const auto& entry : bus.devices)
            if (entry.first == path) device = entry.second;
    }
    if (!device) return nullptr;
    const std::vector<uint8_t> descriptor = device->ReportDescriptor();
    HidReportLengths lengths;
    if (!ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &lengths)) return nullptr;
    return std::make_unique<SimHidDevice>(path, std::move(device), lengths);
}

std::unique_ptr<HidWatch> WatchHidDevices(HidWatchCallback callback)
{
    if (!g_hidSimulated) return WatchUdevHid(std::move(callback));
    auto watch = std::make_unique<SimHidWatch>(std::move(callback));
    HidSimBus& bus = SimHidBus();
    std::lock_guard lock(bus.mutex);
    bus.watches.push_back(watch.get());
    return watch;
}

} // namespace kpl
