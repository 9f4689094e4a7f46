#include "KOSModuleDeviceImpl.h"

#include "KCSDeviceFactoryImpl.h"
#include "KCSDeviceManagerImpl.h"
#include "KCSMessageDevice.h"
#include "KCSModuleState.h"
#include "KCSPenImpl.h"
#include "ui/KCSDeviceSettingsWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"

namespace {

constexpr uint32_t kSystems = KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_HELP |
                              ((KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_HELP) << 16);

} // namespace

KOSModuleDeviceImpl::KOSModuleDeviceImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystems);
    m_systemProcess = root != nullptr && (root->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0;
}

KOSModuleDeviceImpl::~KOSModuleDeviceImpl() = default;

bool KOSModuleDeviceImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Capture Device System", out);
}

bool KOSModuleDeviceImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the capture device system.", out);
}

bool KOSModuleDeviceImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleDeviceImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleDeviceImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !CreateInterfaceList(out)) return false;
    bool listed = KDKAppendInterfaceId(*out, IID_KCSDeviceManager) && KDKAppendInterfaceId(*out, IID_KCSPenManager);
    if (m_systemProcess)
        listed = listed && KDKAppendInterfaceId(*out, IID_KCSDeviceFactory) &&
                 KDKAppendInterfaceId(*out, IID_KCSPenFactory);
    return listed;
}

bool KOSModuleDeviceImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    return KDKModule::AddRequiredInterfaces(wanted);
}

bool KOSModuleDeviceImpl::Initialize()
{
    if (!InitializeImpl(u"stylusmgr.krf")) return false;
    if (!KDKThreadFactory->CreateThreadSync(&m_lock)) {
        UninitializeImpl();
        return false;
    }
    KCSModuleState& state = KCSModule();
    state.systemProcess = m_systemProcess;
    state.deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    state.penEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_PEN);
    state.windowEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_WINDOW);
    state.storageEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_LOCAL_STORAGE);

    m_deviceManager = KCSDeviceManagerImpl::Create();
    state.deviceManager = m_deviceManager;
    bool ok = m_deviceManager != nullptr &&
              KDKRoot->RegisterService(&IID_KCSDeviceManager, static_cast<KCSDeviceManager*>(m_deviceManager));
    m_deviceFactory = new KCSDeviceFactoryImpl;
    state.deviceFactory = m_deviceFactory;
    if (ok && m_systemProcess)
        ok = KDKRoot->RegisterService(&IID_KCSDeviceFactory, static_cast<KCSDeviceFactory*>(m_deviceFactory));
    m_penManager = ok ? KCSPenManagerImpl::Create() : nullptr;
    state.penManager = m_penManager;
    ok = ok && m_penManager != nullptr &&
         KDKRoot->RegisterService(&IID_KCSPenManager, static_cast<KCSPenManager*>(m_penManager));
    m_penFactory = new KCSPenFactoryImpl;
    state.penFactory = m_penFactory;
    if (ok && m_systemProcess)
        ok = KDKRoot->RegisterService(&IID_KCSPenFactory, static_cast<KCSPenFactory*>(m_penFactory));
    if (!ok) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleDeviceImpl::Start()
{
    KCSModuleState& state = KCSModule();
    if (state.messageDevice == nullptr) {
        state.messageDevice = KCSMessageDevice::Create(m_systemProcess);
        // Devices listed before the mirror existed are published too.
        KDKPtr<KOSList> devices;
        KDKPtr<KOSEnumeration> walk;
        KOSInterface* item = nullptr;
        if (state.messageDevice != nullptr && m_deviceManager != nullptr && m_deviceManager->GetDevices(0, 0, &devices, 0) &&
            devices->GetEnumeration(&walk))
            while (walk->HasMoreElements() && walk->GetNextElement(&item))
                state.messageDevice->DeviceRegistered(static_cast<KCSDevice*>(item));
    }
    if (KDKWindowFactory.IsValid() && !m_eventManagers) {
        KDKEventManager::Startup();
        m_eventManagers = true;
    }
    if (m_page == nullptr && m_systemProcess && KDKWindowSystem.IsValid()) {
        m_page = new KCSDeviceSettingsWindow(m_deviceManager, m_deviceFactory, m_penManager);
        if (!m_page->IsCreated()) {
            delete m_page;
            m_page = nullptr;
        }
    }
    return true;
}

bool KOSModuleDeviceImpl::Stop()
{
    delete m_page;
    m_page = nullptr;
    // Events still queued for devices and pens are delivered while they exist (the host stops
    // after the modules' services).
    if (m_deviceManager != nullptr) m_deviceManager->Flush();
    if (m_penManager != nullptr) m_penManager->Flush();
    if (KCSModuleState& state = KCSModule(); state.messageDevice != nullptr) {
        KCSMessageDevice* mirror = state.messageDevice;
        state.messageDevice = nullptr;
        mirror->Shutdown();
        mirror->Release();
    }
    if (m_eventManagers) {
        KDKEventManager::Shutdown();
        m_eventManagers = false;
    }
    return true;
}

bool KOSModuleDeviceImpl::Uninitialize()
{
    if (KDKRoot.IsValid()) {
        // Each id is taken back only from this module's own object.
        auto unregister = [](const GUID& id, KOSInterface* mine) {
            KDKPtr<KOSInterface> held;
            if (mine != nullptr && KDKRoot->GetService(&id, &held) && held.Get() == mine) KDKRoot->UnregisterService(&id);
        };
        unregister(IID_KCSDeviceManager, static_cast<KCSDeviceManager*>(m_deviceManager));
        unregister(IID_KCSPenManager, static_cast<KCSPenManager*>(m_penManager));
        unregister(IID_KCSDeviceFactory, static_cast<KCSDeviceFactory*>(m_deviceFactory));
        unregister(IID_KCSPenFactory, static_cast<KCSPenFactory*>(m_penFactory));
    }
    KCSModuleState& state = KCSModule();
    // The devices and pens go first, while the managers they call still exist.
    if (m_deviceManager != nullptr) m_deviceManager->Shutdown();
    if (m_penManager != nullptr) m_penManager->Shutdown();
    state.deviceFactory = nullptr;
    state.penFactory = nullptr;
    state.deviceManager = nullptr;
    state.penManager = nullptr;
    if (m_deviceManager != nullptr) m_deviceManager->Release();
    if (m_deviceFactory != nullptr) m_deviceFactory->Release();
    if (m_penManager != nullptr) m_penManager->Release();
    if (m_penFactory != nullptr) m_penFactory->Release();
    m_deviceManager = nullptr;
    m_deviceFactory = nullptr;
    m_penManager = nullptr;
    m_penFactory = nullptr;
    m_lock.Release();
    UninitializeImpl();
    return true;
}
