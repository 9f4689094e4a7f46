// Setting up the virtual printer: its CUPS queue (KOMCaptureQueue.h) with the module's PPD. The
// set-up marker "BlackIcePrintDriver" (one byte, 2 when done) lives in the machine hive's
// System\KOM\Setup.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KOMCaptureQueue.h"

inline constexpr const char16_t* KOM_SETUP_MARKER = u"BlackIcePrintDriver";

// The marker: true when the value exists and its first byte is `expected`.
bool KOMReadSetupValue(const char16_t* name, uint8_t expected);
void KOMWriteSetupValue(const char16_t* name, uint8_t value);

// Installs the printer unless the marker is 2 and the queue exists; writes the marker when the
// queue exists afterwards. `ppdPath` is the module's PPD.
void KOMInstallPrinter(const std::string& ppdPath);

// Whether the module that started a set-up aside is still initialized; the set-up writes the
// marker only while `alive` holds, under `lock`.
struct KOMSetupGuard {
    std::mutex lock;
    bool alive = true;
};

// KOMInstallPrinter on a thread of its own, so that a program's start waits neither for libcups
// to load nor for the scheduler's answers. The marker is read here, on the calling thread. The
// code of the library holding this function stays loaded for the rest of the process.
void KOMInstallPrinterAside(const std::string& ppdPath, std::shared_ptr<KOMSetupGuard> guard);
