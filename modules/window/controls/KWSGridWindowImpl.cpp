#include "KWSGridWindowImpl.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/listview.h"

using namespace kpl;

namespace {

constexpr DWORD kNativeStyle = WS_HSCROLL | WS_VSCROLL | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
constexpr uint32_t kSingleSelection = 0x1000000;
constexpr int kTextBuffer = 1028; // texts read back are cut to 1027 characters
constexpr int kIconSize = 16;

// A picture smaller than the list's 16 by 16 entries, centred on clear pixels.
HICON CentredIcon(KGSImage* image)
{
    const uint32_t width = image->GetWidth(), height = image->GetHeight();
    const std::vector<uint32_t> pixels = KWSImagePixels(image);
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (pixels.empty() || factory == nullptr) return nullptr;
    std::vector<uint32_t> square(kIconSize * kIconSize, 0);
    const uint32_t left = (kIconSize - width) / 2, top = (kIconSize - height) / 2;
    for (uint32_t y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y * width), width,
                    square.begin() + static_cast<ptrdiff_t>((top + y) * kIconSize + left));
    KDKPtr<KGSBitmapImage> centred;
    if (!factory->CreateBitmapImage(kIconSize, kIconSize, square.data(), &centred) || !centred.IsValid()) return nullptr;
    return KDKCreateIconFromImage(nullptr, centred.Get());
}

// What a sort compares: each row's text in the sorted column, read once per sort. Where two rows
// share an id, the first one's text stands for both, as an id-based read would find it.
struct SortTexts {
    std::unordered_map<LPARAM, KDKPtr<KOSString>> texts;
};

int CompareRows(LPARAM first, LPARAM second, LPARAM context)
{
    const auto& texts = reinterpret_cast<const SortTexts*>(context)->texts;
    auto textOf = [&](LPARAM id) -> KOSString* {
        auto it = texts.find(id);
        return it == texts.end() ? nullptr : it->second.Get();
    };
    KOSString* a = textOf(first);
    KOSString* b = textOf(second);
    // A missing text counts as empty, and an empty text is greater than none.
    if (a != nullptr && a->IsGreater(b != nullptr ? b->GetBuffer() : u"")) return 1;
    if (b != nullptr && b->IsGreater(a != nullptr ? a->GetBuffer() : u"")) return -1;
    return 0;
}

} // namespace

KWSGridWindowImpl::KWSGridWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                     uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* title,
                                     float firstColumnWidth)
{
    m_controlClass = WC_LISTVIEW;
    const bool titled = title != nullptr && *title != 0;
    Create(this, style, KWS_TYPE_GRID, name, x, y, width, height, placement, parent, false, WC_LISTVIEW,
           kNativeStyle | (titled ? 0 : LVS_NOCOLUMNHEADER), 0, 0);
    OnGui<bool>([&] {
        const DWORD ex = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP |
                         ((style & KWS_GRID_CHECK_BOXES) != 0 ? LVS_EX_CHECKBOXES : 0);
        Send(LVM_SETEXTENDEDLISTVIEWSTYLE, ex, static_cast<LPARAM>(ex));
        return true;
    });
    InsertColumn(KWS_GRID_FIRST_COLUMN, GetColumnCount(), titled ? title : u"", firstColumnWidth);
}

bool KWSGridWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSGridWindow || *id == IID_KWSListWindow) {
        AddRef();
        *out = static_cast<KWSGridWindow*>(this);
        return true;
    }
    return KWSControlCommon::QueryInterface(id, out);
}

uint32_t KWSGridWindowImpl::GetStyle()
{
    const uint32_t core = CoreGetStyle();
    if (!IsCreated()) return core;
    return core | kSingleSelection | (OnGui<bool>([&] { return HasCheckBoxes(); }) ? KWS_GRID_CHECK_BOXES : 0);
}

uint32_t KWSGridWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT*)
{
    if (message == WM_DESTROY && IsHandle(hwnd)) {
        // The rows go first, so that their pictures are freed while the control still exists.
        RemoveAllItems();
        SeeMessage(hwnd, message);
        return KWS_PRE_CONTINUE;
    }
    switch (message) {
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_COMMAND:
        return KWS_PRE_DEFAULT;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr) return KWS_PRE_CONTINUE;
        if (header->hwndFrom != nullptr && header->hwndFrom == Header()) {
            if (header->code == HDN_ITEMCLICKW) {
                const int index = reinterpret_cast<const NMHEADERW*>(lParam)->iItem;
                if (index >= 0) SortByColumn(ColumnId(static_cast<uint16_t>(index)));
            }
            return KWS_PRE_DEFAULT;
        }
        if (header->code == LVN_ITEMCHANGED && header->hwndFrom == GetWindowHandle()) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            if ((change->uChanged & LVIF_STATE) == 0) return KWS_PRE_CONTINUE;
            // A selection move reports the old row losing its marks, then the new row gaining
            // them: only the second half is cast.
            bool raise = false;
            if (change->uNewState & LVIS_SELECTED) {
                m_holdBack = false;
                raise = true;
            } else if ((change->uOldState & LVIS_FOCUSED) && !(change->uNewState & LVIS_FOCUSED)) {
                m_holdBack = true;
            } else if (m_holdBack) {
                m_holdBack = false;
            } else {
                raise = true;
            }
            if (raise) KWSRaiseControlEvent(KWS_FAMILY_SELECTION, 0, this, GetCaster());
        }
        return KWS_PRE_CONTINUE;
    }
    default:
        return KWS_PRE_CONTINUE;
    }
}

void KWSGridWindowImpl::SortByColumn(uint16_t column)
{
    OnGui<bool>([&] {
        // Each row's text is read by its position; a row whose id an earlier row has is skipped,
        // as a read by id finds the earlier row.
        SortTexts context;
        const uint16_t count = RowCount();
        const uint16_t sub = ColumnIndex(column);
        context.texts.reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t id = RowId(i);
            if (context.texts.count(id) != 0) continue;
            KDKPtr<KOSString> text;
            ReadCell(i, sub == KWS_NO_ITEM ? -1 : sub, &text);
            context.texts.emplace(id, std::move(text));
        }
        return Send(LVM_SORTITEMS, reinterpret_cast<WPARAM>(&context), reinterpret_cast<LPARAM>(&CompareRows)) != 0;
    });
}

// ---- Workers (GUI thread) ----------------------------------------------------------------------

LRESULT KWSGridWindowImpl::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND hwnd = GetWindowHandle();
    if (hwnd == nullptr || !IsWindow(hwnd)) return -1;
    return SendMessage(hwnd, message, wParam, lParam);
}

HWND KWSGridWindowImpl::Header()
{
    const LRESULT header = Send(LVM_GETHEADER);
    return header == -1 ? nullptr : reinterpret_cast<HWND>(header);
}

uint16_t KWSGridWindowImpl::RowCount()
{
    const LRESULT count = Send(LVM_GETITEMCOUNT);
    return count < 0 ? 0 : static_cast<uint16_t>(std::min<LRESULT>(count, 0xFFFF));
}

uint16_t KWSGridWindowImpl::RowId(uint16_t index)
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) != TRUE) return KWS_NO_ITEM;
    return static_cast<uint16_t>(item.lParam);
}

uint16_t KWSGridWindowImpl::RowIndex(uint16_t id)
{
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = id;
    const LRESULT index = Send(LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find));
    return index < 0 || index > 0xFFFF ? KWS_NO_ITEM : static_cast<uint16_t>(index);
}

uint16_t KWSGridWindowImpl::ColumnCount()
{
    const HWND header = Header();
    if (header == nullptr) return 0;
    const LRESULT count = SendMessage(header, HDM_GETITEMCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<uint16_t>(count);
}

uint16_t KWSGridWindowImpl::ColumnId(uint16_t index)
{
    const HWND header = Header();
    HDITEMW item{};
    item.mask = HDI_LPARAM;
    if (header == nullptr || !SendMessage(header, HDM_GETITEMW, index, reinterpret_cast<LPARAM>(&item))) return KWS_NO_ITEM;
    return static_cast<uint16_t>(item.lParam);
}

uint16_t KWSGridWindowImpl::ColumnIndex(uint16_t column)
{
    const uint16_t count = ColumnCount();
    for (uint16_t i = 0; i < count; ++i) {
        if (ColumnId(i) == column) return i;
    }
    return KWS_NO_ITEM;
}

bool KWSGridWindowImpl::ReadCell(int index, int sub, KOSString** out)
{
    *out = nullptr;
    std::u16string buffer(kTextBuffer, u'\0');
    LVITEMW request{};
    request.mask = LVIF_TEXT;
    request.iItem = index;
    request.iSubItem = sub;
    request.pszText = buffer.data();
    request.cchTextMax = kTextBuffer;
    if (Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&request)) != TRUE || !KDKObjectFactory.IsValid()) return false;
    return KDKObjectFactory->CreateString(buffer.c_str(), out) && *out != nullptr;
}

bool KWSGridWindowImpl::CellText(uint16_t item, uint16_t column, KOSString** out)
{
    const uint16_t row = RowIndex(item), sub = ColumnIndex(column);
    return ReadCell(row == KWS_NO_ITEM ? -1 : row, sub == KWS_NO_ITEM ? -1 : sub, out);
}

uint16_t KWSGridWindowImpl::SelectedRow()
{
    const LRESULT index = Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    return index < 0 ? KWS_NO_ITEM : RowId(static_cast<uint16_t>(index));
}

void KWSGridWindowImpl::Unselect()
{
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    for (LRESULT index = Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); index >= 0;
         index = Send(LVM_GETNEXTITEM, static_cast<WPARAM>(index), LVNI_SELECTED)) {
        Send(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }
}

bool KWSGridWindowImpl::SelectRow(uint16_t id)
{
    Unselect();
    const uint16_t index = RowIndex(id);
    if (index == KWS_NO_ITEM) return false;
    LVITEMW item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    Send(LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
    return true;
}

bool KWSGridWindowImpl::HasCheckBoxes()
{
    const LRESULT ex = Send(LVM_GETEXTENDEDLISTVIEWSTYLE);
    return ex != -1 && (ex & LVS_EX_CHECKBOXES) != 0;
}

int KWSGridWindowImpl::RowPicture(uint16_t index)
{
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    if (Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) != TRUE) return -1;
    return item.iImage;
}

int KWSGridWindowImpl::AddPicture(KGSImage* image)
{
    if (image == nullptr) return 0;
    if (m_pictures == nullptr) {
        KGSGraphicsFactory* factory = KWSGraphicsFactory();
        const uint32_t width = image->GetWidth(), height = image->GetHeight();
        if (factory == nullptr || width == 0 || height == 0) return 0;
        m_pictures = ImageList_Create(kIconSize, kIconSize, ILC_COLOR32 | ILC_MASK, 0, 32);
        if (m_pictures == nullptr) return 0;
        Send(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_pictures));
        // Entry 0: a clear picture of the first picture's size, shown by rows without their own.
        const std::vector<uint32_t> clear(static_cast<size_t>(width) * height, 0);
        KDKPtr<KGSBitmapImage> blank;
        if (factory->CreateBitmapImage(width, height, clear.data(), &blank) && blank.IsValid()) {
            if (HICON icon = KDKCreateIconFromImage(nullptr, blank.Get())) {
                ImageList_AddIcon(m_pictures, icon);
                DestroyIcon(icon);
            }
        }
    }
    const bool large = image->GetWidth() > 15 || image->GetHeight() > 15;
    HICON icon = large ? KDKCreateIconFromImage(nullptr, image) : CentredIcon(image);
    if (icon == nullptr) return 0;
    const int entry = ImageList_AddIcon(m_pictures, icon);
    DestroyIcon(icon);
    return std::max(entry, 0);
}

void KWSGridWindowImpl::FreePicture(uint16_t index)
{
    const int entry = RowPicture(index);
    if (entry <= 0 || m_pictures == nullptr) return;
    ImageList_Remove(m_pictures, entry);
    const uint16_t count = RowCount();
    for (uint16_t i = 0; i < count; ++i) {
        const int other = RowPicture(i);
        if (other <= entry) continue;
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        item.iImage = other - 1;
        Send(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

bool KWSGridWindowImpl::Remove(uint16_t id)
{
    const uint16_t index = RowIndex(id);
    if (index == KWS_NO_ITEM) return false;
    FreePicture(index);
    return Send(LVM_DELETEITEM, index) == TRUE;
}

// ---- Item operations ---------------------------------------------------------------------------

bool KWSGridWindowImpl::GetItemText(uint16_t id, KOSString** out) { return GetCellText(id, KWS_GRID_FIRST_COLUMN, out); }

bool KWSGridWindowImpl::SetItemText(uint16_t id, const char16_t* text)
{
    return SetCellText(id, KWS_GRID_FIRST_COLUMN, text);
}

bool KWSGridWindowImpl::GetItemImage(uint16_t id, KGSImage** out)
{
    return OnGui<bool>([&] {
        const uint16_t index = RowIndex(id);
        if (index == KWS_NO_ITEM || m_pictures == nullptr) return false;
        HICON icon = ImageList_GetIcon(m_pictures, RowPicture(index), ILD_NORMAL);
        if (icon == nullptr) return false;
        KGSBitmapImage* image = KDKCreateImageFromIcon(icon);
        DestroyIcon(icon);
        if (image == nullptr) return false;
        *out = image;
        return true;
    });
}

void KWSGridWindowImpl::SetItemImage(uint16_t id, KGSImage* image)
{
    OnGui<bool>([&] {
        const uint16_t index = RowIndex(id);
        if (index == KWS_NO_ITEM) return false;
        FreePicture(index);
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = index;
        item.iImage = AddPicture(image);
        return Send(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == TRUE;
    });
}

bool KWSGridWindowImpl::IsItemChecked(uint16_t id)
{
    return OnGui<bool>([&] {
        const uint16_t index = RowIndex(id);
        if (index == KWS_NO_ITEM || !HasCheckBoxes()) return false;
        return (static_cast<UINT>(Send(LVM_GETITEMSTATE, index, LVIS_STATEIMAGEMASK)) >> 12) == 2;
    });
}

void KWSGridWindowImpl::SetItemChecked(uint16_t id, bool checked)
{
    OnGui<bool>([&] {
        const uint16_t index = RowIndex(id);
        if (index == KWS_NO_ITEM) return false;
        LVITEMW item{};
        item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
        item.stateMask = LVIS_STATEIMAGEMASK;
        return Send(LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item)) == TRUE;
    });
}

bool KWSGridWindowImpl::RemoveItem(uint16_t id)
{
    return OnGui<bool>([&] { return Remove(id); });
}

bool KWSGridWindowImpl::AddItem(uint16_t id, const char16_t* text, KGSImage* image)
{
    return InsertItem(GetItemCount(), id, text, image);
}

bool KWSGridWindowImpl::InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image)
{
    return OnGui<bool>([&] {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = index;
        item.pszText = const_cast<char16_t*>(text != nullptr ? text : u"");
        item.lParam = id;
        item.iImage = AddPicture(image);
        Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return true;
    });
}

bool KWSGridWindowImpl::RemoveAllItems()
{
    return OnGui<bool>([&] {
        // Always the row at index 0, until none is left or the control refuses.
        for (uint16_t count = RowCount(); count != 0; count = RowCount()) {
            if (!Remove(RowId(0)) && RowCount() == count) break;
        }
        return true;
    });
}

uint16_t KWSGridWindowImpl::GetItemCount()
{
    return OnGui<uint16_t>([&] { return RowCount(); });
}

uint16_t KWSGridWindowImpl::GetItemID(uint16_t index)
{
    return OnGui<uint16_t>([&] { return RowId(index); });
}

uint16_t KWSGridWindowImpl::GetItemIndex(uint16_t id)
{
    return OnGui<uint16_t>([&] { return RowIndex(id); });
}

bool KWSGridWindowImpl::IsItemSelected(uint16_t id)
{
    return OnGui<bool>([&] { return id != KWS_NO_ITEM && SelectedRow() == id; });
}

bool KWSGridWindowImpl::ClearSelection()
{
    return OnGui<bool>([&] {
        Unselect();
        return true;
    });
}

uint16_t KWSGridWindowImpl::GetSelectedItem()
{
    return OnGui<uint16_t>([&] { return SelectedRow(); });
}

bool KWSGridWindowImpl::SetSelectedItem(uint16_t id)
{
    return OnGui<bool>([&] {
        SelectRow(id);
        return true;
    });
}

bool KWSGridWindowImpl::SetItemSelected(uint16_t id, bool selected)
{
    return OnGui<bool>([&] {
        if (selected) return SelectRow(id);
        Unselect();
        return true;
    });
}

uint16_t KWSGridWindowImpl::GetSelectedCount()
{
    return OnGui<uint16_t>([&] { return static_cast<uint16_t>(SelectedRow() != KWS_NO_ITEM ? 1 : 0); });
}

uint16_t KWSGridWindowImpl::GetSelectedItemAt(uint16_t n)
{
    return OnGui<uint16_t>([&] { return n == 0 ? SelectedRow() : KWS_NO_ITEM; });
}

// ---- Columns -----------------------------------------------------------------------------------

bool KWSGridWindowImpl::GetColumnText(uint16_t column, KOSString** out)
{
    *out = nullptr;
    return OnGui<bool>([&] {
        std::u16string buffer(kTextBuffer, u'\0');
        LVCOLUMNW request{};
        request.mask = LVCF_TEXT;
        request.pszText = buffer.data();
        request.cchTextMax = kTextBuffer;
        const uint16_t index = ColumnIndex(column);
        if (Send(LVM_GETCOLUMNW, index == KWS_NO_ITEM ? static_cast<WPARAM>(-1) : index, reinterpret_cast<LPARAM>(&request)) != TRUE ||
            !KDKObjectFactory.IsValid())
            return false;
        return KDKObjectFactory->CreateString(buffer.c_str(), out) && *out != nullptr;
    });
}

bool KWSGridWindowImpl::SetColumnText(uint16_t column, const char16_t* text)
{
    return OnGui<bool>([&] {
        LVCOLUMNW request{};
        request.mask = LVCF_TEXT;
        request.pszText = const_cast<char16_t*>(text != nullptr ? text : u"");
        Send(LVM_SETCOLUMNW, ColumnIndex(column), reinterpret_cast<LPARAM>(&request));
        return true;
    });
}

float KWSGridWindowImpl::GetColumnWidth(uint16_t column)
{
    return OnGui<float>([&] {
        const LRESULT width = Send(LVM_GETCOLUMNWIDTH, ColumnIndex(column));
        return width < 0 ? 0.0f : static_cast<float>(width);
    });
}

bool KWSGridWindowImpl::SetColumnWidth(uint16_t column, float width)
{
    return OnGui<bool>([&] {
        Send(LVM_SETCOLUMNWIDTH, ColumnIndex(column), MAKELPARAM(static_cast<WORD>(static_cast<int>(width)), 0));
        return true;
    });
}

bool KWSGridWindowImpl::AddColumn(uint16_t column, const char16_t* text, float width)
{
    return InsertColumn(column, GetColumnCount(), text, width);
}

bool KWSGridWindowImpl::InsertColumn(uint16_t column, uint16_t index, const char16_t* text, float width)
{
    return OnGui<bool>([&] {
        LVCOLUMNW request{};
        request.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        request.pszText = const_cast<char16_t*>(text != nullptr ? text : u"");
        request.cx = static_cast<int>(width);
        request.iSubItem = index;
        const LRESULT at = Send(LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&request));
        // The id goes to the header item where the column went (an index past the end appends).
        const HWND header = Header();
        if (at >= 0 && header != nullptr) {
            HDITEMW item{};
            item.mask = HDI_LPARAM;
            item.lParam = column;
            SendMessage(header, HDM_SETITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
        }
        return true;
    });
}

bool KWSGridWindowImpl::RemoveColumn(uint16_t column)
{
    return OnGui<bool>([&] {
        Send(LVM_DELETECOLUMN, ColumnIndex(column));
        return true;
    });
}

uint16_t KWSGridWindowImpl::GetColumnCount()
{
    return OnGui<uint16_t>([&] { return ColumnCount(); });
}

uint16_t KWSGridWindowImpl::GetColumnID(uint16_t index)
{
    return OnGui<uint16_t>([&] { return ColumnId(index); });
}

uint16_t KWSGridWindowImpl::GetColumnIndex(uint16_t column)
{
    return OnGui<uint16_t>([&] { return ColumnIndex(column); });
}

bool KWSGridWindowImpl::GetCellText(uint16_t item, uint16_t column, KOSString** out)
{
    *out = nullptr;
    return OnGui<bool>([&] { return CellText(item, column, out); });
}

bool KWSGridWindowImpl::SetCellText(uint16_t item, uint16_t column, const char16_t* text)
{
    return OnGui<bool>([&] {
        LVITEMW request{};
        request.iSubItem = ColumnIndex(column);
        request.pszText = const_cast<char16_t*>(text != nullptr ? text : u"");
        const uint16_t index = RowIndex(item);
        Send(LVM_SETITEMTEXTW, index == KWS_NO_ITEM ? static_cast<WPARAM>(-1) : index, reinterpret_cast<LPARAM>(&request));
        return true;
    });
}
