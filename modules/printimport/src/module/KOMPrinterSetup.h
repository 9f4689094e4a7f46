// Setting up the virtual printer: the CUPS queue "kavra_Print_Capture" ("kavra Print Capture")
// on the device kavracapture:/, with the module's PPD, which hands PDF jobs to the backend
// unchanged. The queue keeps the server's default policy. The set-up marker
// "BlackIcePrintDriver" (one byte, 2 when done) lives in the machine hive's System\KOM\Setup.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* KOM_CAPTURE_QUEUE = "kavra_Print_Capture";
inline constexpr const char* KOM_CAPTURE_QUEUE_INFO = "kavra Print Capture";
inline constexpr const char* KOM_CAPTURE_DEVICE_URI = "kavracapture:/";
inline constexpr const char16_t* KOM_SETUP_MARKER = u"BlackIcePrintDriver";

// True when the CUPS server (CUPS_SERVER, else the default) has the queue on our device.
bool KOMCapturePrinterExists();
// Adds or changes the queue with the PPD at `ppdPath` and enables it; true when the server did.
bool KOMAddCapturePrinter(const std::string& ppdPath);

// The marker: true when the value exists and its first byte is `expected`.
bool KOMReadSetupValue(const char16_t* name, uint8_t expected);
void KOMWriteSetupValue(const char16_t* name, uint8_t value);

// Installs the printer unless the marker is 2 and the queue exists; writes the marker when the
// queue exists afterwards. `ppdPath` is the module's PPD.
void KOMInstallPrinter(const std::string& ppdPath);
