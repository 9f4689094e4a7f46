// KCSOrlith: the control interface of a second pen board's protocol, reached through
// KCSDevice::QueryDeviceInterface. Events go out on its own source (type
// {9F17AA79-EEB1-45B7-B9FB-163C4D865563}) while enabled:
//   group 0 code 0: i32 command code (acknowledged with status 0)
//   group 0 code 1: i32 command code, u8 status + 3 zero bytes, i32 n, n data bytes
//   group 1 code 0: i32 status word (-1 after the status request was acknowledged)
//   group 2 code 0: i32 reporting state (-1 after its request was acknowledged)
//   group 3 code 0: i32 n, n bytes: type, length and payload of a raw data report
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"

KOS_DEFINE_ID(IID_KCSOrlith, "{447CBD0C-2BC5-45EC-8937-C49856065C07}");
KOS_DEFINE_ID(KCS_EVENT_TYPE_ORLITH, "{9F17AA79-EEB1-45B7-B9FB-163C4D865563}");

struct KCS_ORLITH_VERSION {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
};

class KCSOrlith : public KOSInterface {
public:
    virtual void SetEventsEnabled(int32_t enabled) = 0;
    virtual int32_t GetEventsEnabled() = 0;
    virtual KCS_ORLITH_VERSION GetVersionA() = 0;
    virtual KCS_ORLITH_VERSION GetVersionB() = 0;
    // 0 or 1; anything else fails.
    virtual bool SetReporting(int32_t on) = 0;
    virtual bool RequestReportingState() = 0;
    virtual int32_t GetReportingState() = 0;
    virtual bool RequestStatus() = 0;
    virtual int32_t GetStatusWord() = 0;
    virtual bool SetParameter(uint8_t value) = 0;
    // At most 112 data bytes.
    virtual bool SendCommand(uint8_t command, const uint8_t* data, uint8_t count) = 0;
    virtual bool Reserved() = 0;
    // One reference to the caller.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
