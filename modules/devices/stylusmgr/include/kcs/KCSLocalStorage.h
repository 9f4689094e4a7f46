// The ink memory of a capture device: its figures, the download of the ink it stored while no
// computer was attached, and the clearing of that memory. Reached through
// KCSDevice::QueryDeviceInterface.
#pragma once

#include "kcs/KCSDeviceEvents.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"

KOS_DEFINE_ID(IID_KCSLocalStorage, "{838729E6-F388-407C-9782-5620380785CD}");

class KCSPen;
class KWSWindow;

// Group and code of the local storage events (type KCS_EVENT_TYPE_LOCAL_STORAGE).
inline constexpr uint32_t KCS_STORAGE_PROGRESS = 0x000;        // KCS_STORAGE_PROGRESS_DATA
inline constexpr uint32_t KCS_STORAGE_FAILED = 0x001;          // bare header
inline constexpr uint32_t KCS_STORAGE_COMPLETE = 0x002;        // bare header
inline constexpr uint32_t KCS_STORAGE_BUTTON = 0x100;          // KCS_STORAGE_BUTTON_DATA
inline constexpr uint32_t KCS_STORAGE_STROKE = 0x101;          // KCS_STORAGE_STROKE_DATA
inline constexpr uint32_t KCS_STORAGE_CLEARED = 0x200;         // bare header
inline constexpr uint32_t KCS_STORAGE_DECODE_PROGRESS = 0x300; // KCS_STORAGE_PROGRESS_DATA
inline constexpr uint32_t KCS_STORAGE_DECODE_FAILED = 0x301;   // bare header, a trigger event
inline constexpr uint32_t KCS_STORAGE_DECODED = 0x302;         // bare header, a trigger event

struct KCS_STORAGE_PROGRESS_DATA : KOS_EVENT_DATA {
    uint32_t total;
    uint32_t done;
};

struct KCS_STORAGE_BUTTON_DATA : KOS_EVENT_DATA {
    int32_t command; // 0 or 1
};

// One stored stroke: `count` points follow the record (the record is 28 + 8 count bytes).
struct KCS_STORAGE_STROKE_DATA : KOS_EVENT_DATA {
    KCSPen* pen;
    KOSEventAccessorProc penAccessor;
    uint32_t count;
    KOS_POINTF points[1];
};

// The size of a stroke record of `count` points.
inline size_t KCSStrokeRecordSize(uint32_t count)
{
    const KCS_STORAGE_STROKE_DATA probe{};
    const auto header = static_cast<size_t>(reinterpret_cast<const char*>(probe.points) - reinterpret_cast<const char*>(&probe));
    return header + sizeof(KOS_POINTF) * count;
}

class KCSLocalStorage : public KOSInterface {
public:
    virtual int32_t GetCapacity() = 0;
    virtual uint32_t GetStoredSize() = 0;
    // False without a link or while a download runs.
    virtual bool StartDownload() = 0;
    virtual bool CancelDownload() = 0;
    // Runs the download dialog modally; true when the ink was downloaded and decoded.
    virtual bool ShowDownloadWindow(KWSWindow* parent) = 0;
    virtual uint32_t GetDownloadedSize() = 0;
    // Bytes per second since the start; 1 when it cannot be formed.
    virtual int32_t GetDownloadRate() = 0;
    // False without a link or during a download.
    virtual bool ClearStorage() = 0;
    // With a reference for the caller.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
