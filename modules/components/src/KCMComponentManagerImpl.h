// KCMComponentManagerImpl: the component manager of one process. Every process knows the
// installed components (the module's "installed" folder) and lists them; the system process also
// keeps the "Update Check" task of the scheduler (whose recurrence is the update frequency), the
// update-prepared flag ("Restarted" in the machine hive, System\KCM\Component Manager) and whether
// it may write the install tree.
//
// Locks: every path that takes both takes the install lock first, then the components lock.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "KCMInstalledList.h"
#include "KCMKnownComponents.h"
#include "KCMMessageManager.h"
#include "KCMSplashWindow.h"
#include "kce/KCEFileTypeManager.h"
#include "kce/KCETaskManager.h"
#include "kcm/KCMComponentManager.h"
#include "kos/KOSThread.h"

class KCMImplementationImpl;

class KCMComponentManagerImpl final : public KCMComponentManager,
                                      public KCEFileTypeCallback,
                                      public KCETaskCallback,
                                      public KOSThreadCallback {
public:
    // A new manager with one reference; null without the core's services. `systemProcess`
    // selects the full service.
    static KCMComponentManagerImpl* Create(bool systemProcess);

    uint32_t AddRef() override;
    // The last Release writes "Restarted" (system process) and destroys the manager.
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    void CheckForUpdates() override;
    bool GetComponents(uint32_t stateMask, KOSList** out, bool flag) override;
    bool InstallComponents(KOSList* components, bool flag) override;
    bool InstallComponent(KCMComponent* component) override;
    bool CancelInstall() override;
    uint32_t GetUpdateFrequency() override;
    bool SetUpdateFrequency(uint32_t frequency) override;
    KOS_DATETIME* GetLastUpdateCheckTime(KOS_DATETIME* out) override;
    bool GetEventSource(KOSEventSource** out) override;
    // The about box; its options carry no component name through this interface, so the first
    // row is selected. ShowAboutFor names the component whose row is selected.
    void ShowAbout(KWSWindow* parent, uint32_t option, bool option2) override;
    void ShowSplash(int32_t monitor) override;
    // Runs the about box over `parent`: the dialog's result, 2 when it could not be made or
    // there is no window system.
    uint32_t ShowAboutFor(KWSWindow* parent, const std::u16string& componentName);
    // The open splash windows (closed by Stop).
    KCMSplashList& Splashes() { return m_splashes; }

    // KCEFileTypeCallback: a descriptor (.kcd) opened through the system program. Its folder
    // becomes the package source: packages found there install without a download.
    bool OnOpenFile(const char16_t* path) override;

    // KCETaskCallback: the update task fell due.
    bool OnTaskDue(const GUID* taskId) override;

    // The worker "Component Manager": runs the queued requests in order until a null one.
    uint32_t Run() override;
    bool HasWorker();

    // The service's start and stop. Start makes the bus object (host in the system process,
    // client elsewhere) and, in the system process, makes the task active again (a new one never
    // due); stop deactivates it, ends the worker and lets the bus object go.
    bool Start();
    bool Stop();
    uint32_t EventType() const { return m_eventType; }

    bool IsSystemProcess() const { return m_systemProcess; }
    bool IsAdministrator() const { return m_administrator; }
    bool IsUpdatePrepared() const { return m_updatePrepared; }
    bool AreFoldersReady() const { return m_foldersReady; }
    const std::u16string& BaseFolder() const { return m_base; }
    const KCMInstalledFiles& InstalledFiles() const { return m_installedFiles; }
    // The suite's title from the installed components (KCMSuiteTitle); empty when none tells it.
    std::u16string SuiteTitle();
    // Where the update sites (STR_KCM_UPDATE_SITE_1 to _3) and the list's file name
    // (STR_KCM_COMPONENTS_FILE) are looked up: the module's string table unless another lookup is
    // set (an empty text: no such string).
    using StringLookup = std::function<std::u16string(const std::u16string& name)>;
    void SetStringLookup(StringLookup lookup);
    // Whether one of the update sites is configured.
    bool HasUpdateSite();
    // The most bytes a download takes: the component list, and a package whose implementation
    // names no DISKSIZE (one that names it is held to it). Tests lower them.
    static constexpr uint64_t kListLimit = 16u << 20;
    static constexpr uint64_t kPackageLimit = 512u << 20;
    void SetDownloadLimits(uint64_t listBytes, uint64_t packageBytes)
    {
        m_listLimit = listBytes;
        m_packageLimit = packageBytes;
    }
    // The machine's setting (an administrator's) that lets update sites and code bases be plain
    // http: the first byte of the value "AllowHttpUpdateSites" of the manager's machine key is
    // not 0. Without it they must be https.
    static constexpr const char16_t* kAllowHttpValue = u"AllowHttpUpdateSites";
    bool HttpAllowed();
    // How a staged update asks for the restart: the core system's RequestShutdown unless another
    // request is set.
    using ShutdownRequest = std::function<void(uint8_t flags)>;
    void SetShutdownRequest(ShutdownRequest request);
    // A check asked for by another process (on the bus thread): the worker's check, or, while a
    // handler is set (the update page), the handler, which must only post work to its own thread.
    // Setting an empty handler waits for a running one to return.
    using CheckRequestHandler = std::function<void()>;
    void SetCheckRequestHandler(CheckRequestHandler handler);
    void OnCheckRequest();

private:
    explicit KCMComponentManagerImpl(bool systemProcess) : m_systemProcess(systemProcess) {}
    ~KCMComponentManagerImpl();
    bool Construct();
    void PrepareFolders();
    void ReadSettings();
    void WriteSettings();
    // Casts an event made from `record` (its header filled in) from the manager's source.
    void CastRecord(KOS_EVENT_DATA* record);
    void CastError(uint32_t error);
    void Cast(uint8_t group, uint8_t code);
    // Queues a request for the worker (code 1: an update check, 0: an installation of the next
    // queued list), starting it on the first.
    void Queue(uint8_t code);
    void RunCheck();
    std::u16string String(const std::u16string& name);
    // The update: the check, the list's download, an installation and one package's download
    // (KCMComponentManagerUpdate.cpp).
    bool DownloadComponentList();
    bool InstallComponentsImpl(KOSList* components);
    // True when the package was delivered; else *refusal is the error (KCM_ERROR_...) that says
    // why.
    bool DownloadPackage(const std::u16string& href, const std::u16string& digest, int32_t diskSize,
                         KCMComponent* component, uint32_t* refusal);
    // 0 installed already, 1 an update of an installed major version, 2 not installed.
    uint32_t CompareWithInstalled(KCMComponent* component);
    void AddClosure(KOSList* request, KOSList* closure);
    bool DownloadPackages(KOSList* closure);
    bool ExtractPackages();
    bool CopyDescriptors(KOSList* closure);
    bool PrepareUpdate();
    void CastResult(uint8_t group, uint8_t code, uint8_t result);
    // Casts a wait event and waits for its receivers with the install lock released.
    void CastAndWait(KOS_EVENT_DATA* record, std::unique_lock<std::mutex>& install);
    void CastProgress(uint32_t bytes, KCMComponent* component);

    std::atomic<uint32_t> m_refCount{1};
    const bool m_systemProcess;
    std::mutex m_installLock;
    std::mutex m_componentsLock;
    std::mutex m_frequencyLock;
    KDKPtr<KOSEventSource> m_source;
    uint32_t m_eventType = 0;
    KCMKnownComponents m_known;
    KCMInstalledFiles m_installedFiles;
    bool m_administrator = false;
    std::atomic<bool> m_cancel{false};
    bool m_updatePrepared = false;
    bool m_foldersReady = true;
    std::u16string m_base, m_updates, m_installed, m_packages, m_update;
    // The install folder; the staging root beside the programs, into which packages' "install/"
    // trees unpack (m_install is its "install" folder, renamed to m_update when complete).
    std::u16string m_current, m_staging, m_install;
    std::mutex m_threadLock;
    // The lists of the queued install requests, in order (under the thread lock).
    std::deque<KDKPtr<KOSList>> m_installRequests;
    KDKPtr<KOSEventQueue> m_requests;
    KDKPtr<KOSThread> m_worker;
    std::atomic<bool> m_stopping{false};
    std::mutex m_messagesLock;
    KDKPtr<KCMMessageManager> m_messages;
    KDKPtr<KCETaskFactory> m_taskFactory;
    KDKPtr<KCETask> m_task;
    KDKPtr<KCEFileTypeManager> m_fileTypes;
    std::mutex m_stringsLock;
    StringLookup m_strings;
    ShutdownRequest m_shutdown;
    std::mutex m_checkHandlerLock;
    CheckRequestHandler m_checkHandler;
    std::atomic<uint64_t> m_listLimit{kListLimit};
    std::atomic<uint64_t> m_packageLimit{kPackageLimit};
    // One installation's state (under the install lock).
    std::u16string m_packageSource;
    std::map<std::u16string, std::u16string> m_packageOwners;
    KCMInstalledFiles m_extractedFiles;
    KCMSplashList m_splashes;
};
