// USB bulk devices, as the device links use them: find the devices of one vendor and product,
// claim the first that no other link of any process of the user holds, and move packets over
// its first bulk IN and OUT endpoints.
//
// Two buses stand behind one API: the real one (libusb-1.0) and a simulated one whose devices
// are objects that tests plug in (UsbSimPlug). UseSimulatedUsb chooses the bus for the whole
// process; the real bus is the default.
//
// Notes: a device is claimed across processes by flock on "usb-<path>.lock" in the per-user
// runtime folder (GetRuntimeFolder); the lock goes with the link (or the process). Interface 0
// is claimed on the real bus; the packet size is the IN endpoint's maximum packet size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kpl/export.h"

namespace kpl {

enum class UsbResult {
    Ok,
    // Nothing arrived (reads) or nothing was taken (writes) within the time-out.
    Timeout,
    // AbortUsbPipes ended the transfer; reads keep answering this until ResetUsbPipes.
    Aborted,
    // The device is gone or refused the transfer.
    Failed,
};

// One claimed device; closing it (destruction) gives the claim up.
class UsbLink {
public:
    virtual ~UsbLink() = default;
    // The device's bus path ("usb:<bus>-<ports>" or "sim:<pid>-<n>").
    virtual const std::string& Path() const = 0;
    virtual uint32_t PacketSize() const = 0;
    // One IN packet of at most `capacity` bytes. Waits without limit for a packet; only a packet,
    // AbortUsbPipes or a failure ends the wait (the bus is polled in short steps).
    virtual UsbResult ReadPacket(uint8_t* buffer, uint32_t capacity, uint32_t* got) = 0;
    // One OUT transfer of `length` bytes, waiting at most `timeoutMs` (0: 1000 ms).
    virtual UsbResult WritePacket(const uint8_t* data, uint32_t length, uint32_t* done, uint32_t timeoutMs) = 0;
    // Ends a ReadPacket in progress on another thread and every later one.
    virtual void AbortUsbPipes() = 0;
    // Clears the abort (and, on the real bus, the endpoints' halt state).
    virtual bool ResetUsbPipes() = 0;
};

// Claims the first of at most `maxDevices` present devices of vendor:product that no link holds.
// Null when none is free (or the bus cannot be opened).
KPL_API std::unique_ptr<UsbLink> OpenFreeUsbDevice(uint16_t vendor, uint16_t product, uint32_t maxDevices);

// The lock file that claims the device of `path` (created 0600 on first use).
KPL_API std::string UsbClaimFile(const std::string& path);

// Chooses the simulated bus (true) or the real one for this process.
KPL_API void UseSimulatedUsb(bool simulated);

// A simulated device. Its operations are called on the links' threads.
class UsbSimDevice {
public:
    virtual ~UsbSimDevice() = default;
    virtual uint16_t Vendor() const = 0;
    virtual uint16_t Product() const = 0;
    virtual uint32_t PacketSize() const = 0;
    // Host to device. False: the device refused (or is gone).
    virtual bool Out(const uint8_t* data, uint32_t length) = 0;
    // Device to host: at most `capacity` bytes of one packet, waiting at most `timeoutMs`. The
    // byte count, 0 when nothing came in time, -1 when the device is gone.
    virtual int32_t In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs) = 0;
};

// Plugs a device into the simulated bus; its path ("sim:<pid>-<n>", unique in the process).
KPL_API std::string UsbSimPlug(std::shared_ptr<UsbSimDevice> device);
// Removes it from the bus; links that hold it keep the object (their transfers then fail as the
// device decides).
KPL_API void UsbSimUnplug(const std::string& path);

} // namespace kpl
