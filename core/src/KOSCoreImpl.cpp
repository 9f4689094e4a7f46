#include "KOSCoreImpl.h"
#include "KOSApplicationRun.h"

#include <clocale>
#include <cstdlib>

#include "KOSCoreGlobals.h"
#include "KOSEventFactoryImpl.h"
#include "KOSEventHostImpl.h"
#include "KOSIdList.h"
#include "KOSListImpl.h"
#include "KOSMessageBusClient.h"
#include "KOSMessageBusHost.h"
#include "KOSMessageFactoryImpl.h"
#include "KOSServiceFactoryImpl.h"
#include "KOSServiceManagerImpl.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSThreadManagerImpl.h"
#include "KOSTimerManager.h"
#include "kpl/registry.h"
#include "kpl/text.h"

namespace {

// Releases a service object and clears its process-wide pointer first.
template <class T, class G>
void ReleaseService(T*& field, G*& global)
{
    global = nullptr;
    KOSSafeRelease(field);
}

} // namespace

KOSCoreImpl::KOSCoreImpl(uint32_t flags, std::u16string folder) : m_createFlags(flags), m_folder(std::move(folder))
{
    // The debug log is the first core object and the last to go.
    m_debug = KOSDebugImpl::Create();
    kcore::g_debug = m_debug;

    // The service objects, in their order of creation.
    m_threadExchange = KOSThreadExchangeImpl::Create();
    kcore::g_threadExchange = m_threadExchange;
    m_objectFactory = KOSObjectFactoryImpl::Create();
    kcore::g_objectFactory = m_objectFactory;
    m_threadFactory = KOSThreadFactoryImpl::Create();
    kcore::g_threadFactory = m_threadFactory;
    m_eventFactory = KOSEventFactoryImpl::Create();
    kcore::g_eventFactory = m_eventFactory;
    m_resourceFactory = KOSResourceFactoryImpl::Create();
    m_xmlFactory = KOSXMLFactoryImpl::Create();
    m_ioFactory = KOSIOFactoryImpl::Create();
    m_serviceFactory = KOSServiceFactoryImpl::Create();
    kcore::g_serviceFactory = m_serviceFactory;
    m_geometryFactory = KOSGeometryFactoryImpl::Create();
    m_socketFactory = KOSSocketFactoryImpl::Create();
    m_messageFactory = KOSMessageFactoryImpl::Create();
    m_databaseManager = KOSDatabaseManagerImpl::Create();
    if (m_databaseManager != nullptr)
        m_databaseManager->QueryInterface(&IID_KOSDatabaseFactory, reinterpret_cast<void**>(&m_databaseFactory));
    m_system = KOSSystemImpl::Create();
    kcore::g_system = m_system;
    m_loader = KOSLoaderImpl::Create(m_folder.c_str());
    m_root = KOSRootImpl::Create(flags);
    if (m_loader != nullptr) m_loader->SetRoot(m_root);
    if (m_resourceFactory != nullptr) m_resourceFactory->SetRoot(m_root);
    kcore::g_root = m_root;
    m_threadManager = KOSThreadManagerImpl::Create();
    kcore::g_threadManager = m_threadManager;
    m_serviceManager = KOSServiceManagerImpl::Create();
    kcore::g_serviceManager = m_serviceManager;
    // The message bus takes its event type as it is built: number 0 in every process.
    if (flags & KOS_CORE_SYSTEM_PROCESS) {
        if (KOSMessageBusHost* host = KOSMessageBusHost::Create(m_socketFactory)) {
            m_messageBus = host;
            m_messageBusService = host;
        }
    } else if (KOSMessageBusClient* client = KOSMessageBusClient::Create(m_socketFactory)) {
        m_messageBus = client;
        m_messageBusService = client;
        m_messageBusClient = client;
    }
    if (m_messageFactory != nullptr) m_messageFactory->SetMessageBus(m_messageBus);
    // The application manager's pointers to the system object and the factories are not counted:
    // it is shut down before they go.
    m_applicationManager = KOSApplicationManagerImpl::Create(
        {m_system, static_cast<KOSResourceFactory*>(m_resourceFactory), m_objectFactory});
    if (m_messageBusClient != nullptr) m_messageBusClient->SetApplicationManager(m_applicationManager);

    ObtainCoreEventTypes();
    SetUpSystem();

    // The early registrations, then the managers, then the whole table; the second registration
    // of an id that is taken is refused by the root and changes nothing.
    if (m_root != nullptr) {
        for (const GUID& early : {IID_KOSIOFactory, IID_KOSSystem, IID_KOSXMLFactory, IID_KOSObjectFactory})
            for (const Registration& r : RegistrationTable())
                if (r.service != nullptr && r.id == early) m_root->RegisterService(&r.id, r.service);
    }
    // The core packages' string tables: the tables placeholder expansion consults.
    if (m_resourceFactory != nullptr) m_resourceFactory->LoadCoreStringTables();
    SetUpManagers();
    if (m_root != nullptr) {
        for (const Registration& r : RegistrationTable())
            if (r.service != nullptr) m_root->RegisterService(&r.id, r.service);
    }
}

void KOSCoreImpl::ObtainCoreEventTypes()
{
    if (m_eventFactory == nullptr) return;
    kcore::g_threadEventType = m_eventFactory->GetEventType(&KOS_EVENT_TYPE_THREAD);
    kcore::g_serviceEventType = m_eventFactory->GetEventType(&KOS_EVENT_TYPE_SERVICE);
    kcore::g_systemEventType = m_eventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
    kcore::g_messageObjectEventType = m_eventFactory->GetEventType(&KOS_EVENT_TYPE_MESSAGE_OBJECT);
    kcore::g_applicationEventType = m_eventFactory->GetEventType(&KOS_EVENT_TYPE_APPLICATION);
}

void KOSCoreImpl::SetUpSystem()
{
    // The machine's settings belong to the install: <install>/var/registry.db. Without a known
    // install folder the machine hive stays unset and every call on it fails. A system-wide
    // install's "var" is a link to the machine's state folder (/var/lib/kavra), and the hive opens
    // no path through a link: the folder is resolved first. The install tree is writable only by
    // whoever may replace its programs, so following its own link trusts no one new.
    if (!m_folder.empty()) {
        std::string machine = kpl::ToUtf8(m_folder + u"/var");
        if (char* resolved = realpath(machine.c_str(), nullptr)) {
            machine = resolved;
            free(resolved);
        }
        kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, machine + "/registry.db");
    }
    if (m_system != nullptr) m_system->SetUp(m_folder.c_str());
}

void KOSCoreImpl::SetUpManagers()
{
    // In this order; the service callbacks of the event hosts and the timer manager are added to
    // the service manager as they are set up, and start only with the services.
    if (m_serviceManager != nullptr) m_serviceManager->SetUp();
    if (m_threadManager != nullptr) m_threadManager->SetUp();
    KOSEventHostImpl::SetUpHosts();
    m_timerManager = KOSTimerManager::Create();
    kcore::g_timerManager = m_timerManager;
    if (m_messageBusService != nullptr) kcore::AddServiceCallback(m_messageBusService);
    // The application manager takes its set-up event type as it is set up, after the message
    // bus; the type is taken at this point so that it is number 6 in every process.
    if (m_eventFactory != nullptr)
        kcore::g_applicationManagerSetupEventType =
            m_eventFactory->GetEventType(&KOS_EVENT_TYPE_APPLICATION_MANAGER_SETUP);
    if (m_applicationManager != nullptr) m_applicationManager->Setup();
    // The system object's callback comes last: its presence timer needs the hosts and the timer
    // thread running.
    if (m_system != nullptr) kcore::AddServiceCallback(m_system);
}

KOSCoreImpl::~KOSCoreImpl()
{
    KOSForgetCore(this);
    EndCoreThread();
    if (m_root != nullptr) {
        for (const Registration& r : RegistrationTable())
            if (r.service != nullptr) m_root->UnregisterService(&r.id);
    }
    if (m_messageBusClient != nullptr) m_messageBusClient->SetApplicationManager(nullptr);
    if (m_applicationManager != nullptr) {
        m_applicationManager->Shutdown();
        KOSSafeRelease(m_applicationManager);
    }
    if (m_messageBusService != nullptr) kcore::RemoveServiceCallback(m_messageBusService);
    m_messageBusService = nullptr;
    m_messageBusClient = nullptr;
    if (m_messageFactory != nullptr) m_messageFactory->SetMessageBus(nullptr);
    KOSSafeRelease(m_messageBus);
    if (m_system != nullptr) {
        m_system->ShutDown();
        kcore::RemoveServiceCallback(m_system);
    }
    if (m_loader != nullptr) m_loader->SetRoot(nullptr);
    if (m_resourceFactory != nullptr) m_resourceFactory->SetRoot(nullptr);
    ReleaseService(m_root, kcore::g_root);
    KOSSafeRelease(m_loader);
    ReleaseService(m_system, kcore::g_system);

    // The managers, in this order: the timer thread and the host threads end (when the services
    // still run), then the managers let go of their threads, services and sources.
    kcore::g_timerManager = nullptr;
    delete m_timerManager;
    m_timerManager = nullptr;
    KOSEventHostImpl::ShutDownHosts();
    if (m_threadManager != nullptr) m_threadManager->ShutDown();
    if (m_serviceManager != nullptr) m_serviceManager->ShutDown();

    ReleaseService(m_threadManager, kcore::g_threadManager);
    ReleaseService(m_serviceManager, kcore::g_serviceManager);
    KOSSafeRelease(m_databaseFactory);
    if (m_databaseManager != nullptr) static_cast<KOSDatabaseManager*>(m_databaseManager)->Release();
    m_databaseManager = nullptr;
    ReleaseService(m_threadFactory, kcore::g_threadFactory);
    ReleaseService(m_serviceFactory, kcore::g_serviceFactory);
    ReleaseService(m_eventFactory, kcore::g_eventFactory);
    if (m_resourceFactory != nullptr) static_cast<KOSResourceFactory*>(m_resourceFactory)->Release();
    m_resourceFactory = nullptr;
    ReleaseService(m_objectFactory, kcore::g_objectFactory);
    KOSSafeRelease(m_ioFactory);
    KOSSafeRelease(m_geometryFactory);
    KOSSafeRelease(m_xmlFactory);
    KOSSafeRelease(m_socketFactory);
    KOSSafeRelease(m_messageFactory);
    ReleaseService(m_threadExchange, kcore::g_threadExchange);

    kcore::g_debug = nullptr;
    delete m_debug;
    m_debug = nullptr;
}

std::vector<KOSCoreImpl::Registration> KOSCoreImpl::RegistrationTable()
{
    // The services of the core in their order of registration; the ones this build does not
    // create yet are left out.
    return {
        {IID_KOSObjectFactory, m_objectFactory},
        {IID_KOSEventFactory, m_eventFactory},
        {IID_KOSThreadFactory, m_threadFactory},
        {IID_KOSServiceFactory, m_serviceFactory},
        {IID_KOSIOFactory, m_ioFactory},
        {IID_KOSGeometryFactory, m_geometryFactory},
        {IID_KOSXMLFactory, m_xmlFactory},
        {IID_KOSResourceFactory, static_cast<KOSResourceFactory*>(m_resourceFactory)},
        {IID_KOSResourcePropertyManager, static_cast<KOSResourcePropertyManager*>(m_resourceFactory)},
        {IID_KOSSocketFactory, m_socketFactory},
        {IID_KOSMessageFactory, m_messageFactory},
        {IID_KOSDatabaseFactory, m_databaseFactory},
        {IID_KOSDatabaseManager, static_cast<KOSDatabaseManager*>(m_databaseManager)},
        {IID_KOSThreadManager, m_threadManager},
        {IID_KOSServiceManager, m_serviceManager},
        {IID_KOSMessageBus, m_messageBus},
        {IID_KOSApplicationManager, m_applicationManager},
        {IID_KOSDebug, m_debug},
        {IID_KOSLoader, m_loader},
        {IID_KOSSystem, m_system},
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

bool KOSCoreImpl::StartServices()
{
    KOSRef<KOSList> services;
    if (m_serviceManager == nullptr || !m_serviceManager->GetServices(0, 0, services.out(), 0)) return true;
    // "System Services" first, which starts the registered callbacks, then the services that
    // modules made, in creation order.
    KOSInterface* item = nullptr;
    while (services->TakeHead(&item)) {
        KOSRef<KOSService> service(static_cast<KOSService*>(item));
        service->Start();
    }
    return true;
}

bool KOSCoreImpl::StopServices()
{
    KOSRef<KOSList> services;
    if (m_serviceManager == nullptr || !m_serviceManager->GetServices(0, 0, services.out(), 0)) return true;
    KOSInterface* item = nullptr;
    while (services->TakeTail(&item)) {
        KOSRef<KOSService> service(static_cast<KOSService*>(item));
        service->Stop();
    }
    return true;
}

void KOSCoreImpl::ModulePass(const std::vector<GUID>& wanted, bool resolve)
{
    if (m_loader != nullptr) m_loader->ModulePass(wanted, resolve);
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
    // A program that will join the bus and finds no host has the system program launched now,
    // not once the bus starts after the module pass: the two starts overlap.
    if ((m_runFlags & KOS_START_SERVICES) && m_messageBusClient != nullptr)
        m_messageBusClient->LaunchSystemProgramEarly();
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
    // The callback's context may go with the run: the system object stops calling it too.
    if (m_system != nullptr) m_system->SetApplicationCallback(nullptr, nullptr);
}

void KOSCoreImpl::EndCoreThread()
{
    if (!m_coreThread) return;
    if (m_stopEvent) m_stopEvent->Set();
    m_coreThread->Stop();
    m_coreThread.reset();
    m_stopEvent.reset();
}

bool KOSCoreImpl::Start(uint32_t flags, KOS_APPLICATION_PROC callback, void* context, const GUID* wantedIds,
                        uint32_t count)
{
    if (m_running) return false;
    const bool systemInstallRun = (m_createFlags & KOS_CORE_SYSTEM_PROCESS) && (m_startFlags & 0x1);
    if (!systemInstallRun) flags |= KOS_START_RESOLVE;
    m_running = true;
    EndCoreThread();
    if (m_system != nullptr) m_system->SetApplicationCallback(callback, context);
    m_runFlags = flags;
    m_callback = callback;
    m_context = context;
    m_wanted.assign(wantedIds, wantedIds + (wantedIds != nullptr ? count : 0));

    bool onCoreThread = false;
    if ((flags & KOS_START_THREAD) && m_threadFactory != nullptr &&
        m_threadFactory->CreateThreadEvent(false, false, m_startedEvent.out()) &&
        m_threadFactory->CreateThreadEvent(false, false, m_stopEvent.out()) &&
        m_threadFactory->CreateThread(this, nullptr, KOS_THREAD_PRIORITY_NORMAL, KOS_THREAD_SYSTEM,
                                      m_coreThread.out())) {
        m_coreThread->Start();
        // A thread that could not be started never signals: the run then takes place here.
        onCoreThread = m_coreThread->IsRunning();
        if (onCoreThread) m_startedEvent->Wait(0); // the thread has its copy of the run arguments
    }
    m_startedEvent.reset();
    if (!onCoreThread) {
        m_coreThread.reset();
        m_stopEvent.reset();
        StartSequence(m_wanted);
    }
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
    if (m_coreThread) {
        m_stopEvent->Set(); // the core thread performs the stop sequence
        return true;
    }
    StopSequence();
    m_runFlags = 0;
    m_callback = nullptr;
    m_context = nullptr;
    return true;
}

uint32_t KOSCoreImpl::Run()
{
    // The C locale is process-wide here: it was set once when the core was built, and setting it
    // again would race with threads that are formatting.
    std::vector<GUID> wanted = m_wanted;
    // The stop event stays with the core until it has joined this thread; the started event goes
    // as soon as it is set, so the thread holds its own reference while it sets it.
    KOSThreadEvent* stop = m_stopEvent.get();
    {
        auto started = KOSRef<KOSThreadEvent>::Hold(m_startedEvent.get());
        started->Set();
    }
    StartSequence(wanted);
    wanted.clear();
    stop->Wait(0);
    StopSequence();
    m_runFlags = 0;
    m_callback = nullptr;
    m_context = nullptr;
    return 0;
}

bool KOSCoreImpl::RunApplication(const char16_t* applicationId, uint32_t flags, KOS_APPLICATION_PROC callback,
                                 void* context, const GUID* wantedIds, uint32_t count, const char16_t* commandLine)
{
    return KOSRunApplication(*this, applicationId, flags, callback, context, wantedIds, count, commandLine);
}
