// HID devices, as the HID links use them: find the devices of one vendor and product, claim the
// first that no other link of any process of the user holds, and exchange whole reports.
//
// Two buses stand behind one API: the real one (hidapi's hidraw backend) and a simulated one
// whose devices are objects that tests plug in (HidSimPlug). UseSimulatedHid chooses the bus for
// the whole process; the real bus is the default.
//
// Notes: reports carry their report id in byte 0 (0 for a device without numbered reports), as
// the report lengths count it. The lengths come from the report descriptor, which is read from
// the hidraw node and parsed here. A device is claimed across processes by flock on
// "hid-<path>.lock" in the per-user runtime folder. Input reports queue in the kernel (or the
// simulated device), so a read that times out loses none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kpl/export.h"

namespace kpl {

enum class HidResult {
    Ok,
    // No input report within the time-out.
    Timeout,
    // AbortHidRead ended the read; reads keep answering this.
    Aborted,
    // The device is gone or refused the transfer.
    Failed,
};

// Waits without limit.
inline constexpr uint32_t kHidInfinite = 0xFFFFFFFF;

// One claimed device; closing it (destruction) gives the claim up.
class HidLink {
public:
    virtual ~HidLink() = default;
    // The device's path ("/dev/hidrawN" or "sim-hid:<pid>-<n>").
    virtual const std::string& Path() const = 0;
    // Report lengths in bytes, the report id byte included.
    virtual uint32_t InputReportLength() const = 0;
    virtual uint32_t OutputReportLength() const = 0;
    // One input report (id byte first) into `buffer`, cut to `capacity`; waits at most
    // `timeoutMs` (0: only a report already queued; kHidInfinite: no limit).
    virtual HidResult ReadReport(uint8_t* buffer, uint32_t capacity, uint32_t* got, uint32_t timeoutMs) = 0;
    // One output report, id byte first. `done` counts the bytes taken.
    virtual HidResult WriteReport(const uint8_t* data, uint32_t length, uint32_t* done) = 0;
    // Ends a ReadReport in progress on another thread, and every later one.
    virtual void AbortHidRead() = 0;
};

// Claims the first present device of vendor:product that no link holds; null when none is free.
KPL_API std::unique_ptr<HidLink> OpenFreeHidDevice(uint16_t vendor, uint16_t product);

// Chooses the simulated bus (true) or the real one for this process.
KPL_API void UseSimulatedHid(bool simulated);

// The byte lengths of the largest input, output and feature reports a report descriptor
// declares, each with one byte for the report id (as the system's HID capabilities count them),
// 0 for a kind it does not declare.
struct HidReportLengths {
    uint32_t input = 0;
    uint32_t output = 0;
    uint32_t feature = 0;
    // Whether reports carry an id of their own (a Report ID item is present).
    bool numbered = false;
    // The usage page of the first top-level collection (0 when there is none).
    uint16_t usagePage = 0;
};
// False when the descriptor is malformed: an item cut short, a Pop without Push, more than 16
// Pushes, or a report longer than 64 KiB.
KPL_API bool ParseHidReportDescriptor(const uint8_t* data, size_t length, HidReportLengths* out);

// A simulated device. Its operations are called on the links' threads.
class HidSimDevice {
public:
    virtual ~HidSimDevice() = default;
    virtual uint16_t Vendor() const = 0;
    virtual uint16_t Product() const = 0;
    // Its report descriptor, which gives the link its report lengths.
    virtual std::vector<uint8_t> ReportDescriptor() const = 0;
    // Host to device: one output report, id byte first. False: refused (or gone).
    virtual bool Out(const uint8_t* data, uint32_t length) = 0;
    // Device to host: one input report (id byte first) of at most `capacity` bytes, waiting at
    // most `timeoutMs`. The byte count, 0 when none came in time, -1 when the device is gone.
    virtual int32_t In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs) = 0;
    // Its strings; empty: the device has none.
    virtual std::u16string ManufacturerString() const { return {}; }
    virtual std::u16string ProductString() const { return {}; }
    // Feature reports, id byte first (GetFeature's `data` holds the id on entry). False: refused.
    virtual bool SetFeature(const uint8_t*, uint32_t) { return false; }
    virtual bool GetFeature(uint8_t*, uint32_t) { return false; }
};

// Plugs a device into the simulated bus; its path (unique in the process).
KPL_API std::string HidSimPlug(std::shared_ptr<HidSimDevice> device);
// Removes it from the bus; links that hold it keep the object.
KPL_API void HidSimUnplug(const std::string& path);

// ---- Shared access by path, for readers that match devices themselves ----

// The paths of every present HID device of the chosen bus, in the bus's order.
KPL_API std::vector<std::string> ListHidDevices();

// A HID device opened by path without a claim: other openers may hold it at the same time.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    virtual const std::string& Path() const = 0;
    virtual uint16_t Vendor() const = 0;
    virtual uint16_t Product() const = 0;
    // Report lengths (id byte counted) and the top-level usage page, from the report descriptor.
    virtual const HidReportLengths& Lengths() const = 0;
    // False when the device has no such string or does not answer.
    virtual bool GetManufacturerString(std::u16string* out) = 0;
    virtual bool GetProductString(std::u16string* out) = 0;
    // As HidLink::ReadReport.
    virtual HidResult ReadReport(uint8_t* buffer, uint32_t capacity, uint32_t* got, uint32_t timeoutMs) = 0;
    // Feature reports, id byte first; GetFeature's `data` holds the report id on entry.
    virtual bool SetFeature(const uint8_t* data, uint32_t length) = 0;
    virtual bool GetFeature(uint8_t* data, uint32_t length) = 0;
    virtual void AbortHidRead() = 0;
};

// Null when the path names no present device or it cannot be opened.
KPL_API std::unique_ptr<HidDevice> OpenHidDevice(const std::string& path);

// Arrival (true) and removal (false) of the device at `path`.
using HidWatchCallback = std::function<void(const std::string& path, bool arrived)>;
// Reports arrivals and removals of HID devices until it is destroyed; the destructor waits for a
// callback in progress. The real bus reports from a thread of its own (udev's hidraw events), the
// simulated one on the thread that plugs or unplugs.
class HidWatch {
public:
    virtual ~HidWatch() = default;
};
// Null when the bus's notices cannot be had.
KPL_API std::unique_ptr<HidWatch> WatchHidDevices(HidWatchCallback callback);

} // namespace kpl
