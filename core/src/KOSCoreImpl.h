// KOSCoreImpl: the one core object of a process. Creates the core services in a fixed order,
// registers them in the root, sets up the managers, and runs the start and stop sequences of a
// run, in the caller or on the core thread.
#pragma once

#include <string>
#include <vector>

#include "KOSApplicationManagerImpl.h"
#include "KOSDatabaseManagerImpl.h"
#include "KOSDebugImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSLoaderImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSResourceFactoryImpl.h"
#include "KOSSocketFactoryImpl.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "KOSRootImpl.h"
#include "KOSThreadSyncImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kos/KOSCore.h"
#include "kos/KOSEvent.h"
#include "kos/KOSService.h"
#include "kos/KOSThread.h"

class KOSEventFactoryImpl;
class KOSThreadFactoryImpl;
class KOSServiceFactoryImpl;
class KOSThreadManagerImpl;
class KOSServiceManagerImpl;
class KOSTimerManager;
class KOSSystemImpl;
class KOSMessageFactoryImpl;
class KOSMessageBus;
class KOSMessageBusClient;

// Clears the process's core pointer when `core` is the process's core.
class KOSCoreImpl;
void KOSForgetCore(KOSCoreImpl* core);

class KOSCoreImpl final : public KOSCore, public KOSThreadCallback {
public:
    // Builds the core. `folder` is the folder of the core library.
    KOSCoreImpl(uint32_t flags, std::u16string folder);
    ~KOSCoreImpl() override;

    // KOSInterface: a plain count.
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSCore
    KOSRoot* GetRoot() override;
    bool LoadModules(uint32_t flags) override;
    bool UnloadModules() override;
    bool StartServices() override;
    bool StopServices() override;
    bool Start(uint32_t flags, KOS_APPLICATION_PROC callback, void* context, const GUID* wantedIds,
               uint32_t count) override;
    bool StartDefault(uint32_t flags, KOS_APPLICATION_PROC callback, void* context) override;
    bool Stop() override;
    bool RunApplication(const char16_t* applicationId, uint32_t flags, KOS_APPLICATION_PROC callback, void* context,
                        const GUID* wantedIds, uint32_t count, const char16_t* commandLine) override;
    uint32_t GetStartFlags() override { return m_startFlags; }
    // Set by the application run before it starts the core run.
    void SetStartFlags(uint32_t flags) { m_startFlags = flags; }
    // KOSThreadCallback: the body of the core thread.
    uint32_t Run() override;

    const std::u16string& GetFolder() const { return m_folder; }

    // Core notification codes of a run.
    enum Notification : uint32_t {
        StartBegins = 0, StopBegins = 1, BeforeLoad = 2, BeforeUnload = 3, BeforeServicesStart = 4,
        BeforeServicesStop = 5, ModulesLoaded = 6, ModulesUnloaded = 7, ServicesStarted = 8,
        ServicesStopped = 9, StartFinished = 10, StopFinished = 11,
    };

private:
    struct Registration {
        GUID id;
        KOSInterface* service; // borrowed from the fields below; null when it does not exist
    };

    void ObtainCoreEventTypes();
    // Points the machine hive into the install tree and hands the system object its folder.
    void SetUpSystem();
    void SetUpManagers();
    void Notify(uint32_t code);
    void StartSequence(const std::vector<GUID>& wanted);
    void StopSequence();
    void ModulePass(const std::vector<GUID>& wanted, bool resolve);
    // Ends the core thread of an earlier run: sets its stop event, joins it and releases both.
    void EndCoreThread();
    std::vector<Registration> RegistrationTable();

    int32_t m_refCount = 1;
    bool m_running = false;
    uint32_t m_runFlags = 0;
    KOS_APPLICATION_PROC m_callback = nullptr;
    void* m_context = nullptr;
    std::vector<GUID> m_wanted;
    // The core thread of a run with KOS_START_THREAD and its two manual-reset events. The stop
    // event stays with the core until the thread is joined.
    KOSRef<KOSThread> m_coreThread;
    KOSRef<KOSThreadEvent> m_startedEvent;
    KOSRef<KOSThreadEvent> m_stopEvent;
    uint32_t m_startFlags = 0;
    uint32_t m_createFlags;
    std::u16string m_folder;

    // The core's service objects, each owned here.
    KOSDebugImpl* m_debug = nullptr; // not counted: deleted last
    KOSThreadExchange* m_threadExchange = nullptr;
    KOSObjectFactoryImpl* m_objectFactory = nullptr;
    KOSThreadFactoryImpl* m_threadFactory = nullptr;
    KOSEventFactoryImpl* m_eventFactory = nullptr;
    KOSResourceFactoryImpl* m_resourceFactory = nullptr;
    KOSXMLFactoryImpl* m_xmlFactory = nullptr;
    KOSIOFactoryImpl* m_ioFactory = nullptr;
    KOSServiceFactoryImpl* m_serviceFactory = nullptr;
    KOSSystemImpl* m_system = nullptr;
    KOSGeometryFactoryImpl* m_geometryFactory = nullptr;
    KOSSocketFactoryImpl* m_socketFactory = nullptr;
    KOSDatabaseManagerImpl* m_databaseManager = nullptr;
    KOSDatabaseFactory* m_databaseFactory = nullptr; // the manager's second interface
    KOSLoaderImpl* m_loader = nullptr;
    KOSRootImpl* m_root = nullptr;
    KOSThreadManagerImpl* m_threadManager = nullptr;
    KOSServiceManagerImpl* m_serviceManager = nullptr;
    KOSTimerManager* m_timerManager = nullptr;
    KOSApplicationManagerImpl* m_applicationManager = nullptr;
    KOSMessageFactoryImpl* m_messageFactory = nullptr;
    // The host in the system process, else the client; the service callback is the same object.
    KOSMessageBus* m_messageBus = nullptr;
    KOSServiceCallback* m_messageBusService = nullptr;
    KOSMessageBusClient* m_messageBusClient = nullptr; // borrowed from m_messageBus, or null
};
