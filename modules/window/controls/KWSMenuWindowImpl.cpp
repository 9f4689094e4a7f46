#include "KWSMenuWindowImpl.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowManagerImpl.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSSystem.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kws/KWSKeys.h"

using namespace kpl;

namespace {

// Check mark and picture share one column.
constexpr DWORD kMenuStyle = MNS_CHECKORBMP;
// Item texts beyond this many units are cut.
constexpr size_t kMaxItemText = 255;

constexpr uint16_t kNotFound = KWS_NO_ITEM;

// The display text of a key for shortcut texts.
std::u16string KeyName(uint8_t key)
{
    const uint8_t vk = KWSVirtualKeyOf(key);
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::u16string(1, static_cast<char16_t>(vk));
    if (vk >= 0x70 && vk <= 0x7B) {
        const int n = vk - 0x70 + 1; // F1 to F12
        std::u16string name = u"F";
        if (n >= 10) name += u'1';
        name += static_cast<char16_t>(u'0' + n % 10);
        return name;
    }
    switch (vk) {
    case 0x1B: return u"Esc";
    case 0x08: return u"Backspace";
    case 0x09: return u"Tab";
    case 0x0D: return u"Enter";
    case 0x20: return u"Space";
    case 0x21: return u"PgUp";
    case 0x22: return u"PgDn";
    case 0x23: return u"End";
    case 0x24: return u"Home";
    case 0x25: return u"Left";
    case 0x26: return u"Up";
    case 0x27: return u"Right";
    case 0x28: return u"Down";
    case 0x2D: return u"Ins";
    case 0x2E: return u"Del";
    case 0x6B: return u"+";
    case 0x6D: return u"-";
    default: return std::u16string();
    }
}

void SplitText(const char16_t* text, KWS_MENU_ITEM_DATA* record)
{
    record->hasLabel = false;
    record->hasShortcut = false;
    record->label.clear();
    record->shortcut.clear();
    if (text == nullptr) return;
    std::u16string_view whole(text);
    whole = whole.substr(0, std::min(whole.size(), kMaxItemText));
    record->hasLabel = true;
    const size_t tab = whole.find(u'\t');
    record->label = std::u16string(whole.substr(0, tab));
    if (tab != std::u16string_view::npos) {
        record->hasShortcut = true;
        record->shortcut = std::u16string(whole.substr(tab + 1));
    }
}

} // namespace

// ---- Construction, references, interfaces ------------------------------------------------------

KWSMenuWindowImpl::KWSMenuWindowImpl(const char16_t* name, uint32_t style, KWSWindow* owner)
    : m_name(name != nullptr ? name : u""),
      m_popup((style & KWS_MENU_POPUP) != 0),
      m_ownerListens((style & KWS_MENU_OWNER_LISTENS) != 0),
      m_visible(!m_popup && (style & KWS_MENU_VISIBLE) != 0)
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventCaster(&m_caster);
    m_menu = m_popup ? CreatePopupMenu() : CreateMenu();
    if (m_menu != nullptr) SetUpMenu(m_menu);
    if (name != nullptr && KWSModule().manager != nullptr) {
        m_registered = true;
        KWSModule().manager->AddWindow(this, &m_number);
    }
    if (!m_popup && owner != nullptr) SetParent(owner);
}

KWSMenuWindowImpl::~KWSMenuWindowImpl()
{
    if (m_menu != nullptr) CloseWorker();
}

uint32_t KWSMenuWindowImpl::AddRef() { return ++m_refCount; }

uint32_t KWSMenuWindowImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 2 && m_registered) {
        // The window manager holds the last two references: the menu closes and leaves it.
        Close();
        if (KWSModule().manager != nullptr) KWSModule().manager->RemoveWindow(this);
    } else if (count == 0) {
        if (!m_registered) Close();
        delete this;
    }
    return count;
}

bool KWSMenuWindowImpl::QueryInterface(const GUID* id, void** out)
{
    // Every window answers KOSEventCaster and KOSInterface too, so a menu held through either
    // still finds its other faces.
    if (*id == IID_KWSMenuWindow || *id == IID_KWSTreeWindow || *id == IID_KWSListWindow || *id == IID_KWSWindow ||
        *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSMenuWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSMenuWindowImpl::AddListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->AddListener(listener);
}

bool KWSMenuWindowImpl::RemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}

bool KWSMenuWindowImpl::HasListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->HasListener(listener);
}

void KWSMenuWindowImpl::SetUpMenu(HMENU menu)
{
    MENUINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIM_STYLE | MIM_MENUDATA | MIM_APPLYTOSUBMENUS;
    info.dwStyle = kMenuStyle;
    info.dwMenuData = reinterpret_cast<ULONG_PTR>(this);
    SetMenuInfo(menu, &info);
}

// ---- Finding items (GUI thread) ----------------------------------------------------------------

int KWSMenuWindowImpl::CountOf(HMENU menu)
{
    if (menu == nullptr) return 0;
    return std::max(GetMenuItemCount(menu), 0);
}

uint16_t KWSMenuWindowImpl::IdAt(HMENU menu, int position)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), true, &info)) return kNotFound;
    return static_cast<uint16_t>(info.wID);
}

KWS_MENU_ITEM_DATA* KWSMenuWindowImpl::RecordAt(HMENU menu, int position)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), true, &info)) return nullptr;
    return reinterpret_cast<KWS_MENU_ITEM_DATA*>(info.dwItemData);
}

// Depth first in position order: an item, then its sub-menu, then the next item.
bool KWSMenuWindowImpl::FindIn(HMENU menu, uint16_t id, Place* out) const
{
    const int count = CountOf(menu);
    for (int i = 0; i < count; ++i) {
        if (IdAt(menu, i) == id) {
            *out = Place{menu, i};
            return true;
        }
        if (HMENU sub = GetSubMenu(menu, i); sub != nullptr && FindIn(sub, id, out)) return true;
    }
    return false;
}

bool KWSMenuWindowImpl::Find(uint16_t id, Place* out) const
{
    if (m_menu == nullptr) return false;
    // The root addresses the first item of the top row.
    if (id == KWS_TREE_ROOT) {
        if (CountOf(m_menu) == 0) return false;
        *out = Place{m_menu, 0};
        return true;
    }
    return FindIn(m_menu, id, out);
}

bool KWSMenuWindowImpl::Contains(HMENU menu, HMENU wanted) const
{
    const int count = CountOf(menu);
    for (int i = 0; i < count; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (sub == nullptr) continue;
        if (sub == wanted || Contains(sub, wanted)) return true;
    }
    return false;
}

// ---- Inserting and removing (GUI thread) -------------------------------------------------------

bool KWSMenuWindowImpl::Insert(HMENU target, int position, uint16_t id, const char16_t* text, KGSImage* image,
                               HMENU sub)
{
    if (target == nullptr || position < 0 || position > CountOf(target)) return false;
    auto* record = new KWS_MENU_ITEM_DATA;
    record->popupItem = m_popup || target != m_menu;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_DATA;
    info.wID = id;
    info.dwItemData = reinterpret_cast<ULONG_PTR>(record);
    if (sub != nullptr) {
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = sub;
    }
    if (text != nullptr || image != nullptr) {
        SplitText(text, record);
        record->image = KWSCopyImage(image);
        info.fMask |= MIIM_STRING;
        info.fType = MFT_OWNERDRAW;
        info.dwTypeData = record->label.data();
    } else {
        info.fType = MFT_SEPARATOR | MFT_OWNERDRAW;
    }
    if (!InsertMenuItemW(target, static_cast<UINT>(position), true, &info)) {
        delete record;
        return false;
    }
    return true;
}

bool KWSMenuWindowImpl::InsertTop(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image)
{
    if (!Insert(m_menu, index, id, text, image, nullptr)) return true;
    m_states[id] = kEnabled;
    // A bar that got its first item is attached again so that it shows.
    if (CountOf(m_menu) == 1 && m_owner != nullptr && !m_popup && m_visible) {
        kpl::SetMenu(m_owner, nullptr);
        kpl::SetMenu(m_owner, m_menu);
    }
    return true;
}

void KWSMenuWindowImpl::Detach(const Place& place)
{
    delete RecordAt(place.holder, place.position);
    RemoveMenu(place.holder, static_cast<UINT>(place.position), MF_BYPOSITION);
}

void KWSMenuWindowImpl::RemoveAt(HMENU holder, int position)
{
    const uint16_t id = IdAt(holder, position);
    if (HMENU sub = GetSubMenu(holder, position); sub != nullptr) {
        // Children go by position, so items sharing an id cannot keep the loop going.
        while (CountOf(sub) != 0) RemoveAt(sub, 0);
        Detach(Place{holder, position});
        DestroyMenu(sub);
    } else {
        Detach(Place{holder, position});
    }
    m_states.erase(id);
}

void KWSMenuWindowImpl::WriteState(HMENU holder, int position, uint32_t state)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    if (!GetMenuItemInfoW(holder, static_cast<UINT>(position), true, &info)) return;
    if (state & kEnabled) info.fState &= ~(MFS_GRAYED | MFS_DISABLED);
    else info.fState |= MFS_GRAYED | MFS_DISABLED;
    if (state & kChecked) info.fState |= MFS_CHECKED;
    else info.fState &= ~MFS_CHECKED;
    SetMenuItemInfoW(holder, static_cast<UINT>(position), true, &info);
}

void KWSMenuWindowImpl::Reinsert(const Place& place, uint16_t id, const char16_t* text, KGSImage* image, HMENU sub)
{
    Detach(place);
    Insert(place.holder, place.position, id, text, image, sub);
    // The new native item starts enabled and unchecked: it shows the state the map holds for it.
    if (auto at = m_states.find(id); at != m_states.end()) WriteState(place.holder, place.position, at->second);
}

// ---- Item operations ---------------------------------------------------------------------------

bool KWSMenuWindowImpl::GetItemText(uint16_t id, KOSString** out)
{
    *out = nullptr;
    return OnGui<bool>([&] {
        Place place;
        if (!Find(id, &place)) return false;
        const KWS_MENU_ITEM_DATA* record = RecordAt(place.holder, place.position);
        if (record == nullptr || !record->hasLabel || !KDKObjectFactory.IsValid()) return false;
        return KDKObjectFactory->CreateString(record->label.c_str(), out) && *out != nullptr;
    });
}

bool KWSMenuWindowImpl::SetItemText(uint16_t id, const char16_t* text)
{
    return OnGui<bool>([&] {
        Place place;
        if (!Find(id, &place)) return true;
        KWS_MENU_ITEM_DATA* record = RecordAt(place.holder, place.position);
        const HMENU sub = GetSubMenu(place.holder, place.position);
        if ((record == nullptr || !record->image.IsValid()) && sub == nullptr) {
            Reinsert(place, IdAt(place.holder, place.position), text, nullptr, nullptr);
            return true;
        }
        if (record == nullptr) return true;
        SplitText(text, record);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING;
        info.dwTypeData = record->label.data();
        SetMenuItemInfoW(place.holder, static_cast<UINT>(place.position), true, &info);
        return true;
    });
}

bool KWSMenuWindowImpl::GetItemImage(uint16_t id, KGSImage** out)
{
    return OnGui<bool>([&] {
        Place place;
        if (!Find(id, &place)) return false;
        const KWS_MENU_ITEM_DATA* record = RecordAt(place.holder, place.position);
        return record != nullptr && KWSHandOutImage(record->image.Get(), out);
    });
}

void KWSMenuWindowImpl::SetItemImage(uint16_t id, KGSImage* image)
{
    OnGui<bool>([&] {
        Place place;
        if (!Find(id, &place)) return false;
        KWS_MENU_ITEM_DATA* record = RecordAt(place.holder, place.position);
        const HMENU sub = GetSubMenu(place.holder, place.position);
        if ((record == nullptr || !record->hasLabel) && sub == nullptr) {
            Reinsert(place, IdAt(place.holder, place.position), nullptr, image, nullptr);
            return true;
        }
        if (record != nullptr) record->image = KWSCopyImage(image);
        return true;
    });
}

bool KWSMenuWindowImpl::IsItemChecked(uint16_t id)
{
    return OnGui<bool>([&] {
        auto at = m_states.find(id);
        return at != m_states.end() && (at->second & kChecked) != 0;
    });
}

bool KWSMenuWindowImpl::IsItemEnabled(uint16_t id)
{
    return OnGui<bool>([&] {
        auto at = m_states.find(id);
        return at != m_states.end() && (at->second & kEnabled) != 0;
    });
}

void KWSMenuWindowImpl::SetStateBit(uint16_t id, uint32_t bit, bool on)
{
    uint32_t& state = m_states[id]; // an id without an item (yet) keeps its state too
    if (((state & bit) != 0) == on) return;
    state = (on ? state | bit : state & ~bit) | kChanged;
    m_inSync = false;
    if (m_owner != nullptr) PostMessage(m_owner, KWS_MSG_QUEUE_IDLE, 0, 0);
}

void KWSMenuWindowImpl::SetItemChecked(uint16_t id, bool checked)
{
    OnGui<bool>([&] {
        SetStateBit(id, kChecked, checked);
        return true;
    });
}

void KWSMenuWindowImpl::SetItemEnabled(uint16_t id, bool enabled)
{
    OnGui<bool>([&] {
        SetStateBit(id, kEnabled, enabled);
        return true;
    });
}

bool KWSMenuWindowImpl::RemoveItem(uint16_t id)
{
    return OnGui<bool>([&] {
        Place place;
        if (Find(id, &place)) RemoveAt(place.holder, place.position);
        return true;
    });
}

bool KWSMenuWindowImpl::AddItem(uint16_t id, const char16_t* text, KGSImage* image)
{
    return OnGui<bool>([&] { return InsertTop(static_cast<uint16_t>(CountOf(m_menu)), id, text, image); });
}

bool KWSMenuWindowImpl::InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image)
{
    return OnGui<bool>([&] { return InsertTop(index, id, text, image); });
}

bool KWSMenuWindowImpl::RemoveAllItems()
{
    return OnGui<bool>([&] {
        while (CountOf(m_menu) != 0) RemoveAt(m_menu, 0);
        return true;
    });
}

uint16_t KWSMenuWindowImpl::GetItemCount()
{
    return OnGui<uint16_t>([&] { return static_cast<uint16_t>(CountOf(m_menu)); });
}

uint16_t KWSMenuWindowImpl::GetItemID(uint16_t index)
{
    return OnGui<uint16_t>([&] { return index < CountOf(m_menu) ? IdAt(m_menu, index) : kNotFound; });
}

uint16_t KWSMenuWindowImpl::GetItemIndex(uint16_t id)
{
    return OnGui<uint16_t>([&] {
        Place place;
        return Find(id, &place) ? static_cast<uint16_t>(place.position) : kNotFound;
    });
}

// ---- Tree operations ---------------------------------------------------------------------------

bool KWSMenuWindowImpl::AddChildItem(uint16_t parent, uint16_t id, const char16_t* text, KGSImage* image)
{
    return InsertChildItem(parent, GetChildCount(parent), id, text, image);
}

bool KWSMenuWindowImpl::InsertChildItem(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                                        KGSImage* image)
{
    return OnGui<bool>([&] {
        if (parent == KWS_TREE_ROOT) return InsertTop(index, id, text, image);
        Place place;
        if (!Find(parent, &place)) return true;
        HMENU sub = GetSubMenu(place.holder, place.position);
        if (sub == nullptr) {
            // The plain item becomes a parent at the same place, with its id, label and picture.
            sub = CreatePopupMenu();
            if (sub == nullptr) return true;
            SetUpMenu(sub);
            const KWS_MENU_ITEM_DATA* record = RecordAt(place.holder, place.position);
            const std::u16string label = record != nullptr && record->hasLabel ? record->label : std::u16string();
            KDKPtr<KGSImage> picture = record != nullptr ? record->image : KDKPtr<KGSImage>();
            Reinsert(place, IdAt(place.holder, place.position), label.c_str(), picture.Get(), sub);
        }
        if (Insert(sub, index, id, text, image, nullptr)) m_states[id] = kEnabled;
        return true;
    });
}

uint16_t KWSMenuWindowImpl::GetParentItem(uint16_t id)
{
    return OnGui<uint16_t>([&] {
        Place place;
        if (!Find(id, &place)) return kNotFound;
        if (place.holder == m_menu) return KWS_TREE_ROOT;
        Place parent;
        // The parent is the item whose sub-menu is the holder.
        std::function<bool(HMENU)> look = [&](HMENU menu) {
            const int count = CountOf(menu);
            for (int i = 0; i < count; ++i) {
                HMENU sub = GetSubMenu(menu, i);
                if (sub == nullptr) continue;
                if (sub == place.holder) {
                    parent = Place{menu, i};
                    return true;
                }
                if (look(sub)) return true;
            }
            return false;
        };
        return look(m_menu) ? IdAt(parent.holder, parent.position) : kNotFound;
    });
}

uint16_t KWSMenuWindowImpl::GetChildCount(uint16_t parent)
{
    return OnGui<uint16_t>([&] {
        if (parent == KWS_TREE_ROOT) return static_cast<uint16_t>(CountOf(m_menu));
        Place place;
        if (!Find(parent, &place)) return uint16_t{0};
        return static_cast<uint16_t>(CountOf(GetSubMenu(place.holder, place.position)));
    });
}

uint16_t KWSMenuWindowImpl::GetChildItem(uint16_t parent, uint16_t index)
{
    return OnGui<uint16_t>([&] {
        HMENU menu = m_menu;
        if (parent != KWS_TREE_ROOT) {
            Place place;
            if (!Find(parent, &place)) return kNotFound;
            menu = GetSubMenu(place.holder, place.position);
        }
        return index < CountOf(menu) ? IdAt(menu, index) : kNotFound;
    });
}

uint16_t KWSMenuWindowImpl::GetDefaultItem(uint16_t parent)
{
    return OnGui<uint16_t>([&] {
        HMENU menu = m_menu;
        if (parent != KWS_TREE_ROOT) {
            Place place;
            if (!Find(parent, &place)) return kNotFound;
            menu = GetSubMenu(place.holder, place.position);
        }
        if (menu == nullptr) return kNotFound;
        const UINT item = GetMenuDefaultItem(menu, false, 0);
        return item == static_cast<UINT>(-1) ? kNotFound : static_cast<uint16_t>(item);
    });
}

bool KWSMenuWindowImpl::SetDefaultItem(uint16_t id, bool isDefault)
{
    return OnGui<bool>([&] {
        Place place;
        if (!Find(id, &place)) return true;
        const UINT current = GetMenuDefaultItem(place.holder, true, 0);
        const bool isCurrent = current == static_cast<UINT>(place.position);
        if (isDefault && !isCurrent) SetMenuDefaultItem(place.holder, static_cast<UINT>(place.position), true);
        else if (!isDefault && isCurrent) SetMenuDefaultItem(place.holder, static_cast<UINT>(-1), true);
        return true;
    });
}

// ---- Synchronising states ----------------------------------------------------------------------

void KWSMenuWindowImpl::SyncLevel(HMENU menu)
{
    const int count = CountOf(menu);
    for (int i = 0; i < count; ++i) {
        auto at = m_states.find(IdAt(menu, i));
        if (at != m_states.end() && (at->second & kChanged) != 0) {
            at->second &= ~kChanged;
            WriteState(menu, i, at->second);
        }
        if (HMENU sub = GetSubMenu(menu, i); sub != nullptr) SyncLevel(sub);
    }
}

bool KWSMenuWindowImpl::SyncMenu(HMENU menu)
{
    if (m_menu == nullptr) return false;
    if (menu != nullptr && menu != m_menu && !Contains(m_menu, menu)) return false;
    if (m_inSync) return true;
    SyncLevel(menu != nullptr ? menu : m_menu);
    if (menu == nullptr || menu == m_menu) m_inSync = true;
    return true;
}

void KWSMenuWindowImpl::RaiseCommand(uint16_t id)
{
    auto at = m_states.find(id);
    if (at == m_states.end() || (at->second & kEnabled) == 0) return;
    KWSRaiseCommandEvent(this, id, m_caster.Get());
}

// ---- Window operations -------------------------------------------------------------------------

bool KWSMenuWindowImpl::GetText(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out) && *out != nullptr;
}

bool KWSMenuWindowImpl::SetText(const char16_t* text)
{
    m_name = text != nullptr ? text : u"";
    return true;
}

uint32_t KWSMenuWindowImpl::GetStyle()
{
    return KWS_MENU_ALWAYS | (m_popup ? KWS_MENU_POPUP : 0u) | (m_ownerListens ? KWS_MENU_OWNER_LISTENS : 0u) |
           (m_visible ? KWS_MENU_VISIBLE : 0u);
}

void KWSMenuWindowImpl::SetListening(bool on)
{
    if (!m_caster.IsValid()) return;
    if (!on) {
        if (m_ownerListener.IsValid()) m_caster->RemoveListener(m_ownerListener.Get());
        m_ownerListener.Release();
        return;
    }
    if (m_ownerListener.IsValid() || m_ownerCore == nullptr || !KDKEventFactory.IsValid()) return;
    // The owner's core casts what it hears on the owner's own caster.
    if (KDKEventFactory->CreateEventListener(m_ownerCore, false, &m_ownerListener)) {
        m_caster->AddListener(m_ownerListener.Get());
    }
}

bool KWSMenuWindowImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    return OnGui<bool>([&] {
        if (m_menu == nullptr) return false;
        const bool listens = (add & KWS_MENU_OWNER_LISTENS) != 0    ? true
                             : (remove & KWS_MENU_OWNER_LISTENS) != 0 ? false
                                                                       : m_ownerListens;
        const bool visible = (add & KWS_MENU_VISIBLE) != 0    ? true
                             : (remove & KWS_MENU_VISIBLE) != 0 ? false
                                                                 : m_visible;
        if (listens == m_ownerListens && visible == m_visible) return true;
        m_ownerListens = listens;
        SetListening(listens && m_owner != nullptr);
        SetVisibleWorker(visible);
        KWSRaiseWindowEvent(KWS_STATE_STYLE, this, m_caster.Get());
        return true;
    });
}

bool KWSMenuWindowImpl::SetVisibleWorker(bool visible)
{
    if (m_popup || m_menu == nullptr) return false;
    if (visible == m_visible) return true;
    m_visible = visible;
    if (m_owner != nullptr) kpl::SetMenu(m_owner, visible ? m_menu : nullptr);
    KWSRaiseWindowEvent(KWS_STATE_VISIBILITY, this, m_caster.Get());
    return true;
}

bool KWSMenuWindowImpl::SetVisible(bool visible)
{
    return OnGui<bool>([&] { return SetVisibleWorker(visible); });
}

void KWSMenuWindowImpl::AttachOwner(KWSWindowCoreImpl* core, HWND handle)
{
    const bool wasVisible = m_visible;
    SetListening(false);
    if (wasVisible && !m_popup) SetVisibleWorker(false);
    m_ownerCore = core;
    m_owner = core != nullptr ? core->GetHandle() : handle;
    if (m_owner != nullptr && !m_inSync) SyncMenu(nullptr);
    SetListening(m_ownerListens && m_owner != nullptr);
    if (wasVisible && !m_popup) SetVisibleWorker(true);
}

bool KWSMenuWindowImpl::SetParent(KWSWindow* parent)
{
    if (m_popup) return false;
    return OnGui<bool>([&] {
        AttachOwner(KWSWindowCoreImpl::FromWindow(parent), nullptr);
        return true;
    });
}

bool KWSMenuWindowImpl::GetParent(KWSWindow** out)
{
    *out = nullptr;
    return OnGui<bool>([&] {
        if (m_ownerCore == nullptr || m_ownerCore->GetWindow() == nullptr) return false;
        *out = m_ownerCore->GetWindow();
        (*out)->AddRef();
        return true;
    });
}

void KWSMenuWindowImpl::CloseWorker()
{
    AttachOwner(nullptr, nullptr);
    while (CountOf(m_menu) != 0) RemoveAt(m_menu, 0);
    DestroyMenu(m_menu);
    m_menu = nullptr;
    KWSRaiseWindowEvent(KWS_STATE_DESTROYED, this, m_caster.Get());
}

bool KWSMenuWindowImpl::Close()
{
    return OnGui<bool>([&] {
        if (m_menu == nullptr) return false;
        CloseWorker();
        return true;
    });
}

bool KWSMenuWindowImpl::GetScrollBar(uint32_t, KWSRangeWindow** out)
{
    *out = nullptr;
    return false;
}

bool KWSMenuWindowImpl::CreateGraphics(KGSGraphics** out)
{
    *out = nullptr;
    return false;
}

bool KWSMenuWindowImpl::GetElementAt(uint32_t, KWSWindow** out)
{
    *out = nullptr;
    return false;
}

bool KWSMenuWindowImpl::GetElement(const char16_t*, bool, KWSWindow** out)
{
    *out = nullptr;
    return false;
}

// The shortcut text goes into the labels of a bar's drop-down items only; the owner window
// registers the key itself.
bool KWSMenuWindowImpl::AddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command)
{
    return OnGui<bool>([&] {
        Place place;
        if (m_popup || !Find(command, &place) || place.holder == m_menu) return false;
        const KWS_MENU_ITEM_DATA* record = RecordAt(place.holder, place.position);
        if (record == nullptr || record->hasShortcut) return false;
        std::u16string keys;
        if (control) keys = shift ? u"Ctrl+Shift" : u"Ctrl";
        else if (shift) keys = u"Shift";
        if (alt) keys += keys.empty() ? u"Alt" : u"+Alt";
        if (control || alt || shift) keys += u"+";
        keys += KeyName(key);
        const std::u16string text = record->label + u"\t" + keys;
        const uint16_t id = IdAt(place.holder, place.position);
        KWS_MENU_ITEM_DATA* mutableRecord = RecordAt(place.holder, place.position);
        if (mutableRecord->image.IsValid() || GetSubMenu(place.holder, place.position) != nullptr) {
            SplitText(text.c_str(), mutableRecord);
        } else {
            Reinsert(place, id, text.c_str(), nullptr, nullptr);
        }
        return true;
    });
}

// ---- Popup tracking ----------------------------------------------------------------------------

bool KWSMenuWindowImpl::TrackPopupMenu(HWND hwnd, uint32_t flags, bool client, float x, float y)
{
    return TrackPopupMenuEx(hwnd, flags, client, x, y, x, y, x, y);
}

bool KWSMenuWindowImpl::TrackPopupMenuEx(HWND hwnd, uint32_t flags, bool client, float x, float y, float left,
                                         float top, float right, float bottom)
{
    if (m_menu == nullptr) return false;
    if (!m_inSync) SyncMenu(nullptr);
    KOSSystem* system = KDKSystem.IsValid() ? KDKSystem.Get() : nullptr;
    if (system != nullptr && !system->BeginActivity()) return false;

    // Held for the tracking: a listener may release the caller's reference meanwhile.
    KDKPtr<KWSMenuWindow> self(this);
    KWSWindowCoreImpl* core = KWSWindowCoreImpl::FindCore(hwnd);
    AttachOwner(core, hwnd);

    constexpr float kSame = 0.0001f;
    const bool exclude = !(std::abs(left - x) < kSame && std::abs(right - x) < kSame && std::abs(top - y) < kSame &&
                           std::abs(bottom - y) < kSame);
    POINT point{static_cast<LONG>(x), static_cast<LONG>(y)};
    POINT corners[2] = {{static_cast<LONG>(left), static_cast<LONG>(top)},
                        {static_cast<LONG>(right), static_cast<LONG>(bottom)}};
    if (client) {
        ClientToScreen(hwnd, &point);
        ClientToScreen(hwnd, &corners[0]);
        ClientToScreen(hwnd, &corners[1]);
    }
    RECT area{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfo(MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY), &monitor)) area = monitor.rcMonitor;
    else GetWindowRect(GetDesktopWindow(), &area);
    auto clamp = [&](POINT& p) {
        p.x = std::clamp(p.x, area.left, std::max(area.left, area.right - 1));
        p.y = std::clamp(p.y, area.top, std::max(area.top, area.bottom - 1));
    };
    clamp(point);
    clamp(corners[0]);
    clamp(corners[1]);

    UINT track = TPM_RETURNCMD | TPM_NONOTIFY;
    if (core != nullptr && core->CoreGetType() == KWS_TYPE_TOOL_BAR) track |= TPM_VERTICAL;
    else track |= TPM_RIGHTBUTTON;
    if (flags & 0x4) track |= TPM_BOTTOMALIGN;
    if (flags & 0x40) track |= TPM_RIGHTALIGN;

    if (!m_visible) {
        m_visible = true;
        if (!m_popup && m_owner != nullptr) kpl::SetMenu(m_owner, m_menu);
        KWSRaiseWindowEvent(KWS_STATE_VISIBILITY, this, m_caster.Get());
    }
    SetForegroundWindow(hwnd);
    KWSWindow* window = core != nullptr ? core->GetWindow() : nullptr;
    const bool hotKeysOff = window != nullptr && window->AreHotKeysEnabled();
    if (hotKeysOff) window->SetHotKeysEnabled(false);

    TPMPARAMS params{};
    params.cbSize = sizeof params;
    params.rcExclude = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    const BOOL chosen = kpl::TrackPopupMenuEx(m_menu, track, point.x, point.y, hwnd, exclude ? &params : nullptr);

    if (hotKeysOff) window->SetHotKeysEnabled(true);
    m_visible = false;
    if (!m_popup && m_owner != nullptr) kpl::SetMenu(m_owner, nullptr);
    KWSRaiseWindowEvent(KWS_STATE_VISIBILITY, this, m_caster.Get());
    if (system != nullptr) system->EndActivity();

    if (chosen != 0 && IsWindow(hwnd)) {
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), reinterpret_cast<LPARAM>(hwnd));
    }
    AttachOwner(nullptr, nullptr);
    return chosen != 0;
}
