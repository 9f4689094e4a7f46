// KSATabletDeviceManager: finds the HID pen tablets of the process's HID bus, keeps them while
// they are present and reads each on its own thread, handing every input report to the callback.
//
// A tablet matches when, in this order: it opens; its input report is 8 bytes and its feature
// report 3 (id byte counted); vendor 0x172F, product 0x0030; top-level usage page 0x0D
// (digitizer); manufacturer "kavra" and product "kavra Tablet", both case-insensitive.
//
// Input report, 8 bytes, byte 0 the report id:
//   id 2     the tablet runs in its stylus ID-2 mode: the mode feature report is sent again and
//            the report goes no further
//   other    handed unchanged to KSATabletDeviceManagerCallback::OnReport
// Mode feature report, 3 bytes: 2, 0x10, 0x02; set, then read back (the answer is not used).
//
// While a tablet is read it is a capture device: its reader holds a device of product 0x30001 on
// the hub module's shared hub of locally attached devices (when that module is present).
//
// Arrivals and removals come from the HID bus's watch (udev on the real bus). A reader that
// ends with an error leaves the list and has the bus enumerated again, which finds the tablet
// anew while it is still present.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSThread.h"
#include "kpl/hid.h"

// Receives every input report but the mode notices; called on the reader threads, so possibly
// on several at once.
class KSATabletDeviceManagerCallback {
public:
    virtual ~KSATabletDeviceManagerCallback() = default;
    virtual void OnReport(const uint8_t* report, uint32_t length) = 0;
};

inline constexpr uint16_t KSA_TABLET_VENDOR = 0x172F;
inline constexpr uint16_t KSA_TABLET_PRODUCT = 0x0030;
inline constexpr uint16_t KSA_TABLET_USAGE_PAGE = 0x0D;
inline constexpr uint32_t KSA_TABLET_INPUT_LENGTH = 8;
inline constexpr uint32_t KSA_TABLET_FEATURE_LENGTH = 3;
// The capture device a read tablet is, on the shared hub (product and device id -1).
inline constexpr uint32_t KSA_TABLET_CAPTURE_PRODUCT = 0x30001;
inline constexpr uint32_t KSA_TABLET_HUB_ID = 0xFFFFFFFF;
// The code a reader ends with when the device has gone (the system's "device not connected").
inline constexpr uint32_t KSA_TABLET_ERROR_GONE = 1167;

class KSATabletDeviceManager;

// One matched tablet. Listed by the manager from its match until its removal or the end of its
// reader; released, it stops its reader (within a read step) and closes the device.
class KSATabletDeviceData final : public KOSRefCounted<KOSInterface, KOSAtomicCount>, public KOSThreadCallback {
public:
    // Borrowed: the manager outlives every tablet it lists.
    KSATabletDeviceData(KSATabletDeviceManager* manager, std::string path);

    bool QueryInterface(const GUID* id, void** out) override;

    // Opens the path and applies the matching rules; on success the report buffers are zeroed
    // and the feature buffer's id byte is 2.
    bool Open();
    // Once: creates and starts "Tablet USB Read Thread".
    bool Start();
    uint32_t Run() override;
    // Dispatches one input report; nothing once stopping.
    void ProcessRead();
    // Sets the mode feature report and reads it back: bytes 1 and 2 of the answer, 0xFFFF when
    // either transfer fails.
    uint16_t SendMode();

    const std::string& Path() const { return m_path; }
    bool Ended() const { return m_ended; }

private:
    ~KSATabletDeviceData() override;

    KSATabletDeviceManager* m_manager;
    std::string m_path;
    std::unique_ptr<kpl::HidDevice> m_device;
    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_feature;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    KDKPtr<KOSThread> m_thread;
};

class KSATabletDeviceManager {
public:
    // Borrowed: the callback outlives the manager's Stop.
    explicit KSATabletDeviceManager(KSATabletDeviceManagerCallback* callback);
    ~KSATabletDeviceManager();

    // Watches the bus, then enumerates it and starts every tablet found.
    bool Start();
    // Stops watching and releases every tablet (their readers end first).
    void Stop();

    // Adds every present tablet not yet listed and starts it.
    void Enumerate();
    // A tablet at `path`, unless one is listed there already: opened, matched, started (when
    // asked) and listed.
    void AddTablet(const std::string& path, bool start);
    // The listed tablet at `path` leaves the list and is released.
    void RemoveTablet(const std::string& path);

    // The listed paths, in list order.
    std::vector<std::string> Paths();

    // From a reader thread as it ends: leaves the list; an error has the bus enumerated again.
    void OnReaderEnded(KSATabletDeviceData* tablet, uint32_t error);
    KSATabletDeviceManagerCallback* Callback() const { return m_callback; }

private:
    // Releases the tablets whose readers have ended, outside the lock.
    void ReleaseEnded();

    KSATabletDeviceManagerCallback* m_callback;
    std::mutex m_lock;
    std::vector<KDKPtr<KSATabletDeviceData>> m_tablets;
    // Tablets whose readers are ending; released once their threads are done.
    std::vector<KDKPtr<KSATabletDeviceData>> m_ending;
    bool m_stopping = false;
    std::unique_ptr<kpl::HidWatch> m_watch;
};
