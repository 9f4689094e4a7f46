// The virtual printer's CUPS queue "kavra_Print_Capture" ("kavra Print Capture") on the device
// kavracapture:/, whose PPD hands PDF jobs to the backend unchanged. It keeps the server's default
// policy. These calls use libcups alone, loaded by the first of them: the module's set-up and the
// package's queue tool share them. Without libcups each answers false.
#pragma once

#include <string>

inline constexpr const char* KOM_CAPTURE_QUEUE = "kavra_Print_Capture";
inline constexpr const char* KOM_CAPTURE_QUEUE_INFO = "kavra Print Capture";
inline constexpr const char* KOM_CAPTURE_DEVICE_URI = "kavracapture:/";

// True when the CUPS server (CUPS_SERVER, else the default) has the queue on our device.
bool KOMCapturePrinterExists();
// Adds or changes the queue with the PPD at `ppdPath` and enables it; true when the server did.
bool KOMAddCapturePrinter(const std::string& ppdPath);
// Deletes the queue when it is on our device (a queue of that name on another device is left
// alone); true when no queue on our device remains.
bool KOMRemoveCapturePrinter();
