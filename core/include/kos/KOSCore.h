// KOSCore: the one core object of a process, returned by the core library's only export
//   extern "C" KOSCore* CreateCore(uint32_t flags);
#pragma once

#include "kos/KOSRoot.h"

KOS_DEFINE_ID(IID_KOSCore, "{309572F5-0EB3-4DE2-A42A-28AE46E0E322}");

// Run flags of KOSCore::Start.
inline constexpr uint32_t KOS_START_SERVICES = 0x1;
inline constexpr uint32_t KOS_START_THREAD = 0x2;
inline constexpr uint32_t KOS_START_RESOLVE = 0x10000000;

// Kinds of KOS_APPLICATION_PROC calls.
inline constexpr uint32_t KOS_APP_KIND_CORE_NOTIFICATION = 0;
inline constexpr uint32_t KOS_APP_KIND_APPLICATION_MESSAGE = 1;
inline constexpr uint32_t KOS_APP_KIND_APPLICATION_EVENT = 2;

// A record of four words. They stay inside the process, so each is wide enough for a pointer
// (an application message carries a function and its argument).
struct KOS_APPLICATION_MESSAGE {
    uintptr_t code;
    uintptr_t word1;
    uintptr_t word2;
    uintptr_t word3;
};

using KOS_APPLICATION_PROC = bool (*)(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message);

// Parsed command line, owned by the core, valid during the callback only.
struct KOS_COMMAND_LINE {
    uint32_t argumentCount;
    char16_t** arguments;
    uint32_t bracketCount;
    char16_t** bracketArguments;
};

class KOSCore : public KOSInterface {
public:
    // The root registry with a reference for the caller, or null.
    virtual KOSRoot* GetRoot() = 0;
    virtual bool LoadModules(uint32_t flags) = 0;
    virtual bool UnloadModules() = 0;
    virtual bool StartServices() = 0;
    virtual bool StopServices() = 0;
    virtual bool Start(uint32_t flags, KOS_APPLICATION_PROC callback, void* context, const GUID* wantedIds,
                       uint32_t count) = 0;
    virtual bool StartDefault(uint32_t flags, KOS_APPLICATION_PROC callback, void* context) = 0;
    virtual bool Stop() = 0;
    virtual bool RunApplication(const char16_t* applicationId, uint32_t flags, KOS_APPLICATION_PROC callback,
                                void* context, const GUID* wantedIds, uint32_t count,
                                const char16_t* commandLine) = 0;
    virtual uint32_t GetStartFlags() = 0;
};

using KOSCreateCoreProc = KOSCore* (*)(uint32_t flags);
