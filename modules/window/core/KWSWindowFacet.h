// A second face of a window kind that joins two window interfaces: every KWSWindow operation of
// the facet is the main face's. The facet lives inside the same object as the main face and its
// core, so the core found from the facet (KWSWindowCoreImpl::FromWindow) is the window's own.
#pragma once

#include "kws/KWSWindow.h"

// Owner derives from this facet and gives its main face through KWSWindow* MainWindow().
template <class Face, class Owner>
class KWSWindowFacet : public Face {
public:
    bool QueryInterface(const GUID* id, void** out) override { return MainFace()->QueryInterface(id, out); }
    uint32_t AddRef() override { return MainFace()->AddRef(); }
    uint32_t Release() override { return MainFace()->Release(); }
    bool AddListener(KOSEventListener* listener) override { return MainFace()->AddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return MainFace()->RemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return MainFace()->HasListener(listener); }
    uint32_t GetID() override { return MainFace()->GetID(); }
    uint32_t GetType() override { return MainFace()->GetType(); }
    bool GetText(KOSString** out) override { return MainFace()->GetText(out); }
    bool SetText(const char16_t* text) override { return MainFace()->SetText(text); }
    uint32_t GetStyle() override { return MainFace()->GetStyle(); }
    bool ModifyStyle(uint32_t remove, uint32_t add) override { return MainFace()->ModifyStyle(remove, add); }
    bool SetVisible(bool visible) override { return MainFace()->SetVisible(visible); }
    bool IsVisible() override { return MainFace()->IsVisible(); }
    bool SetEnabled(bool enabled) override { return MainFace()->SetEnabled(enabled); }
    bool IsEnabled() override { return MainFace()->IsEnabled(); }
    bool SetCloseEnabled(bool enabled) override { return MainFace()->SetCloseEnabled(enabled); }
    bool IsCloseEnabled() override { return MainFace()->IsCloseEnabled(); }
    bool SetSize(float width, float height) override { return MainFace()->SetSize(width, height); }
    bool SetMinimumSize(float width, float height) override { return MainFace()->SetMinimumSize(width, height); }
    bool SetMaximumSize(float width, float height) override { return MainFace()->SetMaximumSize(width, height); }
    bool SetPosition(float x, float y) override { return MainFace()->SetPosition(x, y); }
    bool SetBounds(float x, float y, float width, float height) override
    {
        return MainFace()->SetBounds(x, y, width, height);
    }
    void GetSize(float* width, float* height) override { MainFace()->GetSize(width, height); }
    void GetClientSize(float* width, float* height) override { MainFace()->GetClientSize(width, height); }
    void GetMinimumSize(float* width, float* height) override { MainFace()->GetMinimumSize(width, height); }
    void GetMaximumSize(float* width, float* height) override { MainFace()->GetMaximumSize(width, height); }
    void GetPosition(float* x, float* y) override { MainFace()->GetPosition(x, y); }
    bool BringForward() override { return MainFace()->BringForward(); }
    bool SendBackward() override { return MainFace()->SendBackward(); }
    bool SendToBack() override { return MainFace()->SendToBack(); }
    bool BringToFront() override { return MainFace()->BringToFront(); }
    bool SetTopMost(bool topMost) override { return MainFace()->SetTopMost(topMost); }
    bool IsTopMost() override { return MainFace()->IsTopMost(); }
    bool SetFullScreen(bool on, int32_t monitor) override { return MainFace()->SetFullScreen(on, monitor); }
    bool IsFullScreen() override { return MainFace()->IsFullScreen(); }
    bool SetShowState(uint32_t state) override { return MainFace()->SetShowState(state); }
    uint32_t GetShowState() override { return MainFace()->GetShowState(); }
    bool SetFocus() override { return MainFace()->SetFocus(); }
    bool HasFocus() override { return MainFace()->HasFocus(); }
    bool BringToForeground() override { return MainFace()->BringToForeground(); }
    bool IsActive() override { return MainFace()->IsActive(); }
    bool Close() override { return MainFace()->Close(); }
    bool ShowPopupMenu(KWSWindow* menu, float x, float y) override { return MainFace()->ShowPopupMenu(menu, x, y); }
    bool GetScrollBar(uint32_t which, KWSRangeWindow** out) override { return MainFace()->GetScrollBar(which, out); }
    bool SetParent(KWSWindow* parent) override { return MainFace()->SetParent(parent); }
    bool GetParent(KWSWindow** out) override { return MainFace()->GetParent(out); }
    bool GetOwner(KWSWindow** out) override { return MainFace()->GetOwner(out); }
    bool CreateGraphics(KGSGraphics** out) override { return MainFace()->CreateGraphics(out); }
    bool Redraw(uint32_t flags, const float* rect) override { return MainFace()->Redraw(flags, rect); }
    bool SetOpacity(uint8_t alpha) override { return MainFace()->SetOpacity(alpha); }
    bool SetIcon(KGSImage* image) override { return MainFace()->SetIcon(image); }
    bool SetCursor(KGSImage* image, float hotSpotX, float hotSpotY) override
    {
        return MainFace()->SetCursor(image, hotSpotX, hotSpotY);
    }
    bool AddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command) override
    {
        return MainFace()->AddHotKey(key, control, alt, shift, command);
    }
    bool RemoveHotKey(uint8_t key, bool control, bool alt, bool shift) override
    {
        return MainFace()->RemoveHotKey(key, control, alt, shift);
    }
    bool SetHotKeysEnabled(bool enabled) override { return MainFace()->SetHotKeysEnabled(enabled); }
    bool AreHotKeysEnabled() override { return MainFace()->AreHotKeysEnabled(); }
    bool AddToolTip(const char16_t* text, const float* rect) override { return MainFace()->AddToolTip(text, rect); }
    bool RemoveToolTips() override { return MainFace()->RemoveToolTips(); }
    uint32_t DoDragDrop(KWSClipboard* data, uint32_t allowedEffects) override
    {
        return MainFace()->DoDragDrop(data, allowedEffects);
    }
    bool SetDropEnabled(bool enabled) override { return MainFace()->SetDropEnabled(enabled); }
    bool IsDropEnabled() override { return MainFace()->IsDropEnabled(); }
    uint32_t GetElementCount() override { return MainFace()->GetElementCount(); }
    bool GetElementAt(uint32_t index, KWSWindow** out) override { return MainFace()->GetElementAt(index, out); }
    bool GetElement(const char16_t* name, bool deep, KWSWindow** out) override
    {
        return MainFace()->GetElement(name, deep, out);
    }

protected:
    ~KWSWindowFacet() override = default;

private:
    KWSWindow* MainFace() { return static_cast<Owner*>(this)->MainWindow(); }
};
