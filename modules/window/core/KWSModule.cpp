#include "KWSModule.h"

#include <atomic>
#include <new>

#include "KWSModuleState.h"
#include "KWSModuleValues.h"
#include "KWSWindowTableImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSRoot.h"
#include "kos/KOSThread.h"
#include "kpl/controls.h"
#include "kpl/thread.h"
#include "kws/KWSWindowEvents.h"

namespace {

KOS_DEFINE_ID(KWS_EVENT_TYPE_SYSTEM, "{64F63A65-1A0C-4FA8-AC2E-B8BBB30A1C72}");
KOS_DEFINE_ID(KWS_EVENT_TYPE_SECOND, "{CCFB2126-1DA1-4BB3-A3D3-21AA36DAD7A7}");
KOS_DEFINE_ID(KWS_EVENT_TYPE_MULTIMEDIA, "{29F26898-921D-4460-BF56-5527DD0AB0A1}");

// Graphics required; multimedia used when present (tolerated when missing).
constexpr uint32_t kSystemFlags = KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_MULTIMEDIA | KDK_SYSTEM_MULTIMEDIA << 16;

KOSString* NewString(const char16_t* text)
{
    KOSString* string = nullptr;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(text, &string);
    return string;
}

uint32_t EventType(const GUID& id) { return KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&id) : 0; }

KDKPtr<KOSResourcePropertyManager> PropertyManager()
{
    KDKPtr<KOSInterface> service;
    KDKPtr<KOSResourcePropertyManager> manager;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KOSResourcePropertyManager, &service) && service.IsValid())
        service->QueryInterface(&IID_KOSResourcePropertyManager, reinterpret_cast<void**>(&manager));
    return manager;
}

// Makes the window table of each package that is asked for its WINDOWTABLE, on the module's
// factory and services (borrowed: the module outlives its registration).
class WindowTableProperties final : public KOSResourcePropertyFactory {
public:
    WindowTableProperties(KWSWindowFactory* factory, KWSWindowSystem* system) : m_factory(factory), m_system(system) {}
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t count = --m_count;
        if (count == 0) delete this;
        return count;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KOSResourcePropertyFactory || *id == IID_KOSInterface) {
            *out = static_cast<KOSResourcePropertyFactory*>(this);
            AddRef();
            return true;
        }
        *out = nullptr;
        return false;
    }
    bool CreateProperty(KOSResource* resource, KOSResourceProperty** out) override
    {
        return KWSCreateWindowTable(resource, m_factory, m_system, out);
    }

private:
    ~WindowTableProperties() = default;
    std::atomic<uint32_t> m_count{1};
    KWSWindowFactory* m_factory;
    KWSWindowSystem* m_system;
};

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0, this, kSystemFlags);
}

KOSModuleImpl::~KOSModuleImpl() = default;

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = NewString(u"Window System");
    return *out != nullptr;
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = NewString(u"This module contains the Window System.");
    return *out != nullptr;
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetRequiredInterfaces(out)) return false;
    KDKAppendInterfaceId(*out, IID_KOSResourcePropertyManager);
    return true;
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !CreateInterfaceList(out)) return false;
    for (const GUID& id : {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem}) {
        if (!KDKAppendInterfaceId(*out, id)) {
            (*out)->Release();
            *out = nullptr;
            return false;
        }
    }
    return true;
}

bool KOSModuleImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

// Follows the module start-up of the window system.
// Notes: there is no rich-edit, theme or desktop-composition library to load on Linux, and no
// optional entry point to look up: the platform layer offers them all.
bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    if (InitializeServices()) return true;
    Uninitialize();
    return false;
}

bool KOSModuleImpl::InitializeServices()
{
    const kpl::INITCOMMONCONTROLSEX controls{sizeof(kpl::INITCOMMONCONTROLSEX), kpl::ICC_WIN95_CLASSES};
    kpl::InitCommonControlsEx(&controls);
    KWSValues().systemEventType = EventType(KWS_EVENT_TYPE_SYSTEM);
    if (!KWSInitEventType()) return false;
    KWSValues().secondEventType = EventType(KWS_EVENT_TYPE_SECOND);
    KWSValues().multimediaEventType = EventType(KWS_EVENT_TYPE_MULTIMEDIA);
    if (!KWSCreateKeyNames()) return false;

    m_manager = new (std::nothrow) KWSWindowManagerImpl;
    if (m_manager == nullptr) return false;
    KWSModule().manager = m_manager;
    if (!KDKRoot->RegisterService(&IID_KWSWindowManager, static_cast<KWSWindowManager*>(m_manager))) return false;

    m_factory = new (std::nothrow) KWSWindowFactoryImpl;
    if (m_factory == nullptr || !m_factory->IsStarted()) return false;
    KDKPtr<KWSWindowFactory> factory;
    if (!m_factory->QueryInterface(&IID_KWSWindowFactory, reinterpret_cast<void**>(&factory)) ||
        !KDKRoot->RegisterService(&IID_KWSWindowFactory, factory.Get())) {
        return false;
    }
    if (!m_factory->QueryInterface(&IID_KWSWindowSystem, reinterpret_cast<void**>(&m_system)) ||
        !KDKRoot->RegisterService(&IID_KWSWindowSystem, m_system)) {
        return false;
    }
    // Without the property manager window tables never reach the window system; no failure.
    if (KDKPtr<KOSResourcePropertyManager> properties = PropertyManager(); properties.IsValid()) {
        m_windowTables = new (std::nothrow) WindowTableProperties(factory.Get(), m_system);
        if (m_windowTables != nullptr) properties->RegisterPropertyFactory(KOS_RESOURCE_WINDOWTABLE, m_windowTables);
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_windowTables != nullptr) {
        if (KDKPtr<KOSResourcePropertyManager> properties = PropertyManager(); properties.IsValid())
            properties->UnregisterPropertyFactory(KOS_RESOURCE_WINDOWTABLE);
        m_windowTables->Release();
        m_windowTables = nullptr;
    }
    if (KDKRoot.IsValid()) {
        if (m_manager != nullptr) KDKRoot->UnregisterService(&IID_KWSWindowManager);
        if (m_factory != nullptr) KDKRoot->UnregisterService(&IID_KWSWindowFactory);
        if (m_system != nullptr) KDKRoot->UnregisterService(&IID_KWSWindowSystem);
    }
    if (m_manager != nullptr) {
        if (KWSModule().manager == m_manager) KWSModule().manager = nullptr;
        m_manager->Release();
        m_manager = nullptr;
    }
    if (m_factory != nullptr) {
        m_factory->Release();
        m_factory = nullptr;
    }
    if (m_system != nullptr) {
        m_system->Release();
        m_system = nullptr;
    }
    KWSDeleteKeyNames();
    return UninitializeImpl();
}

bool KOSModuleImpl::Start()
{
    KWSValues().stopping = false;
    // Without a message bus the default monitor stays within this process; that is no failure.
    if (m_factory != nullptr)
        m_factory->StartService(KDKMessageFactory.Get(), KDKRoot.IsValid() ? KDKRoot->GetFlags() : 0);
    return true;
}

bool KOSModuleImpl::Stop()
{
    KWSValues().stopping = true;
    if (m_factory != nullptr) m_factory->StopService();
    // The manager's count is read under its own lock, and no lock is held while sleeping, so
    // windows closing on the GUI thread can finish.
    while (m_manager != nullptr && m_manager->GetLiveCount() != 0) {
        if (KDKThreadManager.IsValid())
            KDKThreadManager->Sleep(100);
        else
            kpl::Sleep(100);
    }
    return true;
}

KOSModule* KWSNewModule(KOSRoot* root) { return new (std::nothrow) KOSModuleImpl(root); }
