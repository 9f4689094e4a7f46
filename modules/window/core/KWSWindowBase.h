// The public side of a window kind: implements the face's KWSWindow operations by forwarding to
// the embedded window core (KWSWindowCoreImpl, or a core derived from it such as the layout
// core). A kind derives from KWSWindowBase<its face> and overrides what it does differently.
#pragma once

#include <utility>

#include "KWSModuleHelpers.h"
#include "KWSWindowCoreImpl.h"
#include "kpl/window.h"

// The KWSWindow a face hands out as itself. A face that joins several window interfaces declares
// an overload that picks its main one.
template <class Face>
KWSWindow* KWSAsWindow(Face* face)
{
    return face;
}

template <class Face, class Core = KWSWindowCoreImpl>
class KWSWindowBase : public Face, public Core {
public:
    template <class... Args>
    explicit KWSWindowBase(Args&&... args) : Core(std::forward<Args>(args)...)
    {
    }

    uint32_t AddRef() override { return this->CoreAddRef(); }
    uint32_t Release() override { return this->CoreRelease(); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KWSWindow || *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
            AddRef();
            *out = KWSAsWindow(static_cast<Face*>(this));
            return true;
        }
        *out = nullptr;
        return false;
    }

    bool AddListener(KOSEventListener* listener) override { return this->CoreAddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return this->CoreRemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return this->CoreHasListener(listener); }
    uint32_t GetID() override { return this->CoreGetID(); }
    uint32_t GetType() override { return this->CoreGetType(); }
    bool GetText(KOSString** out) override { return this->CoreGetText(out); }
    bool SetText(const char16_t* text) override { return this->CoreSetText(text); }
    uint32_t GetStyle() override { return this->CoreGetStyle(); }
    bool ModifyStyle(uint32_t remove, uint32_t add) override { return this->CoreModifyStyle(remove, add); }
    bool SetVisible(bool visible) override { return this->CoreSetVisible(visible); }
    bool IsVisible() override { return this->CoreIsVisible(); }
    bool SetEnabled(bool enabled) override { return this->CoreSetEnabled(enabled); }
    bool IsEnabled() override { return this->CoreIsEnabled(); }
    bool SetCloseEnabled(bool enabled) override { return this->CoreSetCloseEnabled(enabled); }
    bool IsCloseEnabled() override { return this->CoreIsCloseEnabled(); }
    bool SetSize(float width, float height) override { return this->CoreSetSize(width, height); }
    bool SetMinimumSize(float width, float height) override { return this->CoreSetMinimumSize(width, height); }
    bool SetMaximumSize(float width, float height) override { return this->CoreSetMaximumSize(width, height); }
    bool SetPosition(float x, float y) override { return this->CoreSetPosition(x, y); }
    bool SetBounds(float x, float y, float width, float height) override { return this->CoreSetBounds(x, y, width, height); }
    void GetSize(float* width, float* height) override { this->CoreGetSize(width, height); }
    void GetClientSize(float* width, float* height) override { this->CoreGetClientSize(width, height); }
    void GetMinimumSize(float* width, float* height) override { this->CoreGetMinimumSize(width, height); }
    void GetMaximumSize(float* width, float* height) override { this->CoreGetMaximumSize(width, height); }
    void GetPosition(float* x, float* y) override { this->CoreGetPosition(x, y); }
    bool BringForward() override { return this->CoreBringForward(); }
    bool SendBackward() override { return this->CoreSendBackward(); }
    bool SendToBack() override { return this->CoreSendToBack(); }
    bool BringToFront() override { return this->CoreBringToFront(); }
    bool SetTopMost(bool topMost) override { return this->CoreSetTopMost(topMost); }
    bool IsTopMost() override { return this->CoreIsTopMost(); }
    bool SetFullScreen(bool on, int32_t monitor) override { return this->CoreSetFullScreen(on, monitor); }
    bool IsFullScreen() override { return this->CoreIsFullScreen(); }
    bool SetShowState(uint32_t state) override { return this->CoreSetShowState(state); }
    uint32_t GetShowState() override { return this->CoreGetShowState(); }
    bool SetFocus() override { return this->CoreSetFocus(); }
    bool HasFocus() override { return this->CoreHasFocus(); }
    bool BringToForeground() override
    {
        return this->Marshal(false, [&] { return KDKForceForegroundWindow(this->GetHandle()); });
    }
    bool IsActive() override { return this->CoreIsActive(); }
    bool Close() override { return this->CoreClose(); }
    bool ShowPopupMenu(KWSWindow* menu, float x, float y) override { return this->CoreShowPopupMenu(menu, x, y); }
    bool GetScrollBar(uint32_t which, KWSRangeWindow** out) override { return this->CoreGetScrollBar(which, out); }
    bool SetParent(KWSWindow* parent) override { return this->CoreSetParent(parent); }
    bool GetParent(KWSWindow** out) override { return this->CoreGetParent(out); }
    bool GetOwner(KWSWindow** out) override { return this->CoreGetOwner(out); }
    bool CreateGraphics(KGSGraphics** out) override { return this->CoreCreateGraphics(out); }
    bool Redraw(uint32_t flags, const float* rect) override { return this->CoreRedraw(flags, rect); }
    bool SetOpacity(uint8_t alpha) override
    {
        return this->Marshal(false, [&] {
            const kpl::HWND outer = this->GetHandle();
            const auto ex = static_cast<kpl::DWORD>(kpl::GetWindowLong(outer, kpl::GWL_EXSTYLE));
            const kpl::DWORD layered = alpha == 255 ? (ex & ~kpl::WS_EX_LAYERED) : (ex | kpl::WS_EX_LAYERED);
            if (layered != ex) kpl::SetWindowLong(outer, kpl::GWL_EXSTYLE, static_cast<kpl::LONG>(layered));
            kpl::SetLayeredWindowAttributes(outer, 0, alpha, kpl::LWA_ALPHA);
            return true;
        });
    }
    bool SetIcon(KGSImage* image) override
    {
        return this->Marshal(false, [&] { return KWSWindowSetIcon(this->GetHandle(), this->CoreImages(), image); });
    }
    bool SetCursor(KGSImage* image, float hotSpotX, float hotSpotY) override
    {
        return this->Marshal(false, [&] {
            return KWSWindowSetCursor(this->GetWindowHandle(), this->CoreImages(), image, hotSpotX, hotSpotY);
        });
    }
    bool AddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command) override
    {
        return this->CoreAddHotKey(key, control, alt, shift, command);
    }
    bool RemoveHotKey(uint8_t key, bool control, bool alt, bool shift) override
    {
        return this->CoreRemoveHotKey(key, control, alt, shift);
    }
    bool SetHotKeysEnabled(bool enabled) override { return this->CoreSetHotKeysEnabled(enabled); }
    bool AreHotKeysEnabled() override { return this->CoreAreHotKeysEnabled(); }
    bool AddToolTip(const char16_t* text, const float* rect) override
    {
        return this->KWSWindowCoreImpl::AddToolTip(text, rect);
    }
    bool RemoveToolTips() override { return this->KWSWindowCoreImpl::RemoveToolTips(); }
    uint32_t DoDragDrop(KWSClipboard* data, uint32_t allowedEffects) override
    {
        return this->CoreDoDragDrop(data, allowedEffects);
    }
    bool SetDropEnabled(bool enabled) override { return this->CoreSetDropEnabled(enabled); }
    bool IsDropEnabled() override { return this->CoreIsDropEnabled(); }
    uint32_t GetElementCount() override { return this->CoreGetElementCount(); }
    bool GetElementAt(uint32_t index, KWSWindow** out) override { return this->CoreGetElementAt(index, out); }
    bool GetElement(const char16_t* name, bool deep, KWSWindow** out) override
    {
        return this->CoreGetElement(name, deep, out);
    }

protected:
    ~KWSWindowBase() override = default;
};
