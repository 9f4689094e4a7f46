// The tool bar window: a row, or a column, of buttons with pictures and optional labels on the
// native "ToolbarWindow32" control inside an outer window. Buttons may carry a drop-down menu
// (a popup menu window) whose items are the button's children in the tree face. A clicked
// button, and a chosen item of a drop-down menu, become command events of the tool bar while
// the id's state is enabled.
//
// Item states (enabled, checked) live in the bar's own map; a checked top-level button shows its
// state at once, every other change reaches the control when the GUI thread runs idle.
//
// Docked, the bar's outer window is a child of its owner's outer window and the owner's child
// layout gives it a strip along the edge; floating, it is a captioned tool window of its own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KWSTextWindowCommon.h"
#include "kpl/controls.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSToolBarWindow.h"

class KWSMenuWindowImpl;

// The record every button and separator of a tool bar carries as its item data; owned by the bar.
struct KWS_TOOLBAR_BUTTON_DATA {
    bool hasLabel = false;
    std::u16string label;       // the text given, without '&' and a trailing "..."
    KDKPtr<KWSMenuWindow> menu; // the popup menu of a drop-down button
    bool expanded = false;
};

class KWSToolBarWindowImpl final : public KWSWindowBase<KWSToolBarWindow>, public KWSTreeWindow {
public:
    // On the GUI thread (the factory's creator). Style flags: KWS_STYLE_VISIBLE, and
    // KWS_TOOLBAR_SHOW_TEXT, _VERTICAL, _NO_DROP_DOWN_ARROWS. `dockState` and `allowed` are
    // KWS_DOCK_STATE values: the initial edge (0 or 16: floating) and the states allowed.
    KWSToolBarWindowImpl(const char16_t* name, uint32_t style, float x, float y, uint32_t dockState,
                         uint32_t allowed, KWSWindow* owner);

    // Item state bits of the state map.
    static constexpr uint32_t kTopLevel = 1;
    static constexpr uint32_t kEnabled = 2;
    static constexpr uint32_t kChecked = 4;
    static constexpr uint32_t kChanged = 8;

    // The visibility asked for: the owner's layout gives a strip only to a visible docked bar.
    bool WantsStrip() const { return m_visible && m_dockState != KWS_DOCK_FLOATING; }
    // Places the outer window: in `rect` (the owner's remaining client area, reduced by the
    // strip taken) when docked, at its own place at its ideal size when floating (rect null).
    void ArrangeInParent(kpl::RECT* rect);
    // The native control and the tooltip control, for tests.
    kpl::HWND GetToolTipHandle() const { return m_toolTip; }

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    bool OnCommand(uint32_t command) override;
    kpl::HWND CreateWindowEx(kpl::DWORD exStyle, const char16_t* className, const char16_t* title, kpl::DWORD style,
                             int x, int y, int width, int height, kpl::HWND parent) override;

    // KWSWindow (both faces).
    uint32_t AddRef() override { return KWSWindowBase::AddRef(); }
    uint32_t Release() override { return KWSWindowBase::Release(); }
    bool AddListener(KOSEventListener* listener) override { return KWSWindowBase::AddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return KWSWindowBase::RemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return KWSWindowBase::HasListener(listener); }
    uint32_t GetID() override { return KWSWindowBase::GetID(); }
    uint32_t GetType() override { return KWSWindowBase::GetType(); }
    bool GetText(KOSString** out) override { return KWSWindowBase::GetText(out); }
    bool SetText(const char16_t* text) override { return KWSWindowBase::SetText(text); }
    uint32_t GetStyle() override { return KWSWindowBase::GetStyle(); }
    bool ModifyStyle(uint32_t remove, uint32_t add) override { return KWSWindowBase::ModifyStyle(remove, add); }
    // Showing docks the bar at its edge again; hiding floats it hidden, keeping the edge.
    bool SetVisible(bool visible) override;
    bool IsVisible() override { return KWSWindowBase::IsVisible(); }
    bool SetEnabled(bool enabled) override { return KWSWindowBase::SetEnabled(enabled); }
    bool IsEnabled() override { return KWSWindowBase::IsEnabled(); }
    bool SetCloseEnabled(bool enabled) override { return KWSWindowBase::SetCloseEnabled(enabled); }
    bool IsCloseEnabled() override { return KWSWindowBase::IsCloseEnabled(); }
    bool SetMinimumSize(float width, float height) override { return KWSWindowBase::SetMinimumSize(width, height); }
    bool SetMaximumSize(float width, float height) override { return KWSWindowBase::SetMaximumSize(width, height); }
    bool SetPosition(float x, float y) override { return KWSWindowBase::SetPosition(x, y); }
    void GetSize(float* width, float* height) override { KWSWindowBase::GetSize(width, height); }
    void GetMinimumSize(float* width, float* height) override { KWSWindowBase::GetMinimumSize(width, height); }
    void GetMaximumSize(float* width, float* height) override { KWSWindowBase::GetMaximumSize(width, height); }
    void GetPosition(float* x, float* y) override { KWSWindowBase::GetPosition(x, y); }
    bool BringForward() override { return KWSWindowBase::BringForward(); }
    bool SendBackward() override { return KWSWindowBase::SendBackward(); }
    bool SendToBack() override { return KWSWindowBase::SendToBack(); }
    bool BringToFront() override { return KWSWindowBase::BringToFront(); }
    bool SetTopMost(bool topMost) override { return KWSWindowBase::SetTopMost(topMost); }
    bool IsTopMost() override { return KWSWindowBase::IsTopMost(); }
    bool SetShowState(uint32_t state) override { return KWSWindowBase::SetShowState(state); }
    uint32_t GetShowState() override { return KWSWindowBase::GetShowState(); }
    bool SetFocus() override { return KWSWindowBase::SetFocus(); }
    bool HasFocus() override { return KWSWindowBase::HasFocus(); }
    bool BringToForeground() override { return KWSWindowBase::BringToForeground(); }
    bool IsActive() override { return KWSWindowBase::IsActive(); }
    bool Close() override { return KWSWindowBase::Close(); }
    bool ShowPopupMenu(KWSWindow* menu, float x, float y) override { return KWSWindowBase::ShowPopupMenu(menu, x, y); }
    bool GetScrollBar(uint32_t which, KWSRangeWindow** out) override { return KWSWindowBase::GetScrollBar(which, out); }
    bool SetParent(KWSWindow* parent) override { return KWSWindowBase::SetParent(parent); }
    bool GetParent(KWSWindow** out) override { return KWSWindowBase::GetParent(out); }
    bool GetOwner(KWSWindow** out) override { return KWSWindowBase::GetOwner(out); }
    bool CreateGraphics(KGSGraphics** out) override { return KWSWindowBase::CreateGraphics(out); }
    bool Redraw(uint32_t flags, const float* rect) override { return KWSWindowBase::Redraw(flags, rect); }
    bool SetOpacity(uint8_t alpha) override { return KWSWindowBase::SetOpacity(alpha); }
    bool SetIcon(KGSImage* image) override { return KWSWindowBase::SetIcon(image); }
    bool SetCursor(KGSImage* image, float hotSpotX, float hotSpotY) override { return KWSWindowBase::SetCursor(image, hotSpotX, hotSpotY); }
    bool AddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command) override { return KWSWindowBase::AddHotKey(key, control, alt, shift, command); }
    bool RemoveHotKey(uint8_t key, bool control, bool alt, bool shift) override { return KWSWindowBase::RemoveHotKey(key, control, alt, shift); }
    bool SetHotKeysEnabled(bool enabled) override { return KWSWindowBase::SetHotKeysEnabled(enabled); }
    bool AreHotKeysEnabled() override { return KWSWindowBase::AreHotKeysEnabled(); }
    bool AddToolTip(const char16_t* text, const float* rect) override { return KWSWindowBase::AddToolTip(text, rect); }
    bool RemoveToolTips() override { return KWSWindowBase::RemoveToolTips(); }
    uint32_t DoDragDrop(KWSClipboard* data, uint32_t allowedEffects) override { return KWSWindowBase::DoDragDrop(data, allowedEffects); }
    bool SetDropEnabled(bool enabled) override { return KWSWindowBase::SetDropEnabled(enabled); }
    bool IsDropEnabled() override { return KWSWindowBase::IsDropEnabled(); }
    bool SetSize(float, float) override { return false; }
    bool SetBounds(float x, float y, float, float) override { return SetPosition(x, y); }
    void GetClientSize(float* width, float* height) override { GetIdealSize(width, height); }
    bool SetFullScreen(bool, int32_t) override { return false; }
    bool IsFullScreen() override { return false; }
    uint32_t GetElementCount() override { return 0; }
    bool GetElementAt(uint32_t, KWSWindow** out) override;
    bool GetElement(const char16_t*, bool, KWSWindow** out) override;

    // The list and tree operations (both faces).
    bool GetItemText(uint16_t id, KOSString** out) override;
    bool SetItemText(uint16_t id, const char16_t* text) override;
    bool GetItemImage(uint16_t id, KGSImage** out) override;
    void SetItemImage(uint16_t id, KGSImage* image) override;
    bool IsItemChecked(uint16_t id) override;
    void SetItemChecked(uint16_t id, bool checked) override;
    bool IsItemEnabled(uint16_t id) override;
    void SetItemEnabled(uint16_t id, bool enabled) override;
    bool RemoveItem(uint16_t id) override;
    bool AddItem(uint16_t id, const char16_t* text, KGSImage* image) override;
    bool InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image) override;
    bool RemoveAllItems() override;
    uint16_t GetItemCount() override;
    uint16_t GetItemID(uint16_t index) override;
    uint16_t GetItemIndex(uint16_t id) override;
    bool GetItemFlag(uint16_t) override { return false; }
    void SetItemFlag(uint16_t, bool) override {}
    bool EditItem(uint16_t) override { return false; }
    bool IsItemSelected(uint16_t) override { return false; }
    bool ClearSelection() override { return false; }
    uint16_t GetSelectedItem() override { return KWS_NO_ITEM; }
    bool SetSelectedItem(uint16_t) override { return false; }
    bool SetItemSelected(uint16_t, bool) override { return false; }
    uint16_t GetSelectedCount() override { return 0; }
    uint16_t GetSelectedItemAt(uint16_t) override { return KWS_NO_ITEM; }
    bool AddChildItem(uint16_t parent, uint16_t id, const char16_t* text, KGSImage* image) override;
    bool InsertChildItem(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                         KGSImage* image) override;
    uint16_t GetParentItem(uint16_t id) override;
    uint16_t GetChildCount(uint16_t parent) override;
    uint16_t GetChildItem(uint16_t parent, uint16_t index) override;
    bool IsItemExpanded(uint16_t id) override;
    void ExpandItem(uint16_t id, bool expand) override;

    // The dock operations.
    bool SetDockState(uint32_t state, const float* position) override;
    uint32_t GetDockState() override;
    uint32_t GetAllowedDockStates() override;
    bool GetContent(KWSWindow** out) override;
    bool SetContent(KWSWindow*) override { return false; }
    void GetIdealSize(float* width, float* height) override;

private:
    ~KWSToolBarWindowImpl() override;

    // Where an id was found: a button (or separator) of the bar, or an item of a drop-down menu.
    struct Hit {
        enum Kind { None, Button, InMenu } kind = None;
        int index = -1;              // the button's position (InMenu: the button holding the menu)
        KWSMenuWindowImpl* menu = nullptr; // InMenu: the menu holding the item
    };
    enum class Separators { Skip, Find };

    template <class R, class F>
    R OnGui(F&& body)
    {
        R result{};
        KWSRunOnGuiThread([&] { result = body(); });
        return result;
    }
    kpl::HWND Bar() const { return GetWindowHandle(); }
    int Count() const;
    bool ButtonAt(int index, kpl::TBBUTTON* out) const;
    KWS_TOOLBAR_BUTTON_DATA* RecordAt(int index) const;
    static KWSMenuWindowImpl* MenuOf(const KWS_TOOLBAR_BUTTON_DATA* record);
    Hit Lookup(uint16_t id, Separators separators) const;
    kpl::BYTE DropStyle(bool expanded) const;
    void InsertButton(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image, bool dropDown);
    int AddPicture(KGSImage* image);
    void RemovePicture(int index);
    void ShowLabelWithoutPicture(int index);
    void DeleteButton(int index);
    void RemoveWorker(uint16_t id);
    void Relayout();
    void UpdateToolTips();
    uint32_t StateOf(uint16_t id) const;
    void SetStateBit(uint16_t id, uint32_t bit, bool on);
    void ApplyState(uint16_t id);
    void Sync();
    void OpenDropDown(uint16_t id);
    int HitButton(kpl::LPARAM lParam) const;
    kpl::LRESULT CustomDraw(const kpl::NMCUSTOMDRAW* draw);
    // The 2-pixel band between the outer window's client area and its frame (WM_NCPAINT).
    void PaintBand(kpl::HWND outer);
    // Docking workers (GUI thread). Dock: an edge, or 0 for the last edge (else the first
    // allowed of top, left, bottom, right). Float: at `position` (screen; null: the remembered
    // one); `forced` floats even where floating is not allowed.
    bool Dock(uint32_t edge);
    bool Float(const float* position, bool forced);

    bool m_showText;
    bool m_vertical;
    bool m_noArrows;
    bool m_suspended = false;
    bool m_inSync = true;
    std::map<uint16_t, uint32_t> m_states;
    kpl::HIMAGELIST m_pictures = nullptr;
    kpl::HIMAGELIST m_disabledPictures = nullptr;
    std::vector<KDKPtr<KGSImage>> m_pictureCopies; // the images behind the picture list's entries
    kpl::HWND m_toolTip = nullptr;
    uint32_t m_dockState = KWS_DOCK_FLOATING;
    uint32_t m_allowed;
    uint32_t m_lastDocked = kNoEdge; // the edge the bar had when it last went floating
    float m_floatX = -1, m_floatY = -1; // where the bar floats next (screen); -1, -1: not known
    bool m_visible = false;
    static constexpr uint32_t kNoEdge = 0xFFFFFFFF;
    kpl::UINT_PTR m_holdTimer = 0; // the 300 ms hold that opens a drop-down without arrows
    kpl::LPARAM m_holdPoint = 0;
    KWSNativeProcedure m_native;
};
