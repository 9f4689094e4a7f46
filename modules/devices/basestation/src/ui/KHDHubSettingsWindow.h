// KHDHubSettingsWindow: the classroom devices page of the system settings window. It lists the
// devices of every connected hub with their device ids and state, lets the user accept a device
// that asks to join a hub, and warns with a balloon when a device asks to join, needs a firmware
// update over its cable or seems defective. A request that is not repeated for 6 s goes away. It
// also opens, feeds and closes the firmware update windows as hubs report updates.
//
// Threads: made, used and destroyed on the window thread; the events of the hub manager, the hubs
// and the page's timer reach it through its event manager, which replays them on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "khd/KHDHub.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSGridWindow.h"
#include "kws/KWSSystemWindow.h"

class KHDFirmwareUpgradeWindow;
class KGSImage;

KOS_DEFINE_ID(KHD_EVENT_TYPE_HUB_SETTINGS_TIMER, "{4C8D6D19-6FD5-414A-9334-0AAAD6C26C84}");

// The key of a row or hub entry, compared as raw bytes.
struct KHD_DEVICE_DATA {
    uint32_t productId;
    uint32_t deviceId;
    uint32_t kind; // 0 hub entry, 1 device row
    uint32_t parentProductId;
    uint32_t parentDeviceId;
    bool operator<(const KHD_DEVICE_DATA& other) const;
};

struct KHD_DEVICE_INFO {
    uint32_t row = 0xFFFF; // grid item id; 0xFFFF: no row
    std::u16string text;   // shown under the grid when the row is selected
    uint32_t status = 2;   // 0 asks to join, 1 cable update needed, 2 connected, 3 defective
    uint32_t time = 0;     // tick of the last request of a pending row
    KDKPtr<KHDHub> hub;    // hub entries only
};

class KHDHubSettingsWindow final : public KDKWindow<KWSDialogWindow> {
public:
    static constexpr uint32_t kTimerMs = 500;
    static constexpr uint32_t kRequestLifetimeMs = 6000;
    static constexpr uint16_t kCommandHelp = 4;
    static constexpr const char16_t* kHelpTopic = u"Customizing/Classroom Devices Settings.htm";

    // What the page takes from outside: the tick count and the balloon. Unset members use the
    // system's tick count and the settings window's balloon.
    struct Hooks {
        std::function<uint32_t()> now;
        std::function<void(const char16_t* text, const char16_t* title, uint32_t kind, uint16_t command)> balloon;
    };

    // Borrowed: the hub manager outlives the page. Without the settings window or the layout the
    // page has no window (IsCreated false).
    explicit KHDHubSettingsWindow(KHDHubManager* manager, Hooks hooks = {});
    ~KHDHubSettingsWindow() override;

    bool IsCreated() const { return m_window != nullptr; }

    void OnClientSizeChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnEvent(KOSEvent* event) override;

private:
    friend struct KHDHubSettingsWindowTestPeer;

    void HubEvent(const KOS_EVENT_DATA* data);
    void AddHub(KHDHub* hub);
    void RemoveHub(KHDHub* hub);
    void AddDevice(KHDDevice* device);
    void RemoveDevice(KHDDevice* device);
    bool AddRow(const KHD_DEVICE_DATA& key, KHD_DEVICE_INFO& info, const char16_t* name, KGSImage* icon);
    void RemoveRow(const KHD_DEVICE_DATA& key);
    void OnDeviceRequest(KHDHub* hub, uint32_t productId, uint32_t deviceId, uint32_t status);
    void ShowRequestBalloon(uint32_t status);
    void OnTimer();
    void UpgradeEvent(uint32_t kind, uint32_t linkId, uint32_t productId, uint32_t percent);
    void SetRowColumns(uint16_t row, uint32_t deviceId, uint32_t status);
    void UpdateEnabled();
    void RefreshSelection();
    uint32_t Now() const;
    // Attaches the event source of the hub manager or a hub to the page's event manager, or
    // detaches it.
    template <class T>
    void Listen(T* owner, bool listen);

    KHDHubManager* m_manager;
    Hooks m_hooks;
    KDKPtr<KWSSystemWindow> m_settingsWindow;
    KDKPtr<KWSGridWindow> m_grid;
    KDKPtr<KWSWindow> m_connectButton;
    KDKPtr<KWSWindow> m_statusText;
    uint16_t m_nameColumn = 0xFFFF;
    uint16_t m_idColumn = 0xFFFF;
    uint16_t m_statusColumn = 0xFFFF;
    uint16_t m_connectCommand = 0xFFFF;
    uint16_t m_balloonCommand = 0xFFFF;
    KDKPtr<KDKEventManager> m_events;
    uint32_t m_hubEventType = 0;
    uint32_t m_timerEventType = 0;
    KDKPtr<KOSTimerEventSource> m_timer;
    std::map<KHD_DEVICE_DATA, KHD_DEVICE_INFO> m_rows;
    std::map<uint32_t, std::unique_ptr<KHDFirmwareUpgradeWindow>> m_upgrades;
};
