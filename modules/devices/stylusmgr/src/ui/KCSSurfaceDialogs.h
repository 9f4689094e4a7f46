// The two modal dialogs of the devices page that listen to devices directly: KCSAutoSizeWindow
// measures a device's surface with one pen tap, KCSExtendedSurfaceWindow lets the user tap the
// devices to combine, in order. Both see the devices' events before anybody else through a
// KCSExclusiveEventHook, which keeps the devices' pen and button records from the rest of the
// system while the dialog runs.
//
// Threads: a hook runs on the thread that casts the device's events (the device thread); the
// dialogs' device handling there only takes the dialog's lock, stores what it learnt and posts a
// command; everything that touches a window runs on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KCSDeviceSettingsWindow.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSModalDialogWindow.h"

class KCSExclusiveEventHook final : public KOSEventHook {
public:
    // Hooks into `source` feeding `listener` (both kept with a reference). Count 1 for the
    // caller; null on failure.
    static KCSExclusiveEventHook* Create(KOSEventSource* source, KOSEventListener* listener);

    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // The listener sees every event first; the device's input and command records (group 2)
    // stop here.
    bool OnEvent(KOSEvent* event) override;
    // Takes the hook out of the source; the owner calls it before its last release.
    void Detach();

private:
    KCSExclusiveEventHook() = default;
    ~KCSExclusiveEventHook() = default;

    std::atomic<uint32_t> m_refs{1};
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    uint32_t m_deviceType = 0;
    bool m_attached = false;
};

// The alignment transform of a record: its mounting style's transform, then the translation that
// moves the form area onto the device's shape. Null when that is the identity.
KDKPtr<KOSTransform> KCSAlignmentTransform(const KCSDeviceData& record);

class KCSAutoSizeWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    // Lets the device take input anywhere while the dialog exists.
    explicit KCSAutoSizeWindow(const KCSDeviceData& record);
    ~KCSAutoSizeWindow() override;

    // 1 when a tap measured the surface, 2 otherwise.
    int32_t DoModal(KWSWindow* parent);
    float MeasuredWidth() const { return m_width; }
    float MeasuredHeight() const { return m_height; }

    void OnEvent(KOSEvent* event) override;
    void OnInitDialog(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // A pen up at (x, y) in the device's coordinates: the measured size; false when the device
    // cannot be read.
    bool Measure(float x, float y);

private:
    friend struct KCSSurfaceDialogsTestPeer;

    void Post(uint16_t command);

    KCSDeviceData m_record;
    KDKPtr<KWSWindow> m_display;
    KCSExclusiveEventHook* m_hook = nullptr;
    uint32_t m_savedStyle = 0;
    uint32_t m_deviceType = 0;
    std::atomic<bool> m_ready{false};
    std::atomic<float> m_width{0};
    std::atomic<float> m_height{0};
};

class KCSExtendedSurfaceWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    static constexpr const char16_t* kHelpTopic =
        u"Customizing/Ink Capture Settings/Device Settings_Combine Surfaces.htm";

    // Borrowed: the manager outlives the dialog.
    explicit KCSExtendedSurfaceWindow(KCSDeviceManager* devices);
    ~KCSExtendedSurfaceWindow() override;

    // 1 after OK (a full tiling and a name), 2 otherwise.
    int32_t DoModal(KWSWindow* parent);
    std::vector<KDKPtr<KCSDevice>> Chosen();
    std::pair<uint8_t, uint8_t> Tiling() const { return {m_rows, m_columns}; }
    std::u16string Name();

    void OnEvent(KOSEvent* event) override;
    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // A device's button (command 0) chooses it for the next cell; false when it is not hooked,
    // already chosen or the tiling is full.
    bool Choose(KCSDevice* device);

private:
    friend struct KCSSurfaceDialogsTestPeer;

    void SelectTiling();
    void Post(uint16_t command);
    void ReleaseAll();

    KCSDeviceManager* m_devices;
    std::mutex m_lock;
    std::vector<std::pair<KDKPtr<KCSDevice>, KCSExclusiveEventHook*>> m_hooked;
    std::vector<KDKPtr<KCSDevice>> m_chosen;
    std::u16string m_name;
    uint8_t m_rows = 0;
    uint8_t m_columns = 0;
    std::vector<std::pair<uint16_t, std::pair<uint8_t, uint8_t>>> m_tilings;
    KDKPtr<KWSListWindow> m_styles;
    KDKPtr<KWSWindow> m_display;
    KDKPtr<KWSWindow> m_ok;
    KDKPtr<KWSWindow> m_nameEdit;
    uint16_t m_chosenCommand = 0xFFFF;
    uint32_t m_deviceType = 0;
    std::atomic<bool> m_ready{false};
};
