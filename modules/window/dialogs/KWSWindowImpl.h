// The generic window: a framed window whose whole client area the program paints itself through
// the drawing context of the paint event.
#pragma once

#include "KWSWindowBase.h"
#include "KWSWindowPaint.h"

class KWSWindowImpl final : public KWSWindowBase<KWSWindow> {
public:
    // Called on the GUI thread (the factory's creator). Style bits 0x4000 or 0x8000 paint through
    // a back buffer.
    KWSWindowImpl(const char16_t* text, float x, float y, float width, float height, uint32_t style,
                  uint32_t placement, KWSWindow* parent);

    uint32_t GetStyle() override;
    // Refuses 0x4000 and 0x8000 in either mask.
    bool ModifyStyle(uint32_t remove, uint32_t add) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

private:
    ~KWSWindowImpl() override;
    void Paint();

    // Paints through a back buffer made for each paint.
    bool m_buffered = false;
};
