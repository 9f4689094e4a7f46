// A window's own scroll bar as a range window: minimum, maximum, position, line and page size,
// kept here and passed to the owner's native bar while it is shown and enabled. It has no native
// window of its own; the owner's core makes it on first request (KWSWindow::GetScrollBar), keeps
// one reference and drops it when the core goes. The bar registers with the window manager for
// its window number and, with forwarding on (the default), the owner's listeners hear its events.
#pragma once

#include <atomic>
#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kpl/window.h"
#include "kws/KWSRangeWindow.h"

class KWSAttachedScrollBarImpl final : public KWSRangeWindow {
public:
    // GUI thread. `ownerListener` (may be null) is the owner core's listener that forwarding adds.
    KWSAttachedScrollBarImpl(kpl::HWND owner, bool vertical, KOSEventListener* ownerListener);
    KWSAttachedScrollBarImpl(const KWSAttachedScrollBarImpl&) = delete;
    KWSAttachedScrollBarImpl& operator=(const KWSAttachedScrollBarImpl&) = delete;

    // The owner's core lets go: unregisters from the window manager and drops the core's reference.
    void Detach();
    // WM_HSCROLL / WM_VSCROLL of the owner for this bar (GUI thread).
    void OnScroll(kpl::WPARAM wParam);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;

    void GetRange(int32_t* minimum, int32_t* maximum) override;
    void SetRange(int32_t minimum, int32_t maximum) override;
    int32_t GetRangePosition() override;
    bool SetRangePosition(int32_t position) override;
    int32_t GetLineSize() override;
    bool SetLineSize(int32_t size) override;
    bool LineDown() override;
    bool LineUp() override;
    int32_t GetPageSize() override;
    bool SetPageSize(int32_t size) override;
    bool PageDown() override;
    bool PageUp() override;

    uint32_t GetID() override { return m_number; }
    uint32_t GetType() override;
    bool GetText(KOSString** out) override;
    bool SetText(const char16_t*) override { return false; }
    uint32_t GetStyle() override;
    bool ModifyStyle(uint32_t remove, uint32_t add) override;
    bool SetVisible(bool visible) override { return ModifyStyle(visible ? 0 : kVisible, visible ? kVisible : 0); }
    bool IsVisible() override { return (GetStyle() & kVisible) != 0; }
    bool SetEnabled(bool enabled) override { return ModifyStyle(enabled ? kDisabled : 0, enabled ? 0 : kDisabled); }
    bool IsEnabled() override { return (GetStyle() & kDisabled) == 0; }
    bool SetCloseEnabled(bool) override { return false; }
    bool IsCloseEnabled() override { return true; }
    bool SetSize(float, float) override { return false; }
    bool SetMinimumSize(float, float) override { return false; }
    bool SetMaximumSize(float, float) override { return false; }
    bool SetPosition(float, float) override { return false; }
    bool SetBounds(float, float, float, float) override { return false; }
    void GetSize(float* width, float* height) override;
    void GetClientSize(float* width, float* height) override { GetSize(width, height); }
    void GetMinimumSize(float* width, float* height) override { *width = *height = 0; }
    void GetMaximumSize(float* width, float* height) override { *width = *height = 0; }
    void GetPosition(float* x, float* y) override;
    bool BringForward() override { return false; }
    bool SendBackward() override { return false; }
    bool SendToBack() override { return false; }
    bool BringToFront() override { return false; }
    bool SetTopMost(bool) override { return false; }
    bool IsTopMost() override { return false; }
    bool SetFullScreen(bool, int32_t) override { return false; }
    bool IsFullScreen() override { return false; }
    bool SetShowState(uint32_t) override { return false; }
    uint32_t GetShowState() override { return 0; }
    bool SetFocus() override { return false; }
    bool HasFocus() override { return false; }
    bool BringToForeground() override { return false; }
    bool IsActive() override { return false; }
    bool Close() override { return false; }
    bool ShowPopupMenu(KWSWindow*, float, float) override { return false; }
    bool GetScrollBar(uint32_t, KWSRangeWindow** out) override { return None(out); }
    bool SetParent(KWSWindow*) override { return false; }
    bool GetParent(KWSWindow** out) override;
    bool GetOwner(KWSWindow** out) override { return GetParent(out); }
    bool CreateGraphics(KGSGraphics** out) override { return None(out); }
    bool Redraw(uint32_t, const float*) override { return false; }
    bool SetOpacity(uint8_t) override { return false; }
    bool SetIcon(KGSImage*) override { return false; }
    bool SetCursor(KGSImage*, float, float) override { return false; }
    bool AddHotKey(uint8_t, bool, bool, bool, uint16_t) override { return false; }
    bool RemoveHotKey(uint8_t, bool, bool, bool) override { return false; }
    bool SetHotKeysEnabled(bool) override { return false; }
    bool AreHotKeysEnabled() override { return false; }
    bool AddToolTip(const char16_t*, const float*) override { return false; }
    bool RemoveToolTips() override { return false; }
    uint32_t DoDragDrop(KWSClipboard*, uint32_t) override { return 0; }
    bool SetDropEnabled(bool) override { return false; }
    bool IsDropEnabled() override { return false; }
    uint32_t GetElementCount() override { return 0; }
    bool GetElementAt(uint32_t, KWSWindow** out) override { return None(out); }
    bool GetElement(const char16_t*, bool, KWSWindow** out) override { return None(out); }

    // Style bits of GetStyle beyond the orientation.
    static constexpr uint32_t kDisabled = 0x1;
    static constexpr uint32_t kVisible = 0x2;
    static constexpr uint32_t kForwarding = 0x1000;

private:
    ~KWSAttachedScrollBarImpl();
    template <class T>
    static bool None(T** out)
    {
        *out = nullptr;
        return false;
    }
    bool OwnerShowsBar() const;
    // Clamps into minimum .. maximum - page + 1 and casts the position event (GUI thread).
    void MoveTo(int64_t position);
    // The owner's native bar takes the stored values, disabled or hidden (GUI thread).
    void PassToOwner(bool visible);
    void SetForwarding(bool on);

    std::atomic<uint32_t> m_refCount{1};
    const bool m_vertical;
    uint32_t m_number = 0;
    KDKPtr<KOSEventCasterControl> m_caster;
    bool m_forwarding = false;
    int32_t m_line = 1;
    int32_t m_page = 1;
    int32_t m_position = 0;
    int32_t m_minimum = 0;
    int32_t m_maximum = 100;
    bool m_enabled = true;
    kpl::HWND m_owner;
    KOSEventListener* m_ownerListener; // the owner core's; not counted, the core outlives the bar's use
    bool m_registered = false;
};
