#include "KWSAttachedScrollBarImpl.h"

#include <algorithm>

void KWSAttachedScrollBarImpl::SetRange(int32_t minimum, int32_t maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    SetPosition(m_position);
}

void KWSAttachedScrollBarImpl::SetPosition(int32_t position) { m_position = std::clamp(position, m_minimum, m_maximum); }

bool KWSAttachedScrollBarImpl::IsVisible() const
{
    const auto style = static_cast<kpl::DWORD>(kpl::GetWindowLong(m_window, kpl::GWL_STYLE));
    return (style & (m_vertical ? kpl::WS_VSCROLL : kpl::WS_HSCROLL)) != 0;
}
