// KOSSystem: the process's system service. It hands out registry and file-system objects,
// answers what the rest of the suite asks of the operating system (time, version, rights, byte
// order, Unicode conversions, the user-interface locale) and carries the process-wide state of
// the application run: the application callback, the shut-down request, the running activities
// and the user's presence. Changes of that state are cast to its listeners as system events.
//
// Every thread may use the system object; its count is atomic.
#pragma once

#include "kos/KOSEvent.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSSystem, "{4173BF1E-6881-4232-BCC8-D000CDE695C2}");

// System events: group 0 of the system event type (KOS_EVENT_TYPE_SYSTEM), the bare
// KOS_EVENT_DATA header with no context, cast synchronously on the system object.
inline constexpr uint8_t KOS_SYSTEM_EVENT_ACTIVITY = 0;           // an activity began or ended
inline constexpr uint8_t KOS_SYSTEM_EVENT_SHUTDOWN_REQUESTED = 1; // a shut-down was requested
inline constexpr uint8_t KOS_SYSTEM_EVENT_SHUTDOWN = 2;           // cast right after code 1
inline constexpr uint8_t KOS_SYSTEM_EVENT_USER_PRESENCE = 16;     // IsUserActive changed

// Operating-system families of GetOSFamily.
inline constexpr uint32_t KOS_OS_FAMILY_NT = 0;
inline constexpr uint32_t KOS_OS_FAMILY_9X = 1;
inline constexpr uint32_t KOS_OS_FAMILY_OTHER = 0xFFFFF;

// Bits of RequestShutdown's flags; both count only in the system process.
inline constexpr uint8_t KOS_SHUTDOWN_QUIT_ALL = 0x1;
inline constexpr uint8_t KOS_SHUTDOWN_REMOVE_INSTANCES = 0x2;

// The first word of the application callback's record (kind 0) for a shut-down request.
inline constexpr uintptr_t KOS_APP_NOTIFY_SHUTDOWN = 0x10000;

struct KOS_DATETIME {
    uint16_t year;
    uint16_t month;     // 1-12
    uint16_t dayOfWeek; // 0-6, 0 = Sunday
    uint16_t day;       // 1-31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

struct KOS_VERSION {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t reserved; // 0
};

// A function run on the application's user-interface thread by SendApplicationMessage.
using KOSApplicationFunction = bool (*)(void* argument);

// Byte-order arguments: 0 big-endian, 1 little-endian, -1 the machine's order. Any other value
// converts nothing (the result is 0 and an empty text).
//
// The conversions take NUL-terminated text. Their counts exclude the terminating 0, which is
// always written when `dst` is given; with a null `dst` they only measure, so a caller asks for
// the count first and passes a buffer of count + 1 elements. Ill-formed input gives 0 and an
// empty text.
class KOSSystem : public KOSEventCaster {
public:
    // A new registry object of the suite with root kind `kind` (KOS_REGISTRY_ROOT_USER or
    // KOS_REGISTRY_ROOT_MACHINE) and no key open; one reference to the caller. False only when
    // it cannot be allocated.
    virtual bool GetRegistry(uint32_t kind, KOSRegistry** out) = 0;
    // A new file-system object whose base and current folder is the install folder; one
    // reference to the caller.
    virtual bool GetFileSystem(KOSFileSystem** out) = 0;
    // Milliseconds since the system object was made, on a monotonic clock; wraps at 2^32.
    virtual uint32_t GetTickCount() = 0;
    // The local date and time now.
    virtual void GetLocalTime(KOS_DATETIME* out) = 0;
    // The local calendar date of a time in seconds since 1970-01-01 UTC; milliseconds 0. A time
    // whose year does not fit the record gives a record of zeros.
    virtual void TimeToDateTime(int64_t seconds, KOS_DATETIME* out) = 0;
    // Seconds since 1970-01-01 UTC of a local date and time; the day of week and the
    // milliseconds are ignored and daylight saving follows the calendar. -1 when the fields do
    // not name a date and time, or the time cannot be represented.
    virtual int64_t DateTimeToTime(const KOS_DATETIME* dateTime) = 0;
    // 1 on a little-endian machine, 0 on a big-endian one.
    virtual int32_t GetByteOrder() = 0;
    virtual char16_t GetPathSeparator() = 0;
    // Major, minor and build (patch) of the kernel release.
    virtual void GetOSVersion(KOS_VERSION* out) = 0;
    virtual uint32_t GetOSFamily() = 0;
    // True when the process runs with the rights of the machine's administrator (root).
    virtual bool IsAdministrator() = 0;

    // `count` elements of `elementSize` bytes from `src` to `dst` (which may be `src` itself),
    // each brought from the machine's order to big-endian: the bytes of each element reversed on
    // a little-endian machine.
    virtual void HostToBigEndian(void* dst, const void* src, uint32_t elementSize, uint32_t count) = 0;
    virtual int16_t HostToBigEndianI16(int16_t value) = 0;
    virtual uint16_t HostToBigEndianU16(uint16_t value) = 0;
    virtual int32_t HostToBigEndianI32(int32_t value) = 0;
    virtual uint32_t HostToBigEndianU32(uint32_t value) = 0;
    // The same towards little-endian: a plain copy on a little-endian machine.
    virtual void HostToLittleEndian(void* dst, const void* src, uint32_t elementSize, uint32_t count) = 0;
    virtual int16_t HostToLittleEndianI16(int16_t value) = 0;
    virtual uint16_t HostToLittleEndianU16(uint16_t value) = 0;
    virtual int32_t HostToLittleEndianI32(int32_t value) = 0;
    virtual uint32_t HostToLittleEndianU32(uint32_t value) = 0;
    // And back.
    virtual void BigEndianToHost(void* dst, const void* src, uint32_t elementSize, uint32_t count) = 0;
    virtual int16_t BigEndianToHostI16(int16_t value) = 0;
    virtual uint16_t BigEndianToHostU16(uint16_t value) = 0;
    virtual int32_t BigEndianToHostI32(int32_t value) = 0;
    virtual uint32_t BigEndianToHostU32(uint32_t value) = 0;
    virtual void LittleEndianToHost(void* dst, const void* src, uint32_t elementSize, uint32_t count) = 0;
    virtual int16_t LittleEndianToHostI16(int16_t value) = 0;
    virtual uint16_t LittleEndianToHostU16(uint16_t value) = 0;
    virtual int32_t LittleEndianToHostI32(int32_t value) = 0;
    virtual uint32_t LittleEndianToHostU32(uint32_t value) = 0;

    // UTF-16 to UTF-32 values in `order`, the terminating 0 included. A surrogate pair becomes
    // one code point; an unpaired surrogate becomes a value of its own.
    virtual uint32_t ToUTF32(uint32_t* dst, const char16_t* src, int32_t order) = 0;
    // A copy of the UTF-16 text with every unit, the terminating 0 included, in `order`.
    virtual uint32_t ToUTF16(char16_t* dst, const char16_t* src, int32_t order) = 0;
    // UTF-16 to UTF-8 bytes. A surrogate pair is combined; any other unit, a lone surrogate
    // included, is encoded as it is. A text ending in a high surrogate gives 0.
    virtual uint32_t ToUTF8(char* dst, const char16_t* src) = 0;
    // UTF-32 values in `order` to UTF-16: values in 0xD800-0xDFFF or above 0x10FFFF become
    // U+FFFD, values above 0xFFFF a surrogate pair.
    virtual uint32_t FromUTF32(char16_t* dst, const uint32_t* src, int32_t order) = 0;
    // UTF-16 units in `order` brought to the machine's order.
    virtual uint32_t FromUTF16(char16_t* dst, const char16_t* src, int32_t order) = 0;
    // Well-formed UTF-8 to UTF-16; an ill-formed or cut-off sequence gives 0.
    virtual uint32_t FromUTF8(char16_t* dst, const char* src) = 0;

    // Runs function(argument) on the application's user-interface thread and answers its result;
    // false when there is no way to reach that thread.
    virtual bool SendApplicationMessage(KOSApplicationFunction function, void* argument) = 0;
    // Requests the shut-down of the application (KOS_SHUTDOWN_... flags). The first request
    // casts events 1 and 2 and answers the application callback's result (false without one);
    // every later request answers true at once.
    virtual bool RequestShutdown(uint8_t flags) = 0;
    // True while no activity runs.
    virtual bool IsIdle() = 0;
    // Counts an activity in or out; each casts event 0 unless a shut-down was requested.
    virtual bool BeginActivity() = 0;
    virtual void EndActivity() = 0;
    // Whether the user is at the machine, judged by the movements of the mouse cursor while the
    // core's services run: set by a movement, cleared after 300 s without one.
    virtual bool IsUserActive() = 0;
    virtual uint32_t GetProcessId() = 0;
    // Always false: the suite runs natively.
    virtual bool IsWow64() = 0;
    // True after a shut-down request, or once the application's window was closed while an
    // activity ran.
    virtual bool IsShuttingDown() = 0;
    // Stores the locale id ("" or "xx_yy": text on both sides of the first '_') that the next
    // start of the suite uses; the running process keeps its locale. False for any other id or
    // when it could not be written.
    virtual bool SetLocale(const char16_t* localeId) = 0;
    // A new string holding the current locale id, such as "en_us"; one reference to the caller.
    virtual bool GetLocale(KOSString** out) = 0;
    // True unless the current user's settings named the locale at start-up.
    virtual bool IsDefaultLocale() = 0;
};
