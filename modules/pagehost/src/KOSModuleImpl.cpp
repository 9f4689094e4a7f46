#include "KOSModuleImpl.h"

#include <string_view>

#include "KSAPageHost.h"
#include "kcs/KCSDeviceEvents.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKEventManager.h"
#include "kom/KOMEditorTypes.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowEvents.h"

namespace {

template <class T>
void Obtain(KDKPtr<T>& pointer, const GUID& id)
{
    pointer.Release();
    KDKPtr<KOSInterface> service;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&pointer));
}

constexpr const char16_t* kSuiteComponent = u"app_kavrasuite";

} // namespace

KSAPageHostValues& KSAPageHost()
{
    static KSAPageHostValues values;
    return values;
}

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystemFlags);
}

KOSModuleImpl::~KOSModuleImpl() = default;

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Notebook Application Service", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module provides the options for the nootbook application.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KOMSettingsManager) && KDKAppendInterfaceId(*out, IID_KOMDeviceManager);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KCMComponentManager);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(u"pagehost.krf")) return false;
    KSAPageHostValues& values = KSAPageHost();
    values.windowEventType = KDKEventFactory->GetEventType(&KWS_EVENT_TYPE_WINDOW);
    values.settingsEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_SETTINGS);
    values.attachedDevicesEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_DEVICE_LIST);
    values.deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    Obtain(values.settings, IID_KOMSettingsManager);
    Obtain(values.editorDevices, IID_KOMDeviceManager);
    if (!values.settings.IsValid() || !values.editorDevices.IsValid()) {
        Uninitialize();
        return false;
    }
    WriteNotebookVersion();
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    KSAPageHostValues& values = KSAPageHost();
    values.settings.Release();
    values.editorDevices.Release();
    return UninitializeImpl();
}

bool KOSModuleImpl::Start()
{
    KDKEventManager::Startup();
    m_eventManagerStarted = true;
    m_page = std::make_unique<KSANotebookSettingsDlg>();
    return true;
}

bool KOSModuleImpl::Stop()
{
    m_page.reset();
    if (m_eventManagerStarted) KDKEventManager::Shutdown();
    m_eventManagerStarted = false;
    return true;
}

void KOSModuleImpl::WriteNotebookVersion()
{
    KDKPtr<KCMComponentManager> components;
    Obtain(components, IID_KCMComponentManager);
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (!components.IsValid() || !components->GetComponents(KCM_STATE_INSTALLED, &list, true) || !list.IsValid() ||
        !list->GetEnumeration(&items) || !items.IsValid())
        return;
    KDKPtr<KCMComponent> suite;
    while (items->HasMoreElements() && !suite.IsValid()) {
        KOSInterface* item = nullptr; // borrowed from the list
        KDKPtr<KCMComponent> component;
        KDKPtr<KOSString> name;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KCMComponent, reinterpret_cast<void**>(&component)) || !component.IsValid())
            continue;
        if (component->GetName(&name) && name.IsValid() && std::u16string_view(name->GetBuffer()) == kSuiteComponent)
            suite = component;
    }
    if (!suite.IsValid()) return;
    KCM_VERSION version{};
    suite->GetVersion(&version);
    if (version.major == 0) return;
    // The parts in the order of the VERSION text: the record keeps its third number last.
    const uint32_t parts[4] = {version.major, version.minor, version.extra, version.build};

    KDKPtr<KOSRegistry> registry;
    KDKPtr<KOSData> data;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry) || !registry.IsValid())
        return;
    if (!registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, nullptr) &&
        !registry->Create(KOS_REGISTRY_SECTION_APPLICATIONS, nullptr))
        return;
    if (!registry->OpenChild(u"Notebook") && !registry->CreateChild(u"Notebook")) return;
    if (!KDKObjectFactory->CreateData(parts, sizeof parts, true, &data) || !data.IsValid()) return;
    registry->SetValue(u"Version", data.Get());
}
