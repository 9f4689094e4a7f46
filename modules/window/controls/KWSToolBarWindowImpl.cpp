#include "KWSToolBarWindowImpl.h"

#include <algorithm>

#include "KWSMenuWindowImpl.h"
#include "KWSModuleValues.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/frame.h"

using namespace kpl;

namespace {

constexpr DWORD kControlStyle = WS_CHILD | CCS_TOP | CCS_NODIVIDER; // 0x40000041
constexpr DWORD kFrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;   // 0x80C80000
// The popup menu of a drop-down button: a popup whose owner hears its events.
constexpr uint32_t kDropDownMenuStyle = KWS_MENU_POPUP | KWS_MENU_OWNER_LISTENS;
constexpr UINT kHoldTime = 300;
constexpr LONG kBand = 2; // the band between the outer window's frame and its client area

TBBUTTONINFOW InfoRequest(DWORD mask)
{
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = mask | TBIF_BYINDEX;
    return info;
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------

KWSToolBarWindowImpl::KWSToolBarWindowImpl(const char16_t* name, uint32_t style, float x, float y,
                                           uint32_t dockState, uint32_t allowed, KWSWindow* owner)
    : KWSWindowBase(0),
      m_showText((style & KWS_TOOLBAR_SHOW_TEXT) != 0),
      m_vertical((style & KWS_TOOLBAR_VERTICAL) != 0),
      m_noArrows((style & KWS_TOOLBAR_NO_DROP_DOWN_ARROWS) != 0),
      m_allowed(allowed)
{
    // Created hidden and floating, as a tool window.
    const uint32_t own = (style | KWS_STYLE_TOOL_WINDOW) & ~static_cast<uint32_t>(KWS_STYLE_VISIBLE);
    Create(static_cast<KWSToolBarWindow*>(this), own, KWS_TYPE_TOOL_BAR, name, x, y, 10, 10, 0, owner, true,
           TOOLBARCLASSNAME, kControlStyle | (m_vertical ? CCS_VERT : 0), 0, kFrameStyle);
    if (!IsCreated()) return;
    KWSRunOnGuiThread([&] {
        const HWND bar = Bar();
        SendMessage(bar, TB_SETSTYLE, 0, SendMessage(bar, TB_GETSTYLE, 0, 0) | TBSTYLE_FLAT);
        SendMessage(bar, TB_SETEXTENDEDSTYLE, 0, m_noArrows ? 0 : TBSTYLE_EX_DRAWDDARROWS);
        if (!m_showText) SendMessage(bar, TB_SETPADDING, 0, MAKELPARAM(10, 10));
        Relayout();
        if (dockState != 0) Dock(dockState);
    });
    if (style & KWS_STYLE_VISIBLE) SetVisible(true);
    m_floatX = m_floatY = -1;
}

KWSToolBarWindowImpl::~KWSToolBarWindowImpl()
{
    // The control does not destroy the lists handed to it.
    if (m_pictures != nullptr) ImageList_Destroy(m_pictures);
    if (m_disabledPictures != nullptr) ImageList_Destroy(m_disabledPictures);
}

bool KWSToolBarWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSToolBarWindow || *id == IID_KWSWindow || *id == IID_KOSEventCaster ||
        *id == IID_KOSInterface) {
        *out = static_cast<KWSToolBarWindow*>(this);
    } else if (*id == IID_KWSTreeWindow || *id == IID_KWSListWindow) {
        *out = static_cast<KWSTreeWindow*>(this);
    } else {
        *out = nullptr;
        return false;
    }
    AddRef();
    return true;
}

HWND KWSToolBarWindowImpl::CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* title,
                                          DWORD style, int x, int y, int width, int height, HWND parent)
{
    const HWND hwnd = KWSWindowCoreImpl::CreateWindowEx(exStyle, className, title, style, x, y, width, height, parent);
    m_native.Remember(hwnd, className, TOOLBARCLASSNAME);
    return hwnd;
}

bool KWSToolBarWindowImpl::GetElementAt(uint32_t, KWSWindow** out)
{
    *out = nullptr;
    return false;
}

bool KWSToolBarWindowImpl::GetElement(const char16_t*, bool, KWSWindow** out)
{
    *out = nullptr;
    return false;
}

// ---- Buttons and their records (GUI thread) ----------------------------------------------------

int KWSToolBarWindowImpl::Count() const
{
    if (Bar() == nullptr) return 0;
    return std::max(static_cast<int>(SendMessage(Bar(), TB_BUTTONCOUNT, 0, 0)), 0);
}

bool KWSToolBarWindowImpl::ButtonAt(int index, TBBUTTON* out) const
{
    *out = TBBUTTON{};
    return Bar() != nullptr && SendMessage(Bar(), TB_GETBUTTON, static_cast<WPARAM>(index),
                                           reinterpret_cast<LPARAM>(out)) != 0;
}

KWS_TOOLBAR_BUTTON_DATA* KWSToolBarWindowImpl::RecordAt(int index) const
{
    TBBUTTON button;
    if (!ButtonAt(index, &button)) return nullptr;
    return reinterpret_cast<KWS_TOOLBAR_BUTTON_DATA*>(button.dwData);
}

KWSMenuWindowImpl* KWSToolBarWindowImpl::MenuOf(const KWS_TOOLBAR_BUTTON_DATA* record)
{
    return record != nullptr && record->menu.IsValid() ? static_cast<KWSMenuWindowImpl*>(record->menu.Get())
                                                       : nullptr;
}

// Button by button in position order: the button with the id, else a drop-down menu holding it.
KWSToolBarWindowImpl::Hit KWSToolBarWindowImpl::Lookup(uint16_t id, Separators separators) const
{
    Hit hit;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        TBBUTTON button;
        if (!ButtonAt(i, &button)) continue;
        const bool separator = (button.fsStyle & BTNS_SEP) != 0;
        if (id == KWS_TREE_ROOT || static_cast<uint16_t>(button.idCommand) == id) {
            if (separator && separators == Separators::Skip) {
                if (id == KWS_TREE_ROOT) return hit;
                continue;
            }
            hit.kind = Hit::Button;
            hit.index = i;
            return hit;
        }
        KWSMenuWindowImpl* menu = MenuOf(reinterpret_cast<KWS_TOOLBAR_BUTTON_DATA*>(button.dwData));
        if (menu != nullptr && menu->GetItemIndex(id) != KWS_NO_ITEM) {
            hit.kind = Hit::InMenu;
            hit.index = i;
            hit.menu = menu;
            return hit;
        }
    }
    return hit;
}

BYTE KWSToolBarWindowImpl::DropStyle(bool expanded) const
{
    // With arrows the arrow opens the menu until the button is expanded; without them the
    // reverse.
    return (expanded == m_noArrows) ? BTNS_DROPDOWN : 0;
}

void KWSToolBarWindowImpl::InsertButton(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image,
                                        bool dropDown)
{
    if (index > Count()) return;
    auto* record = new KWS_TOOLBAR_BUTTON_DATA;
    if (text != nullptr) {
        record->hasLabel = true;
        record->label = KWSStripMenuText(text);
    }
    TBBUTTON button{};
    button.idCommand = id;
    button.fsState = TBSTATE_ENABLED | (m_vertical ? TBSTATE_WRAP : 0);
    button.dwData = reinterpret_cast<DWORD_PTR>(record);
    if (text != nullptr || image != nullptr) {
        button.iBitmap = image != nullptr ? AddPicture(image) : -1;
        if (dropDown) {
            button.fsStyle = DropStyle(false);
            record->menu.Attach(new KWSMenuWindowImpl(nullptr, kDropDownMenuStyle, nullptr));
        } else {
            button.fsStyle = m_vertical ? 0 : BTNS_AUTOSIZE;
        }
        if (m_showText && text != nullptr) button.iString = reinterpret_cast<INT_PTR>(text);
        else if (text != nullptr && button.iBitmap < 0) button.iString = reinterpret_cast<INT_PTR>(record->label.c_str());
    } else {
        button.fsStyle = BTNS_SEP;
        button.iBitmap = 0;
    }
    if (SendMessage(Bar(), TB_INSERTBUTTONW, index, reinterpret_cast<LPARAM>(&button)) == 0) {
        delete record;
        return;
    }
    Relayout();
    m_states[id] = kTopLevel | kEnabled;
}

// ---- Pictures ----------------------------------------------------------------------------------

int KWSToolBarWindowImpl::AddPicture(KGSImage* image)
{
    if (m_pictures == nullptr) {
        const auto width = static_cast<int>(image->GetWidth()), height = static_cast<int>(image->GetHeight());
        SendMessage(Bar(), TB_SETBITMAPSIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
        m_pictures = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 0, 32);
        m_disabledPictures = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 0, 32);
        if (m_pictures == nullptr || m_disabledPictures == nullptr) {
            if (m_pictures != nullptr) ImageList_Destroy(m_pictures);
            if (m_disabledPictures != nullptr) ImageList_Destroy(m_disabledPictures);
            m_pictures = m_disabledPictures = nullptr;
            return -1;
        }
        ImageList_SetBkColor(m_pictures, CLR_NONE);
        ImageList_SetBkColor(m_disabledPictures, CLR_NONE);
        SendMessage(Bar(), TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_pictures));
        SendMessage(Bar(), TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(m_disabledPictures));
    }
    const HICON icon = KWSCreateIconFromImage(image);
    KDKPtr<KGSImage> grey = KWSCreateGreyImage(image);
    const HICON greyIcon = KWSCreateIconFromImage(grey.IsValid() ? grey.Get() : image);
    int index = -1;
    if (icon != nullptr && greyIcon != nullptr) {
        index = ImageList_AddIcon(m_pictures, icon);
        if (index >= 0 && ImageList_AddIcon(m_disabledPictures, greyIcon) < 0) {
            ImageList_Remove(m_pictures, index);
            index = -1;
        }
        if (index >= 0) {
            m_pictureCopies.resize(std::max(m_pictureCopies.size(), static_cast<size_t>(index) + 1));
            m_pictureCopies[static_cast<size_t>(index)] = KWSCopyImage(image);
        }
    }
    if (icon != nullptr) DestroyIcon(icon);
    if (greyIcon != nullptr) DestroyIcon(greyIcon);
    return index;
}

void KWSToolBarWindowImpl::RemovePicture(int index)
{
    ImageList_Remove(m_pictures, index);
    ImageList_Remove(m_disabledPictures, index);
    if (static_cast<size_t>(index) < m_pictureCopies.size()) m_pictureCopies.erase(m_pictureCopies.begin() + index);
    bool anyLeft = false;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        TBBUTTON button;
        if (!ButtonAt(i, &button) || (button.fsStyle & BTNS_SEP) != 0 || button.iBitmap < 0) continue;
        int picture = button.iBitmap;
        if (picture == index) picture = -1;
        else if (picture > index) --picture;
        if (picture != button.iBitmap) {
            TBBUTTONINFOW info = InfoRequest(TBIF_IMAGE);
            info.iImage = picture;
            SendMessage(Bar(), TB_SETBUTTONINFOW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
            if (picture < 0) ShowLabelWithoutPicture(i);
        }
        anyLeft = anyLeft || picture >= 0;
    }
    if (!anyLeft) {
        // The next picture makes new lists of its own size.
        SendMessage(Bar(), TB_SETIMAGELIST, 0, 0);
        SendMessage(Bar(), TB_SETDISABLEDIMAGELIST, 0, 0);
        ImageList_Destroy(m_pictures);
        ImageList_Destroy(m_disabledPictures);
        m_pictures = m_disabledPictures = nullptr;
        m_pictureCopies.clear();
    }
    InvalidateRect(Bar(), nullptr, false);
}

// Without show text the control draws a button's label only while the button has no picture,
// so that a button is never blank.
void KWSToolBarWindowImpl::ShowLabelWithoutPicture(int index)
{
    TBBUTTON button;
    if (m_showText || !ButtonAt(index, &button) || (button.fsStyle & BTNS_SEP) != 0) return;
    const auto* record = reinterpret_cast<KWS_TOOLBAR_BUTTON_DATA*>(button.dwData);
    std::u16string shown = record != nullptr && record->hasLabel ? record->label : u"";
    TBBUTTONINFOW info = InfoRequest(TBIF_TEXT);
    info.pszText = button.iBitmap < 0 && !shown.empty() ? shown.data() : nullptr;
    SendMessage(Bar(), TB_SETBUTTONINFOW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
}

// ---- Layout and tooltips -----------------------------------------------------------------------

void KWSToolBarWindowImpl::Relayout()
{
    if (m_suspended || Bar() == nullptr) return;
    const HWND bar = Bar();
    if (!m_vertical) {
        SendMessage(bar, TB_AUTOSIZE, 0, 0);
    } else {
        // Every button of a column is as wide as the widest one.
        SendMessage(bar, WM_SETREDRAW, FALSE, 0);
        const int count = Count();
        for (int i = 0; i < count; ++i) {
            TBBUTTON button;
            if (!ButtonAt(i, &button) || (button.fsStyle & BTNS_SEP) != 0) continue;
            TBBUTTONINFOW info = InfoRequest(TBIF_STYLE | TBIF_SIZE);
            info.fsStyle = static_cast<BYTE>(button.fsStyle | BTNS_AUTOSIZE);
            info.cx = 0;
            SendMessage(bar, TB_SETBUTTONINFOW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
        }
        SendMessage(bar, TB_AUTOSIZE, 0, 0);
        WORD widest = 0;
        for (int i = 0; i < count; ++i) {
            TBBUTTON button;
            if (!ButtonAt(i, &button) || (button.fsStyle & BTNS_SEP) != 0) continue;
            TBBUTTONINFOW info = InfoRequest(TBIF_SIZE);
            SendMessage(bar, TB_GETBUTTONINFOW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
            widest = std::max(widest, info.cx);
        }
        for (int i = 0; i < count; ++i) {
            TBBUTTON button;
            if (!ButtonAt(i, &button)) continue;
            TBBUTTONINFOW info = InfoRequest(TBIF_STYLE | TBIF_SIZE);
            info.fsStyle = static_cast<BYTE>(button.fsStyle & ~BTNS_AUTOSIZE);
            info.cx = widest;
            SendMessage(bar, TB_SETBUTTONINFOW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
        }
        SendMessage(bar, TB_AUTOSIZE, 0, 0);
        SendMessage(bar, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(bar, nullptr, false);
    }
    if (m_dockState == KWS_DOCK_FLOATING) ArrangeInParent(nullptr);
    else KWSWindowCoreImpl::LayoutChildrenOf(kpl::GetParent(GetHandle())); // the strip follows the size
    UpdateToolTips();
}

void KWSToolBarWindowImpl::UpdateToolTips()
{
    const HWND bar = Bar();
    if (m_toolTip != nullptr) {
        for (UINT_PTR id = 0; id <= 0xFFFF && SendMessage(m_toolTip, TTM_GETTOOLCOUNT, 0, 0) > 0; ++id) {
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.hwnd = bar;
            tool.uId = id;
            SendMessage(m_toolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    UINT_PTR added = 0;
    const int count = m_suspended ? 0 : Count();
    for (int i = 0; i < count; ++i) {
        TBBUTTON button;
        if (!ButtonAt(i, &button) || (button.fsStyle & BTNS_SEP) != 0) continue;
        const auto* record = reinterpret_cast<KWS_TOOLBAR_BUTTON_DATA*>(button.dwData);
        RECT area{};
        if (record == nullptr || !record->hasLabel ||
            SendMessage(bar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&area)) == 0) {
            continue;
        }
        if (m_toolTip == nullptr) {
            m_toolTip = kpl::CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr,
                                            WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                            CW_USEDEFAULT, CW_USEDEFAULT, bar, nullptr, nullptr, nullptr);
            if (m_toolTip == nullptr) return;
            SetWindowPos(m_toolTip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        std::u16string text = record->label;
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = bar;
        tool.uId = added++;
        tool.rect = area;
        tool.lpszText = text.data();
        SendMessage(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    if (m_toolTip != nullptr && SendMessage(m_toolTip, TTM_GETTOOLCOUNT, 0, 0) == 0) {
        DestroyWindow(m_toolTip);
        m_toolTip = nullptr;
    }
}

void KWSToolBarWindowImpl::GetIdealSize(float* width, float* height)
{
    *width = 0;
    *height = 0;
    Marshal(false, [&] {
        const LRESULT size = SendMessage(Bar(), TB_GETBUTTONSIZE, 0, 0);
        LONG w = LOWORD(static_cast<uintptr_t>(size)), h = HIWORD(static_cast<uintptr_t>(size));
        const int count = Count();
        for (int i = 0; i < count; ++i) {
            TBBUTTON button;
            if (!ButtonAt(i, &button) || (m_vertical && (button.fsStyle & BTNS_SEP) != 0)) continue;
            RECT area{};
            if (SendMessage(Bar(), TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&area)) == 0) {
                continue;
            }
            w = std::max(w, area.right);
            h = std::max(h, area.bottom);
        }
        *width = static_cast<float>(w + 4);
        *height = static_cast<float>(h + 4);
        return true;
    });
}

void KWSToolBarWindowImpl::ArrangeInParent(RECT* rect)
{
    const HWND outer = GetHandle();
    if (outer == nullptr || !IsCreated()) return;
    RECT border{0, 0, 100, 100};
    AdjustWindowRectEx(&border, static_cast<DWORD>(GetWindowLong(outer, GWL_STYLE)), false,
                       static_cast<DWORD>(GetWindowLong(outer, GWL_EXSTYLE)));
    const LONG extraWidth = border.right - border.left - 100, extraHeight = border.bottom - border.top - 100;
    float idealWidth = 0, idealHeight = 0;
    GetIdealSize(&idealWidth, &idealHeight);
    const auto iw = static_cast<LONG>(idealWidth), ih = static_cast<LONG>(idealHeight);
    RECT to{};
    if (rect != nullptr && m_dockState == KWS_DOCK_TOP) {
        to = RECT{rect->left, rect->top, rect->right, rect->top + ih + extraHeight};
        rect->top = to.bottom;
    } else if (rect != nullptr && m_dockState == KWS_DOCK_BOTTOM) {
        to = RECT{rect->left, rect->bottom - (ih + extraHeight), rect->right, rect->bottom};
        rect->bottom = to.top;
    } else if (rect != nullptr && m_dockState == KWS_DOCK_LEFT) {
        to = RECT{rect->left, rect->top, rect->left + iw + extraWidth, rect->bottom};
        rect->left = to.right;
    } else if (rect != nullptr && m_dockState == KWS_DOCK_RIGHT) {
        to = RECT{rect->right - (iw + extraWidth), rect->top, rect->right, rect->bottom};
        rect->right = to.left;
    } else {
        POINT at{0, 0};
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (m_dockState == KWS_DOCK_FLOATING && GetWindowPlacement(outer, &placement)) {
            at = POINT{placement.rcNormalPosition.left, placement.rcNormalPosition.top};
        }
        to = RECT{at.x, at.y, at.x + iw + extraWidth, at.y + ih + extraHeight};
    }
    MoveWindow(outer, to.left, to.top, to.right - to.left, to.bottom - to.top, true);
}

// ---- Item states -------------------------------------------------------------------------------

uint32_t KWSToolBarWindowImpl::StateOf(uint16_t id) const
{
    auto at = m_states.find(id);
    return at == m_states.end() ? 0 : at->second;
}

void KWSToolBarWindowImpl::SetStateBit(uint16_t id, uint32_t bit, bool on)
{
    uint32_t state = StateOf(id);
    if (((state & bit) != 0) == on) return;
    state = (on ? state | bit : state & ~bit) | kChanged;
    m_states[id] = state;
    if ((state & kTopLevel) && (state & kChecked)) {
        ApplyState(id); // a checked button shows it at once
        return;
    }
    m_inSync = false;
    if (GetHandle() != nullptr) PostMessage(GetHandle(), KWS_MSG_QUEUE_IDLE, 0, 0);
}

void KWSToolBarWindowImpl::ApplyState(uint16_t id)
{
    auto at = m_states.find(id);
    if (at == m_states.end() || (at->second & kChanged) == 0) return;
    const uint32_t state = at->second;
    const Hit hit = Lookup(id, Separators::Skip);
    if (hit.kind == Hit::Button) {
        const LRESULT old = SendMessage(Bar(), TB_GETSTATE, id, 0);
        if (old == -1) return;
        BYTE fresh = static_cast<BYTE>(old) & static_cast<BYTE>(~(TBSTATE_CHECKED | TBSTATE_PRESSED | TBSTATE_ENABLED));
        if (state & kChecked) fresh |= TBSTATE_CHECKED;
        if (state & kEnabled) fresh |= TBSTATE_ENABLED | (static_cast<BYTE>(old) & TBSTATE_PRESSED);
        if (fresh != static_cast<BYTE>(old)) SendMessage(Bar(), TB_SETSTATE, id, MAKELPARAM(fresh, 0));
    } else if (hit.kind == Hit::InMenu) {
        hit.menu->SetItemChecked(id, (state & kChecked) != 0);
        hit.menu->SetItemEnabled(id, (state & kEnabled) != 0);
    }
    at->second &= ~kChanged;
}

void KWSToolBarWindowImpl::Sync()
{
    if (m_inSync) return;
    std::vector<uint16_t> ids;
    for (const auto& [id, state] : m_states) ids.push_back(id);
    for (uint16_t id : ids) ApplyState(id);
    m_inSync = true;
}

bool KWSToolBarWindowImpl::OnCommand(uint32_t command)
{
    return (StateOf(static_cast<uint16_t>(command)) & kEnabled) != 0;
}

bool KWSToolBarWindowImpl::IsItemChecked(uint16_t id)
{
    return OnGui<bool>([&] { return (StateOf(id) & kChecked) != 0; });
}

bool KWSToolBarWindowImpl::IsItemEnabled(uint16_t id)
{
    return OnGui<bool>([&] { return (StateOf(id) & kEnabled) != 0; });
}

void KWSToolBarWindowImpl::SetItemChecked(uint16_t id, bool checked)
{
    OnGui<bool>([&] {
        SetStateBit(id, kChecked, checked);
        return true;
    });
}

void KWSToolBarWindowImpl::SetItemEnabled(uint16_t id, bool enabled)
{
    OnGui<bool>([&] {
        SetStateBit(id, kEnabled, enabled);
        return true;
    });
}

// ---- List and tree operations ------------------------------------------------------------------

bool KWSToolBarWindowImpl::GetItemText(uint16_t id, KOSString** out)
{
    *out = nullptr;
    return OnGui<bool>([&] {
        const Hit hit = Lookup(id, Separators::Skip);
        if (hit.kind == Hit::InMenu) return hit.menu->GetItemText(id, out);
        if (hit.kind != Hit::Button || !KDKObjectFactory.IsValid()) return false;
        const KWS_TOOLBAR_BUTTON_DATA* record = RecordAt(hit.index);
        if (record == nullptr || !record->hasLabel) return false;
        return KDKObjectFactory->CreateString(record->label.c_str(), out) && *out != nullptr;
    });
}

bool KWSToolBarWindowImpl::SetItemText(uint16_t id, const char16_t* text)
{
    return OnGui<bool>([&] {
        const Hit hit = Lookup(id, Separators::Find);
        if (hit.kind == Hit::InMenu) {
            hit.menu->SetItemText(id, text);
            return true;
        }
        if (hit.kind != Hit::Button) return true;
        TBBUTTON button;
        ButtonAt(hit.index, &button);
        KWS_TOOLBAR_BUTTON_DATA* record = RecordAt(hit.index);
        const bool separator = (button.fsStyle & BTNS_SEP) != 0;
        if (!separator && button.iBitmap < 0 && MenuOf(record) == nullptr) {
            // A plain text button starts again: same place and id, the new text, state 3.
            const uint16_t buttonId = static_cast<uint16_t>(button.idCommand);
            DeleteButton(hit.index);
            InsertButton(static_cast<uint16_t>(hit.index), buttonId, text, nullptr, false);
            return true;
        }
        if (record != nullptr) {
            record->hasLabel = text != nullptr;
            record->label = text != nullptr ? KWSStripMenuText(text) : std::u16string();
        }
        if (m_showText) {
            std::u16string shown = text != nullptr ? text : u"";
            TBBUTTONINFOW info = InfoRequest(TBIF_TEXT);
            info.pszText = shown.data();
            SendMessage(Bar(), TB_SETBUTTONINFOW, static_cast<WPARAM>(hit.index), reinterpret_cast<LPARAM>(&info));
        } else if (!separator) {
            ShowLabelWithoutPicture(hit.index);
        }
        Relayout();
        return true;
    });
}

bool KWSToolBarWindowImpl::GetItemImage(uint16_t id, KGSImage** out)
{
    return OnGui<bool>([&] {
        const Hit hit = Lookup(id, Separators::Skip);
        if (hit.kind == Hit::InMenu) return hit.menu->GetItemImage(id, out);
        if (hit.kind != Hit::Button) return false;
        TBBUTTON button;
        if (!ButtonAt(hit.index, &button) || button.iBitmap < 0 ||
            static_cast<size_t>(button.iBitmap) >= m_pictureCopies.size()) {
            return false;
        }
        // Notes: the copy kept beside the picture list is handed out, at the size it was given.
        return KWSHandOutImage(m_pictureCopies[static_cast<size_t>(button.iBitmap)].Get(), out);
    });
}

void KWSToolBarWindowImpl::SetItemImage(uint16_t id, KGSImage* image)
{
    OnGui<bool>([&] {
        const Hit hit = Lookup(id, Separators::Find);
        if (hit.kind == Hit::InMenu) {
            hit.menu->SetItemImage(id, image);
            return true;
        }
        if (hit.kind != Hit::Button) return true;
        TBBUTTON button;
        if (!ButtonAt(hit.index, &button)) return true;
        if (button.iBitmap < 0 || (button.fsStyle & BTNS_SEP) != 0) {
            if (image == nullptr) return true;
            TBBUTTONINFOW info = InfoRequest(TBIF_IMAGE);
            info.iImage = AddPicture(image);
            SendMessage(Bar(), TB_SETBUTTONINFOW, static_cast<WPARAM>(hit.index), reinterpret_cast<LPARAM>(&info));
            ShowLabelWithoutPicture(hit.index);
            Relayout();
            return true;
        }
        if (image == nullptr) {
            RemovePicture(button.iBitmap);
            return true;
        }
        // Both lists keep the entry's place, so no other button's picture moves.
        const HICON icon = KWSCreateIconFromImage(image);
        KDKPtr<KGSImage> grey = KWSCreateGreyImage(image);
        const HICON greyIcon = KWSCreateIconFromImage(grey.IsValid() ? grey.Get() : image);
        if (icon != nullptr && greyIcon != nullptr) {
            ImageList_ReplaceIcon(m_pictures, button.iBitmap, icon);
            ImageList_ReplaceIcon(m_disabledPictures, button.iBitmap, greyIcon);
            if (static_cast<size_t>(button.iBitmap) < m_pictureCopies.size()) {
                m_pictureCopies[static_cast<size_t>(button.iBitmap)] = KWSCopyImage(image);
            }
        }
        if (icon != nullptr) DestroyIcon(icon);
        if (greyIcon != nullptr) DestroyIcon(greyIcon);
        InvalidateRect(Bar(), nullptr, false);
        return true;
    });
}

void KWSToolBarWindowImpl::DeleteButton(int index)
{
    // The record goes with its menu reference; the picture stays in the lists.
    delete RecordAt(index);
    SendMessage(Bar(), TB_DELETEBUTTON, static_cast<WPARAM>(index), 0);
}

void KWSToolBarWindowImpl::RemoveWorker(uint16_t id)
{
    const Hit hit = Lookup(id, Separators::Find);
    if (hit.kind == Hit::Button) {
        DeleteButton(hit.index);
        Relayout();
    } else if (hit.kind == Hit::InMenu) {
        hit.menu->RemoveItem(id);
    } else {
        return;
    }
    m_states.erase(id);
}

bool KWSToolBarWindowImpl::RemoveItem(uint16_t id)
{
    return OnGui<bool>([&] {
        RemoveWorker(id);
        return true;
    });
}

bool KWSToolBarWindowImpl::AddItem(uint16_t id, const char16_t* text, KGSImage* image)
{
    return OnGui<bool>([&] {
        InsertButton(static_cast<uint16_t>(Count()), id, text, image, false);
        return true;
    });
}

bool KWSToolBarWindowImpl::InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image)
{
    return OnGui<bool>([&] {
        InsertButton(index, id, text, image, false);
        return true;
    });
}

bool KWSToolBarWindowImpl::RemoveAllItems()
{
    return OnGui<bool>([&] {
        TBBUTTON button;
        while (Count() > 0 && ButtonAt(0, &button)) {
            const auto id = static_cast<uint16_t>(button.idCommand);
            DeleteButton(0);
            m_states.erase(id);
        }
        Relayout();
        return Count() != 0;
    });
}

uint16_t KWSToolBarWindowImpl::GetItemCount() { return GetChildCount(KWS_TREE_ROOT); }

uint16_t KWSToolBarWindowImpl::GetItemID(uint16_t index) { return GetChildItem(KWS_TREE_ROOT, index); }

uint16_t KWSToolBarWindowImpl::GetItemIndex(uint16_t id)
{
    return OnGui<uint16_t>([&] {
        const Hit hit = Lookup(id, Separators::Skip);
        if (hit.kind == Hit::InMenu) return hit.menu->GetItemIndex(id);
        return hit.kind == Hit::Button ? static_cast<uint16_t>(hit.index) : KWS_NO_ITEM;
    });
}

bool KWSToolBarWindowImpl::AddChildItem(uint16_t parent, uint16_t id, const char16_t* text, KGSImage* image)
{
    return InsertChildItem(parent, GetChildCount(parent), id, text, image);
}

bool KWSToolBarWindowImpl::InsertChildItem(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                                           KGSImage* image)
{
    return OnGui<bool>([&] {
        if (parent == KWS_TREE_ROOT) {
            InsertButton(index, id, text, image, false);
            return true;
        }
        const Hit hit = Lookup(parent, Separators::Skip);
        if (hit.kind == Hit::InMenu) {
            hit.menu->InsertChildItem(parent, index, id, text, image);
        } else if (hit.kind == Hit::Button) {
            KWSMenuWindowImpl* menu = MenuOf(RecordAt(hit.index));
            if (menu == nullptr) {
                // The plain button becomes a drop-down button at its place, with its id, label
                // and picture.
                TBBUTTON button;
                ButtonAt(hit.index, &button);
                const KWS_TOOLBAR_BUTTON_DATA* record = RecordAt(hit.index);
                const std::u16string label = record != nullptr && record->hasLabel ? record->label : u"";
                KDKPtr<KGSImage> picture;
                if (button.iBitmap >= 0 && static_cast<size_t>(button.iBitmap) < m_pictureCopies.size()) {
                    picture = m_pictureCopies[static_cast<size_t>(button.iBitmap)];
                }
                const auto buttonId = static_cast<uint16_t>(button.idCommand);
                DeleteButton(hit.index);
                InsertButton(static_cast<uint16_t>(hit.index), buttonId, label.c_str(), picture.Get(), true);
                menu = MenuOf(RecordAt(hit.index));
            }
            if (menu != nullptr) menu->InsertItem(index, id, text, image);
        } else {
            return true;
        }
        m_states[id] = kEnabled;
        return true;
    });
}

uint16_t KWSToolBarWindowImpl::GetParentItem(uint16_t id)
{
    return OnGui<uint16_t>([&] {
        const Hit hit = Lookup(id, Separators::Skip);
        if (hit.kind == Hit::InMenu) return hit.menu->GetParentItem(id);
        return hit.kind == Hit::Button ? KWS_TREE_ROOT : KWS_NO_ITEM;
    });
}

uint16_t KWSToolBarWindowImpl::GetChildCount(uint16_t parent)
{
    return OnGui<uint16_t>([&] {
        if (parent == KWS_TREE_ROOT) return static_cast<uint16_t>(Count());
        const Hit hit = Lookup(parent, Separators::Skip);
        if (hit.kind == Hit::InMenu) return hit.menu->GetChildCount(parent);
        if (hit.kind != Hit::Button) return uint16_t{0};
        KWSMenuWindowImpl* menu = MenuOf(RecordAt(hit.index));
        return menu != nullptr ? menu->GetItemCount() : uint16_t{0};
    });
}

uint16_t KWSToolBarWindowImpl::GetChildItem(uint16_t parent, uint16_t index)
{
    return OnGui<uint16_t>([&] {
        if (parent == KWS_TREE_ROOT) {
            TBBUTTON button;
            return ButtonAt(index, &button) ? static_cast<uint16_t>(button.idCommand) : KWS_NO_ITEM;
        }
        const Hit hit = Lookup(parent, Separators::Skip);
        if (hit.kind == Hit::InMenu) return hit.menu->GetChildItem(parent, index);
        if (hit.kind != Hit::Button) return KWS_NO_ITEM;
        KWSMenuWindowImpl* menu = MenuOf(RecordAt(hit.index));
        return menu != nullptr ? menu->GetItemID(index) : KWS_NO_ITEM;
    });
}

bool KWSToolBarWindowImpl::IsItemExpanded(uint16_t id)
{
    return OnGui<bool>([&] {
        const Hit hit = Lookup(id, Separators::Find);
        if (hit.kind == Hit::None) return false;
        const KWS_TOOLBAR_BUTTON_DATA* record = RecordAt(hit.index);
        return record != nullptr && record->expanded;
    });
}

void KWSToolBarWindowImpl::ExpandItem(uint16_t id, bool expand)
{
    OnGui<bool>([&] {
        const Hit hit = Lookup(id, Separators::Find);
        if (hit.kind != Hit::Button) return true;
        KWS_TOOLBAR_BUTTON_DATA* record = RecordAt(hit.index);
        if (record == nullptr || record->expanded == expand) return true;
        record->expanded = expand;
        TBBUTTON button;
        ButtonAt(hit.index, &button);
        const BYTE style = static_cast<BYTE>((button.fsStyle & ~BTNS_DROPDOWN) | DropStyle(expand));
        if (style != button.fsStyle) {
            TBBUTTONINFOW info = InfoRequest(TBIF_STYLE);
            info.fsStyle = style;
            SendMessage(Bar(), TB_SETBUTTONINFOW, static_cast<WPARAM>(hit.index), reinterpret_cast<LPARAM>(&info));
            Relayout();
        }
        return true;
    });
}

// ---- Dock operations ---------------------------------------------------------------------------

bool KWSToolBarWindowImpl::SetDockState(uint32_t state, const float* position)
{
    return Marshal(false, [&] {
        if (state == 0) return m_dockState == KWS_DOCK_FLOATING ? Dock(0) : true;
        const bool known = state == KWS_DOCK_TOP || state == KWS_DOCK_BOTTOM || state == KWS_DOCK_LEFT ||
                           state == KWS_DOCK_RIGHT || state == KWS_DOCK_FLOATING;
        if (!known || (state & m_allowed) == 0) return false;
        if (state == m_dockState) return true;
        if (state == KWS_DOCK_FLOATING) return Float(position, false);
        return Dock(state);
    });
}

bool KWSToolBarWindowImpl::Dock(uint32_t edge)
{
    if (edge == 0) {
        edge = m_lastDocked;
        if (edge == kNoEdge) {
            edge = 0;
            for (uint32_t first : {KWS_DOCK_TOP, KWS_DOCK_LEFT, KWS_DOCK_BOTTOM, KWS_DOCK_RIGHT}) {
                if (m_allowed & first) {
                    edge = first;
                    break;
                }
            }
            if (edge == 0) return false;
        }
    }
    if (edge == m_dockState || (edge & m_allowed) == 0) return false;
    const HWND outer = GetHandle();
    if (m_dockState == KWS_DOCK_FLOATING) {
        RECT r{};
        GetWindowRect(outer, &r);
        m_floatX = static_cast<float>(r.left);
        m_floatY = static_cast<float>(r.top);
    }
    m_dockState = edge;
    KWSWindow* ownerWindow = nullptr;
    KWSWindowCoreImpl* owner = nullptr;
    if (CoreGetOwner(&ownerWindow)) {
        owner = FromWindow(ownerWindow);
        ownerWindow->Release();
    }
    if (owner == nullptr || owner->GetHandle() == nullptr) return true;
    SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(WS_CHILD | (m_visible ? WS_VISIBLE : 0)));
    SetWindowLong(outer, GWL_EXSTYLE, 0);
    kpl::SetParent(outer, owner->GetHandle());
    KWSWindowCoreImpl::LayoutChildrenOf(owner->GetHandle());
    return true;
}

bool KWSToolBarWindowImpl::Float(const float* position, bool forced)
{
    if (m_dockState == KWS_DOCK_FLOATING || (!forced && (m_allowed & KWS_DOCK_FLOATING) == 0)) return false;
    const HWND outer = GetHandle();
    float x = position != nullptr ? position[0] : m_floatX;
    float y = position != nullptr ? position[1] : m_floatY;
    if (x > -1.1f && x < -0.9f && y > -1.1f && y < -0.9f) {
        RECT r{};
        GetWindowRect(outer, &r);
        x = static_cast<float>(r.left);
        y = static_cast<float>(r.top);
    }
    m_lastDocked = m_dockState;
    m_dockState = KWS_DOCK_FLOATING;
    const bool shown = m_visible;
    if (shown) CoreSetVisible(false);
    const HWND formerParent = kpl::GetParent(outer);
    kpl::SetParent(outer, nullptr);
    SetWindowLong(outer, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOOLWINDOW));
    SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(kFrameStyle));
    SetWindowPos(outer, nullptr, static_cast<int>(x), static_cast<int>(y), 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
    Relayout();
    if (formerParent != nullptr) KWSWindowCoreImpl::LayoutChildrenOf(formerParent);
    Relayout();
    if (shown) CoreSetVisible(true);
    return true;
}

bool KWSToolBarWindowImpl::SetVisible(bool visible)
{
    return Marshal(false, [&] {
        m_visible = visible;
        if (m_dockState == KWS_DOCK_FLOATING) return CoreSetVisible(visible);
        if (visible == CoreIsVisible()) return true;
        KWSWindow* owner = nullptr;
        if (!CoreGetOwner(&owner)) return true;
        owner->Release();
        const uint32_t edge = m_dockState;
        if (visible) {
            // Cleared, so that Dock takes the edge the bar had.
            m_dockState = 0;
            Dock(edge);
            CoreSetVisible(true);
        } else {
            // The owner gets the strip back; the state still reports the edge.
            CoreSetVisible(false);
            Float(nullptr, true);
            m_dockState = edge;
        }
        return true;
    });
}

uint32_t KWSToolBarWindowImpl::GetDockState()
{
    return Marshal(uint32_t{KWS_DOCK_FLOATING}, [&] { return m_dockState; });
}

uint32_t KWSToolBarWindowImpl::GetAllowedDockStates() { return m_allowed; }

bool KWSToolBarWindowImpl::GetContent(KWSWindow** out)
{
    *out = static_cast<KWSTreeWindow*>(this);
    AddRef();
    return true;
}

// ---- Drop-down menus ---------------------------------------------------------------------------

void KWSToolBarWindowImpl::OpenDropDown(uint16_t id)
{
    const HWND bar = Bar();
    const Hit hit = Lookup(id, Separators::Skip);
    if (hit.kind != Hit::Button) return;
    KWSMenuWindowImpl* menu = MenuOf(RecordAt(hit.index));
    RECT area{};
    if (menu == nullptr || SendMessage(bar, TB_GETRECT, id, reinterpret_cast<LPARAM>(&area)) == 0) return;
    const LRESULT state = SendMessage(bar, TB_GETSTATE, id, 0);
    if (state == -1 || (state & TBSTATE_ENABLED) == 0) return;
    const float x = static_cast<float>(m_vertical ? area.right - 3 : area.left - 3);
    const float y = static_cast<float>(m_vertical ? area.top + 1 : area.bottom);
    const bool pressedHere = (state & (TBSTATE_CHECKED | TBSTATE_PRESSED)) == 0;
    if (pressedHere) SendMessage(bar, TB_SETSTATE, id, MAKELPARAM(static_cast<BYTE>(state) | TBSTATE_PRESSED, 0));
    // Held for the tracking: a command listener may remove the button meanwhile.
    KDKPtr<KWSMenuWindow> hold(menu);
    KWSPopupMenuTracking = true;
    KWSOwnMenuMark = true;
    menu->TrackPopupMenuEx(bar, 0x11, true, x, y, static_cast<float>(area.left + 3), static_cast<float>(area.top + 3),
                           static_cast<float>(area.right - 3), static_cast<float>(area.bottom - 3));
    KWSPopupMenuTracking = false;
    KWSOwnMenuMark = false;
    if (pressedHere && (StateOf(id) & kChecked) == 0 && IsWindow(bar)) {
        const LRESULT now = SendMessage(bar, TB_GETSTATE, id, 0);
        if (now != -1) SendMessage(bar, TB_SETSTATE, id, MAKELPARAM(static_cast<BYTE>(now) & ~TBSTATE_PRESSED, 0));
    }
}

int KWSToolBarWindowImpl::HitButton(LPARAM lParam) const
{
    const POINT point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        RECT area{};
        if (SendMessage(Bar(), TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&area)) == 0) continue;
        if (point.x >= area.left && point.x < area.right && point.y >= area.top && point.y < area.bottom) return i;
    }
    return -1;
}

// The corner mark of a drop-down button on a bar without arrows.
LRESULT KWSToolBarWindowImpl::CustomDraw(const NMCUSTOMDRAW* draw)
{
    switch (draw->dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPOSTPAINT: {
        const Hit hit = Lookup(static_cast<uint16_t>(draw->dwItemSpec), Separators::Skip);
        const KWS_TOOLBAR_BUTTON_DATA* record = hit.kind == Hit::Button ? RecordAt(hit.index) : nullptr;
        if (record == nullptr || MenuOf(record) == nullptr || record->expanded) return 0;
        const LONG r = draw->rc.right, b = draw->rc.bottom;
        const POINT marks[] = {{r - 5, b - 5}, {r - 6, b - 5}, {r - 7, b - 5},
                               {r - 5, b - 6}, {r - 5, b - 7}, {r - 6, b - 6}};
        KGSGraphicsFactory* factory = KWSGraphicsFactory();
        KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), 0, nullptr, draw->hdc};
        KDKPtr<KGSGraphics> g;
        if (factory == nullptr || !factory->CreateGraphics(&target, &g)) return 0;
        for (const POINT& p : marks) {
            const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
            g->FillRectangle(x, y, x + 1, y + 1, 0xFF5C5C5C); // RGB(92, 92, 92)
        }
        return 0;
    }
    default: return 0;
    }
}

void KWSToolBarWindowImpl::PaintBand(HWND outer)
{
    RECT window{};
    POINT origin{0, 0};
    RECT client{};
    if (!GetWindowRect(outer, &window) || !ClientToScreen(outer, &origin) || !GetClientRect(outer, &client)) return;
    const LONG left = origin.x - window.left, top = origin.y - window.top;
    const RECT inner{left, top, left + client.right, top + client.bottom};
    const RECT outerEdge{inner.left - kBand, inner.top - kBand, inner.right + kBand, inner.bottom + kBand};
    // Among other windows the bar's edge stands out; alone in its parent it is all face.
    KDKPtr<KWSWindow> parent;
    const bool crowded = GetParent(&parent) && parent.IsValid() && parent->GetElementCount() > 1;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    HDC dc = GetWindowDC(outer);
    if (factory == nullptr || dc == nullptr) {
        if (dc != nullptr) ReleaseDC(outer, dc);
        return;
    }
    {
        KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), 0, nullptr, dc};
        KDKPtr<KGSGraphics> g;
        if (factory->CreateGraphics(&target, &g)) {
            for (LONG i = 0; i < kBand; ++i) {
                const uint32_t colour = crowded && i == 0 ? KWSSystemColorArgb(COLOR_ACTIVEBORDER)
                                                          : KWSSystemColorArgb(COLOR_BTNFACE);
                const auto l = static_cast<float>(outerEdge.left + i), t = static_cast<float>(outerEdge.top + i);
                const auto r = static_cast<float>(outerEdge.right - i), b = static_cast<float>(outerEdge.bottom - i);
                g->FillRectangle(l, t, r, t + 1, colour);
                g->FillRectangle(l, b - 1, r, b, colour);
                g->FillRectangle(l, t + 1, l + 1, b - 1, colour);
                g->FillRectangle(r - 1, t + 1, r, b - 1, colour);
            }
        }
    }
    ReleaseDC(outer, dc);
}

// ---- Message hook ------------------------------------------------------------------------------

uint32_t KWSToolBarWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const bool onBar = hwnd == Bar();
    if (message == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
    }
    int hit = -1;
    if (onBar && (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN)) {
        hit = HitButton(lParam);
    } else if (onBar && message == WM_TIMER && wParam == m_holdTimer && m_holdTimer != 0) {
        hit = HitButton(m_holdPoint);
    }
    const KWS_TOOLBAR_BUTTON_DATA* hitRecord = hit >= 0 ? RecordAt(hit) : nullptr;
    const bool hitDropDown = MenuOf(hitRecord) != nullptr;
    auto hitId = [&] {
        TBBUTTON button;
        ButtonAt(hit, &button);
        return static_cast<uint16_t>(button.idCommand);
    };

    if (m_noArrows && (hitRecord == nullptr || !hitRecord->expanded)) {
        if (onBar && message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == NM_CUSTOMDRAW &&
            reinterpret_cast<const NMHDR*>(lParam)->hwndFrom == Bar()) {
            *result = CustomDraw(reinterpret_cast<const NMCUSTOMDRAW*>(lParam));
            return KWS_PRE_HANDLED;
        }
        if (onBar && message == WM_LBUTTONDOWN && hitDropDown) {
            m_holdPoint = lParam;
            m_holdTimer = SetTimer(hwnd, 1, kHoldTime, nullptr);
        } else if (onBar && message == WM_LBUTTONUP && m_holdTimer != 0) {
            KillTimer(hwnd, m_holdTimer);
            m_holdTimer = 0;
        } else if (onBar && message == WM_TIMER && wParam == m_holdTimer && m_holdTimer != 0) {
            KillTimer(hwnd, m_holdTimer);
            m_holdTimer = 0;
            if (hitDropDown) OpenDropDown(hitId());
            *result = 0;
            return KWS_PRE_HANDLED;
        } else if (onBar && message == WM_RBUTTONDOWN && hitDropDown) {
            OpenDropDown(hitId());
            *result = 0;
            return KWS_PRE_HANDLED;
        }
    }

    if (message == WM_LBUTTONDBLCLK && (IsHandle(hwnd) || (onBar && HitButton(lParam) < 0))) {
        // Away from every button: a docked bar floats, a floating one docks at its last edge.
        SetDockState(m_dockState == KWS_DOCK_FLOATING ? 0u : static_cast<uint32_t>(KWS_DOCK_FLOATING), nullptr);
        return KWS_PRE_CONTINUE;
    }
    if (message == WM_NCLBUTTONDBLCLK && wParam == static_cast<WPARAM>(HTCAPTION) && IsHandle(hwnd) &&
        m_dockState == KWS_DOCK_FLOATING) {
        SetDockState(0, nullptr);
        return KWS_PRE_CONTINUE;
    }
    if (message == WM_NCCALCSIZE && IsHandle(hwnd) && lParam != 0) {
        // The band: the client area shrinks by 2 on every side, inside any caption and frame.
        auto* proposed = reinterpret_cast<RECT*>(lParam);
        proposed->left = std::min(proposed->left + kBand, proposed->right);
        proposed->right = std::max(proposed->right - kBand, proposed->left);
        proposed->top = std::min(proposed->top + kBand, proposed->bottom);
        proposed->bottom = std::max(proposed->bottom - kBand, proposed->top);
        return KWS_PRE_CONTINUE;
    }
    if (message == WM_NCPAINT && IsHandle(hwnd)) {
        PaintBand(hwnd);
        return KWS_PRE_CONTINUE;
    }
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE && IsHandle(hwnd)) {
        // Closing a floating bar hides it.
        SetVisible(false);
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    switch (message) {
    case WM_DESTROY:
        if (!m_suspended) {
            m_suspended = true;
            RemoveAllItems();
            UpdateToolTips(); // destroys the tooltip window
        }
        // The outer window goes first: the control then sees its own destruction.
        if (IsHandle(hwnd)) m_native.Restore();
        return KWS_PRE_CONTINUE;
    case WM_NOTIFY: {
        // The bar's notifications reach its outer window, whose window procedure sends them back
        // to the bar.
        if (!onBar) return KWS_PRE_CONTINUE;
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == TBN_DROPDOWN && header->hwndFrom == Bar()) {
            OpenDropDown(static_cast<uint16_t>(reinterpret_cast<const NMTOOLBARW*>(lParam)->iItem));
        }
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    case WM_LBUTTONDOWN:
        if (onBar && hitDropDown && hitRecord->expanded && (StateOf(hitId()) & kChecked) == 0) {
            OpenDropDown(hitId());
            *result = 0;
            return KWS_PRE_HANDLED;
        }
        return KWS_PRE_CONTINUE;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        if (!onBar) return KWS_PRE_CONTINUE;
        HandleInput(message, wParam, lParam, false);
        *result = 0;
        return KWS_PRE_HANDLED;
    case KWS_MSG_IDLE:
        Sync();
        return KWS_PRE_CONTINUE;
    default:
        return KWS_PRE_CONTINUE;
    }
}
