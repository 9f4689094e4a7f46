// KCSDeviceSettingsWindow: the capture devices' page of the system settings window. The user picks
// a device, its mounting style and its surface size (a preset, typed, or measured with one pen tap
// in KCSAutoSizeWindow), combines devices into one surface (KCSExtendedSurfaceWindow) or splits a
// combined one, and opens the device's own settings and the pen settings. Choices wait in each
// device's record until OK or Apply of the settings window writes them to the device; Cancel drops
// them.
//
// Threads: made, used and destroyed on the settings window's thread; device manager events reach
// it through its event manager, which replays them on that thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kcs/KCSDevice.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSSystemWindow.h"

// The page's record of one listed device.
struct KCSDeviceData {
    KDKPtr<KCSDevice> device;
    KDKPtr<KOSArray> styles;           // the class's mounting styles (copies)
    KDKPtr<KCSMountingStyle> style;    // pending
    KDKPtr<KOSRectShape> shape;        // pending: right and bottom are the surface size
    bool customSize = false;
    KDKPtr<KGSImage> image;
    KOSRECT form{0, 0, 0, 0};

    // From the device's current state, or from its class's defaults.
    static bool Fill(KCSDevice* device, bool defaults, KCSDeviceData* out);
    float Width() const;
    float Height() const;
};

class KCSDeviceSettingsWindow final : public KDKWindow<KWSDialogWindow> {
public:
    static constexpr uint16_t kCommandOk = 1;
    static constexpr uint16_t kCommandCancel = 2;
    static constexpr uint16_t kCommandApply = 3;
    static constexpr uint16_t kCommandHelp = 4;
    static constexpr const char16_t* kHelpTopic = u"Customizing/Ink Capture Settings/Ink Capture Settings.htm";

    // Borrowed: the managers and the factory outlive the page. Without the settings window the page
    // has no window (IsCreated false).
    KCSDeviceSettingsWindow(KCSDeviceManager* devices, KCSDeviceFactory* factory, KCSPenManager* pens);
    ~KCSDeviceSettingsWindow() override;

    bool IsCreated() const { return m_window != nullptr; }

    void OnEvent(KOSEvent* event) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // The pending size typed or measured, in inches.
    void SetSurfaceSize(float width, float height);
    // Splits the selected combined device, or combines devices chosen in the dialog.
    void CombineOrSplit();
    // Combines `devices` (in the order chosen) in `columns` per row under `name`.
    bool Combine(const std::vector<KDKPtr<KCSDevice>>& devices, uint32_t columns, const char16_t* name);

private:
    friend struct KCSDeviceSettingsTestPeer;

    void AddDevice(KCSDevice* device);
    void RemoveDevice(KCSDevice* device);
    void UpdateDevice(KCSDevice* device);
    void Refresh(bool fillEdits);
    void FillLists(const KCSDeviceData& record);
    void FillSizes(const KCSDeviceData& record);
    void UpdateCombineButton(KCSDeviceData* record);
    void ApplyChanges(uint16_t command);
    KCSDeviceData* Selected();
    uint16_t ItemOf(KCSDevice* device);
    void EnableApply();
    void ClearSizeItems();
    void ClearStyleItems();

    KCSDeviceManager* m_devices;
    KCSDeviceFactory* m_factory;
    KCSPenManager* m_pens;
    uint32_t m_deviceEventType = 0;
    bool m_inches = false;
    KDKPtr<KWSSystemWindow> m_settingsWindow;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KWSListWindow> m_deviceList;
    KDKPtr<KWSListWindow> m_sizeList;
    KDKPtr<KWSListWindow> m_styleList;
    KDKPtr<KWSWindow> m_widthEdit;
    KDKPtr<KWSWindow> m_heightEdit;
    KDKPtr<KWSWindow> m_display;
    KDKPtr<KWSWindow> m_pensButton;
    KDKPtr<KWSWindow> m_settingsButton;
    KDKPtr<KWSWindow> m_defaultsButton;
    KDKPtr<KWSWindow> m_autoSizeButton;
    KDKPtr<KWSWindow> m_combineButton;
    uint16_t m_settingsCommand = 0xFFFF;
    uint16_t m_defaultsCommand = 0xFFFF;
    uint16_t m_autoSizeCommand = 0xFFFF;
    uint16_t m_combineCommand = 0xFFFF;
    uint16_t m_pensCommand = 0xFFFF;
    // Device unique id -> item, item -> record.
    std::map<uint32_t, uint16_t> m_items;
    std::map<uint16_t, KCSDeviceData> m_records;
    std::vector<uint16_t> m_sizeItems; // one per preset shape, in order
    uint16_t m_customItem = 0xFFFF;
    std::vector<uint16_t> m_styleItems;
    int32_t m_lastShown = -1;
    bool m_refreshing = false;
};
