// The image window: a window of the module's own class that paints one image, unscaled and
// centred (overhanging equally when larger), on the button-face colour.
#pragma once

#include "KWSControlCommon.h"
#include "kws/KWSImageWindow.h"

class KWSImageWindowImpl final : public KWSControlCommon<KWSImageWindow> {
public:
    // On the GUI thread (the factory's creator). Keeps a copy of `image` (may be null).
    KWSImageWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                       uint32_t placement, KWSWindow* parent, KGSImage* image);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    bool GetImage(KGSImage** out) override;
    bool SetImage(KGSImage* image) override;

private:
    ~KWSImageWindowImpl() override = default;
    void Paint(kpl::HWND hwnd);

    KDKPtr<KGSImage> m_image;
};
