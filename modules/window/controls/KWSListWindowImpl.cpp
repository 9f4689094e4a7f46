#include "KWSListWindowImpl.h"

#include <algorithm>

#include "kdk/KDKCore.h"
#include "kpl/controls.h"

using namespace kpl;

KWSListWindowImpl::KWSListWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                     uint32_t style, uint32_t placement, KWSWindow* parent)
    : KWSWindowBase(0)
{
    DWORD native = WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
    if (style & KWS_LIST_MULTIPLE_SELECTION) native |= LBS_MULTIPLESEL;
    Create(this, style, KWS_TYPE_LIST, name, x, y, width, height, placement, parent, false, WC_LISTBOX, native, 0,
           0);
}

bool KWSListWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSListWindow) {
        AddRef();
        *out = static_cast<KWSListWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

bool KWSListWindowImpl::GetElementAt(uint32_t, KWSWindow** out)
{
    *out = nullptr;
    return false;
}

bool KWSListWindowImpl::GetElement(const char16_t*, bool, KWSWindow** out)
{
    *out = nullptr;
    return false;
}

uint32_t KWSListWindowImpl::GetStyle()
{
    const uint32_t core = CoreGetStyle();
    if (!IsCreated()) return core;
    return core | (OnGui<bool>([&] { return IsMultiple(); }) ? KWS_LIST_MULTIPLE_SELECTION : KWS_LIST_SINGLE_SELECTION);
}

HWND KWSListWindowImpl::CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style,
                                       int x, int y, int width, int height, HWND parent)
{
    const HWND hwnd = KWSWindowCoreImpl::CreateWindowEx(exStyle, className, title, style, x, y, width, height, parent);
    m_native.Remember(hwnd, className, WC_LISTBOX);
    return hwnd;
}

uint32_t KWSListWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT*)
{
    if (message == WM_DESTROY && IsHandle(hwnd)) m_native.Restore();
    switch (message) {
    case WM_MOUSEMOVE: {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        return KWS_PRE_CONTINUE;
    }
    case WM_COMMAND:
        // The parent hands the control's notifications back to it. Changes made through the
        // operations send none, so only the user's changes are cast.
        if (((wParam >> 16) & 0xFFFF) == LBN_SELCHANGE) {
            KWSRaiseControlEvent(KWS_FAMILY_SELECTION, 0, this, GetCaster());
        }
        return KWS_PRE_DEFAULT;
    default:
        return KWS_PRE_CONTINUE;
    }
}

// ---- Workers (GUI thread) ----------------------------------------------------------------------

LRESULT KWSListWindowImpl::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND hwnd = GetWindowHandle();
    if (hwnd == nullptr || !IsWindow(hwnd)) return LB_ERR;
    return SendMessage(hwnd, message, wParam, lParam);
}

bool KWSListWindowImpl::IsMultiple()
{
    const HWND hwnd = GetWindowHandle();
    return hwnd != nullptr && (GetWindowLong(hwnd, GWL_STYLE) & LBS_MULTIPLESEL) != 0;
}

uint16_t KWSListWindowImpl::Count()
{
    const LRESULT count = Send(LB_GETCOUNT);
    return count < 0 ? 0 : static_cast<uint16_t>(std::min<LRESULT>(count, 0xFFFF));
}

uint16_t KWSListWindowImpl::IdAt(uint16_t index)
{
    const LRESULT data = Send(LB_GETITEMDATA, index);
    return data == LB_ERR ? KWS_NO_ITEM : static_cast<uint16_t>(data);
}

uint16_t KWSListWindowImpl::IndexOf(uint16_t id)
{
    const uint16_t count = Count();
    for (uint16_t i = 0; i < count; ++i) {
        if (IdAt(i) == id) return i;
    }
    return KWS_NO_ITEM;
}

bool KWSListWindowImpl::Insert(uint16_t index, uint16_t id, const char16_t* text)
{
    const LRESULT at = Send(LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text != nullptr ? text : u""));
    if (at >= 0) Send(LB_SETITEMDATA, static_cast<WPARAM>(at), id);
    return true;
}

bool KWSListWindowImpl::Remove(uint16_t id)
{
    const uint16_t index = IndexOf(id);
    if (index != KWS_NO_ITEM) Send(LB_DELETESTRING, index);
    return true;
}

uint16_t KWSListWindowImpl::SelectedItem()
{
    if (IsMultiple()) return SelectedAt(0);
    const LRESULT index = Send(LB_GETCURSEL);
    return index < 0 ? KWS_NO_ITEM : IdAt(static_cast<uint16_t>(index));
}

uint16_t KWSListWindowImpl::SelectedCount()
{
    if (!IsMultiple()) return SelectedItem() != KWS_NO_ITEM ? 1 : 0;
    const LRESULT count = Send(LB_GETSELCOUNT);
    return count < 0 ? 0 : static_cast<uint16_t>(count);
}

uint16_t KWSListWindowImpl::SelectedAt(uint16_t n)
{
    if (!IsMultiple()) return n == 0 ? SelectedItem() : KWS_NO_ITEM;
    if (n >= SelectedCount()) return KWS_NO_ITEM;
    const uint16_t count = Count();
    for (uint16_t i = 0; i < count; ++i) {
        const LRESULT selected = Send(LB_GETSEL, i);
        if (selected < 0) return KWS_NO_ITEM;
        if (selected == 0) continue;
        if (n == 0) return IdAt(i);
        --n;
    }
    return KWS_NO_ITEM;
}

bool KWSListWindowImpl::SetSelected(uint16_t id, bool selected)
{
    if (!IsMultiple()) {
        if (selected) return SelectOnly(id);
        Clear();
        return true;
    }
    const uint16_t index = IndexOf(id);
    if (index == KWS_NO_ITEM) return false;
    return Send(LB_SETSEL, selected ? 1 : 0, index) != LB_ERR;
}

bool KWSListWindowImpl::SelectOnly(uint16_t id)
{
    if (IsMultiple()) {
        Clear();
        return SetSelected(id, true);
    }
    const uint16_t index = IndexOf(id);
    if (index == KWS_NO_ITEM) return false;
    return Send(LB_SETCURSEL, index) != LB_ERR;
}

void KWSListWindowImpl::Clear()
{
    if (!IsMultiple()) {
        Send(LB_SETCURSEL, static_cast<WPARAM>(-1));
        return;
    }
    // Deselects the first selected item until none is left; a control that refuses stops it.
    for (uint16_t count = SelectedCount(); count != 0; count = SelectedCount()) {
        if (!SetSelected(SelectedAt(0), false)) break;
    }
}

// ---- Operations --------------------------------------------------------------------------------

bool KWSListWindowImpl::GetItemText(uint16_t id, KOSString** out)
{
    *out = nullptr;
    return OnGui<bool>([&] {
        const uint16_t index = IndexOf(id);
        if (index == KWS_NO_ITEM || !KDKObjectFactory.IsValid()) return false;
        // The text's length is asked first, so a line of any length is read whole.
        const LRESULT length = Send(LB_GETTEXTLEN, index);
        if (length < 0) return false;
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        const LRESULT copied = Send(LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
        return KDKObjectFactory->CreateString(text.c_str(), out) && *out != nullptr;
    });
}

bool KWSListWindowImpl::SetItemText(uint16_t id, const char16_t* text)
{
    return OnGui<bool>([&] {
        const uint16_t index = IndexOf(id);
        if (index == KWS_NO_ITEM) return true;
        Remove(id);
        return Insert(index, id, text);
    });
}

bool KWSListWindowImpl::RemoveItem(uint16_t id)
{
    return OnGui<bool>([&] { return Remove(id); });
}

bool KWSListWindowImpl::AddItem(uint16_t id, const char16_t* text, KGSImage*)
{
    return OnGui<bool>([&] { return Insert(Count(), id, text); });
}

bool KWSListWindowImpl::InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage*)
{
    return OnGui<bool>([&] { return Insert(index, id, text); });
}

bool KWSListWindowImpl::RemoveAllItems()
{
    return OnGui<bool>([&] {
        Send(LB_RESETCONTENT);
        return true;
    });
}

uint16_t KWSListWindowImpl::GetItemCount()
{
    return OnGui<uint16_t>([&] { return Count(); });
}

uint16_t KWSListWindowImpl::GetItemID(uint16_t index)
{
    return OnGui<uint16_t>([&] { return IdAt(index); });
}

uint16_t KWSListWindowImpl::GetItemIndex(uint16_t id)
{
    return OnGui<uint16_t>([&] { return IndexOf(id); });
}

bool KWSListWindowImpl::IsItemSelected(uint16_t id)
{
    return OnGui<bool>([&] {
        if (!IsMultiple()) return SelectedItem() == id;
        const uint16_t index = IndexOf(id);
        if (index == KWS_NO_ITEM) return false;
        return Send(LB_GETSEL, index) > 0;
    });
}

bool KWSListWindowImpl::ClearSelection()
{
    return OnGui<bool>([&] {
        Clear();
        return true;
    });
}

uint16_t KWSListWindowImpl::GetSelectedItem()
{
    return OnGui<uint16_t>([&] { return SelectedItem(); });
}

bool KWSListWindowImpl::SetSelectedItem(uint16_t id)
{
    return OnGui<bool>([&] { return SelectOnly(id); });
}

bool KWSListWindowImpl::SetItemSelected(uint16_t id, bool selected)
{
    return OnGui<bool>([&] { return SetSelected(id, selected); });
}

uint16_t KWSListWindowImpl::GetSelectedCount()
{
    return OnGui<uint16_t>([&] { return SelectedCount(); });
}

uint16_t KWSListWindowImpl::GetSelectedItemAt(uint16_t n)
{
    return OnGui<uint16_t>([&] { return SelectedAt(n); });
}
