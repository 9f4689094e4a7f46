// The stand-alone scroll bar: a range window on the native "ScrollBar" control.
#pragma once

#include "KWSRangeWindowCommon.h"

class KWSScrollBarWindowImpl final : public KWSRangeWindowCommon {
public:
    // On the GUI thread (the factory's creator). Style flag 0x2000000 makes it vertical.
    KWSScrollBarWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                           uint32_t placement, KWSWindow* parent, int32_t minimum, int32_t maximum, int32_t position);

    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    void GetRange(int32_t* minimum, int32_t* maximum) override;
    void SetRange(int32_t minimum, int32_t maximum) override;
    int32_t GetRangePosition() override;
    bool SetRangePosition(int32_t position) override;
    int32_t GetPageSize() override;
    bool SetPageSize(int32_t size) override;

private:
    ~KWSScrollBarWindowImpl() override = default;
    bool IsVertical() override;
};
