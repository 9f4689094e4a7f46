// KDKModuleObject: the base of a module's object, the KOSModule that the core's loader drives,
// with the operations that are the same in every module answered by the SDK's module base.
// A module derives from it and implements the rest: its name and description, the interface
// lists, Initialize and Uninitialize, Start and Stop, AddRequiredInterfaces.
#pragma once

#include "kdk/KDKModule.h"
#include "kos/KOSModule.h"

class KDKModuleObject : public KOSModule, public KDKModule {
public:
    uint32_t AddRef() override { return KDKModule::AddRef(); }
    uint32_t Release() override { return KDKModule::Release(); }
    bool QueryInterface(const GUID* id, void** out) override { return KDKModule::QueryInterface(id, out); }
    void SetModuleInfo(KOS_MODULE_INFO* info) override { KDKModule::SetModuleInfo(info); }
    bool GetModuleInfo(KOS_MODULE_INFO** out) override { return KDKModule::GetModuleInfo(out); }
    void Reserved1() override {}
    void Reserved2() override {}
    bool ProvidesAnyOf(KOSList* wanted, uint32_t) override { return KDKModule::ProvidesAnyOf(wanted); }

protected:
    // Connects the SDK to the core of `root`; the module then calls Setup with itself.
    KDKModuleObject(KOSRoot* root, const char16_t* packageName) : KDKModule(root, packageName) {}
};
