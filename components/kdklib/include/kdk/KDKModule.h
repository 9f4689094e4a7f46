// KDKModule: the part of every module object that is the same in every module. It connects the
// SDK to the core, answers the loader's questions about the interfaces the module needs, opens
// the module's resource package with its string table, attaches the graphics, window,
// multimedia, help and device systems the module asks for, and gives all of it back again.
//
// A module's own class (KOSModuleImpl) derives from KDKModuleObject (kdk/KDKModuleObject.h),
// which is a KOSModule and a KDKModule and answers the operations that are the same in every
// module (AddRef, Release, QueryInterface, SetModuleInfo, GetModuleInfo, Reserved1, Reserved2,
// ProvidesAnyOf); the module implements the rest with KDKModule's help:
//   GetRequiredInterfaces / Optional    -> KDKModule's, then the module appends its own ids
//   GetProvidedInterfaces               -> CreateInterfaceList, then the module's ids
//   Initialize                          -> InitializeImpl(u"<module>.krf"), then its services
//   Uninitialize                        -> its services go, then UninitializeImpl
//   AddRequiredInterfaces               -> KDKModule's
// Its constructor runs KDKModule's with the root and then Setup(attributes, this, flags). The
// library's export KOSLoadModule(root, out) makes the object and hands it out with its count
// of 1; a failed core connection does not stop that, it makes Initialize fail later.
//
// Every operation runs on the thread of the core's module pass; the count is not atomic.
#pragma once

#include <cstdint>

#include "kdk/KDKCore.h"
#include "kdk/KDKDeviceDeclarations.h"
#include "kdk/KDKGraphicsDeclarations.h"
#include "kdk/KDKHelpDeclarations.h"
#include "kdk/KDKMultimediaDeclarations.h"
#include "kdk/KDKWindowDeclarations.h"
#include "kos/KOSModule.h"
#include "kos/KOSResourceTables.h"

// System flags (the word given to Setup): the systems to attach. A system is tolerated (may be
// missing) when its bit shifted left by 16 is set too.
inline constexpr uint32_t KDK_SYSTEM_GRAPHICS = 0x1;
inline constexpr uint32_t KDK_SYSTEM_WINDOW = 0x2;
inline constexpr uint32_t KDK_SYSTEM_MULTIMEDIA = 0x4;
inline constexpr uint32_t KDK_SYSTEM_HELP = 0x8;
inline constexpr uint32_t KDK_SYSTEM_DEVICE = 0x10;

// Module attributes: the module belongs to the system process, whose loader takes it in any case.
inline constexpr uint32_t KDK_MODULE_SYSTEM_PROCESS = 0x10000;

class KDKModule {
public:
    // Count 1; connected = KDKConnectCore(root, packageName).
    KDKModule(KOSRoot* root, const char16_t* packageName);
    KDKModule(const KDKModule&) = delete;
    KDKModule& operator=(const KDKModule&) = delete;
    // KDKDisconnectCore.
    virtual ~KDKModule();

    // The system process's module id when the module has KDK_MODULE_SYSTEM_PROCESS.
    virtual bool ProvidesClass(const GUID* id);

    // `owner` is the module object itself as its KOSModule interface; not counted.
    void Setup(uint32_t attributes, KOSModule* owner, uint32_t systemFlags);

    uint32_t AddRef();
    // At 0 the whole module object is destroyed through the virtual destructor.
    uint32_t Release();
    // The owner for the KOSInterface and KOSModule ids, with a reference; null and false for any
    // other id or before Setup.
    bool QueryInterface(const GUID* id, void** out);

    // New lists (one reference each) of the ids of the systems the flags require, or tolerate,
    // as 16-byte data objects; false (out null) without the object factory.
    bool GetRequiredInterfaces(KOSList** out);
    bool GetOptionalInterfaces(KOSList** out);
    // A new empty list for the module's provided ids; false without the object factory.
    bool CreateInterfaceList(KOSList** out);

    // Opens the package `packageName` (may be null) and attaches the systems of the flags; every
    // system is attempted, and each missing required one is logged. On failure everything
    // attached so far is given back and the module stays refused.
    bool InitializeImpl(const char16_t* packageName);
    // Gives back the package InitializeImpl opened and every system of the flags. Always true.
    bool UninitializeImpl();

    void SetModuleInfo(KOS_MODULE_INFO* info) { m_moduleInfo = info; }
    bool GetModuleInfo(KOS_MODULE_INFO** out);

    // Whether the module provides one of the ids of `wanted` (a list of 16-byte data objects).
    bool ProvidesAnyOf(KOSList* wanted);
    // Appends to `wanted` each id the module requires that it does not hold yet; true when one
    // was appended.
    bool AddRequiredInterfaces(KOSList* wanted);

    // The result of the core connection, cleared by a failed InitializeImpl.
    bool IsConnected() const { return m_connected; }

private:
    bool GetSystemInterfaces(bool optional, KOSList** out);

    uint32_t m_refCount = 1;
    KOS_MODULE_INFO* m_moduleInfo = nullptr;
    uint32_t m_attributes = 0;
    uint32_t m_systemFlags = 0;
    KOSModule* m_owner = nullptr;
    bool m_connected = false;
    bool m_packageOpened = false;
};

// The systems' service pointers and resource tables: SDK service pointers like those of
// KDKCore.h, filled while their system is attached and null otherwise. Every SDK function of a
// system that is not attached does nothing or answers false.
extern KDKPtr<KGSGraphicsFactory> KDKGraphicsFactory;
extern KDKPtr<KGSGraphicsManager> KDKGraphicsManager;
extern KDKPtr<KGSImageTable> KDKImageTable;
extern KDKPtr<KWSWindowFactory> KDKWindowFactory;
extern KDKPtr<KWSWindowManager> KDKWindowManager;
extern KDKPtr<KWSWindowSystem> KDKWindowSystem;
extern KDKPtr<KWSWindowTable> KDKWindowTable;
extern KDKPtr<KMSMultimediaFactory> KDKMultimediaFactory;
extern KDKPtr<KMSMultimediaManager> KDKMultimediaManager;
extern KDKPtr<KMSMultimediaSystem> KDKMultimediaSystem;
extern KDKPtr<KMSAudioManager> KDKAudioManager;
extern KDKPtr<KOSInterface> KDKMultimediaSystemObject;
extern KDKPtr<KMSAudioClipTable> KDKAudioClipTable;
extern KDKPtr<KDKHelpService> KDKHelpSystem;
extern KDKPtr<KCSDeviceManager> KDKDeviceManager;
extern KDKPtr<KCSPenManager> KDKPenManager;
extern KDKPtr<KCSDeviceFactory> KDKDeviceFactory;
extern KDKPtr<KCSPenFactory> KDKPenFactory;

// Appends `id` to `list` (a list of interface ids) as a read-only 16-byte data object. False,
// with nothing appended, without a list or the object factory, or when the object cannot be made.
bool KDKAppendInterfaceId(KOSList* list, const GUID& id);

// Append the system's service ids to `list`, in their fixed order, as read-only 16-byte data
// objects; the device ids include the two factories in the system process. False when an id
// could not be appended (no object factory, no list).
bool KDKAddGraphicsInterfaces(KOSList* list);
bool KDKAddWindowInterfaces(KOSList* list);
bool KDKAddMultimediaInterfaces(KOSList* list);
bool KDKAddHelpInterfaces(KOSList* list);
bool KDKAddDeviceInterfaces(KOSList* list);

// Attach a system: fetch its services from the root, and its table from the module's package
// when that is open. False, with the system's pointers given back, when a service is missing.
bool KDKConnectGraphics();
bool KDKConnectWindowSystem();
bool KDKConnectMultimedia();
bool KDKConnectDevice();
// Give back every pointer of the system, its table included.
void KDKDisconnectGraphics();
void KDKDisconnectWindowSystem();
void KDKDisconnectMultimedia();
void KDKDisconnectDevice();

// The text stored under `name` in the module's string table; null without a table or such a
// string. Owned by the table.
const char16_t* KDKGetString(const char16_t* name);
// The image or sound listed under `name` in the module's image or audio table, with a reference
// for the caller; false (out null) without a table or such an entry.
bool KDKGetImage(const char16_t* name, KGSImage** out);
bool KDKGetAudioClip(const char16_t* name, KMSAudioClip** out);
// Hands the help page `topic` to the help service when it is attached; else does nothing.
void KDKShowHelp(const char16_t* topic);
