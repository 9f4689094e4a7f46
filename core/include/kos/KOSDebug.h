// KOSDebug: the process's log service. Every failure and progress report goes through Log.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KOSDebug, "{18BDA882-2C77-11D4-9E5B-004005A3A330}");

// Output flags.
inline constexpr uint32_t KOS_LOG_DEBUGGER = 0x1; // the debugger output (stderr on Linux)
inline constexpr uint32_t KOS_LOG_RING = 0x2;     // the shared-memory log ring

// Levels used by the suite.
inline constexpr uint32_t KOS_LOG_TRACE = 0;
inline constexpr uint32_t KOS_LOG_PROGRESS = 1;
inline constexpr uint32_t KOS_LOG_FAILURE = 2;

class KOSDebug : public KOSInterface {
public:
    // `format` is a wide printf-style format (%ls for UTF-16 text); a format without '%' is the
    // message itself. A formatted message holds at most 1023 characters; a longer one is
    // replaced by an error text. `outputFlags` picks the destinations (KOS_LOG_DEBUGGER,
    // KOS_LOG_RING); `colour` is 0 or an 0xAARRGGBB mark; `object` is the caller or null.
    // False only when the ring's mutex was not obtained within 1000 ms (the record is lost).
    // Never throws.
    virtual bool Log(const char* sourceFile, uint32_t line, const char* function, uint32_t level,
                     uint32_t outputFlags, uint32_t colour, const void* object, const char16_t* format, ...) = 0;
    // Writes an already formatted narrow (UTF-8) message, with the same arguments and result.
    virtual bool LogText(const char* sourceFile, uint32_t line, const char* function, uint32_t level,
                         uint32_t outputFlags, uint32_t colour, const void* object, const char* text) = 0;
};
