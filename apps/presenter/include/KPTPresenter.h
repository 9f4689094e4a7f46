// The frame shared by the presentation tools (the spotlight and the reveal blind): a presence
// lock that lets only one of them run at a time, the tool manager that deletes the tool on the
// main thread, the program callback, and the small settings and image helpers the tools use.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKApplication.h"
#include "kos/KOSInterface.h"
#include "kos/KOSRegistry.h"

// One overlay tool. The frame makes it on the main thread, calls Create once, and deletes it
// when the program stops; the tool may also end itself through its own Destroy.
class KPTTool {
public:
    virtual ~KPTTool() = default;
    // Makes and shows the overlay; false when it cannot (the frame then deletes the tool).
    virtual bool Create() = 0;
};

using KPTToolFactory = KPTTool* (*)();

// The presence lock: a lock file in the user's runtime folder held with flock while a tool runs.
// A crashed or killed tool leaves no stale lock (the kernel drops it with the process).
class KPTPresenceLock {
public:
    KPTPresenceLock() = default;
    ~KPTPresenceLock() { Release(); }
    KPTPresenceLock(const KPTPresenceLock&) = delete;
    KPTPresenceLock& operator=(const KPTPresenceLock&) = delete;

    // Takes the lock without waiting; false when another process (or this one) holds it or the
    // lock file cannot be opened.
    bool Acquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // The lock file's path (in the runtime folder), empty when there is none.
    static std::string Path();

private:
    int m_fd = -1;
};

// Program-wide state of a presentation tool process (main thread only).
KPTPresenceLock& KPTSharedLock();
// The program's tool, or null.
KPTTool* KPTCurrentTool();
// Forgets the program's tool without deleting it (the tool deletes itself).
void KPTForgetTool(KPTTool* tool);

// Brackets the tool's life: its last release deletes the tool on the main thread.
class KPTToolManager final : public KOSInterface {
public:
    KPTToolManager() = default;
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

private:
    ~KPTToolManager() override;
    uint32_t m_count = 1;
};

// Makes the tool with the factory and calls its Create unless a tool exists; a failed Create
// deletes the tool again. Always true.
bool KPTCreateToolOnMainThread(KPTToolFactory factory);
// Deletes the program's tool when there is one. Always true.
bool KPTDeleteToolOnMainThread();

// True when a handed-over command line holds the exact bracketed command "CLOSE".
bool KPTHasCloseCommand(const KOS_COMMAND_LINE* arguments);

// The program callback of both tools.
class KPTApplicationCallback final : public KDKApplicationCallback {
public:
    explicit KPTApplicationCallback(KPTToolFactory factory) : m_factory(factory) {}
    ~KPTApplicationCallback() = default;
    KPTApplicationCallback(const KPTApplicationCallback&) = delete;
    KPTApplicationCallback& operator=(const KPTApplicationCallback&) = delete;

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

private:
    KPTToolFactory m_factory;
    KOSInterface* m_windowSystem = nullptr;
    KPTToolManager* m_manager = nullptr;
};

// The release hook of the tool's own teardown: lets the presence lock go and asks the program to
// stop.
void KPTEndProgram();

// Settings of a tool under the current user's Applications section. OpenToolSettings gives one
// reference or null.
KOSRegistry* KPTOpenToolSettings(const char16_t* subKey);
bool KPTSetSettingInt(KOSRegistry* registry, const char16_t* name, int32_t value);
bool KPTGetSettingInt(KOSRegistry* registry, const char16_t* name, int32_t& value);
