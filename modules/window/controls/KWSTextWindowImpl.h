// The text window: a static label on the native "Static" control.
#pragma once

#include "KWSTextWindowCommon.h"

class KWSTextWindowImpl final : public KWSTextWindowCommon<KWSTextWindow> {
public:
    // On the GUI thread (the factory's creator). `name` names the window; `text` is shown.
    KWSTextWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                      uint32_t placement, KWSWindow* parent, const char16_t* text);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

private:
    ~KWSTextWindowImpl() override = default;
};
