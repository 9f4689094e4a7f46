// The systems a module attaches: their service pointers, the id lists its flags name, attaching
// and detaching, and the module's resource tables.
#include <initializer_list>

#include "KDKServiceUtil.h"
#include "kdk/KDKModule.h"

KDKPtr<KGSGraphicsFactory> KDKGraphicsFactory;
KDKPtr<KGSGraphicsManager> KDKGraphicsManager;
KDKPtr<KGSImageTable> KDKImageTable;
KDKPtr<KWSWindowFactory> KDKWindowFactory;
KDKPtr<KWSWindowManager> KDKWindowManager;
KDKPtr<KWSWindowSystem> KDKWindowSystem;
KDKPtr<KWSWindowTable> KDKWindowTable;
KDKPtr<KMSMultimediaFactory> KDKMultimediaFactory;
KDKPtr<KMSMultimediaManager> KDKMultimediaManager;
KDKPtr<KMSMultimediaSystem> KDKMultimediaSystem;
KDKPtr<KMSAudioManager> KDKAudioManager;
KDKPtr<KOSInterface> KDKMultimediaSystemObject;
KDKPtr<KMSAudioClipTable> KDKAudioClipTable;
KDKPtr<KDKHelpService> KDKHelpSystem;
KDKPtr<KCSDeviceManager> KDKDeviceManager;
KDKPtr<KCSPenManager> KDKPenManager;
KDKPtr<KCSDeviceFactory> KDKDeviceFactory;
KDKPtr<KCSPenFactory> KDKPenFactory;

namespace {

bool AddIds(KOSList* list, std::initializer_list<GUID> ids)
{
    if (list == nullptr || !KDKObjectFactory.IsValid()) return false;
    bool all = true;
    for (const GUID& id : ids) all = KDKAppendInterfaceId(list, id) && all;
    return all;
}

template <class T>
bool Fetch(KDKPtr<T>& pointer, const GUID& id)
{
    pointer.Attach(KDKGetServiceAs<T>(KDKRoot.Get(), id));
    return pointer.IsValid();
}

// The property of that kind of the module's package, used as the table interface its factory
// makes; nothing without a package.
template <class T>
void FetchTable(KDKPtr<T>& table, const char16_t* kind)
{
    if (!KDKModuleResource.IsValid()) return;
    table.Release();
    KDKPtr<KOSResourceProperty> property;
    if (KDKModuleResource->GetProperty(kind, &property) && property.IsValid()) table = static_cast<T*>(property.Get());
}

bool IsSystemProcess() { return KDKRoot.IsValid() && (KDKRoot->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0; }

} // namespace

bool KDKAppendInterfaceId(KOSList* list, const GUID& id)
{
    KDKPtr<KOSData> data;
    if (list == nullptr || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateData(&id, sizeof id, true, &data) ||
        !data.IsValid())
        return false;
    list->AddTail(data.Get());
    return true;
}

bool KDKAddGraphicsInterfaces(KOSList* list) { return AddIds(list, {IID_KGSGraphicsFactory, IID_KGSGraphicsManager}); }

bool KDKAddWindowInterfaces(KOSList* list)
{
    return AddIds(list, {IID_KWSWindowFactory, IID_KWSWindowManager, IID_KWSWindowSystem});
}

bool KDKAddMultimediaInterfaces(KOSList* list)
{
    return AddIds(list, {IID_KMSMultimediaFactory, IID_KMSMultimediaSystem, IID_KMSAudioManager});
}

bool KDKAddHelpInterfaces(KOSList* list) { return AddIds(list, {IID_KDKHelpService}); }

bool KDKAddDeviceInterfaces(KOSList* list)
{
    if (IsSystemProcess())
        return AddIds(list, {IID_KCSDeviceManager, IID_KCSPenManager, IID_KCSDeviceFactory, IID_KCSPenFactory});
    return AddIds(list, {IID_KCSDeviceManager, IID_KCSPenManager});
}

bool KDKConnectGraphics()
{
    const bool factory = Fetch(KDKGraphicsFactory, IID_KGSGraphicsFactory);
    const bool manager = Fetch(KDKGraphicsManager, IID_KGSGraphicsManager);
    if (factory && manager) {
        FetchTable(KDKImageTable, KOS_RESOURCE_IMAGETABLE);
        return true;
    }
    KDKGraphicsFactory.Release();
    KDKGraphicsManager.Release();
    return false;
}

bool KDKConnectWindowSystem()
{
    const bool factory = Fetch(KDKWindowFactory, IID_KWSWindowFactory);
    const bool manager = Fetch(KDKWindowManager, IID_KWSWindowManager);
    const bool system = Fetch(KDKWindowSystem, IID_KWSWindowSystem);
    if (factory && manager && system) {
        FetchTable(KDKWindowTable, KOS_RESOURCE_WINDOWTABLE);
        return true;
    }
    KDKDisconnectWindowSystem();
    return false;
}

bool KDKConnectMultimedia()
{
    const bool factory = Fetch(KDKMultimediaFactory, IID_KMSMultimediaFactory);
    const bool manager = Fetch(KDKMultimediaManager, IID_KMSMultimediaManager);
    const bool system = Fetch(KDKMultimediaSystem, IID_KMSMultimediaSystem);
    const bool audio = Fetch(KDKAudioManager, IID_KMSAudioManager);
    KDKMultimediaSystemObject.Release();
    KMSAudioPlayer* player = nullptr;
    if (system && KDKMultimediaSystem->GetAudioPlayer(&player)) KDKMultimediaSystemObject.Attach(player);
    if (factory && manager && system && audio && KDKMultimediaSystemObject.IsValid()) {
        FetchTable(KDKAudioClipTable, KOS_RESOURCE_AUDIOTABLE);
        return true;
    }
    KDKDisconnectMultimedia();
    return false;
}

bool KDKConnectDevice()
{
    bool attached = Fetch(KDKDeviceManager, IID_KCSDeviceManager);
    attached = Fetch(KDKPenManager, IID_KCSPenManager) && attached;
    if (attached && IsSystemProcess()) {
        attached = Fetch(KDKDeviceFactory, IID_KCSDeviceFactory);
        attached = Fetch(KDKPenFactory, IID_KCSPenFactory) && attached;
    }
    if (!attached) KDKDisconnectDevice();
    return attached;
}

void KDKDisconnectGraphics()
{
    KDKGraphicsFactory.Release();
    KDKGraphicsManager.Release();
    KDKImageTable.Release();
}

void KDKDisconnectWindowSystem()
{
    KDKWindowFactory.Release();
    KDKWindowManager.Release();
    KDKWindowSystem.Release();
    KDKWindowTable.Release();
}

void KDKDisconnectMultimedia()
{
    KDKAudioClipTable.Release();
    KDKMultimediaSystemObject.Release();
    KDKAudioManager.Release();
    KDKMultimediaSystem.Release();
    KDKMultimediaManager.Release();
    KDKMultimediaFactory.Release();
}

void KDKDisconnectDevice()
{
    KDKDeviceFactory.Release();
    KDKDeviceManager.Release();
    KDKPenFactory.Release();
    KDKPenManager.Release();
}

const char16_t* KDKGetString(const char16_t* name)
{
    if (name == nullptr || !KDKModuleStringTable.IsValid()) return nullptr;
    return KDKModuleStringTable->GetString(name);
}

bool KDKGetImage(const char16_t* name, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKImageTable.IsValid()) return false;
    KDKImageTable->GetImage(name, out);
    return *out != nullptr;
}

bool KDKGetAudioClip(const char16_t* name, KMSAudioClip** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKAudioClipTable.IsValid()) return false;
    KDKAudioClipTable->GetAudioClip(name, out);
    return *out != nullptr;
}

void KDKShowHelp(const char16_t* topic)
{
    if (KDKHelpSystem.IsValid()) KDKHelpSystem->ShowTopic(topic);
}
