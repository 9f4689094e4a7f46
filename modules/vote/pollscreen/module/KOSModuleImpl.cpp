#include "KOSModuleImpl.h"

#include "KVMVoteSettingsWindow.h"
#include "KVMVoteViewFactoryImpl.h"
#include "KVMVoteViewFunctions.h"
#include "KVMVoteViewModule.h"
#include "kdk/KDKEventManager.h"
#include "kos/KOSApplication.h"
#include "kpl/format.h"
#include "kvm/KVMVoteView.h"

namespace {

// The multimedia objects' event type.
KOS_DEFINE_ID(KVM_EVENT_TYPE_MULTIMEDIA, "{29F26898-921D-4460-BF56-5527DD0AB0A1}");

// Graphics, window, multimedia and help; the help system may be missing.
constexpr uint32_t kSystemFlags = 0x8000F;

template <class T>
void Obtain(KDKPtr<T>& pointer, const GUID& id)
{
    pointer.Release();
    KDKPtr<KOSInterface> service;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&pointer));
}

} // namespace

KVMVoteViewGlobals& KVMVoteView()
{
    static KVMVoteViewGlobals globals;
    return globals;
}

void KVMReadEventTypes(KVMVoteViewGlobals& globals)
{
    if (!KDKEventFactory.IsValid()) return;
    globals.modelEventType = KDKEventFactory->GetEventType(&KVM_EVENT_TYPE);
    globals.deviceEventType = KDKEventFactory->GetEventType(&KVD_EVENT_TYPE_VOTE_DEVICE);
    globals.multimediaEventType = KDKEventFactory->GetEventType(&KVM_EVENT_TYPE_MULTIMEDIA);
    globals.voteViewEventType = KDKEventFactory->GetEventType(&KVM_EVENT_TYPE_VOTE_VIEW);
    globals.applicationEventType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_APPLICATION);
}

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0x10000, this, kSystemFlags);
    KVMVoteView().systemProcess = KDKRoot.IsValid() && (KDKRoot->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0;
}

KOSModuleImpl::~KOSModuleImpl() = default;

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Vote View Model", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the Vote View Model.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KVDDeviceManager) && KDKAppendInterfaceId(*out, IID_KVMManager);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KVMVoteViewFactory);
}

bool KOSModuleImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    return KDKModule::AddRequiredInterfaces(wanted);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(u"pollscreen.krf")) return false;
    KVMVoteViewGlobals& globals = KVMVoteView();
    KVMReadEventTypes(globals);
    if (m_factory != nullptr) m_factory->Release();
    m_factory = new (std::nothrow) KVMVoteViewFactoryImpl;
    m_registered = m_factory != nullptr &&
                   KDKRoot->RegisterService(&IID_KVMVoteViewFactory, static_cast<KVMVoteViewFactory*>(m_factory));
    if (!m_registered) {
        Uninitialize();
        return false;
    }
    Obtain(globals.model, IID_KVMManager);
    Obtain(globals.devices, IID_KVDDeviceManager);
    Obtain(globals.deviceFactory, IID_KVDDeviceFactory);
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    globals.deviceFactory.Release();
    globals.devices.Release();
    globals.model.Release();
    if (m_factory != nullptr) {
        if (m_registered) KDKRoot->UnregisterService(&IID_KVMVoteViewFactory);
        m_factory->Release();
        m_factory = nullptr;
    }
    m_registered = false;
    return UninitializeImpl();
}

bool KOSModuleImpl::Start()
{
    KDKEventManager::Startup();
    m_eventManagerStarted = true;
    KVMVoteViewGlobals& globals = KVMVoteView();
    globals.settings.Release();
    globals.settings.Attach(new (std::nothrow) KVMMessageObject(globals.systemProcess, globals.voteViewEventType));
    EnsureAnonymousClass();
    if (globals.systemProcess && MakesSettingsPage() && m_settingsPage == nullptr) {
        m_settingsPage = new (std::nothrow) KVMVoteSettingsWindow;
        if (m_settingsPage != nullptr && !m_settingsPage->IsCreated()) {
            delete m_settingsPage;
            m_settingsPage = nullptr;
        }
    }
    return true;
}

bool KOSModuleImpl::Stop()
{
    delete m_settingsPage;
    m_settingsPage = nullptr;
    if (m_eventManagerStarted) KDKEventManager::Shutdown();
    m_eventManagerStarted = false;
    KVMVoteView().settings.Release();
    return true;
}

bool& KOSModuleImpl::MakesSettingsPage()
{
    static bool makes = true;
    return makes;
}

void KOSModuleImpl::EnsureAnonymousClass()
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    if (!globals.model.IsValid()) return;
    const std::u16string name = KVMString(u"STR_ANONYMOUS_CLASS");
    KDKPtr<KOSList> classes;
    if (globals.model->GetClasses(&classes) && classes.IsValid()) {
        KDKPtr<KOSEnumeration> items;
        if (classes->GetEnumeration(&items))
            while (items->HasMoreElements()) {
                KOSInterface* item = nullptr;
                if (!items->GetNextElement(&item) || item == nullptr) break;
                auto* cls = static_cast<KVMClass*>(item);
                if (!cls->IsHidden()) continue;
                KDKPtr<KOSString> current;
                if (!cls->GetName(&current) || !current.IsValid() || name != current->GetBuffer())
                    cls->SetName(name.c_str());
                return;
            }
    }
    KDKPtr<KVMClass> made;
    if (!globals.model->CreateClass(name.c_str(), true, &made) || !made.IsValid()) return;
    for (int32_t i = 0; i < 64; ++i) {
        KDKPtr<KVMStudent> student;
        if (!globals.model->CreateStudent(kpl::Format(u"%d", i + 1).c_str(), u"", u"", true, &student) ||
            !student.IsValid())
            continue;
        made->AddStudent(student.Get());
        made->SetHandset(student.Get(), i);
    }
}
