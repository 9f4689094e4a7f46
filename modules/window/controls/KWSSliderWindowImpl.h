// The slider: a range window on the native track bar.
#pragma once

#include "KWSRangeWindowCommon.h"

class KWSSliderWindowImpl final : public KWSRangeWindowCommon {
public:
    // On the GUI thread (the factory's creator). Style flag 0x2000000 makes it vertical.
    KWSSliderWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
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
    ~KWSSliderWindowImpl() override = default;
    bool IsVertical() override { return m_vertical; }
    kpl::LRESULT Send(kpl::UINT message, kpl::WPARAM wParam = 0, kpl::LPARAM lParam = 0);

    bool m_vertical;
};
