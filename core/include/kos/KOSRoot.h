// KOSRoot: the registry of one process, mapping interface ids to registered services and
// activating modules in dependency order.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSModule.h"

KOS_DEFINE_ID(IID_KOSRoot, "{D7FADEB9-A12C-4B2A-A0AA-7108C200B5BC}");

// CreateCore flag bit 0: this process is the system process (hosts the message bus).
inline constexpr uint32_t KOS_CORE_SYSTEM_PROCESS = 0x1;

class KOSRoot : public KOSInterface {
public:
    // The service registered under `id`, with a reference for the caller; false and null when none.
    virtual bool GetService(const GUID* id, KOSInterface** out) = 0;
    // False when `id` is taken: the first registration stays.
    virtual bool RegisterService(const GUID* id, KOSInterface* service) = 0;
    virtual bool UnregisterService(const GUID* id) = 0;
    virtual bool ActivateModule(KOSModule* module) = 0;
    virtual bool DeactivateModule(KOSModule* module) = 0;
    // Orders `modules` by dependency and activates them from the head; the modules that fail are
    // put back into the list.
    virtual bool ActivateModules(KOSList* modules, uint32_t flag) = 0;
    virtual bool DeactivateModules(KOSList* modules, uint32_t flag) = 0;
    // A new list of the active modules in activation order.
    virtual bool GetModules(KOSList** out, uint32_t flag) = 0;
    virtual uint32_t GetFlags() = 0;
};
