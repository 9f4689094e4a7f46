#include "kdk/KDKCore.h"

#include "KDKServiceUtil.h"

// Constant-initialized (KDKPtr's default constructor is constexpr), so they are null before any
// static object of the deliverable is constructed; their destructors give back what they still
// hold when the deliverable is unloaded.
KDKPtr<KOSRoot> KDKRoot;
KDKPtr<KOSObjectFactory> KDKObjectFactory;
KDKPtr<KOSEventFactory> KDKEventFactory;
KDKPtr<KOSThreadFactory> KDKThreadFactory;
KDKPtr<KOSServiceFactory> KDKServiceFactory;
KDKPtr<KOSIOFactory> KDKIOFactory;
KDKPtr<KOSResourceFactory> KDKResourceFactory;
KDKPtr<KOSGeometryFactory> KDKGeometryFactory;
KDKPtr<KOSXMLFactory> KDKXMLFactory;
KDKPtr<KOSSocketFactory> KDKSocketFactory;
KDKPtr<KOSMessageFactory> KDKMessageFactory;
KDKPtr<KOSSystem> KDKSystem;
KDKPtr<KOSThreadManager> KDKThreadManager;
KDKPtr<KOSServiceManager> KDKServiceManager;
KDKPtr<KOSMessageBus> KDKMessageBus;
KDKPtr<KOSApplicationManager> KDKApplicationManager;
KDKPtr<KOSDebug> KDKDebug;
KDKPtr<KOSThreadExchange> KDKThreadExchange;
KDKPtr<KOSResource> KDKModuleResource;
KDKPtr<KOSStringTable> KDKModuleStringTable;

namespace {

template <class T>
bool Fetch(KOSRoot* root, KDKPtr<T>& pointer, const GUID& id)
{
    pointer.Release();
    pointer.Attach(KDKGetServiceAs<T>(root, id));
    return pointer.IsValid();
}

} // namespace

bool KDKConnectCore(KOSRoot* root, const char16_t* packageName)
{
    if (root == nullptr) return false;
    KDKRoot.Release();
    if (!root->QueryInterface(&IID_KOSRoot, reinterpret_cast<void**>(&KDKRoot)) || !KDKRoot.IsValid()) return false;

    // Every service is fetched, in this order, even after one is missing.
    bool all = Fetch(root, KDKObjectFactory, IID_KOSObjectFactory);
    all &= Fetch(root, KDKEventFactory, IID_KOSEventFactory);
    all &= Fetch(root, KDKThreadFactory, IID_KOSThreadFactory);
    all &= Fetch(root, KDKServiceFactory, IID_KOSServiceFactory);
    all &= Fetch(root, KDKIOFactory, IID_KOSIOFactory);
    all &= Fetch(root, KDKResourceFactory, IID_KOSResourceFactory);
    all &= Fetch(root, KDKGeometryFactory, IID_KOSGeometryFactory);
    all &= Fetch(root, KDKXMLFactory, IID_KOSXMLFactory);
    all &= Fetch(root, KDKSocketFactory, IID_KOSSocketFactory);
    all &= Fetch(root, KDKMessageFactory, IID_KOSMessageFactory);
    all &= Fetch(root, KDKSystem, IID_KOSSystem);
    all &= Fetch(root, KDKThreadManager, IID_KOSThreadManager);
    all &= Fetch(root, KDKServiceManager, IID_KOSServiceManager);
    all &= Fetch(root, KDKMessageBus, IID_KOSMessageBus);
    all &= Fetch(root, KDKApplicationManager, IID_KOSApplicationManager);
    all &= Fetch(root, KDKDebug, IID_KOSDebug);
    if (!all) return false;

    // No setlocale here: the C locale is process-wide, and changing it while other threads of
    // the process format or parse numbers would race with them.

    bool connected = true;
    KDKThreadExchange.Release();
    if (!KDKThreadFactory->CreateThreadExchange(&KDKThreadExchange) || !KDKThreadExchange.IsValid()) connected = false;

    if (packageName != nullptr && KDKResourceFactory.IsValid()) {
        KDKModuleResource.Release();
        KDKResourceFactory->OpenResource(packageName, KOS_RESOURCE_DOCUMENT, &KDKModuleResource);
    }
    if (KDKModuleResource.IsValid()) {
        KDKModuleStringTable.Release();
        KDKPtr<KOSResourceProperty> property;
        if (KDKModuleResource->GetProperty(KOS_RESOURCE_STRINGTABLE, &property) && property.IsValid())
            property->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(&KDKModuleStringTable));
    }
    if (packageName != nullptr && (!KDKModuleResource.IsValid() || !KDKModuleStringTable.IsValid())) connected = false;
    return connected;
}

void KDKDisconnectCore()
{
    KDKThreadExchange.Release();
    KDKModuleStringTable.Release();
    KDKModuleResource.Release();
    KDKSystem.Release();
    KDKEventFactory.Release();
    KDKThreadFactory.Release();
    KDKObjectFactory.Release();
    KDKServiceFactory.Release();
    KDKIOFactory.Release();
    KDKResourceFactory.Release();
    KDKGeometryFactory.Release();
    KDKXMLFactory.Release();
    KDKSocketFactory.Release();
    KDKMessageFactory.Release();
    KDKThreadManager.Release();
    KDKServiceManager.Release();
    KDKMessageBus.Release();
    KDKApplicationManager.Release();
    KDKDebug.Release();
    KDKRoot.Release();
}
