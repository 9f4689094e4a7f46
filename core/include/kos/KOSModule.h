// KOSModule: the object every module library hands the loader through its export
//   extern "C" bool KOSLoadModule(KOSRoot* root, KOSModule** module);
// Interface-id lists are KOSLists of 16-byte KOSData objects.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSService.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSModule, "{7D8EE378-B382-451A-A03E-89D15655AFE0}");
// Provided by every module of the system process.
KOS_DEFINE_ID(KOS_SYSTEM_PROCESS_MODULE_ID, "{2A5DE5C9-B9A2-49F2-BA17-AEAD03A1CDDD}");

class KOSRoot;

// The loader's record of one loaded library.
struct KOS_MODULE_INFO {
    char16_t path[260];  // library path, NUL-terminated
    void* moduleHandle;  // the dlopen handle
};

class KOSModule : public KOSInterface, public KOSServiceCallback {
public:
    virtual bool GetName(KOSString** out) = 0;
    virtual bool GetDescription(KOSString** out) = 0;
    virtual bool GetRequiredInterfaces(KOSList** out, uint32_t flag) = 0;
    virtual bool GetOptionalInterfaces(KOSList** out, uint32_t flag) = 0;
    virtual bool GetProvidedInterfaces(KOSList** out, uint32_t flag) = 0;
    virtual bool Initialize() = 0;
    virtual bool Uninitialize() = 0;
    virtual void SetModuleInfo(KOS_MODULE_INFO* info) = 0;
    virtual bool GetModuleInfo(KOS_MODULE_INFO** out) = 0;
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual bool ProvidesAnyOf(KOSList* wanted, uint32_t flag) = 0;
    virtual bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) = 0;
};

using KOSLoadModuleProc = bool (*)(KOSRoot* root, KOSModule** module);
