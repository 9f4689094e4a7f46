// Setting up the virtual printer: its CUPS queue (KOMCaptureQueue.h) with the module's PPD. The
// set-up marker "BlackIcePrintDriver" (one byte, 2 when done) lives in the machine hive's
// System\KOM\Setup.
#pragma once

#include <cstdint>
#include <string>

#include "KOMCaptureQueue.h"

inline constexpr const char16_t* KOM_SETUP_MARKER = u"BlackIcePrintDriver";

// The marker: true when the value exists and its first byte is `expected`.
bool KOMReadSetupValue(const char16_t* name, uint8_t expected);
void KOMWriteSetupValue(const char16_t* name, uint8_t value);

// Installs the printer unless the marker is 2 and the queue exists; writes the marker when the
// queue exists afterwards. `ppdPath` is the module's PPD.
void KOMInstallPrinter(const std::string& ppdPath);
