// The shared-memory log ring: a named section that every process of the suite writes log
// records into and that a log viewer reads. The layout crosses processes and builds, so it is
// fixed byte for byte; every multi-byte field is little-endian (the machine's order).
//
// Section (KOS_LOG_SECTION_SIZE = 53,477,528 bytes):
//
//   offset        size      content
//   0             148       KOS_LOG_HEADER
//   148 + 816*i   816       KOS_LOG_RECORD i, for i = 0 .. 65535
//   53,477,524    4         zero
//
// KOS_LOG_HEADER:
//
//   offset  size  field
//   0       4     version          0x00020000; the high 16 bits are the compatibility number
//                                  (2); a writer leaves a section of another number untouched
//   4       4     headerSize       148: records begin at this offset
//   8       4     writeCounter     records ever written, modulo 2^32
//   12      4     readCounter      records consumed by the reader or dropped by a writer
//   16      64    mutexName        NUL-terminated name of the mutex guarding the ring
//   80      64    eventName        NUL-terminated name of the event announcing records
//   144     1     eventManualReset 1: the event is manual-reset (the reader resets it)
//   145     1     eventInitialState 0: created unsignalled
//   146     2     zero
//
// KOS_LOG_RECORD (text fields are UTF-8, NUL-terminated, cut at a character boundary):
//
//   offset  size  field
//   0       128   sourceFile       as the caller gave it, at most 127 bytes
//   128     128   function         "Class::Method", at most 127 bytes
//   256     4     line
//   260     4     level            0 trace, 1 progress, 2 failure
//   264     2     threadPriority   signed thread priority level of the writing thread
//   266     2     reserved
//   268     4     processId
//   272     4     threadId
//   276     4     reserved
//   280     8     time             signed milliseconds since 1970-01-01 00:00:00 UTC
//   288     4     colour           0xAARRGGBB, 0 = none
//   292     4     reserved
//   296     4     object           low 32 bits of the logging object's address, 0 = none
//   300     4     reserved
//   304     512   text             at most 511 bytes, no trailing CR or LF
//
// Reserved bytes carry no meaning; readers ignore them (this writer stores zeros).
//
// Invariants, kept under the ring mutex (header counters and slots are touched only while it
// is held):
// - record number n (counting from 0 over the ring's life) is stored at slot n mod 65536;
// - unread = writeCounter - readCounter (unsigned 32-bit), at most 65535 after every completed
//   write: the write that would make it 65536 also advances readCounter, dropping the oldest;
// - the event is set by the write that finds the ring empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr const char* KOS_LOG_SECTION_NAME = "kavraLogSharedMemory";
inline constexpr const char* KOS_LOG_MUTEX_NAME = "kavraLogMutex";
inline constexpr const char* KOS_LOG_EVENT_NAME = "kavraLogEvent";

inline constexpr uint32_t KOS_LOG_VERSION = 0x00020000;
inline constexpr uint32_t KOS_LOG_COMPATIBILITY = KOS_LOG_VERSION >> 16;
inline constexpr uint32_t KOS_LOG_RECORD_COUNT = 65536;
inline constexpr uint32_t KOS_LOG_MAX_UNREAD = KOS_LOG_RECORD_COUNT - 1;
inline constexpr uint32_t KOS_LOG_WAIT_MS = 1000;

struct KOS_LOG_HEADER {
    uint32_t version;
    uint32_t headerSize;
    uint32_t writeCounter;
    uint32_t readCounter;
    char mutexName[64];
    char eventName[64];
    uint8_t eventManualReset;
    uint8_t eventInitialState;
    uint8_t zero[2];
};

struct KOS_LOG_RECORD {
    char sourceFile[128];
    char function[128];
    uint32_t line;
    uint32_t level;
    int16_t threadPriority;
    uint8_t reserved1[2];
    uint32_t processId;
    uint32_t threadId;
    uint8_t reserved2[4];
    int64_t time;
    uint32_t colour;
    uint8_t reserved3[4];
    uint32_t object;
    uint8_t reserved4[4];
    char text[512];
};

static_assert(sizeof(KOS_LOG_HEADER) == 148);
static_assert(offsetof(KOS_LOG_HEADER, writeCounter) == 8);
static_assert(offsetof(KOS_LOG_HEADER, readCounter) == 12);
static_assert(offsetof(KOS_LOG_HEADER, mutexName) == 16);
static_assert(offsetof(KOS_LOG_HEADER, eventName) == 80);
static_assert(offsetof(KOS_LOG_HEADER, eventManualReset) == 144);
static_assert(offsetof(KOS_LOG_HEADER, eventInitialState) == 145);

static_assert(sizeof(KOS_LOG_RECORD) == 816);
static_assert(offsetof(KOS_LOG_RECORD, function) == 128);
static_assert(offsetof(KOS_LOG_RECORD, line) == 256);
static_assert(offsetof(KOS_LOG_RECORD, level) == 260);
static_assert(offsetof(KOS_LOG_RECORD, threadPriority) == 264);
static_assert(offsetof(KOS_LOG_RECORD, processId) == 268);
static_assert(offsetof(KOS_LOG_RECORD, threadId) == 272);
static_assert(offsetof(KOS_LOG_RECORD, time) == 280);
static_assert(offsetof(KOS_LOG_RECORD, colour) == 288);
static_assert(offsetof(KOS_LOG_RECORD, object) == 296);
static_assert(offsetof(KOS_LOG_RECORD, text) == 304);

inline constexpr size_t KOS_LOG_HEADER_SIZE = sizeof(KOS_LOG_HEADER);
inline constexpr size_t KOS_LOG_RECORD_SIZE = sizeof(KOS_LOG_RECORD);
inline constexpr size_t KOS_LOG_SECTION_SIZE = KOS_LOG_HEADER_SIZE + KOS_LOG_RECORD_SIZE * KOS_LOG_RECORD_COUNT + 4;
static_assert(KOS_LOG_SECTION_SIZE == 53477528);

// Byte offset of a slot's record in the section.
constexpr size_t KOSLogRecordOffset(uint32_t slot)
{
    return KOS_LOG_HEADER_SIZE + KOS_LOG_RECORD_SIZE * (slot % KOS_LOG_RECORD_COUNT);
}

// Records start at offset 148, so their 64-bit field is not 8-byte aligned in the section:
// records are moved in and out whole, never accessed in place.
inline void KOSLogStoreRecord(void* section, uint32_t slot, const KOS_LOG_RECORD& record)
{
    std::memcpy(static_cast<char*>(section) + KOSLogRecordOffset(slot), &record, sizeof record);
}

inline void KOSLogLoadRecord(const void* section, uint32_t slot, KOS_LOG_RECORD* record)
{
    std::memcpy(record, static_cast<const char*>(section) + KOSLogRecordOffset(slot), sizeof *record);
}

// Writes the header of a new, zero-filled section. Names longer than 63 bytes are cut.
inline void KOSLogInitHeader(void* section, const char* mutexName, const char* eventName)
{
    auto* header = static_cast<KOS_LOG_HEADER*>(section);
    header->version = KOS_LOG_VERSION;
    header->headerSize = static_cast<uint32_t>(KOS_LOG_HEADER_SIZE);
    header->writeCounter = 0;
    header->readCounter = 0;
    std::memset(header->mutexName, 0, sizeof header->mutexName);
    std::memset(header->eventName, 0, sizeof header->eventName);
    std::memcpy(header->mutexName, mutexName, strnlen(mutexName, sizeof header->mutexName - 1));
    std::memcpy(header->eventName, eventName, strnlen(eventName, sizeof header->eventName - 1));
    header->eventManualReset = 1;
    header->eventInitialState = 0;
}

// A NUL-terminated name field read without running past its end.
inline size_t KOSLogNameLength(const char (&field)[64]) { return strnlen(field, sizeof field); }
