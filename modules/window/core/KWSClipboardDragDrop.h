// Drags out of and drops onto the system's windows: KWSDropSourceImpl drives a drag that starts in
// a window and KWSDropTargetImpl turns the drag loop's calls on a drop-enabled window into drag
// events of that window (family 0xD0, with the listener's effect read back).
#pragma once

#include <cstdint>
#include <memory>

#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kpl/dragdrop.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindow.h"

class KWSDropClipboardImpl;

// Casts a drag event and answers the effect the listeners wrote (0 when nobody did).
uint32_t KWSRaiseDragEvent(uint8_t code, uint8_t key, KWSClipboard* clipboard, uint32_t allowedEffects, float x,
                           float y, KWSWindow* window, KOSEventCasterControl* caster);

class KWSDropSourceImpl final : public kpl::DropSource {
public:
    // The window and caster are borrowed for the drag; the mask is MK_LBUTTON or MK_RBUTTON (the
    // button down when the drag started) or 0.
    KWSDropSourceImpl(KWSWindow* window, KOSEventCasterControl* caster, uint32_t buttonMask);
    kpl::HRESULT QueryContinueDrag(bool escapePressed, kpl::DWORD keyState) override;
    kpl::HRESULT GiveFeedback(kpl::DWORD effect) override;

private:
    KWSWindow* m_window;            // not counted
    KOSEventCasterControl* m_caster; // not counted
    uint32_t m_buttonMask;
};

class KWSDropTargetImpl final : public kpl::DropTarget {
public:
    // The window, its caster and its scroll origin (may be null) are not counted: the window core
    // detaches the target before they go.
    KWSDropTargetImpl(kpl::HWND hwnd, KWSWindow* window, KOSEventCasterControl* caster, const float* originX,
                      const float* originY);
    ~KWSDropTargetImpl() override;
    // The window is going: later calls cast nothing.
    void Detach();

    kpl::HRESULT DragEnter(const std::shared_ptr<kpl::DragData>& data, kpl::DWORD keyState, kpl::POINT point,
                           kpl::DWORD* effect) override;
    kpl::HRESULT DragOver(kpl::DWORD keyState, kpl::POINT point, kpl::DWORD* effect) override;
    kpl::HRESULT DragLeave() override;
    kpl::HRESULT Drop(const std::shared_ptr<kpl::DragData>& data, kpl::DWORD keyState, kpl::POINT point,
                      kpl::DWORD* effect) override;

private:
    void Notify(uint8_t code, kpl::DWORD keyState, kpl::POINT point, kpl::DWORD* effect);
    void ReleaseClipboard();
    kpl::HWND m_hwnd;
    KWSWindow* m_window;
    KOSEventCasterControl* m_caster;
    const float* m_originX;
    const float* m_originY;
    KWSDropClipboardImpl* m_clipboard = nullptr; // counted; from DragEnter to DragLeave or Drop
};

// KWSWindow::DoDragDrop on the GUI thread: 0 unless `data` is a drag clipboard; else the effect
// (copy or move) of a drop, 0 when the drag was cancelled or nothing was dropped.
uint32_t KWSWindowDoDragDrop(KWSWindow* window, KOSEventCasterControl* caster, KWSClipboard* data,
                             uint32_t allowedEffects);
