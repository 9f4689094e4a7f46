#include "KWSComboBoxWindowImpl.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KWSLayoutMetrics.h"
#include "kdk/KDKCore.h"
#include "kpl/combobox.h"

using namespace kpl;

namespace {

constexpr float kControlHeight = 200;

} // namespace

KWSComboBoxWindowImpl::KWSComboBoxWindowImpl(uint32_t type, const char16_t* name, float x, float y, float width,
                                             float, uint32_t style, uint32_t placement, KWSWindow* parent,
                                             const char16_t* text)
{
    m_controlClass = WC_COMBOBOX;
    const bool dropDown = type == KWS_TYPE_DROP_DOWN;
    const DWORD native = WS_VSCROLL | CBS_AUTOHSCROLL | (dropDown ? CBS_DROPDOWNLIST : CBS_DROPDOWN);
    KWSWindow* carried = dropDown ? static_cast<KWSWindow*>(ListView()) : static_cast<KWSComboBoxWindow*>(this);
    Create(carried, style, type, name, x, y, width, kControlHeight, placement, parent, false, WC_COMBOBOX, native, 0,
           0);
    SetWindowText(dropDown ? u"" : text);
    Marshal(false, [&] {
        SubclassEdit();
        return true;
    });
}

KWSWindow* KWSComboBoxWindowImpl::MainView()
{
    if (GetType() == KWS_TYPE_DROP_DOWN) return ListView();
    return static_cast<KWSComboBoxWindow*>(this);
}

bool KWSComboBoxWindowImpl::QueryInterface(const GUID* id, void** out)
{
    const bool combo = GetType() == KWS_TYPE_COMBO_BOX;
    void* view = nullptr;
    if (*id == IID_KWSListWindow) {
        view = ListView();
    } else if (*id == IID_KWSWindow || *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
        view = MainView();
    } else if (combo && *id == IID_KWSComboBoxWindow) {
        view = static_cast<KWSComboBoxWindow*>(this);
    } else if (combo && *id == IID_KWSEditWindow) {
        view = EditView();
    } else if (combo && *id == IID_KWSTextWindow) {
        view = static_cast<KWSTextWindow*>(EditView());
    }
    *out = view;
    if (view == nullptr) return false;
    AddRef();
    return true;
}

// ---- The text field ----------------------------------------------------------------------------

void KWSComboBoxWindowImpl::SubclassEdit()
{
    const HWND combo = GetWindowHandle();
    const HWND edit = combo != nullptr ? FindWindowEx(combo, nullptr, u"EDIT", nullptr) : nullptr;
    if (edit == nullptr || m_edit != nullptr) return;
    m_edit = edit;
    SetWindowLongPtr(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_editPrevious =
        reinterpret_cast<WNDPROC>(SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditWindowProc)));
}

void KWSComboBoxWindowImpl::UnsubclassEdit()
{
    const HWND edit = std::exchange(m_edit, nullptr);
    if (edit == nullptr || !IsWindow(edit)) return;
    SetWindowLongPtr(edit, GWLP_USERDATA, 0);
    if (m_editPrevious != nullptr) SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_editPrevious));
    m_editPrevious = nullptr;
}

bool KWSComboBoxWindowImpl::Unsubclass(bool frame)
{
    if (!frame) UnsubclassEdit();
    return KWSTextWindowCommon::Unsubclass(frame);
}

LRESULT KWSComboBoxWindowImpl::EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* combo = reinterpret_cast<KWSComboBoxWindowImpl*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (combo == nullptr || combo->m_editPrevious == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        DWORD from = 0, to = 0;
        const LRESULT packed =
            SendMessage(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        int32_t start = static_cast<int32_t>(from), end = static_cast<int32_t>(to);
        if (packed == -1 || start == -1 || end == -1) start = end = -1;
        if (start != combo->m_lastStart || end != combo->m_lastEnd) {
            combo->m_lastStart = start;
            combo->m_lastEnd = end;
            KWSRaiseControlEvent(KWS_FAMILY_TEXT, 1, combo->EditView(), combo->GetCaster());
        }
        break;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
        // The field shows no menu of its own: the press is the combo's, at its own coordinates.
        POINT p{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
        MapWindowPoints(hwnd, combo->GetWindowHandle(), &p, 1);
        combo->HandleInput(message, wParam, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)), false);
        return 0;
    }
    default:
        break;
    }
    return CallWindowProc(combo->m_editPrevious, hwnd, message, wParam, lParam);
}

uint32_t KWSComboBoxWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT*)
{
    if (message == WM_DESTROY && IsHandle(hwnd)) UnsubclassEdit();
    SeeMessage(hwnd, message);
    switch (message) {
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_COMMAND: {
        // The parent hands the control's notifications back to it; the field's own go straight on
        // to the control, which turns them into its notifications.
        if (reinterpret_cast<HWND>(lParam) == GetWindowHandle()) {
            switch ((wParam >> 16) & 0xFFFF) {
            case CBN_SELENDOK: KWSRaiseControlEvent(KWS_FAMILY_SELECTION, 0, MainView(), GetCaster()); break;
            case CBN_EDITCHANGE: KWSRaiseControlEvent(KWS_FAMILY_SELECTION, 0, EditView(), GetCaster()); break;
            case CBN_DROPDOWN: FitDropWidth(); break;
            default: break;
            }
        }
        return KWS_PRE_DEFAULT;
    }
    default:
        return KWS_PRE_CONTINUE;
    }
}

void KWSComboBoxWindowImpl::FitDropWidth()
{
    if (!m_dropWidthStale) return;
    float width = 0, height = 0;
    GetSize(&width, &height);
    width = std::ceil(width);
    KWSLayoutMetrics& metrics = KWSGetLayoutMetrics();
    const uint16_t count = Count();
    for (uint16_t i = 0; i < count; ++i) {
        KDKPtr<KOSString> text;
        if (!GetItemText(IdAt(i), &text) || !text.IsValid()) continue;
        float w = 0, h = 0;
        metrics.GetTextExtent(MainView(), text->GetBuffer(), &w, &h);
        width = std::max(width, std::ceil(w) + 10);
    }
    Send(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width));
    m_dropWidthStale = false;
}

bool KWSComboBoxWindowImpl::SetTextLimit(int32_t characters)
{
    m_textLimit = characters;
    return OnGui<bool>([&] { return Send(CB_LIMITTEXT, static_cast<WPARAM>(static_cast<uint32_t>(characters))) == TRUE; });
}

void KWSComboBoxWindowImpl::GetSelection(int32_t* start, int32_t* end)
{
    OnGui<bool>([&] {
        DWORD from = 0, to = 0;
        if (Send(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to)) == CB_ERR) return false;
        *start = static_cast<int32_t>(from);
        *end = static_cast<int32_t>(to);
        return true;
    });
}

bool KWSComboBoxWindowImpl::SetSelection(int32_t start, int32_t end)
{
    return OnGui<bool>([&] {
        return Send(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end))) == TRUE;
    });
}

KOSString* KWSComboBoxWindowImpl::GetTextRange(int32_t start, int32_t end)
{
    return KWSShownTextRange(this, start, end);
}

bool KWSComboBoxWindowImpl::ReplaceSelection(const char16_t* text)
{
    int32_t start = 0, end = 0;
    GetSelection(&start, &end);
    KDKPtr<KOSString> shown;
    const std::u16string now = GetWindowText(&shown) && shown.IsValid() ? std::u16string(shown->GetBuffer()) : u"";
    const auto length = static_cast<int32_t>(now.size());
    const int32_t from = std::clamp(start, 0, length);
    const int32_t to = std::clamp(end, from, length);
    const std::u16string result = now.substr(0, static_cast<size_t>(from)) + (text != nullptr ? text : u"") +
                                  now.substr(static_cast<size_t>(to));
    SetWindowText(result.c_str());
    return true;
}

// ---- Workers (GUI thread) ----------------------------------------------------------------------

LRESULT KWSComboBoxWindowImpl::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND hwnd = GetWindowHandle();
    if (hwnd == nullptr || !IsWindow(hwnd)) return CB_ERR;
    return SendMessage(hwnd, message, wParam, lParam);
}

uint16_t KWSComboBoxWindowImpl::Count()
{
    const LRESULT count = Send(CB_GETCOUNT);
    return count < 0 ? 0 : static_cast<uint16_t>(std::min<LRESULT>(count, 0xFFFF));
}

uint16_t KWSComboBoxWindowImpl::IdAt(uint16_t index)
{
    const LRESULT data = Send(CB_GETITEMDATA, index);
    return data == CB_ERR ? KWS_NO_ITEM : static_cast<uint16_t>(data);
}

uint16_t KWSComboBoxWindowImpl::IndexOf(uint16_t id)
{
    const uint16_t count = Count();
    for (uint16_t i = 0; i < count; ++i) {
        if (IdAt(i) == id) return i;
    }
    return KWS_NO_ITEM;
}

bool KWSComboBoxWindowImpl::Insert(uint16_t index, uint16_t id, const char16_t* text)
{
    const LRESULT at = Send(CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text != nullptr ? text : u""));
    if (at >= 0) Send(CB_SETITEMDATA, static_cast<WPARAM>(at), id);
    m_dropWidthStale = true;
    return true;
}

uint16_t KWSComboBoxWindowImpl::SelectedItem()
{
    const LRESULT index = Send(CB_GETCURSEL);
    return index < 0 ? KWS_NO_ITEM : IdAt(static_cast<uint16_t>(index));
}

bool KWSComboBoxWindowImpl::SelectIndex(uint16_t index)
{
    const WPARAM wanted = index == KWS_NO_ITEM ? static_cast<WPARAM>(-1) : index;
    return Send(CB_SETCURSEL, wanted) != CB_ERR;
}

// ---- Item operations ---------------------------------------------------------------------------

bool KWSComboBoxWindowImpl::GetItemText(uint16_t id, KOSString** out)
{
    *out = nullptr;
    return OnGui<bool>([&] {
        const uint16_t index = IndexOf(id);
        if (index == KWS_NO_ITEM || !KDKObjectFactory.IsValid()) return false;
        // The length is asked first, so an item of any length is read whole.
        const LRESULT length = Send(CB_GETLBTEXTLEN, index);
        if (length < 0) return false;
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        const LRESULT copied = Send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
        return KDKObjectFactory->CreateString(text.c_str(), out) && *out != nullptr;
    });
}

bool KWSComboBoxWindowImpl::SetItemText(uint16_t id, const char16_t* text)
{
    return OnGui<bool>([&] {
        const uint16_t index = IndexOf(id);
        if (index == KWS_NO_ITEM) return true;
        const bool wasSelected = Send(CB_GETCURSEL) == index;
        Send(CB_DELETESTRING, index);
        Insert(index, id, text);
        if (wasSelected) SelectIndex(index);
        return true;
    });
}

bool KWSComboBoxWindowImpl::RemoveItem(uint16_t id)
{
    return OnGui<bool>([&] {
        const uint16_t index = IndexOf(id);
        if (index != KWS_NO_ITEM) {
            Send(CB_DELETESTRING, index);
            m_dropWidthStale = true;
        }
        return true;
    });
}

bool KWSComboBoxWindowImpl::AddItem(uint16_t id, const char16_t* text, KGSImage*)
{
    return OnGui<bool>([&] { return Insert(Count(), id, text); });
}

bool KWSComboBoxWindowImpl::InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage*)
{
    return OnGui<bool>([&] { return Insert(index, id, text); });
}

bool KWSComboBoxWindowImpl::RemoveAllItems()
{
    return OnGui<bool>([&] {
        Send(CB_RESETCONTENT);
        m_dropWidthStale = true;
        return true;
    });
}

uint16_t KWSComboBoxWindowImpl::GetItemCount()
{
    return OnGui<uint16_t>([&] { return Count(); });
}

uint16_t KWSComboBoxWindowImpl::GetItemID(uint16_t index)
{
    return OnGui<uint16_t>([&] { return IdAt(index); });
}

uint16_t KWSComboBoxWindowImpl::GetItemIndex(uint16_t id)
{
    return OnGui<uint16_t>([&] { return IndexOf(id); });
}

bool KWSComboBoxWindowImpl::IsItemSelected(uint16_t id)
{
    return OnGui<bool>([&] { return SelectedItem() == id; });
}

bool KWSComboBoxWindowImpl::ClearSelection()
{
    return OnGui<bool>([&] {
        SelectIndex(KWS_NO_ITEM);
        return true;
    });
}

uint16_t KWSComboBoxWindowImpl::GetSelectedItem()
{
    return OnGui<uint16_t>([&] { return SelectedItem(); });
}

bool KWSComboBoxWindowImpl::SetSelectedItem(uint16_t id)
{
    return OnGui<bool>([&] { return SelectIndex(IndexOf(id)); });
}

bool KWSComboBoxWindowImpl::SetItemSelected(uint16_t id, bool selected)
{
    return OnGui<bool>([&] {
        if (selected) return SelectIndex(IndexOf(id));
        SelectIndex(KWS_NO_ITEM);
        return true;
    });
}

uint16_t KWSComboBoxWindowImpl::GetSelectedCount()
{
    return OnGui<uint16_t>([&] { return static_cast<uint16_t>(SelectedItem() != KWS_NO_ITEM ? 1 : 0); });
}

uint16_t KWSComboBoxWindowImpl::GetSelectedItemAt(uint16_t n)
{
    return OnGui<uint16_t>([&] { return n == 0 ? SelectedItem() : KWS_NO_ITEM; });
}
