// KSAScreenAreaWindow: picks the area (mode 0) or the monitor (mode 1) to record on a frozen
// picture of the whole virtual screen. A borderless window covers every monitor with the
// picture, veiled in grey outside the rubber band; a drag picks an area, a click a monitor;
// the right button, any key or a loss of the focus cancel. The outcome reaches the listeners as
// KSA_RECORDER_EVENT events of group 0 (KSA_AREA_MODE_CHANGED, KSA_AREA_CANCELLED,
// KSA_AREA_PICKED), and GetSelectedArea gives the picked rectangle in screen pixels.
//
// Reference counted (starts at 1); made and used on the window's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"

KOS_DEFINE_ID(KSA_RECORDER_EVENT, "{0E63B6C1-9B8E-4D9F-8B84-2E5F3A7C91D4}");

inline constexpr uint32_t KSA_AREA_MODE_CHANGED = 0;
inline constexpr uint32_t KSA_AREA_CANCELLED = 1;
inline constexpr uint32_t KSA_AREA_PICKED = 2;
inline constexpr int32_t KSA_AREA_MODE_AREA = 0;
inline constexpr int32_t KSA_AREA_MODE_MONITOR = 1;

class KSAScreenAreaWindow final : public KDKWindow<KWSWindow>, public KOSEventCaster {
public:
    // The veil over everything outside the selection, and the monitor marks.
    static constexpr uint32_t kVeil = 0xC0C0C0C0;
    static constexpr uint32_t kMonitorFill = 0x20FFFFFF;
    static constexpr uint32_t kMonitorLine = 0x20000000;
    static constexpr uint32_t kMonitorText = 0x5C000000;

    KSAScreenAreaWindow();
    ~KSAScreenAreaWindow() override;

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;

    // Starts a pick in `mode` on the window's thread; waits at most 5 s for it to begin.
    void Show(int32_t mode);
    // The picked rectangle in screen pixels, normalised and at least 5 x 5.
    KOSRECT GetSelectedArea() const;
    bool IsActive() const { return m_active; }
    int32_t Mode() const { return m_mode; }
    KWSWindow* GetWindow() const { return m_window; }

    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnFocusChanged(KWSWindow* window) override;
    void OnActivationChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;

private:
    bool IsOwnWindow(KWSWindow* window) const;
    void StartPick();
    void TakeSnapshot();
    void EndPick(bool cancelled);
    void Cast(uint32_t code);
    KOSRECT Selection() const;

    std::atomic<uint32_t> m_refCount{1};
    KDKPtr<KOSEventCasterControl> m_caster;
    uint32_t m_eventType = 0;
    std::mutex m_showLock;
    std::atomic<int32_t> m_requestedMode{-1};
    std::atomic<bool> m_acknowledged{false};
    int32_t m_mode = -1;
    bool m_active = false;
    bool m_buttonDown = false;
    bool m_dragging = false;
    KDKPtr<KGSImage> m_snapshot;
    float m_start[2] = {}, m_end[2] = {};
    KOSRECT m_dirty{};
    std::vector<KOSRECT> m_monitors; // relative to the virtual screen's top-left corner
    KOSRECT m_screen{};              // the virtual screen when the snapshot was taken
};
