// What the slider, the stand-alone scroll bar and the progress bar share: their own line size,
// the steps built on GetRangePosition / SetRangePosition, and a style that names the orientation.
#pragma once

#include <algorithm>
#include <cstdint>

#include "KWSControlCommon.h"
#include "KWSWindowEventRaise.h"
#include "kws/KWSRangeWindow.h"

class KWSRangeWindowCommon : public KWSControlCommon<KWSRangeWindow> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KWSRangeWindow) {
            AddRef();
            *out = static_cast<KWSRangeWindow*>(this);
            return true;
        }
        return KWSWindowBase::QueryInterface(id, out);
    }
    // The core's flags and exactly one orientation flag.
    uint32_t GetStyle() override
    {
        return (CoreGetStyle() & ~(kHorizontal | kVertical)) | (IsVertical() ? kVertical : kHorizontal);
    }
    int32_t GetLineSize() override
    {
        return Marshal(int32_t{0}, [&] { return m_line; });
    }
    bool SetLineSize(int32_t size) override
    {
        Marshal(false, [&] {
            m_line = size;
            return true;
        });
        return true;
    }
    bool LineDown() override { return SetRangePosition(Step(GetLineSize())); }
    bool LineUp() override { return SetRangePosition(Step(-static_cast<int64_t>(GetLineSize()))); }
    bool PageDown() override { return SetRangePosition(Step(GetPageSize())); }
    bool PageUp() override { return SetRangePosition(Step(-static_cast<int64_t>(GetPageSize()))); }

    static constexpr uint32_t kHorizontal = 0x1000000;
    static constexpr uint32_t kVertical = 0x2000000;

protected:
    ~KWSRangeWindowCommon() override = default;
    virtual bool IsVertical() = 0;
    // The position `delta` away, kept within what a 32-bit position holds.
    int32_t Step(int64_t delta)
    {
        const int64_t to = static_cast<int64_t>(GetRangePosition()) + delta;
        return static_cast<int32_t>(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX));
    }
    void RaiseRange(uint8_t code, int32_t position) { KWSRaiseRangeEvent(code, position, this, GetCaster()); }

    int32_t m_line = 1;
};
