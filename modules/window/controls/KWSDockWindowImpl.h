// The dock window on the window core: a framed window whose inner window shows the grip and holds
// the content. Docked, the outer window is a child of the parent's outer window and the parent's
// child layout places it (ArrangeInParent); floating, it is a captioned tool window.
#pragma once

#include "KWSWindowBase.h"
#include "kws/KWSDockWindow.h"

class KWSDockWindowImpl final : public KWSWindowBase<KWSDockWindow> {
public:
    // GUI thread (the factory's creator); then ApplyInitialState.
    KWSDockWindowImpl(const char16_t* text, uint32_t style, float x, float y, float width, float height,
                      uint32_t allowed, KWSWindow* parent);
    void ApplyInitialState(uint32_t state);

    // The parent's child layout (GUI thread): a shown docked dock takes its strip off `rect`.
    bool IsShown() const { return m_shown; }
    void ArrangeInParent(kpl::RECT* rect);
    bool IsDragging() const { return m_dragging; }
    // The grip in the inner window's client coordinates (GUI thread).
    kpl::RECT GripRect();

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    bool SetDockState(uint32_t state, const float* position) override;
    uint32_t GetDockState() override;
    uint32_t GetAllowedDockStates() override { return m_allowed; }
    bool GetContent(KWSWindow** out) override;
    bool SetContent(KWSWindow* content) override;

    bool SetText(const char16_t* text) override;
    bool ModifyStyle(uint32_t remove, uint32_t add) override;
    bool SetVisible(bool visible) override;
    bool SetSize(float width, float height) override;
    bool SetPosition(float x, float y) override;
    bool SetBounds(float x, float y, float width, float height) override;
    void GetClientSize(float* width, float* height) override;
    bool SetFullScreen(bool, int32_t) override { return false; }
    bool IsFullScreen() override { return false; }

private:
    ~KWSDockWindowImpl() override = default;

    // GUI-thread workers.
    bool SetDockStateWorker(uint32_t state, const float* position);
    void SetSizeWorker(float width, float height);
    void ClientSize(float* width, float* height);
    void ClampSize(float* width, float* height);
    float Grip() const { return m_resizable ? 4.0f : 1.0f; }
    bool Docked() const { return m_state != 0 && m_state != KWS_DOCK_FLOATING; }
    KWSWindowCoreImpl* ParentCore();
    void RelayoutParent();
    void Float(float x, float y, float width, float height);
    void Attach();
    void ArrangeContent();
    bool OnGripMouseDown(float x, float y);
    bool OnGripMouseMove(float x, float y);
    bool OnGripMouseUp(float x, float y);
    void CancelGripDrag();
    void Paint();

    bool m_resizable;
    uint32_t m_state = 0;
    uint32_t m_allowed;
    uint32_t m_lastState = 0;
    float m_fixedWidth, m_fixedHeight;
    bool m_dragging = false;
    int16_t m_pressOffset = 0;
    float m_savedSize = 0;
    KWSWindow* m_content = nullptr; // not counted
    bool m_shown;
    kpl::HCURSOR m_verticalCursor = nullptr;
    kpl::HCURSOR m_horizontalCursor = nullptr;
};
