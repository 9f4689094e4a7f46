// The menu window: a window's menu bar or a popup menu on a native menu handle whose items are
// owner-drawn. A menu is not a native window: it has no window core, its KWSWindow operations
// answer fixed values except those on its name, style, visibility, listeners and owner.
//
// Item states (enabled, checked) are kept in the menu's own map and reach the native items
// when the menu is brought in sync (SyncMenu): before tracking, and when the owner's window core
// asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "KWSControlHelpers.h"
#include "kos/KOSEvent.h"
#include "kpl/menu.h"
#include "kws/KWSMenuWindow.h"

class KWSWindowCoreImpl;

// The record every native item of a menu carries as its item data; owned by the menu.
struct KWS_MENU_ITEM_DATA {
    KDKPtr<KGSImage> image;  // the menu's own copy
    bool hasLabel = false;   // separators and picture-only items have none
    std::u16string label;    // the text before the first tab
    bool hasShortcut = false;
    std::u16string shortcut; // the text after the first tab
    bool popupItem = false;  // drawn as an item of a popup (not of a bar's top row)
};

class KWSMenuWindowImpl final : public KWSMenuWindow {
public:
    // On the GUI thread (the factory's creator). `name` may be null; a named menu is registered
    // with the window manager. KWS_MENU_POPUP makes a popup menu; a menu bar is attached to
    // `owner` (may be null).
    KWSMenuWindowImpl(const char16_t* name, uint32_t style, KWSWindow* owner);

    // Item state bits of the state map.
    static constexpr uint32_t kEnabled = 2;
    static constexpr uint32_t kChecked = 4;
    static constexpr uint32_t kChanged = 8;

    // For the window core and the controls that track menus (GUI thread).
    // Shows the menu as a popup for `hwnd` at (x, y) (client coordinates of hwnd when `client`),
    // kept off the exclusion rectangle unless it collapses onto the point. Flag 0x4 aligns the
    // bottom with the point, 0x40 the right edge. The chosen item's id is sent to hwnd as
    // WM_COMMAND; true when an item was chosen.
    bool TrackPopupMenuEx(kpl::HWND hwnd, uint32_t flags, bool client, float x, float y, float left, float top,
                          float right, float bottom);
    bool TrackPopupMenu(kpl::HWND hwnd, uint32_t flags, bool client, float x, float y);
    // Casts the command event of an enabled item on the menu's caster; a disabled item's command
    // is dropped.
    void RaiseCommand(uint16_t id);
    // Copies changed item states to the native items of `menu` (this menu or one of its
    // sub-menus; null for the whole menu). False when `menu` is not this menu's.
    bool SyncMenu(kpl::HMENU menu);
    kpl::HMENU GetMenuHandle() const { return m_menu; }
    // Owner drawing of the module's menu items (WM_MEASUREITEM / WM_DRAWITEM with ODT_MENU).
    static void MeasureItem(kpl::MEASUREITEMSTRUCT* item, kpl::HWND hwnd);
    static bool DrawItem(const kpl::DRAWITEMSTRUCT* item);
    // The popup hook of the GUI thread: the "#32768" windows of the module's own menus get the
    // popup frame procedure (a one-pixel border, an inset client area, a frame that joins the
    // opened menu-bar item). Installed and removed with the window system.
    static void InstallPopupHook();
    static void RemovePopupHook();
    static kpl::LRESULT PopupFrameProc(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSEventCaster
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;
    // KWSWindow
    uint32_t GetID() override { return m_number; }
    uint32_t GetType() override { return KWS_TYPE_MENU; }
    bool GetText(KOSString** out) override;
    bool SetText(const char16_t* text) override;
    uint32_t GetStyle() override;
    bool ModifyStyle(uint32_t remove, uint32_t add) override;
    bool SetVisible(bool visible) override;
    bool IsVisible() override { return m_visible; }
    bool SetEnabled(bool) override { return false; }
    bool IsEnabled() override { return true; }
    bool SetCloseEnabled(bool) override { return false; }
    bool IsCloseEnabled() override { return true; }
    bool SetSize(float, float) override { return false; }
    bool SetMinimumSize(float, float) override { return false; }
    bool SetMaximumSize(float, float) override { return false; }
    bool SetPosition(float, float) override { return false; }
    bool SetBounds(float, float, float, float) override { return false; }
    void GetSize(float* width, float* height) override { Zero(width, height); }
    void GetClientSize(float* width, float* height) override { Zero(width, height); }
    void GetMinimumSize(float* width, float* height) override { Zero(width, height); }
    void GetMaximumSize(float* width, float* height) override { Zero(width, height); }
    void GetPosition(float* x, float* y) override { Zero(x, y); }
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
    bool Close() override;
    bool ShowPopupMenu(KWSWindow*, float, float) override { return false; }
    bool GetScrollBar(uint32_t, KWSRangeWindow** out) override;
    bool SetParent(KWSWindow* parent) override;
    bool GetParent(KWSWindow** out) override;
    bool GetOwner(KWSWindow** out) override { return GetParent(out); }
    bool CreateGraphics(KGSGraphics** out) override;
    bool Redraw(uint32_t, const float*) override { return false; }
    bool SetOpacity(uint8_t) override { return false; }
    bool SetIcon(KGSImage*) override { return false; }
    bool SetCursor(KGSImage*, float, float) override { return false; }
    bool AddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command) override;
    bool RemoveHotKey(uint8_t, bool, bool, bool) override { return false; }
    bool SetHotKeysEnabled(bool) override { return false; }
    bool AreHotKeysEnabled() override { return false; }
    bool AddToolTip(const char16_t*, const float*) override { return false; }
    bool RemoveToolTips() override { return false; }
    uint32_t DoDragDrop(KWSClipboard*, uint32_t) override { return 0; }
    bool SetDropEnabled(bool) override { return false; }
    bool IsDropEnabled() override { return false; }
    uint32_t GetElementCount() override { return 0; }
    bool GetElementAt(uint32_t, KWSWindow** out) override;
    bool GetElement(const char16_t*, bool, KWSWindow** out) override;
    // KWSListWindow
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
    // KWSTreeWindow
    bool AddChildItem(uint16_t parent, uint16_t id, const char16_t* text, KGSImage* image) override;
    bool InsertChildItem(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                         KGSImage* image) override;
    uint16_t GetParentItem(uint16_t id) override;
    uint16_t GetChildCount(uint16_t parent) override;
    uint16_t GetChildItem(uint16_t parent, uint16_t index) override;
    bool IsItemExpanded(uint16_t) override { return false; }
    void ExpandItem(uint16_t, bool) override {}
    // KWSMenuWindow
    uint16_t GetDefaultItem(uint16_t parent) override;
    bool SetDefaultItem(uint16_t id, bool isDefault) override;

private:
    ~KWSMenuWindowImpl();

    // Where an item lies: the native menu holding it and its position there.
    struct Place {
        kpl::HMENU holder = nullptr;
        int position = -1;
    };

    static void Zero(float* a, float* b)
    {
        if (a != nullptr) *a = 0;
        if (b != nullptr) *b = 0;
    }
    template <class R, class F>
    R OnGui(F&& body)
    {
        R result{};
        KWSRunOnGuiThread([&] { result = body(); });
        return result;
    }

    void SetUpMenu(kpl::HMENU menu);
    bool Find(uint16_t id, Place* out) const;
    bool FindIn(kpl::HMENU menu, uint16_t id, Place* out) const;
    bool Contains(kpl::HMENU menu, kpl::HMENU wanted) const;
    static uint16_t IdAt(kpl::HMENU menu, int position);
    static KWS_MENU_ITEM_DATA* RecordAt(kpl::HMENU menu, int position);
    static int CountOf(kpl::HMENU menu);
    bool Insert(kpl::HMENU target, int position, uint16_t id, const char16_t* text, KGSImage* image,
                kpl::HMENU sub);
    bool InsertTop(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image);
    // Takes the item out of its menu and frees its record; its sub-menu and state stay.
    void Detach(const Place& place);
    // Removes the item, its descendants and their states.
    void RemoveAt(kpl::HMENU holder, int position);
    // Puts the item back at its place with a new text or picture, keeping its state.
    void Reinsert(const Place& place, uint16_t id, const char16_t* text, KGSImage* image, kpl::HMENU sub);
    void WriteState(kpl::HMENU holder, int position, uint32_t state);
    void SetStateBit(uint16_t id, uint32_t bit, bool on);
    void SyncLevel(kpl::HMENU menu);
    bool SetVisibleWorker(bool visible);
    void AttachOwner(KWSWindowCoreImpl* core, kpl::HWND handle);
    void SetListening(bool on);
    void CloseWorker();

    std::atomic<uint32_t> m_refCount{1};
    std::u16string m_name;
    bool m_popup;
    bool m_registered = false;
    KDKPtr<KOSEventCasterControl> m_caster;
    bool m_ownerListens;
    bool m_visible;
    uint32_t m_number = 0xFFFFFFFF;
    std::map<uint16_t, uint32_t> m_states;
    kpl::HMENU m_menu = nullptr;
    kpl::HWND m_owner = nullptr;             // the owner's outer window
    KWSWindowCoreImpl* m_ownerCore = nullptr; // not counted; cleared when the owner is detached
    KDKPtr<KOSEventListener> m_ownerListener; // the owner core's listener while it listens
    bool m_inSync = true;
};
