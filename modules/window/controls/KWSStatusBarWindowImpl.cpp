#include "KWSStatusBarWindowImpl.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "KWSLayoutMetrics.h"
#include "KWSModuleHelpers.h"
#include "KWSSystemTrayWindowImpl.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kpl/icon.h"
#include "kpl/statusbar.h"

using namespace kpl;

namespace {

// Every reading of a pane text goes through a buffer this long (255 characters and the end).
constexpr size_t kTextBuffer = 256;

} // namespace

KWSStatusBarWindowImpl::KWSStatusBarWindowImpl(const char16_t* text, uint32_t style, KWSWindow* parent)
{
    m_controlClass = STATUSCLASSNAME;
    const DWORD control = parent != nullptr && (parent->GetStyle() & KWS_STYLE_SIZING_FRAME) != 0 ? SBARS_SIZEGRIP : 0;
    // The bar starts hidden whatever the style asks; showing it lays out its owner.
    if (!Create(this, style & ~static_cast<uint32_t>(KWS_STYLE_VISIBLE), KWS_TYPE_STATUS_BAR, text, 0, 0, 0, 0, 0,
                parent, false, STATUSCLASSNAME, control, 0, 0)) {
        return;
    }
    KWSRunOnGuiThread([&] {
        KWSWindowCoreImpl* owner = FromWindow(parent);
        if (owner == nullptr) return;
        // Beside the owner's inner window, in its frame.
        if (owner->GetFrameHandle() != nullptr) kpl::SetParent(GetHandle(), owner->GetFrameHandle());
        UpdateOwnerLayout(nullptr);
    });
    if (style & KWS_STYLE_VISIBLE) SetVisible(true);
}

bool KWSStatusBarWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSStatusBarWindow || *id == IID_KWSListWindow) {
        AddRef();
        *out = static_cast<KWSStatusBarWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

LRESULT KWSStatusBarWindowImpl::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(GetWindowHandle(), message, wParam, lParam);
}

bool KWSStatusBarWindowImpl::SetVisible(bool visible)
{
    return Marshal(false, [&] {
        KWSWindowCoreImpl* owner = nullptr;
        KWSWindow* ownerWindow = nullptr;
        if (CoreGetOwner(&ownerWindow)) {
            owner = FromWindow(ownerWindow);
            ownerWindow->Release();
        }
        if (visible == CoreIsVisible() || owner == nullptr) return true;
        CoreSetVisible(visible);
        owner->LayoutChildren();
        return true;
    });
}

// ---- Layout (GUI thread) -----------------------------------------------------------------------

void KWSStatusBarWindowImpl::UpdateOwnerLayout(RECT* rect)
{
    if (rect != nullptr) {
        RECT bar{};
        GetWindowRect(GetHandle(), &bar);
        rect->bottom -= bar.bottom - bar.top;
    }
    Send(WM_SIZE, SIZE_RESTORED, 0);
    UpdateParts();
}

int32_t KWSStatusBarWindowImpl::PaneWidth(size_t index)
{
    Pane& pane = m_panes[index];
    if (pane.fixed) return pane.width;
    const bool hasIcon = Send(SB_GETICON, index, 0) != 0;
    std::array<char16_t, kTextBuffer> text{};
    Send(SB_GETTEXTW, index, reinterpret_cast<LPARAM>(text.data()));
    // One letter more than the text keeps it clear of the pane's edge.
    std::u16string measured(text.data());
    measured = measured.substr(0, kTextBuffer - 2) + u"X";
    float width = 0, height = 0;
    KWSGetLayoutMetrics().GetTextExtent(this, measured, &width, &height);
    pane.width = std::max(static_cast<int32_t>(width) + 44 - (hasIcon ? 0 : 20), 40);
    return pane.width;
}

void KWSStatusBarWindowImpl::UpdateParts()
{
    if (m_panes.empty()) return;
    std::array<int, kStatusBarMaxParts> current{};
    const auto currentCount = static_cast<size_t>(Send(SB_GETPARTS, current.size(), reinterpret_cast<LPARAM>(current.data())));
    const size_t n = std::min(m_panes.size(), static_cast<size_t>(kStatusBarMaxParts));
    std::vector<int32_t> widths(n);
    for (size_t i = 0; i < n; ++i) widths[i] = PaneWidth(i);
    RECT client{};
    GetClientRect(GetWindowHandle(), &client);
    // The last part reaches the end; the first takes the room that the others leave.
    std::vector<int> edges(n, -1);
    int64_t right = client.right;
    for (size_t k = n - 1; k-- > 0;) {
        right -= widths[k + 1];
        edges[k] = static_cast<int>(right);
    }
    if (currentCount == n && std::equal(edges.begin(), edges.end(), current.begin())) return;
    Send(SB_SETPARTS, n, reinterpret_cast<LPARAM>(edges.data()));
}

void KWSStatusBarWindowImpl::RebuildParts(size_t index, bool removing)
{
    // The control cannot insert or remove one part: every part is taken out and set again.
    struct Part {
        int right;
        HICON icon;
        std::u16string text;
    };
    std::array<int, kStatusBarMaxParts> edges{};
    Send(SB_GETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    const auto takeOld = [&](size_t old) {
        const auto icon = reinterpret_cast<HICON>(Send(SB_GETICON, old, 0));
        Send(SB_SETICON, old, 0);
        std::array<char16_t, kTextBuffer> text{};
        Send(SB_GETTEXTW, old, reinterpret_cast<LPARAM>(text.data()));
        return Part{edges[old], icon, std::u16string(text.data())};
    };
    std::vector<Part> parts;
    if (removing) {
        for (size_t old = 0; old < m_panes.size(); ++old) {
            if (old != index) {
                parts.push_back(takeOld(old));
                continue;
            }
            if (const auto icon = reinterpret_cast<HICON>(Send(SB_GETICON, old, 0))) {
                Send(SB_SETICON, old, 0);
                DestroyIcon(icon);
            }
        }
    } else {
        size_t old = 0;
        for (size_t position = 0; position < m_panes.size() + 1; ++position) {
            parts.push_back(position == index ? Part{0, nullptr, {}} : takeOld(old++));
        }
    }
    std::vector<int> rights;
    for (const Part& part : parts) rights.push_back(part.right);
    if (parts.empty()) {
        // The control keeps one part; it shows nothing.
        Send(SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u""));
        return;
    }
    Send(SB_SETPARTS, parts.size(), reinterpret_cast<LPARAM>(rights.data()));
    for (size_t i = 0; i < parts.size(); ++i) {
        Send(SB_SETTEXTW, i, reinterpret_cast<LPARAM>(parts[i].text.c_str()));
        Send(SB_SETICON, i, reinterpret_cast<LPARAM>(parts[i].icon));
    }
}

// ---- Panes -------------------------------------------------------------------------------------

size_t KWSStatusBarWindowImpl::IndexOf(uint16_t id) const
{
    return static_cast<size_t>(std::find_if(m_panes.begin(), m_panes.end(), [&](const Pane& p) { return p.id == id; }) -
                               m_panes.begin());
}

uint16_t KWSStatusBarWindowImpl::GetItemCount()
{
    return Marshal(uint16_t{0}, [&] { return static_cast<uint16_t>(m_panes.size()); });
}

uint16_t KWSStatusBarWindowImpl::GetItemID(uint16_t index)
{
    return Marshal(KWS_NO_ITEM, [&] { return index < m_panes.size() ? m_panes[index].id : KWS_NO_ITEM; });
}

uint16_t KWSStatusBarWindowImpl::GetItemIndex(uint16_t id)
{
    return Marshal(KWS_NO_ITEM, [&] {
        const size_t index = IndexOf(id);
        return index < m_panes.size() ? static_cast<uint16_t>(index) : KWS_NO_ITEM;
    });
}

bool KWSStatusBarWindowImpl::GetItemText(uint16_t id, KOSString** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        const size_t index = IndexOf(id);
        if (index >= m_panes.size() || !KDKObjectFactory.IsValid()) return false;
        std::array<char16_t, kTextBuffer> text{};
        Send(SB_GETTEXTW, index, reinterpret_cast<LPARAM>(text.data()));
        return KDKObjectFactory->CreateString(text.data(), out) && *out != nullptr;
    });
}

void KWSStatusBarWindowImpl::SetTextWorker(size_t index, const char16_t* text)
{
    std::array<char16_t, kTextBuffer> previous{};
    const auto type = static_cast<WORD>((static_cast<uintptr_t>(Send(SB_GETTEXTW, index,
                                                                      reinterpret_cast<LPARAM>(previous.data()))) >>
                                         16) &
                                        0xFF00);
    if (Send(SB_SETTEXTW, index | type, reinterpret_cast<LPARAM>(text != nullptr ? text : u""))) {
        UpdateOwnerLayout(nullptr);
    }
}

bool KWSStatusBarWindowImpl::SetItemText(uint16_t id, const char16_t* text)
{
    return Marshal(false, [&] {
        const size_t index = IndexOf(id);
        if (index < m_panes.size()) SetTextWorker(index, text);
        return true;
    });
}

bool KWSStatusBarWindowImpl::GetItemImage(uint16_t id, KGSImage** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        const size_t index = IndexOf(id);
        if (index >= m_panes.size()) return false;
        const auto icon = reinterpret_cast<HICON>(Send(SB_GETICON, index, 0));
        if (icon == nullptr) return false;
        *out = KDKCreateImageFromIcon(icon);
        return *out != nullptr;
    });
}

void KWSStatusBarWindowImpl::SetImageWorker(size_t index, KGSImage* image)
{
    HICON icon = nullptr;
    if (image != nullptr) {
        // An icon of the 16 x 16 picture's own size: with a hot spot it would become a cursor of
        // the system icon size, twice as high as the pane draws its icons.
        KDKPtr<KGSBitmapImage> picture = KWSCreateIconImage(image);
        if (picture.IsValid()) icon = KDKCreateIconFromImage(nullptr, picture.Get());
    }
    const auto previous = reinterpret_cast<HICON>(Send(SB_GETICON, index, 0));
    if (!Send(SB_SETICON, index, reinterpret_cast<LPARAM>(icon))) {
        // The pane keeps its icon; the new one has no holder.
        if (icon != nullptr) DestroyIcon(icon);
        return;
    }
    UpdateOwnerLayout(nullptr);
    if (previous != nullptr && previous != icon) DestroyIcon(previous);
}

void KWSStatusBarWindowImpl::SetItemImage(uint16_t id, KGSImage* image)
{
    Marshal(false, [&] {
        const size_t index = IndexOf(id);
        if (index < m_panes.size()) SetImageWorker(index, image);
        return true;
    });
}

bool KWSStatusBarWindowImpl::InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image)
{
    return Marshal(false, [&] {
        if (index > m_panes.size() || m_panes.size() >= static_cast<size_t>(kStatusBarMaxParts)) return true;
        RebuildParts(index, false);
        m_panes.insert(m_panes.begin() + index, Pane{id, false, 0});
        UpdateOwnerLayout(nullptr);
        SetTextWorker(index, text);
        SetImageWorker(index, image);
        return true;
    });
}

bool KWSStatusBarWindowImpl::AddItem(uint16_t id, const char16_t* text, KGSImage* image)
{
    return InsertItem(GetItemCount(), id, text, image);
}

void KWSStatusBarWindowImpl::RemoveWorker(size_t index)
{
    RebuildParts(index, true);
    m_panes.erase(m_panes.begin() + static_cast<std::ptrdiff_t>(index));
    UpdateOwnerLayout(nullptr);
}

bool KWSStatusBarWindowImpl::RemoveItem(uint16_t id)
{
    return Marshal(false, [&] {
        const size_t index = IndexOf(id);
        if (index < m_panes.size()) RemoveWorker(index);
        return true;
    });
}

bool KWSStatusBarWindowImpl::RemoveAllItems()
{
    return Marshal(false, [&] {
        while (!m_panes.empty()) RemoveWorker(0);
        return true;
    });
}

int32_t KWSStatusBarWindowImpl::GetItemWidth(uint16_t id)
{
    return Marshal(int32_t{-1}, [&] {
        const size_t index = IndexOf(id);
        return index < m_panes.size() && m_panes[index].fixed ? m_panes[index].width : -1;
    });
}

bool KWSStatusBarWindowImpl::SetItemWidth(uint16_t id, int32_t width)
{
    return Marshal(false, [&] {
        const size_t index = IndexOf(id);
        if (index >= m_panes.size()) return true;
        m_panes[index].fixed = width != -1;
        if (width != -1) m_panes[index].width = width;
        UpdateOwnerLayout(nullptr);
        return true;
    });
}

// ---- Messages ----------------------------------------------------------------------------------

uint32_t KWSStatusBarWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_DESTROY && IsHandle(hwnd)) {
        // Every pane's icon goes with its pane.
        while (!m_panes.empty()) {
            RebuildParts(0, true);
            m_panes.erase(m_panes.begin());
        }
    }
    SeeMessage(hwnd, message);
    switch (message) {
    case WM_SIZE:
        // The control places itself; the core has no children to lay out here.
        return KWS_PRE_DEFAULT;
    case WM_PAINT:
    case WM_ERASEBKGND:
        return PaintThroughPrint(hwnd, message, lParam, result);
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_LBUTTONDBLCLK: {
        const POINT point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
        for (size_t i = 0; i < m_panes.size(); ++i) {
            RECT pane{};
            if (Send(SB_GETRECT, i, reinterpret_cast<LPARAM>(&pane)) && point.x >= pane.left && point.x < pane.right &&
                point.y >= pane.top && point.y < pane.bottom) {
                KWSRaiseCommandEvent(this, m_panes[i].id, GetCaster());
            }
        }
        return KWS_PRE_CONTINUE;
    }
    default:
        return KWS_PRE_CONTINUE;
    }
}
