// The progress bar: a range window on the native progress control, with a page size of its own.
#pragma once

#include "KWSRangeWindowCommon.h"

class KWSProgressWindowImpl final : public KWSRangeWindowCommon {
public:
    // On the GUI thread (the factory's creator). Style flag 0x2000000 makes it vertical.
    KWSProgressWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                          uint32_t placement, KWSWindow* parent, int32_t minimum, int32_t maximum, int32_t position);

    // The core's default handling; the control gets its own procedure back when it goes.
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    void GetRange(int32_t* minimum, int32_t* maximum) override;
    void SetRange(int32_t minimum, int32_t maximum) override;
    int32_t GetRangePosition() override;
    bool SetRangePosition(int32_t position) override;
    int32_t GetPageSize() override;
    bool SetPageSize(int32_t size) override;
    // Page steps stay inside the range.
    bool PageDown() override;
    bool PageUp() override;

private:
    ~KWSProgressWindowImpl() override = default;
    bool IsVertical() override;
    bool PageStep(int64_t delta);

    int32_t m_page = 1;
};
