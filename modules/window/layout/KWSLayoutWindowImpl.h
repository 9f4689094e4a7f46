// The layout window: a plain window whose children the layout engine places. Framed (a top-level
// window) exactly when it has no parent; with the sizing-frame style it lays itself out again
// whenever its size changes.
#pragma once

#include "KWSLayoutWindowBase.h"

class KWSLayoutWindowImpl final : public KWSLayoutWindowBase<KWSLayoutWindow> {
public:
    // Called on the GUI thread (the factory's creator).
    KWSLayoutWindowImpl(const char16_t* text, float x, float y, float width, float height, uint32_t style,
                        uint32_t placement, KWSWindow* parent);

    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

private:
    ~KWSLayoutWindowImpl() override = default;
    void Paint();
};
