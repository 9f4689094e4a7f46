// The scroll window and the virtual scroll window: one class, the mode chosen at creation. A
// framed window whose inner window shows the two attached scroll bars as the content needs them;
// the plain mode moves its content window under the inner window, the virtual mode keeps a scroll
// origin in the core and hands its paint listeners a graphics object translated by it.
#pragma once

#include "KWSWindowBase.h"
#include "KWSWindowFacet.h"
#include "KWSWindowPaint.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kws/KWSScrollWindow.h"

class KWSScrollWindowImpl final : public KWSWindowBase<KWSScrollWindow>,
                                  public KWSWindowFacet<KWSVirtualScrollWindow, KWSScrollWindowImpl> {
public:
    // GUI thread (the factory's creator). `isVirtual` picks the mode; the virtual size is used only
    // in the virtual mode. Style bits 0x4000 or 0x8000 paint through a buffer.
    KWSScrollWindowImpl(bool isVirtual, const char16_t* text, float x, float y, float width, float height,
                        uint32_t style, uint32_t placement, KWSWindow* parent, float virtualWidth = 0,
                        float virtualHeight = 0);

    // The face the factory hands out: the virtual facet in the virtual mode.
    KWSWindow* MainWindow() { return static_cast<KWSScrollWindow*>(this); }
    KWSVirtualScrollWindow* VirtualFace() { return static_cast<KWSVirtualScrollWindow*>(this); }

    uint32_t AddRef() override { return CoreAddRef(); }
    uint32_t Release() override { return CoreRelease(); }
    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetStyle() override;
    // Refuses any change naming 0x4000 or 0x8000.
    bool ModifyStyle(uint32_t remove, uint32_t add) override;

    bool GetContent(KWSWindow** out) override;
    uint32_t GetContentFlags() override;
    bool SetContent(KWSWindow* content, uint32_t flags) override;
    bool SetContentFlags(uint32_t flags) override;
    void GetVirtualSize(float* width, float* height) override;
    bool SetVirtualSize(float width, float height) override;

    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    // GUI thread; exposed for the listener.
    void UpdateScrollBars();
    void ScrollTo(float vertical, float horizontal);
    void CheckAutoScroll(float x, float y);
    void StopAutoScroll();
    bool IsAutoScrolling() const { return m_autoScrolling; }
    void GetOrigin(float* x, float* y) const
    {
        *x = m_originX;
        *y = m_originY;
    }

private:
    ~KWSScrollWindowImpl() override;

    class Listener final : public KOSEventListenerCallback {
    public:
        explicit Listener(KWSScrollWindowImpl* window) : m_window(window) {}
        void OnEvent(KOSEvent* event) override;

    private:
        KWSScrollWindowImpl* m_window; // the owner; not counted
    };

    void SetContentWorker(KWSWindow* content, uint32_t flags);
    void UpdatePass();
    // Both attached bars; false when either is missing.
    bool Bars(KWSAttachedScrollBarImpl** horizontal, KWSAttachedScrollBarImpl** vertical);
    // The next update runs its pass even when the sizes it remembers are unchanged.
    void ForgetSizes() { m_lastContentWidth = m_lastContentHeight = m_lastClientWidth = m_lastClientHeight = -1; }
    void AutoScrollTick();
    void Paint();
    KWSWindow* Self() { return m_virtual ? static_cast<KWSWindow*>(VirtualFace()) : MainWindow(); }
    static void CALLBACK_AutoScrollTimer(kpl::HWND hwnd, kpl::UINT message, kpl::UINT_PTR id, kpl::DWORD time);

    const bool m_virtual;
    KWSWindow* m_content = nullptr; // not counted: the caller keeps it alive while it is hosted
    uint32_t m_contentFlags = 0;
    float m_virtualWidth = 0, m_virtualHeight = 0;
    float m_lastContentWidth = -1, m_lastContentHeight = -1;
    float m_lastClientWidth = -1, m_lastClientHeight = -1;
    bool m_updateSuppressed = false;
    uint32_t m_updateCounter = 0;
    bool m_autoScrolling = false;
    int32_t m_autoDx = 0, m_autoDy = 0;
    kpl::HWND m_autoCapture = nullptr;
    Listener m_listenerCallback{this};
    KDKPtr<KOSEventListener> m_scrollListener;
    // The paint buffer, made for one paint.
    bool m_buffered = false;
};
