// The public side of a window kind: implements the face's KWSWindow operations by forwarding to
// the embedded window core. A kind derives from KWSWindowBase<its face> and overrides what it
// does differently.
//
// Not built yet (they need the attached scroll bars as range windows, icons and cursors, and
// drag and drop): those operations answer their failure values.
#pragma once

#include "KWSModuleHelpers.h"
#include "KWSWindowCoreImpl.h"
#include "kpl/window.h"

template <class Face>
class KWSWindowBase : public Face, public KWSWindowCoreImpl {
public:
    explicit KWSWindowBase(uint32_t coreFlags) : KWSWindowCoreImpl(coreFlags) {}

    uint32_t AddRef() override { return CoreAddRef(); }
    uint32_t Release() override { return CoreRelease(); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KWSWindow || *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
            AddRef();
            *out = static_cast<KWSWindow*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }

    bool AddListener(KOSEventListener* listener) override { return CoreAddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return CoreRemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return CoreHasListener(listener); }
    uint32_t GetID() override { return CoreGetID(); }
    uint32_t GetType() override { return CoreGetType(); }
    bool GetText(KOSString** out) override { return CoreGetText(out); }
    bool SetText(const char16_t* text) override { return CoreSetText(text); }
    uint32_t GetStyle() override { return CoreGetStyle(); }
    bool ModifyStyle(uint32_t remove, uint32_t add) override { return CoreModifyStyle(remove, add); }
    bool SetVisible(bool visible) override { return CoreSetVisible(visible); }
    bool IsVisible() override { return CoreIsVisible(); }
    bool SetEnabled(bool enabled) override { return CoreSetEnabled(enabled); }
    bool IsEnabled() override { return CoreIsEnabled(); }
    bool SetCloseEnabled(bool enabled) override { return CoreSetCloseEnabled(enabled); }
    bool IsCloseEnabled() override { return CoreIsCloseEnabled(); }
    bool SetSize(float width, float height) override { return CoreSetSize(width, height); }
    bool SetMinimumSize(float width, float height) override { return CoreSetMinimumSize(width, height); }
    bool SetMaximumSize(float width, float height) override { return CoreSetMaximumSize(width, height); }
    bool SetPosition(float x, float y) override { return CoreSetPosition(x, y); }
    bool SetBounds(float x, float y, float width, float height) override { return CoreSetBounds(x, y, width, height); }
    void GetSize(float* width, float* height) override { CoreGetSize(width, height); }
    void GetClientSize(float* width, float* height) override { CoreGetClientSize(width, height); }
    void GetMinimumSize(float* width, float* height) override { CoreGetMinimumSize(width, height); }
    void GetMaximumSize(float* width, float* height) override { CoreGetMaximumSize(width, height); }
    void GetPosition(float* x, float* y) override { CoreGetPosition(x, y); }
    bool BringForward() override { return CoreBringForward(); }
    bool SendBackward() override { return CoreSendBackward(); }
    bool SendToBack() override { return CoreSendToBack(); }
    bool BringToFront() override { return CoreBringToFront(); }
    bool SetTopMost(bool topMost) override { return CoreSetTopMost(topMost); }
    bool IsTopMost() override { return CoreIsTopMost(); }
    bool SetFullScreen(bool on, int32_t monitor) override { return CoreSetFullScreen(on, monitor); }
    bool IsFullScreen() override { return CoreIsFullScreen(); }
    bool SetShowState(uint32_t state) override { return CoreSetShowState(state); }
    uint32_t GetShowState() override { return CoreGetShowState(); }
    bool SetFocus() override { return CoreSetFocus(); }
    bool HasFocus() override { return CoreHasFocus(); }
    bool BringToForeground() override
    {
        return Marshal(false, [&] { return KDKForceForegroundWindow(GetHandle()); });
    }
    bool IsActive() override { return CoreIsActive(); }
    bool Close() override { return CoreClose(); }
    bool ShowPopupMenu(KWSWindow* menu, float x, float y) override { return CoreShowPopupMenu(menu, x, y); }
    bool GetScrollBar(uint32_t, KWSRangeWindow** out) override
    {
        *out = nullptr;
        return false;
    }
    bool SetParent(KWSWindow* parent) override { return CoreSetParent(parent); }
    bool GetParent(KWSWindow** out) override { return CoreGetParent(out); }
    bool GetOwner(KWSWindow** out) override { return CoreGetOwner(out); }
    bool CreateGraphics(KGSGraphics** out) override { return CoreCreateGraphics(out); }
    bool Redraw(uint32_t flags, const float* rect) override { return CoreRedraw(flags, rect); }
    bool SetOpacity(uint8_t alpha) override
    {
        return Marshal(false, [&] {
            const kpl::HWND outer = GetHandle();
            const auto ex = static_cast<kpl::DWORD>(kpl::GetWindowLong(outer, kpl::GWL_EXSTYLE));
            const kpl::DWORD layered = alpha == 255 ? (ex & ~kpl::WS_EX_LAYERED) : (ex | kpl::WS_EX_LAYERED);
            if (layered != ex) kpl::SetWindowLong(outer, kpl::GWL_EXSTYLE, static_cast<kpl::LONG>(layered));
            kpl::SetLayeredWindowAttributes(outer, 0, alpha, kpl::LWA_ALPHA);
            return true;
        });
    }
    bool SetIcon(KGSImage*) override { return false; }
    bool SetCursor(KGSImage*, float, float) override { return false; }
    bool AddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command) override
    {
        return CoreAddHotKey(key, control, alt, shift, command);
    }
    bool RemoveHotKey(uint8_t key, bool control, bool alt, bool shift) override
    {
        return CoreRemoveHotKey(key, control, alt, shift);
    }
    bool SetHotKeysEnabled(bool enabled) override { return CoreSetHotKeysEnabled(enabled); }
    bool AreHotKeysEnabled() override { return CoreAreHotKeysEnabled(); }
    bool AddToolTip(const char16_t* text, const float* rect) override
    {
        return KWSWindowCoreImpl::AddToolTip(text, rect);
    }
    bool RemoveToolTips() override { return KWSWindowCoreImpl::RemoveToolTips(); }
    uint32_t DoDragDrop(KWSClipboard*, uint32_t) override { return 0; }
    bool SetDropEnabled(bool) override { return false; }
    bool IsDropEnabled() override { return false; }
    uint32_t GetElementCount() override { return CoreGetElementCount(); }
    bool GetElementAt(uint32_t index, KWSWindow** out) override { return CoreGetElementAt(index, out); }
    bool GetElement(const char16_t* name, bool deep, KWSWindow** out) override
    {
        return CoreGetElement(name, deep, out);
    }

protected:
    ~KWSWindowBase() override = default;
};
