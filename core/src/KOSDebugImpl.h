// KOSDebugImpl: the process's log service. Formats each message once and sends it to the
// debugger output (standard error here) and/or the shared-memory log ring (KOSLogRing.h).
#pragma once

#include <memory>

#include "KOSLogRing.h"
#include "kos/KOSDebug.h"
#include "kpl/handle.h"
#include "kpl/named.h"

// The names of the ring's shared objects. The mutex and event names go into the header of a
// section this process creates; every process opens the ones its section's header names.
// Other names keep a test's ring apart from the running system's.
struct KOSLogRingNames {
    const char* section = KOS_LOG_SECTION_NAME;
    const char* mutex = KOS_LOG_MUTEX_NAME;
    const char* event = KOS_LOG_EVENT_NAME;
};

class KOSDebugImpl final : public KOSDebug {
public:
    // Opens the ring (creating it when no process has yet). Without a usable ring the object
    // still serves the debugger output. Null only when the object cannot be allocated.
    // Not reference counted: the owner deletes it, after everything that logs through it.
    static KOSDebugImpl* Create(const KOSLogRingNames& names = {});
    // Closes the event, the mutex and the section view; the ring stays for other processes.
    ~KOSDebugImpl() override;

    KOSDebugImpl(const KOSDebugImpl&) = delete;
    KOSDebugImpl& operator=(const KOSDebugImpl&) = delete;

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override;

    bool Log(const char* sourceFile, uint32_t line, const char* function, uint32_t level, uint32_t outputFlags,
             uint32_t colour, const void* object, const char16_t* format, ...) override;
    bool LogText(const char* sourceFile, uint32_t line, const char* function, uint32_t level, uint32_t outputFlags,
                 uint32_t colour, const void* object, const char* text) override;

    // LogText for the crash handler, from inside a signal handler: level 2, the ring only,
    // colour and object 0, `priority` as the writing thread's. It uses only the ring's view and
    // the mutex and event pinned when the ring was opened (no lock of the platform, nothing
    // allocated). False without a ring or when the ring's mutex was not had within 1000 ms.
    bool LogTextFromSignal(const char* sourceFile, uint32_t line, const char* function, int16_t priority,
                           const char* text);

private:
    enum class RingAccess { Handles, Pinned };

    KOSDebugImpl() = default;
    bool StoreRecord(const char* sourceFile, uint32_t line, const char* function, uint32_t level, uint32_t colour,
                     const void* object, const char* text, int16_t priority, RingAccess access);
    void Initialize(const KOSLogRingNames& names);
    bool OpenRing(const KOSLogRingNames& names);
    void CloseRing();

    std::unique_ptr<kpl::SharedSection> m_section;
    kpl::UniqueHandle m_mutex;
    kpl::UniqueHandle m_event;
    kpl::PinnedObject* m_pinnedMutex = nullptr; // the same objects for the crash report
    kpl::PinnedObject* m_pinnedEvent = nullptr;
    KOS_LOG_HEADER* m_header = nullptr; // the start of the section's view; null: no ring
};
