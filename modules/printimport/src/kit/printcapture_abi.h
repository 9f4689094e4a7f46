// The C interface of the print-capture kit, system/printimport/printcapture.so: the device-mode
// store of the virtual printer, the listener through which the printer's backend reports a job,
// and automatic printing of a file to the printer. The module finds every function by name just
// before it calls it (KOMBlackIceKit.h); the tests load a fake library of the same interface.
//
// Texts are UTF-16, zero-terminated. The listener's stream, written by the backend, is a series
// of records: the event code and the length of what follows (32-bit little-endian each), then
// that many bytes. Codes: 1 the job started, 4 it ended, 5 it failed (with a reason or none), 8 a
// page (a 32-bit BMP).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A device mode: the options the next job of the printer carries.
typedef void* KOMKitDevMode;

// Receives the listener's events on the listener's thread: `connection` numbers the backend's
// connection (one job), `data` is the record's bytes, lent for the call.
typedef void (*KOMKitEventSink)(void* context, uint32_t connection, uint32_t code, const uint8_t* data, size_t size);

// Codes the listener delivers.
enum : uint32_t {
    KOM_KIT_JOB_STARTED = 1,
    // The backend's first record, never delivered: "<job id>\n<user>" (UTF-8), the job's id and
    // its user as the print system gave them; the listener checks it.
    KOM_KIT_JOB_CLAIM = 2,
    KOM_KIT_JOB_FINISHED = 4,
    KOM_KIT_JOB_FAILED = 5,
    KOM_KIT_PAGE = 8,
};

// Why a job failed: a failure record may carry one 32-bit little-endian reason.
enum : uint32_t {
    KOM_KIT_FAILURE_PASSWORD = 1,  // the file is protected by a password
};

// The largest record the listener accepts: 512 MiB.
inline constexpr uint32_t KOM_KIT_MAX_RECORD = 512u << 20;

typedef KOMKitDevMode (*KOMKitLoadDevMode)(const char16_t* printer);
typedef void (*KOMKitSaveDevMode)(const char16_t* printer, KOMKitDevMode mode);
typedef void (*KOMKitReleaseDevMode)(KOMKitDevMode mode);
typedef void (*KOMKitSetName)(const char16_t* name, KOMKitDevMode mode);
typedef const char16_t* (*KOMKitGetName)(KOMKitDevMode mode);
// 0 when listening; the events of the jobs that name `pipe` then go to `sink`.
typedef int32_t (*KOMKitWaitForPipe)(const char16_t* pipe, KOMKitEventSink sink, void* context);
// Stops the listener of `pipe`; no event reaches its sink once this has returned.
typedef void (*KOMKitClosePipe)(const char16_t* pipe);
typedef int32_t (*KOMKitSetPriority)(int32_t priority);
typedef bool (*KOMKitInitialize)();
typedef bool (*KOMKitUninitialize)();
typedef bool (*KOMKitStartPrinting)(const char16_t* printer, const char16_t* path);
typedef int32_t (*KOMKitEndPrinting)();
// Cuts short the preparation of the file being printed (the office's run); its job then fails.
typedef void (*KOMKitCancelPrinting)();

}  // extern "C"
