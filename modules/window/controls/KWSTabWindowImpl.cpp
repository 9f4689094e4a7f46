#include "KWSTabWindowImpl.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"
#include "kpl/tabcontrol.h"

using namespace kpl;

namespace {

constexpr DWORD kTabStyle = WS_GROUP | TCS_MULTILINE | TCS_HOTTRACK;
constexpr uint32_t kOtherBottom = 0x8000000;
constexpr int kLabelBuffer = 256;

KWSWindow* PageOf(LPARAM param) { return reinterpret_cast<KWSWindow*>(param); }

} // namespace

KWSTabWindowImpl::KWSTabWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                   uint32_t style, uint32_t placement, KWSWindow* parent)
{
    m_controlClass = WC_TABCONTROL;
    DWORD native = kTabStyle;
    if (style & KWS_TAB_LEFT) native |= TCS_VERTICAL;
    else if (style & (KWS_TAB_BOTTOM | kOtherBottom)) native |= TCS_BOTTOM;
    Create(this, style & ~(KWS_TAB_TOP | KWS_TAB_BOTTOM | KWS_TAB_LEFT | kOtherBottom), KWS_TYPE_TAB, name, x, y,
           width, height, placement, parent, false, WC_TABCONTROL, native, WS_EX_NOPARENTNOTIFY, 0);
}

bool KWSTabWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSTabWindow) {
        AddRef();
        *out = static_cast<KWSTabWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

uint32_t KWSTabWindowImpl::GetStyle()
{
    const uint32_t core = CoreGetStyle();
    const auto native = Marshal(DWORD{0}, [&] {
        return static_cast<DWORD>(GetWindowLongPtr(GetWindowHandle(), GWL_STYLE));
    });
    if (native & TCS_VERTICAL) return core | KWS_TAB_LEFT;
    return core | ((native & TCS_BOTTOM) ? KWS_TAB_BOTTOM : KWS_TAB_TOP);
}

// ---- Workers (GUI thread) ----------------------------------------------------------------------

LRESULT KWSTabWindowImpl::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(GetWindowHandle(), message, wParam, lParam);
}

int KWSTabWindowImpl::Count() { return static_cast<int>(Send(TCM_GETITEMCOUNT)); }

bool KWSTabWindowImpl::Read(int index, int* picture, KWSWindow** page)
{
    TCITEMW item{};
    item.mask = TCIF_IMAGE | TCIF_PARAM;
    if (index < 0 || !Send(TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) return false;
    if (picture != nullptr) *picture = item.iImage;
    if (page != nullptr) *page = PageOf(item.lParam);
    return true;
}

// The list takes the size of its first picture.
int KWSTabWindowImpl::AddPicture(KGSImage* image)
{
    if (!m_pictures.Exists()) {
        if (!m_pictures.Create(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()))) return -1;
        Send(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_pictures.Handle()));
    }
    return m_pictures.Add(image);
}

void KWSTabWindowImpl::RemovePicture(int picture)
{
    m_pictures.Remove(picture);
    bool anyLeft = false;
    for (int i = 0, n = Count(); i < n; ++i) {
        int index = -1;
        if (!Read(i, &index, nullptr)) continue;
        if (index > picture) {
            TCITEMW item{};
            item.mask = TCIF_IMAGE;
            item.iImage = --index;
            Send(TCM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        }
        anyLeft = anyLeft || index >= 0;
    }
    if (!anyLeft) {
        Send(TCM_SETIMAGELIST, 0, 0);
        m_pictures.Destroy();
    }
    InvalidateRect(GetWindowHandle(), nullptr, true);
}

bool KWSTabWindowImpl::RemoveWorker(int index)
{
    int picture = -1;
    KWSWindow* page = nullptr;
    if (!Read(index, &picture, &page) || !Send(TCM_DELETEITEM, static_cast<WPARAM>(index))) return false;
    if (picture >= 0) {
        Send(TCM_REMOVEIMAGE, static_cast<WPARAM>(picture)); // the control renumbers the other tabs
        m_pictures.DropCopy(picture);
    }
    if (page != nullptr) page->Release();
    return true;
}

// The page of tab `index` lies over the display area as a sibling of the tab window, shown only
// while its tab is selected (or when there are no tabs).
void KWSTabWindowImpl::LayOutPage(int index)
{
    KWSWindow* page = nullptr;
    if (!Read(index, nullptr, &page) || page == nullptr) return;
    const HWND tab = GetWindowHandle();
    RECT area{};
    GetClientRect(tab, &area);
    Send(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    float x = 0, y = 0;
    CoreGetPosition(&x, &y);
    KWSWindowCoreImpl* pageCore = KWSWindowCoreImpl::FromWindow(page);
    const HWND outer = pageCore != nullptr ? pageCore->GetHandle() : nullptr;
    if (outer != nullptr && !IsChild(tab, outer) && kpl::GetParent(outer) != kpl::GetParent(GetHandle())) {
        KDKPtr<KWSWindow> parent;
        CoreGetParent(&parent);
        page->SetParent(parent.Get());
    }
    const int selected = static_cast<int>(Send(TCM_GETCURSEL));
    const bool shown = index == selected || Count() == 0;
    if (page->IsVisible() != shown) page->SetVisible(shown);
    if (outer != nullptr) {
        SetWindowLongPtr(outer, GWL_EXSTYLE, GetWindowLongPtr(outer, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        SetWindowLongPtr(outer, GWL_STYLE, GetWindowLongPtr(outer, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CLIPSIBLINGS));
    }
    page->SetBounds(x + static_cast<float>(area.left), y + static_cast<float>(area.top),
                    static_cast<float>(area.right - area.left), static_cast<float>(area.bottom - area.top));
    // Over the tab window, which would otherwise paint across it.
    if (shown && outer != nullptr)
        SetWindowPos(outer, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void KWSTabWindowImpl::LayOutPages()
{
    for (int i = 0, n = Count(); i < n; ++i) LayOutPage(i);
}

// The group event first, then the selected tab's page shows and every other page hides.
void KWSTabWindowImpl::TabChanged()
{
    KWSRaiseControlEvent(KWS_FAMILY_GROUP, 0, this, GetCaster());
    const int selected = static_cast<int>(Send(TCM_GETCURSEL));
    for (int i = 0, n = Count(); i < n; ++i) {
        KWSWindow* page = nullptr;
        if (i == selected || !Read(i, nullptr, &page) || page == nullptr) continue;
        page->SetVisible(false);
    }
    if (selected >= 0) LayOutPage(selected);
}

// ---- Operations --------------------------------------------------------------------------------

int32_t KWSTabWindowImpl::GetTabCount()
{
    return Marshal(int32_t{0}, [&] { return static_cast<int32_t>(Count()); });
}

bool KWSTabWindowImpl::GetTabText(int32_t index, KOSString** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        char16_t buffer[kLabelBuffer] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = buffer;
        item.cchTextMax = kLabelBuffer;
        if (index < 0 || !Send(TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) ||
            !KDKObjectFactory.IsValid())
            return false;
        return KDKObjectFactory->CreateString(buffer, out) && *out != nullptr;
    });
}

bool KWSTabWindowImpl::GetTabImage(int32_t index, KGSImage** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        int picture = -1;
        return Read(index, &picture, nullptr) && picture >= 0 && m_pictures.HandOut(picture, out);
    });
}

bool KWSTabWindowImpl::GetTabWindow(int32_t index, KWSWindow** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        KWSWindow* page = nullptr;
        if (!Read(index, nullptr, &page) || page == nullptr) return false;
        page->AddRef();
        *out = page;
        return true;
    });
}

bool KWSTabWindowImpl::SetTabText(int32_t index, const char16_t* text)
{
    return Marshal(false, [&] {
        std::u16string label = KWSStripMenuText(text != nullptr ? text : u"");
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = label.data();
        return index >= 0 && Send(TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != 0;
    });
}

bool KWSTabWindowImpl::SetTabImage(int32_t index, KGSImage* image)
{
    return Marshal(false, [&] {
        int picture = -1;
        if (!Read(index, &picture, nullptr)) return false;
        TCITEMW item{};
        item.mask = TCIF_IMAGE;
        if (picture >= 0 && image != nullptr) {
            m_pictures.Replace(picture, image);
            InvalidateRect(GetWindowHandle(), nullptr, true);
            return true;
        }
        if (picture >= 0) {
            item.iImage = -1;
            Send(TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
            RemovePicture(picture);
            return true;
        }
        if (image == nullptr) return true;
        item.iImage = AddPicture(image);
        return item.iImage >= 0 && Send(TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != 0;
    });
}

bool KWSTabWindowImpl::SetTabWindow(int32_t index, KWSWindow* page)
{
    if (page == nullptr) return false; // a tab always has a page
    return Marshal(false, [&] {
        KWSWindow* old = nullptr;
        if (!Read(index, nullptr, &old)) return false;
        TCITEMW item{};
        item.mask = TCIF_PARAM;
        item.lParam = reinterpret_cast<LPARAM>(page);
        if (!Send(TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) return false;
        page->AddRef();
        if (old != nullptr) old->Release();
        InvalidateRect(GetWindowHandle(), nullptr, true);
        return true;
    });
}

bool KWSTabWindowImpl::AddTab(const char16_t* text, KGSImage* image, KWSWindow* page)
{
    return InsertTab(GetTabCount(), text, image, page);
}

bool KWSTabWindowImpl::InsertTab(int32_t index, const char16_t* text, KGSImage* image, KWSWindow* page)
{
    if (page == nullptr) return false; // a page that cannot be measured or held
    return Marshal(false, [&] {
        if (index < 0) return false;
        const int picture = image != nullptr ? AddPicture(image) : -1;
        std::u16string label = KWSStripMenuText(text != nullptr ? text : u"");
        label.reserve(kLabelBuffer);
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
        item.pszText = label.data();
        item.cchTextMax = kLabelBuffer;
        item.iImage = picture;
        item.lParam = reinterpret_cast<LPARAM>(page);
        page->AddRef();
        const LRESULT at = Send(TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        if (at < 0) {
            page->Release();
            return false;
        }
        float pageWidth = 0, pageHeight = 0;
        page->GetSize(&pageWidth, &pageHeight);
        m_largestWidth = std::max(m_largestWidth, pageWidth);
        m_largestHeight = std::max(m_largestHeight, pageHeight);
        RECT wanted{0, 0, static_cast<LONG>(m_largestWidth), static_cast<LONG>(m_largestHeight)};
        Send(TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&wanted));
        float width = 0, height = 0;
        CoreGetSize(&width, &height);
        const float newWidth = std::max(static_cast<float>(wanted.right - wanted.left), width);
        const float newHeight = std::max(static_cast<float>(wanted.bottom - wanted.top), height);
        if (newWidth == width && newHeight == height) LayOutPage(static_cast<int>(at));
        else CoreSetSize(newWidth, newHeight); // its WM_SIZE lays out every page
        return true;
    });
}

bool KWSTabWindowImpl::RemoveTab(int32_t index)
{
    return Marshal(false, [&] { return RemoveWorker(index); });
}

int32_t KWSTabWindowImpl::GetSelectedTab()
{
    return Marshal(int32_t{-1}, [&] { return static_cast<int32_t>(Send(TCM_GETCURSEL)); });
}

void KWSTabWindowImpl::SetSelectedTab(int32_t index)
{
    Marshal(false, [&] {
        Send(TCM_SETCURSEL, static_cast<WPARAM>(index));
        TabChanged();
        return true;
    });
}

// ---- Messages ----------------------------------------------------------------------------------

uint32_t KWSTabWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT* result)
{
    SeeMessage(hwnd, message);
    if (hwnd != GetWindowHandle()) return KWS_PRE_CONTINUE;
    switch (message) {
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_DESTROY:
        while (Count() > 0 && RemoveWorker(0)) {
        }
        if (m_pictures.Exists()) {
            Send(TCM_SETIMAGELIST, 0, 0);
            m_pictures.Destroy();
        }
        return KWS_PRE_CONTINUE;
    case WM_MOVE:
    case WM_SIZE:
        LayOutPages();
        return KWS_PRE_CONTINUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc != nullptr) SendMessage(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        EndPaint(hwnd, &ps);
        // Siblings do not clip one another here: the shown page paints again, over the tabs.
        KWSWindow* page = nullptr;
        KWSWindowCoreImpl* pageCore = nullptr;
        if (Read(static_cast<int>(Send(TCM_GETCURSEL)), nullptr, &page) && page != nullptr &&
            (pageCore = KWSWindowCoreImpl::FromWindow(page)) != nullptr)
            RedrawWindow(pageCore->GetHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr || header->hwndFrom != hwnd) return KWS_PRE_CONTINUE;
        if (header->code == TCN_SELCHANGE) TabChanged();
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    default:
        return KWS_PRE_CONTINUE;
    }
}
