// The capability interfaces a capture device may answer through KCSDevice::QueryDeviceInterface
// besides its local storage: its own settings dialog, the check of the room for infrared and
// ultrasound noise, and direct control of a capture bar.
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"

class KWSWindow;

KOS_DEFINE_ID(IID_KCSDeviceSettings, "{CEC09261-CCAE-43B4-9B24-019FAD81D312}");
KOS_DEFINE_ID(IID_KCSEnvironmentalTest, "{EEAC85C6-2D9C-461B-8EDF-0D15484354B8}");
KOS_DEFINE_ID(IID_KCSTrevik, "{1FEE5728-B905-42C1-AABD-272FE10E9A6C}");

// The events of an environmental test, cast on the test's event source.
KOS_DEFINE_ID(KCS_EVENT_TYPE_ENVIRONMENTAL_TEST, "{BF14AE70-D350-4357-B299-3315A8B3E181}");
inline constexpr uint32_t KCS_TEST_RESULT = 0x000;   // KCS_TEST_RESULT_DATA
inline constexpr uint32_t KCS_TEST_PROGRESS = 0x001; // KCS_TEST_PROGRESS_DATA

// Test results: -1 while a test runs, then passed or failed.
inline constexpr int32_t KCS_TEST_RUNNING = -1;
inline constexpr int32_t KCS_TEST_PASSED = 0;
inline constexpr int32_t KCS_TEST_FAILED = 100;

struct KCS_TEST_PROGRESS_DATA : KOS_EVENT_DATA {
    int32_t percent; // 0 when a test starts, 100 when its result has arrived
};

struct KCS_TEST_RESULT_DATA : KOS_EVENT_DATA {
    int32_t ultrasound;
    int32_t infrared;
    char16_t text[256]; // the result in words, NUL-terminated (empty without texts)
};

class KCSDeviceSettings : public KOSInterface {
public:
    // Runs the device's settings dialog modally over `parent`; true when it ended with OK.
    virtual bool ShowSettings(KWSWindow* parent) = 0;
};

class KCSEnvironmentalTest : public KOSInterface {
public:
    // Asks the device to measure; the result arrives as events. False without a link.
    virtual bool StartTest() = 0;
    virtual bool IsTestSupported() = 0;
    virtual int32_t GetUltrasoundResult() = 0;
    virtual int32_t GetInfraredResult() = 0;
    // With a reference for the caller.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

// Direct control of a capture bar. Every operation that sends fails (false, -1 or nothing)
// without a link.
class KCSTrevik : public KOSInterface {
public:
    virtual int32_t GetProductId() = 0;
    virtual int32_t GetScratchpadVersion() = 0;
    virtual int32_t GetPmVersion() = 0;
    virtual int32_t GetDspVersion() = 0;
    virtual bool IsConfigurationUpdateAvailable() = 0;
    virtual bool IsFirmwareUpdateAvailable() = 0;
    virtual bool WriteConfiguration(int32_t productId, int32_t deviceId) = 0;
    virtual bool UpdateFirmware() = 0;
    virtual bool UpdateFirmwareIfNeeded() = 0;
    // Each of a, b and c counts from 1 to 3; other values leave their field out.
    virtual void SetReportOptions(int32_t a, int32_t b, int32_t c, bool d) = 0;
    virtual bool SetMode(int32_t mode) = 0;
    virtual void StartReporting() = 0;
    virtual void StopReporting() = 0;
    // The next read reports the link lost.
    virtual void RequestDisconnect() = 0;
    // Keys 0 and 1; -1 for any other key, without key values or without an answer in 25 s.
    virtual int32_t GetKeyValue(int32_t key) = 0;
    virtual bool SetKeyValue(int32_t key, uint32_t value) = 0;
};
