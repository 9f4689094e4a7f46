#include "KOSEllipticShapeImpl.h"

bool KOSEllipticShapeImpl::ContainsLocal(float x, float y)
{
    const double rx = (static_cast<double>(m_rect.right) - m_rect.left) * 0.5;
    const double ry = (static_cast<double>(m_rect.bottom) - m_rect.top) * 0.5;
    if (!(rx > 0 && ry > 0)) return false;
    const double dx = (x - (m_rect.left + rx)) / rx;
    const double dy = (y - (m_rect.top + ry)) / ry;
    return dx * dx + dy * dy <= 1.0;
}
