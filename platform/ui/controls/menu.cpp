// Menus: the process's menu table, items, states, menu bars of windows and system menus.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "controls_internal.h"
#include "kpl/error.h"
#include "menu_internal.h"

namespace kpl {
namespace controls {
namespace {

struct MenuData {
    bool popup = false;
    bool system = false;
    std::vector<MenuItem> items;
    DWORD style = 0;
    UINT cyMax = 0;
    HBRUSH background = nullptr;
    DWORD helpId = 0;
    ULONG_PTR menuData = 0;
};

// Menus of the process by handle. Handles count up from 0x10000 and are never reused, so a
// stale handle is refused and the id a sub-menu item takes from its handle never equals a
// 16-bit command id. Nothing outside this file is called while the lock is held.
struct MenuTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::unique_ptr<MenuData>> menus;
    uintptr_t next = 0x10000;
    std::unordered_map<HWND, HMENU> bars;    // SetMenu
    std::unordered_map<HWND, HMENU> systems; // GetSystemMenu copies
};

MenuTable& T()
{
    static auto* table = new MenuTable;
    return *table;
}

uintptr_t Key(HMENU menu) { return reinterpret_cast<uintptr_t>(menu); }

MenuData* FindLocked(HMENU menu)
{
    auto it = T().menus.find(Key(menu));
    return it == T().menus.end() ? nullptr : it->second.get();
}

HMENU NewMenuLocked(bool popup)
{
    auto data = std::make_unique<MenuData>();
    data->popup = popup;
    const uintptr_t key = T().next++;
    T().menus.emplace(key, std::move(data));
    return reinterpret_cast<HMENU>(key);
}

void DestroyLocked(HMENU menu)
{
    auto it = T().menus.find(Key(menu));
    if (it == T().menus.end()) return;
    std::unique_ptr<MenuData> data = std::move(it->second);
    T().menus.erase(it);
    for (const MenuItem& item : data->items)
        if (item.sub) DestroyLocked(item.sub);
}

struct Found {
    MenuData* menu = nullptr;
    size_t index = 0;
};

// An item by position, or by command anywhere in the menu and its sub-menus (depth first).
Found FindItemLocked(MenuData* data, UINT item, bool byPosition)
{
    if (!data) return {};
    if (byPosition) return item < data->items.size() ? Found{data, item} : Found{};
    for (size_t i = 0; i < data->items.size(); ++i) {
        const MenuItem& it = data->items[i];
        if (it.sub) {
            if (Found f = FindItemLocked(FindLocked(it.sub), item, false); f.menu) return f;
        }
        if (it.id == item) return {data, i}; // an item that opens a sub-menu answers to its own id last

    }
    return {};
}

bool Fail(uint32_t error)
{
    SetLastError(error);
    return false;
}

// The flags of AppendMenuW / InsertMenuW as an item.
bool ItemFromFlags(UINT flags, UINT_PTR id, const char16_t* text, MenuItem* out)
{
    if (flags & MF_BITMAP) {
        KPL_CONTROLS_UNSUPPORTED("bitmap menu items");
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    MenuItem item;
    item.type = flags & (MF_SEPARATOR | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
    item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    if (flags & MF_POPUP) {
        item.sub = reinterpret_cast<HMENU>(id);
        item.id = static_cast<UINT>(id);
    } else {
        item.id = static_cast<UINT>(id);
    }
    if (flags & MF_OWNERDRAW)
        item.data = reinterpret_cast<ULONG_PTR>(text);
    else if (!(flags & MF_SEPARATOR) && text)
        item.text = text;
    *out = std::move(item);
    return true;
}

constexpr UINT kOldMenuItemInfoSize = static_cast<UINT>(offsetof(MENUITEMINFOW, hbmpItem));

bool ValidItemInfo(const MENUITEMINFOW* info)
{
    return info && (info->cbSize == sizeof(MENUITEMINFOW) || info->cbSize == kOldMenuItemInfoSize);
}

// Applies the fields of `info` named by its mask to `item`.
bool ApplyItemInfoLocked(const MENUITEMINFOW* info, MenuItem* item)
{
    const UINT mask = info->fMask;
    if ((mask & MIIM_SUBMENU) && info->hSubMenu && !FindLocked(info->hSubMenu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    if (mask & (MIIM_FTYPE | MIIM_TYPE)) item->type = info->fType;
    if ((mask & MIIM_TYPE) && !(info->fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)))
        item->text = info->dwTypeData ? info->dwTypeData : u"";
    if (mask & MIIM_STRING) item->text = info->dwTypeData ? info->dwTypeData : u"";
    if (mask & MIIM_STATE) item->state = info->fState;
    if (mask & MIIM_ID) item->id = info->wID;
    if (mask & MIIM_SUBMENU) item->sub = info->hSubMenu;
    if (mask & MIIM_DATA) item->data = info->dwItemData;
    if (mask & MIIM_CHECKMARKS) {
        item->checked = info->hbmpChecked;
        item->unchecked = info->hbmpUnchecked;
    }
    if ((mask & MIIM_BITMAP) && info->cbSize == sizeof(MENUITEMINFOW)) item->bitmap = info->hbmpItem;
    return true;
}

void CopyText(const std::u16string& text, char16_t* buffer, UINT* cch)
{
    if (!buffer || *cch == 0) {
        *cch = static_cast<UINT>(text.size());
        return;
    }
    const size_t n = std::min<size_t>(text.size(), *cch - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = u'\0';
    *cch = static_cast<UINT>(n);
}

// Window menus whose window is gone are dropped (their menus destroyed) on the next look-up.
void SweepSystemMenusLocked()
{
    for (auto it = T().systems.begin(); it != T().systems.end();) {
        if (!IsWindow(it->first)) {
            DestroyLocked(it->second);
            it = T().systems.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = T().bars.begin(); it != T().bars.end();)
        it = IsWindow(it->first) ? std::next(it) : T().bars.erase(it);
}

HMENU MakeSystemMenuLocked()
{
    HMENU menu = NewMenuLocked(true);
    MenuData* data = FindLocked(menu);
    data->system = true;
    auto add = [&](UINT id, const char16_t* text) {
        MenuItem item;
        item.id = id;
        if (text)
            item.text = text;
        else
            item.type = MFT_SEPARATOR;
        data->items.push_back(std::move(item));
    };
    add(static_cast<UINT>(SC_RESTORE), u"&Restore");
    add(static_cast<UINT>(SC_MOVE), u"&Move");
    add(static_cast<UINT>(SC_SIZE), u"&Size");
    add(static_cast<UINT>(SC_MINIMIZE), u"Mi&nimize");
    add(static_cast<UINT>(SC_MAXIMIZE), u"Ma&ximize");
    add(0, nullptr);
    add(static_cast<UINT>(SC_CLOSE), u"&Close\tAlt+F4");
    return menu;
}

} // namespace

bool SnapshotMenu(HMENU menu, std::vector<MenuItem>* items)
{
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return false;
    *items = data->items;
    return true;
}

bool IsSystemMenuHandle(HMENU menu)
{
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    return data && data->system;
}

void AttachMenuBar(HWND hwnd, HMENU menu)
{
    std::lock_guard lk(T().lock);
    if (FindLocked(menu)) T().bars[hwnd] = menu;
}

bool IsSystemCloseDisabled(HWND hwnd)
{
    std::lock_guard lk(T().lock);
    auto it = T().systems.find(hwnd);
    if (it == T().systems.end()) return false;
    const Found f = FindItemLocked(FindLocked(it->second), static_cast<UINT>(SC_CLOSE), false);
    return f.menu != nullptr && (f.menu->items[f.index].state & (MF_GRAYED | MF_DISABLED)) != 0;
}

} // namespace controls

using namespace controls;

HMENU CreateMenu()
{
    std::lock_guard lk(T().lock);
    return NewMenuLocked(false);
}

HMENU CreatePopupMenu()
{
    std::lock_guard lk(T().lock);
    return NewMenuLocked(true);
}

bool DestroyMenu(HMENU menu)
{
    std::lock_guard lk(T().lock);
    if (!FindLocked(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    DestroyLocked(menu);
    for (auto* map : {&T().bars, &T().systems})
        for (auto it = map->begin(); it != map->end();)
            it = it->second == menu ? map->erase(it) : std::next(it);
    return true;
}

bool IsMenu(HMENU menu)
{
    std::lock_guard lk(T().lock);
    return FindLocked(menu) != nullptr;
}

bool InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char16_t* text)
{
    MenuItem item;
    if (!ItemFromFlags(flags, id, text, &item)) return false;
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return Fail(ERROR_INVALID_MENU_HANDLE);
    if (item.sub && !FindLocked(item.sub)) return Fail(ERROR_INVALID_MENU_HANDLE);
    if (flags & MF_BYPOSITION) {
        const size_t at = position >= data->items.size() ? data->items.size() : position;
        data->items.insert(data->items.begin() + static_cast<ptrdiff_t>(at), std::move(item));
        return true;
    }
    Found f = FindItemLocked(data, position, false);
    if (!f.menu) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    f.menu->items.insert(f.menu->items.begin() + static_cast<ptrdiff_t>(f.index), std::move(item));
    return true;
}

bool AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const char16_t* text)
{
    return InsertMenuW(menu, static_cast<UINT>(-1), (flags & ~MF_BYCOMMAND) | MF_BYPOSITION, id, text);
}

bool InsertMenuItemW(HMENU menu, UINT item, bool byPosition, const MENUITEMINFOW* info)
{
    if (!ValidItemInfo(info)) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return Fail(ERROR_INVALID_MENU_HANDLE);
    MenuItem fresh;
    if (!ApplyItemInfoLocked(info, &fresh)) return false;
    if (byPosition) {
        const size_t at = item >= data->items.size() ? data->items.size() : item;
        data->items.insert(data->items.begin() + static_cast<ptrdiff_t>(at), std::move(fresh));
        return true;
    }
    Found f = FindItemLocked(data, item, false);
    if (!f.menu) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    f.menu->items.insert(f.menu->items.begin() + static_cast<ptrdiff_t>(f.index), std::move(fresh));
    return true;
}

bool GetMenuItemInfoW(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW* info)
{
    if (!ValidItemInfo(info)) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return Fail(ERROR_INVALID_MENU_HANDLE);
    Found f = FindItemLocked(data, item, byPosition);
    if (!f.menu) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    const MenuItem& it = f.menu->items[f.index];
    const UINT mask = info->fMask;
    if (mask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = it.type;
    if (mask & MIIM_STATE) info->fState = it.state;
    if (mask & MIIM_ID) info->wID = it.id;
    if (mask & MIIM_SUBMENU) info->hSubMenu = it.sub;
    if (mask & MIIM_DATA) info->dwItemData = it.data;
    if (mask & MIIM_CHECKMARKS) {
        info->hbmpChecked = it.checked;
        info->hbmpUnchecked = it.unchecked;
    }
    if ((mask & MIIM_BITMAP) && info->cbSize == sizeof(MENUITEMINFOW)) info->hbmpItem = it.bitmap;
    if ((mask & MIIM_STRING) || ((mask & MIIM_TYPE) && !(it.type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))))
        CopyText(it.text, info->dwTypeData, &info->cch);
    return true;
}

bool SetMenuItemInfoW(HMENU menu, UINT item, bool byPosition, const MENUITEMINFOW* info)
{
    if (!ValidItemInfo(info)) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return Fail(ERROR_INVALID_MENU_HANDLE);
    Found f = FindItemLocked(data, item, byPosition);
    if (!f.menu) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    MenuItem changed = f.menu->items[f.index];
    if (!ApplyItemInfoLocked(info, &changed)) return false;
    f.menu->items[f.index] = std::move(changed);
    return true;
}

namespace {
bool RemoveItem(HMENU menu, UINT position, UINT flags, bool destroySub)
{
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return Fail(ERROR_INVALID_MENU_HANDLE);
    Found f = FindItemLocked(data, position, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    const HMENU sub = f.menu->items[f.index].sub;
    f.menu->items.erase(f.menu->items.begin() + static_cast<ptrdiff_t>(f.index));
    if (destroySub && sub) DestroyLocked(sub);
    return true;
}
} // namespace

bool RemoveMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, false); }
bool DeleteMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, true); }

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(data->items.size());
}

UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data || position < 0 || static_cast<size_t>(position) >= data->items.size()) return static_cast<UINT>(-1);
    const MenuItem& it = data->items[static_cast<size_t>(position)];
    return (it.sub || it.id == 0) ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data || position < 0 || static_cast<size_t>(position) >= data->items.size()) return nullptr;
    return data->items[static_cast<size_t>(position)].sub;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lk(T().lock);
    Found f = FindItemLocked(FindLocked(menu), item, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return static_cast<UINT>(-1);
    const MenuItem& it = f.menu->items[f.index];
    const UINT bits = (it.type & (MF_SEPARATOR | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY)) |
                      (it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT));
    if (it.sub) {
        MenuData* sub = FindLocked(it.sub);
        const auto count = static_cast<UINT>(sub ? std::min<size_t>(sub->items.size(), 0xFF) : 0);
        return (count << 8) | MF_POPUP | (bits & 0xFF);
    }
    return bits;
}

int GetMenuStringW(HMENU menu, UINT item, char16_t* buffer, int size, UINT flags)
{
    std::lock_guard lk(T().lock);
    Found f = FindItemLocked(FindLocked(menu), item, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return 0;
    const std::u16string& text = f.menu->items[f.index].text;
    if (!buffer || size <= 0) return static_cast<int>(text.size());
    UINT cch = static_cast<UINT>(size);
    CopyText(text, buffer, &cch);
    return static_cast<int>(cch);
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lk(T().lock);
    Found f = FindItemLocked(FindLocked(menu), item, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return -1;
    MenuItem& it = f.menu->items[f.index];
    const UINT previous = it.state & (MF_GRAYED | MF_DISABLED);
    it.state = (it.state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<int>(previous);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lk(T().lock);
    Found f = FindItemLocked(FindLocked(menu), item, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return static_cast<DWORD>(-1);
    MenuItem& it = f.menu->items[f.index];
    const DWORD previous = it.state & MF_CHECKED;
    it.state = (it.state & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

bool SetMenuDefaultItem(HMENU menu, UINT item, bool byPosition)
{
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return Fail(ERROR_INVALID_MENU_HANDLE);
    size_t target = data->items.size();
    if (item != static_cast<UINT>(-1)) {
        for (size_t i = 0; i < data->items.size(); ++i)
            if (byPosition ? i == item : (!data->items[i].sub && data->items[i].id == item)) target = i;
        if (target == data->items.size()) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    }
    for (size_t i = 0; i < data->items.size(); ++i) {
        if (i == target)
            data->items[i].state |= MFS_DEFAULT;
        else
            data->items[i].state &= ~MFS_DEFAULT;
    }
    return true;
}

UINT GetMenuDefaultItem(HMENU menu, bool byPosition, UINT)
{
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return static_cast<UINT>(-1);
    for (size_t i = 0; i < data->items.size(); ++i)
        if (data->items[i].state & MFS_DEFAULT) return byPosition ? static_cast<UINT>(i) : data->items[i].id;
    return static_cast<UINT>(-1);
}

namespace {
void ApplyMenuInfoLocked(MenuData* data, const MENUINFO* info)
{
    if (info->fMask & MIM_STYLE) data->style = info->dwStyle;
    if (info->fMask & MIM_MAXHEIGHT) data->cyMax = info->cyMax;
    if (info->fMask & MIM_BACKGROUND) data->background = info->hbrBack;
    if (info->fMask & MIM_HELPID) data->helpId = info->dwContextHelpID;
    if (info->fMask & MIM_MENUDATA) data->menuData = info->dwMenuData;
    if (info->fMask & MIM_APPLYTOSUBMENUS)
        for (const MenuItem& item : data->items)
            if (MenuData* sub = item.sub ? FindLocked(item.sub) : nullptr) ApplyMenuInfoLocked(sub, info);
}
} // namespace

bool SetMenuInfo(HMENU menu, const MENUINFO* info)
{
    if (!info || info->cbSize != sizeof(MENUINFO)) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return Fail(ERROR_INVALID_MENU_HANDLE);
    ApplyMenuInfoLocked(data, info);
    return true;
}

bool GetMenuInfo(HMENU menu, MENUINFO* info)
{
    if (!info || info->cbSize != sizeof(MENUINFO)) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lk(T().lock);
    MenuData* data = FindLocked(menu);
    if (!data) return Fail(ERROR_INVALID_MENU_HANDLE);
    if (info->fMask & MIM_STYLE) info->dwStyle = data->style;
    if (info->fMask & MIM_MAXHEIGHT) info->cyMax = data->cyMax;
    if (info->fMask & MIM_BACKGROUND) info->hbrBack = data->background;
    if (info->fMask & MIM_HELPID) info->dwContextHelpID = data->helpId;
    if (info->fMask & MIM_MENUDATA) info->dwMenuData = data->menuData;
    return true;
}

bool SetMenu(HWND hwnd, HMENU menu)
{
    if (!IsWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) return Fail(ERROR_INVALID_PARAMETER);
    {
        std::lock_guard lk(T().lock);
        SweepSystemMenusLocked();
        if (!menu) {
            T().bars.erase(hwnd);
        } else {
            if (!FindLocked(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
            T().bars[hwnd] = menu;
        }
    }
    return DrawMenuBar(hwnd);
}

HMENU GetMenu(HWND hwnd)
{
    std::lock_guard lk(T().lock);
    auto it = T().bars.find(hwnd);
    if (it == T().bars.end() || !FindLocked(it->second)) return nullptr;
    return it->second;
}

bool DrawMenuBar(HWND hwnd)
{
    if (!IsWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // The strip's height follows the items: the frame is worked out again (the whole window is
    // repainted when the client area moved), then the strip is painted.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (IsWindowVisible(hwnd)) SendMessage(hwnd, WM_NCPAINT, 1, 0);
    return true;
}

HMENU GetSystemMenu(HWND hwnd, bool revert)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard lk(T().lock);
    SweepSystemMenusLocked();
    auto it = T().systems.find(hwnd);
    if (revert) {
        if (it != T().systems.end()) {
            DestroyLocked(it->second);
            T().systems.erase(it);
        }
        return nullptr;
    }
    if (it != T().systems.end() && FindLocked(it->second)) return it->second;
    HMENU menu = MakeSystemMenuLocked();
    T().systems[hwnd] = menu;
    return menu;
}

} // namespace kpl
