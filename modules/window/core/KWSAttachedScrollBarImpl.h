// A window's own scroll bar as a range: minimum, maximum, position and page size. The platform
// layer draws no native scroll bars, so the range lives here; the bar counts as visible while its
// window has the native scroll-bar style of its direction.
#pragma once

#include <cstdint>

#include "kpl/window.h"

class KWSAttachedScrollBarImpl {
public:
    KWSAttachedScrollBarImpl(kpl::HWND window, bool vertical) : m_window(window), m_vertical(vertical) {}

    void GetRange(int32_t* minimum, int32_t* maximum) const
    {
        *minimum = m_minimum;
        *maximum = m_maximum;
    }
    void SetRange(int32_t minimum, int32_t maximum);
    int32_t GetPosition() const { return m_position; }
    // Clamped into the range.
    void SetPosition(int32_t position);
    uint32_t GetPageSize() const { return m_page; }
    void SetPageSize(uint32_t page) { m_page = page; }
    bool IsVisible() const;
    bool IsVertical() const { return m_vertical; }

private:
    kpl::HWND m_window;
    bool m_vertical;
    int32_t m_minimum = 0;
    int32_t m_maximum = 100;
    int32_t m_position = 0;
    uint32_t m_page = 0;
};
