#include "KOSCoreImpl.h"

#include "KOSCoreGlobals.h"
#include "KOSIdList.h"
#include "KOSListImpl.h"

KOSCoreImpl::KOSCoreImpl(uint32_t flags, std::u16string folder) : m_createFlags(flags), m_folder(std::move(folder))
{
    // The service objects, in their order of creation.
    m_threadExchange = KOSThreadExchangeImpl::Create();
    kcore::g_threadExchange = m_threadExchange;
    m_objectFactory = KOSObjectFactoryImpl::Create();
    kcore::g_objectFactory = m_objectFactory;
    m_root = KOSRootImpl::Create(flags);

    // The early registrations, then the whole table; the second registration of an id that is
    // taken is refused by the root and changes nothing.
    if (m_root != nullptr) {
        for (const Registration& r : RegistrationTable())
            if (r.service != nullptr && r.id == IID_KOSObjectFactory) m_root->RegisterService(&r.id, r.service);
        for (const Registration& r : RegistrationTable())
            if (r.service != nullptr) m_root->RegisterService(&r.id, r.service);
    }
}

KOSCoreImpl::~KOSCoreImpl()
{
    KOSForgetCore(this);
    if (m_root != nullptr) {
        for (const Registration& r : RegistrationTable())
            if (r.service != nullptr) m_root->UnregisterService(&r.id);
    }
    KOSSafeRelease(m_root);
    kcore::g_objectFactory = nullptr;
    KOSSafeRelease(m_objectFactory);
    kcore::g_threadExchange = nullptr;
    KOSSafeRelease(m_threadExchange);
}

std::vector<KOSCoreImpl::Registration> KOSCoreImpl::RegistrationTable()
{
    // The services of the core in their order of registration; the ones this build does not
    // create yet are null and skipped.
    return {
        {IID_KOSObjectFactory, m_objectFactory},
    };
}

uint32_t KOSCoreImpl::Release()
{
    int32_t n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOSCoreImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSCore, IID_KOSInterface);
}

KOSRoot* KOSCoreImpl::GetRoot()
{
    if (m_root != nullptr) m_root->AddRef();
    return m_root;
}

bool KOSCoreImpl::LoadModules(uint32_t flags)
{
    ModulePass({}, (flags & 1) == 0);
    return true;
}

bool KOSCoreImpl::UnloadModules()
{
    if (m_root == nullptr) return true;
    KOSList* active = nullptr;
    if (m_root->GetModules(&active, 1) && active != nullptr) {
        m_root->DeactivateModules(active, 1);
        active->Release();
    }
    return true;
}

bool KOSCoreImpl::StartServices() { return true; }

bool KOSCoreImpl::StopServices() { return true; }

void KOSCoreImpl::ModulePass(const std::vector<GUID>& wanted, bool resolve)
{
    // Module libraries are found and loaded by the loader, which this build does not have yet:
    // no module is loaded.
    (void)wanted;
    (void)resolve;
}

void KOSCoreImpl::Notify(uint32_t code)
{
    if (m_callback == nullptr) return;
    KOS_APPLICATION_MESSAGE message{code, 0, 0, 0};
    m_callback(m_context, KOS_APP_KIND_CORE_NOTIFICATION, &message);
}

void KOSCoreImpl::StartSequence(const std::vector<GUID>& wanted)
{
    Notify(StartBegins);
    Notify(BeforeLoad);
    ModulePass(wanted, (m_runFlags & KOS_START_RESOLVE) != 0);
    Notify(ModulesLoaded);
    if (m_runFlags & KOS_START_SERVICES) {
        Notify(BeforeServicesStart);
        StartServices();
        Notify(ServicesStarted);
    }
    Notify(StartFinished);
}

void KOSCoreImpl::StopSequence()
{
    Notify(StopBegins);
    if (m_runFlags & KOS_START_SERVICES) {
        Notify(BeforeServicesStop);
        StopServices();
        Notify(ServicesStopped);
    }
    Notify(BeforeUnload);
    UnloadModules();
    Notify(ModulesUnloaded);
    Notify(StopFinished);
}

bool KOSCoreImpl::Start(uint32_t flags, KOS_APPLICATION_PROC callback, void* context, const GUID* wantedIds,
                        uint32_t count)
{
    if (m_running) return false;
    const bool systemInstallRun = (m_createFlags & KOS_CORE_SYSTEM_PROCESS) && (m_startFlags & 0x1);
    if (!systemInstallRun) flags |= KOS_START_RESOLVE;
    m_running = true;
    m_runFlags = flags;
    m_callback = callback;
    m_context = context;
    m_wanted.assign(wantedIds, wantedIds + (wantedIds != nullptr ? count : 0));
    // The run on the core thread comes with the thread objects; until then every run takes place
    // in the caller.
    StartSequence(m_wanted);
    m_wanted.clear();
    return true;
}

bool KOSCoreImpl::StartDefault(uint32_t flags, KOS_APPLICATION_PROC callback, void* context)
{
    return Start(flags, callback, context, nullptr, 0);
}

bool KOSCoreImpl::Stop()
{
    if (!m_running) return false;
    m_running = false;
    StopSequence();
    m_runFlags = 0;
    m_callback = nullptr;
    m_context = nullptr;
    return true;
}

bool KOSCoreImpl::RunApplication(const char16_t* applicationId, uint32_t flags, KOS_APPLICATION_PROC callback,
                                 void* context, const GUID* wantedIds, uint32_t count, const char16_t* commandLine)
{
    // The application run needs the application window and its message loop, which this build
    // does not have yet.
    return false;
}

uint32_t KOSCoreImpl::Run() { return 0; }
