// KOSApplicationManagerImpl: the core service that reads every manifest package of the install's
// apps folder at set-up and answers for the applications and their known instances.
//
// While its service runs it shares what runs on the desktop through the named message object
// "KOSApplicationManager": every process announces its own application (value 1, one instance
// record); the system process keeps the table of every running instance, publishes it (value 0:
// u32 count, then the records) and drops processes that ended, checked every second; the other
// processes mirror the table as remote instances. The same object carries activation requests.
//
// Instance record (260 bytes): system name, UTF-16 little-endian, NUL-terminated within 128
// units (256 bytes); then u32 process id at offset 256.
// Activation notification: u32 target process id, u32 count (text length + 1), count UTF-16
// units ending in 0, 2 unused bytes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KOSApplicationImpl.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSMessageObject.h"
#include "kos/KOSService.h"

class KOSApplicationManagerImpl final : public KOSRefCounted<KOSApplicationManager, KOSAtomicCount>,
                                        public KOSMessageObjectCallback,
                                        public KOSEventListenerCallback,
                                        public KOSServiceCallback {
public:
    // Null when it cannot be made. The context's services are not counted and must outlive the
    // manager's Shutdown.
    static KOSApplicationManagerImpl* Create(const KOSApplicationContext& context);

    // Reads the manifests (<install>/apps/*.kmf) and joins the services, which start the manager's
    // bus side (in a program only when it read a package).
    void Setup();
    // Takes the service callback off the service manager and drops the applications.
    void Shutdown();

    // Records the process's own application and publishes it when the service runs.
    void RecordOwnApplication(const std::u16string& systemName, uint32_t processId);
    // In a client of the system process, once the own application was recorded: waits, at most
    // `limit` and once per recording, until the system process's table lists this process, so
    // that the other processes it registered earlier are known here too (two programs started
    // together would otherwise each count only themselves). Returns at once in the system
    // process, without the bus object, on the thread that delivers the table, and once the table
    // listed this process.
    void WaitForOwnListing(std::chrono::milliseconds limit);
    // Where the process stands in the system process's last table, which lists processes in the
    // order they announced themselves there (the same order in every process); processes the
    // table does not list come after those it does. The system process lists its instances in
    // that order already.
    size_t TablePosition(uint32_t processId);
    // Casts an activation request for another process on the message object's source; false
    // while the service does not run.
    bool CastActivation(uint32_t processId, const char16_t* commandLine);

    static constexpr uint32_t kInstanceRecordSize = 260;
    static constexpr uint32_t kSystemNameUnits = 128; // the terminator included
    static constexpr uint32_t kTickMilliseconds = 1000;

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSApplicationManager, IID_KOSEventCaster, IID_KOSInterface);
    }
    bool AddListener(KOSEventListener* listener) override { return m_caster->AddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return m_caster->RemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return m_caster->HasListener(listener); }

    bool GetApplications(KOSList** out, uint32_t flags) override;
    bool GetApplication(const char16_t* systemName, KOSApplication** out) override;
    bool GetCurrentApplication(KOSApplicationInstance** out) override;
    bool FindInstance(uint32_t processId, KOSApplicationInstance** out) override;
    bool RemoveInstances(bool wait) override;

    // KOSMessageObjectCallback
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override {}
    void OnConnected() override;
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;
    // KOSEventListenerCallback: the tick, and the application events it relays.
    void OnEvent(KOSEvent* event) override;
    // KOSServiceCallback
    bool Start() override;
    bool Stop() override;

private:
    explicit KOSApplicationManagerImpl(const KOSApplicationContext& context);
    ~KOSApplicationManagerImpl() override = default;

    // Reads the manifests; a package that cannot be read is logged and left out. A later package
    // with the same system name replaces an earlier one.
    void ReadPackages();
    // Under the message object's lock: marks the own record changed (value 0 in the system
    // process, value 1 elsewhere).
    void PublishOwn();
    // The message object with a reference, or null while the service does not run.
    KOSRef<KOSMessageObject> Object();
    // The applications, each with a reference, taken under the list's lock.
    std::vector<KOSRef<KOSApplicationImpl>> ApplicationList();
    void Sweep();
    bool IsRemote(uint32_t processId);
    // The activation request event for `processId` and `text`.
    bool MakeActivationEvent(uint32_t processId, const std::u16string& text, KOSEvent** out);

    KOSApplicationContext m_context;
    std::recursive_mutex m_lock;
    std::map<std::u16string, KOSRef<KOSApplicationImpl>> m_applications;
    KOSRef<KOSEventCasterControl> m_caster;

    bool m_systemProcess = false;
    // The service's objects; they exist while it runs. Guarded by m_serviceLock.
    std::recursive_mutex m_serviceLock;
    KOSRef<KOSMessageObject> m_object;
    KOSRef<KOSEventSource> m_objectSource;
    KOSRef<KOSEvent> m_tick;
    KOSRef<KOSTimerEventSource> m_timer;
    KOSRef<KOSEventListener> m_listener;
    KOSRef<KOSEventHost> m_host;
    // Instances of other processes (kind 0), under m_lock.
    std::vector<KOSRef<KOSApplicationInstance>> m_remote;
    // The processes of the system process's last table in its order, under m_lock.
    std::vector<uint32_t> m_tableOrder;
    // The own application, under the message object's lock while it exists, else m_lock.
    std::u16string m_ownName;
    uint32_t m_ownProcessId = 0xFFFFFFFF;
    // Whether the system process's table listed the own application since it was recorded,
    // whether a wait for that already ran, and the thread that delivers the table; under
    // m_listingLock.
    std::mutex m_listingLock;
    std::condition_variable m_listingChanged;
    bool m_ownListed = false;
    bool m_listingWaited = false;
    std::thread::id m_tableThread;
};
