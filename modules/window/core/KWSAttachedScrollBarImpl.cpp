#include "KWSAttachedScrollBarImpl.h"

#include <algorithm>

#include "KWSModuleState.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/scrollbar.h"

using namespace kpl;

namespace {

// The bar's rectangle in screen coordinates; false when the owner shows no such bar.
bool BarRect(HWND owner, bool vertical, RECT* out)
{
    SCROLLBARINFO info{};
    info.cbSize = sizeof info;
    if (!GetScrollBarInfo(owner, vertical ? OBJID_VSCROLL : OBJID_HSCROLL, &info)) return false;
    *out = info.rcScrollBar;
    return true;
}

template <class F>
void OnGui(F&& body)
{
    KWSRunOnGuiThread(std::forward<F>(body));
}

} // namespace

KWSAttachedScrollBarImpl::KWSAttachedScrollBarImpl(HWND owner, bool vertical, KOSEventListener* ownerListener)
    : m_vertical(vertical), m_owner(owner), m_ownerListener(ownerListener)
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventCaster(&m_caster);
    SetForwarding(true);
    if (KWSModule().manager != nullptr) m_registered = KWSModule().manager->AddWindow(this, &m_number);
}

KWSAttachedScrollBarImpl::~KWSAttachedScrollBarImpl() = default;

void KWSAttachedScrollBarImpl::Detach()
{
    SetForwarding(false);
    m_ownerListener = nullptr;
    if (m_registered && KWSModule().manager != nullptr) KWSModule().manager->RemoveWindow(this);
    m_registered = false;
    Release();
}

uint32_t KWSAttachedScrollBarImpl::AddRef() { return ++m_refCount; }

uint32_t KWSAttachedScrollBarImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KWSAttachedScrollBarImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSRangeWindow || *id == IID_KWSWindow || *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSRangeWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSAttachedScrollBarImpl::AddListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->AddListener(listener);
}

bool KWSAttachedScrollBarImpl::RemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}

bool KWSAttachedScrollBarImpl::HasListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->HasListener(listener);
}

// ---- Range -------------------------------------------------------------------------------------

void KWSAttachedScrollBarImpl::GetRange(int32_t* minimum, int32_t* maximum)
{
    OnGui([&] {
        *minimum = m_minimum;
        *maximum = m_maximum;
    });
}

void KWSAttachedScrollBarImpl::SetRange(int32_t minimum, int32_t maximum)
{
    if (minimum == maximum) return;
    OnGui([&] {
        m_minimum = minimum;
        m_maximum = maximum;
        if (OwnerShowsBar() && m_enabled) SetScrollRange(m_owner, m_vertical ? SB_VERT : SB_HORZ, minimum, maximum, true);
        KWSRaiseRangeEvent(KWS_RANGE_SET, -1, this, m_caster.Get());
    });
}

int32_t KWSAttachedScrollBarImpl::GetRangePosition()
{
    int32_t position = 0;
    OnGui([&] { position = m_position; });
    return position;
}

void KWSAttachedScrollBarImpl::MoveTo(int64_t position)
{
    // The last position shows a whole page; a page longer than the range leaves the minimum.
    const int64_t last = std::max<int64_t>(m_minimum, static_cast<int64_t>(m_maximum) - m_page + 1);
    m_position = static_cast<int32_t>(std::clamp<int64_t>(position, m_minimum, last));
    if (OwnerShowsBar() && m_enabled) SetScrollPos(m_owner, m_vertical ? SB_VERT : SB_HORZ, m_position, true);
    KWSRaiseRangeEvent(KWS_RANGE_POSITION, m_position, this, m_caster.Get());
}

bool KWSAttachedScrollBarImpl::SetRangePosition(int32_t position)
{
    OnGui([&] { MoveTo(position); });
    return true;
}

int32_t KWSAttachedScrollBarImpl::GetLineSize()
{
    int32_t size = 0;
    OnGui([&] { size = m_line; });
    return size;
}

bool KWSAttachedScrollBarImpl::SetLineSize(int32_t size)
{
    OnGui([&] { m_line = size; });
    return true;
}

int32_t KWSAttachedScrollBarImpl::GetPageSize()
{
    int32_t size = 0;
    OnGui([&] { size = m_page; });
    return size;
}

bool KWSAttachedScrollBarImpl::SetPageSize(int32_t size)
{
    OnGui([&] {
        m_page = size;
        if (OwnerShowsBar() && m_enabled) {
            SCROLLINFO info{sizeof info, SIF_PAGE, 0, 0, static_cast<UINT>(std::max(size, 0)), 0, 0};
            SetScrollInfo(m_owner, m_vertical ? SB_VERT : SB_HORZ, &info, true);
        }
    });
    return true;
}

// The steps go below the position by whole lines or pages and stop at the minimum, whatever its
// sign; MoveTo keeps them inside the range.
bool KWSAttachedScrollBarImpl::LineDown()
{
    OnGui([&] { MoveTo(static_cast<int64_t>(m_position) + m_line); });
    return true;
}

bool KWSAttachedScrollBarImpl::LineUp()
{
    OnGui([&] { MoveTo(static_cast<int64_t>(m_position) - m_line); });
    return true;
}

bool KWSAttachedScrollBarImpl::PageDown()
{
    OnGui([&] { MoveTo(static_cast<int64_t>(m_position) + m_page); });
    return true;
}

bool KWSAttachedScrollBarImpl::PageUp()
{
    OnGui([&] { MoveTo(static_cast<int64_t>(m_position) - m_page); });
    return true;
}

void KWSAttachedScrollBarImpl::OnScroll(WPARAM wParam)
{
    SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
    const int track = GetScrollInfo(m_owner, m_vertical ? SB_VERT : SB_HORZ, &info) ? info.nTrackPos : m_position;
    switch (LOWORD(static_cast<uintptr_t>(wParam))) {
    case SB_LINEUP: MoveTo(static_cast<int64_t>(m_position) - m_line); break;
    case SB_LINEDOWN: MoveTo(static_cast<int64_t>(m_position) + m_line); break;
    case SB_PAGEUP: MoveTo(static_cast<int64_t>(m_position) - m_page); break;
    case SB_PAGEDOWN: MoveTo(static_cast<int64_t>(m_position) + m_page); break;
    case SB_THUMBPOSITION: MoveTo(track); break;
    case SB_THUMBTRACK: KWSRaiseRangeEvent(KWS_RANGE_TRACK, track, this, m_caster.Get()); break;
    case SB_TOP: MoveTo(m_minimum); break;
    case SB_BOTTOM: MoveTo(m_maximum); break;
    default: break;
    }
}

// ---- Window ------------------------------------------------------------------------------------

uint32_t KWSAttachedScrollBarImpl::GetType() { return 0x50003; }

bool KWSAttachedScrollBarImpl::GetText(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(m_vertical ? u"Vertical Scroll Bar" : u"Horizontal Scroll Bar", out) &&
           *out != nullptr;
}

bool KWSAttachedScrollBarImpl::OwnerShowsBar() const
{
    const auto style = static_cast<DWORD>(GetWindowLongPtr(m_owner, GWL_STYLE));
    return (style & (m_vertical ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

uint32_t KWSAttachedScrollBarImpl::GetStyle()
{
    uint32_t style = m_vertical ? KWS_SCROLL_BAR_VERTICAL : 0x1000000;
    OnGui([&] {
        if (OwnerShowsBar()) style |= kVisible;
        if (!m_enabled) style |= kDisabled;
        if (m_forwarding) style |= kForwarding;
    });
    return style;
}

void KWSAttachedScrollBarImpl::SetForwarding(bool on)
{
    if (on == m_forwarding) return;
    m_forwarding = on;
    if (m_ownerListener == nullptr || !m_caster.IsValid()) return;
    if (on) m_caster->AddListener(m_ownerListener);
    else m_caster->RemoveListener(m_ownerListener);
}

void KWSAttachedScrollBarImpl::PassToOwner(bool visible)
{
    const int bar = m_vertical ? SB_VERT : SB_HORZ;
    SCROLLINFO info{sizeof info, 0, 0, 0, 0, 0, 0};
    if (visible && m_enabled) {
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = m_minimum;
        info.nMax = m_maximum;
        info.nPage = static_cast<UINT>(std::max(m_page, 0));
        info.nPos = m_position;
    } else if (visible) {
        info.fMask = SIF_DISABLENOSCROLL;
    } else {
        info.fMask = SIF_RANGE; // 0 .. 0 takes the bar away
    }
    SetScrollInfo(m_owner, bar, &info, true);
}

bool KWSAttachedScrollBarImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    OnGui([&] {
        const bool shown = OwnerShowsBar();
        const bool visible = (add & kVisible) ? true : (remove & kVisible) ? false : shown;
        const bool enabled = (remove & kDisabled) ? true : (add & kDisabled) ? false : m_enabled;
        const bool forwarding = (add & kForwarding) ? true : (remove & kForwarding) ? false : m_forwarding;
        if (visible == shown && enabled == m_enabled && forwarding == m_forwarding) return;
        SetForwarding(forwarding);
        m_enabled = enabled;
        PassToOwner(visible);
        KWSWindowCoreImpl::LayoutChildrenOf(m_owner);
        KWSRaiseWindowEvent(KWS_STATE_VISIBILITY, this, m_caster.Get());
        KWSRaiseWindowEvent(KWS_STATE_STYLE, this, m_caster.Get());
    });
    return true;
}

void KWSAttachedScrollBarImpl::GetSize(float* width, float* height)
{
    *width = *height = 0;
    OnGui([&] {
        RECT bar{};
        if (!BarRect(m_owner, m_vertical, &bar)) return;
        *width = static_cast<float>(bar.right - bar.left);
        *height = static_cast<float>(bar.bottom - bar.top);
    });
}

void KWSAttachedScrollBarImpl::GetPosition(float* x, float* y)
{
    *x = *y = 0;
    OnGui([&] {
        RECT bar{};
        if (!BarRect(m_owner, m_vertical, &bar)) return;
        *x = static_cast<float>(bar.left);
        *y = static_cast<float>(bar.top);
    });
}

bool KWSAttachedScrollBarImpl::GetParent(KWSWindow** out)
{
    *out = nullptr;
    OnGui([&] {
        KWSWindowCoreImpl* core = KWSWindowCoreImpl::FindCore(m_owner);
        if (core == nullptr || !IsWindow(m_owner) || core->GetWindow() == nullptr) return;
        *out = core->GetWindow();
        (*out)->AddRef();
    });
    return *out != nullptr;
}
