// Range windows: one integer position inside an integer range. Sliders, stand-alone scroll bars,
// progress bars and the attached scroll bars every window hands out (KWSWindow::GetScrollBar).
// "Down" means towards larger positions.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSRangeWindow, "{60FB2EC9-E101-4C9E-9D4A-D39E132F16A5}");

// Codes of the range events (family KWS_FAMILY_RANGE; the record is KWS_RANGE_EVENT_DATA).
enum : uint8_t {
    KWS_RANGE_SET = 0,      // the range was set; position -1
    KWS_RANGE_TRACK = 1,    // the thumb is being dragged; the thumb's position
    KWS_RANGE_POSITION = 2, // the position was set; the new position
};

class KWSRangeWindow : public KWSWindow {
public:
    virtual void GetRange(int32_t* minimum, int32_t* maximum) = 0;
    virtual void SetRange(int32_t minimum, int32_t maximum) = 0;
    virtual int32_t GetRangePosition() = 0;
    virtual bool SetRangePosition(int32_t position) = 0;
    virtual int32_t GetLineSize() = 0;
    virtual bool SetLineSize(int32_t size) = 0;
    virtual bool LineDown() = 0;
    virtual bool LineUp() = 0;
    virtual int32_t GetPageSize() = 0;
    virtual bool SetPageSize(int32_t size) = 0;
    virtual bool PageDown() = 0;
    virtual bool PageUp() = 0;
};
