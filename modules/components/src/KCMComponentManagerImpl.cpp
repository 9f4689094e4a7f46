// The component manager: folders, settings, the known and installed components, the update
// frequency kept as the recurrence of the scheduler's task, and the manager's events.
#include "KCMComponentManagerImpl.h"

#include "KCMAboutWindow.h"

#include <unistd.h>

#include <filesystem>
#include <new>
#include <system_error>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSRoot.h"
#include "kpl/text.h"
#include "kws/KWSWindowSystem.h"

namespace {

const char16_t* const kSettingsKey = u"KCM\\Component Manager";
const char16_t* const kRestarted = u"Restarted";

// Recurrence (type, unit) of each frequency; 1 stores the same as 0.
struct Recurrence {
    int32_t type;
    int32_t unit;
};
constexpr Recurrence kRecurrences[] = {{0, 1}, {0, 1}, {KCE_RECUR_WEEKLY, 1}, {KCE_RECUR_MONTHLY, 1},
                                       {KCE_RECUR_MONTHLY, 3}, {KCE_RECUR_DAILY, 1}};

uint32_t FrequencyOf(int32_t type, int32_t unit)
{
    if (type == KCE_RECUR_WEEKLY) return 2;
    if (type == KCE_RECUR_MONTHLY && unit == 1) return 3;
    if (type == KCE_RECUR_MONTHLY && unit == 3) return 4;
    if (type == KCE_RECUR_DAILY) return 5;
    return 0;
}

std::filesystem::path PathOf(const std::u16string& text) { return std::filesystem::path(kpl::ToUtf8(text)); }
std::u16string TextOf(const std::filesystem::path& path) { return kpl::FromUtf8(path.string()); }

// The standard folder `id`; empty when it cannot be entered.
std::u16string StandardFolder(KOSFileSystem* files, uint32_t id)
{
    KDKPtr<KOSString> path;
    if (files == nullptr || !files->ChangeDirectory(id) || !files->GetCurrentDirectory(&path) || !path.IsValid())
        return {};
    return path->GetBuffer();
}

bool Writable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

} // namespace

KCMComponentManagerImpl* KCMComponentManagerImpl::Create(bool systemProcess)
{
    if (!KDKObjectFactory.IsValid() || !KDKEventFactory.IsValid() || !KDKSystem.IsValid()) return nullptr;
    auto* manager = new (std::nothrow) KCMComponentManagerImpl(systemProcess);
    if (manager != nullptr && !manager->Construct()) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

bool KCMComponentManagerImpl::Construct()
{
    m_eventType = KDKEventFactory->GetEventType(&KCM_EVENT_TYPE);
    if (!KDKEventFactory->CreateEventSource(static_cast<KCMComponentManager*>(this), nullptr, &m_source)) return false;
    PrepareFolders();
    if (m_systemProcess) {
        if (!KDKEventFactory->CreateEventQueue(&m_requests)) return false;
        if (m_foldersReady) {
            std::error_code error;
            std::filesystem::remove_all(PathOf(m_staging), error);
            for (const std::u16string& folder : {m_packages, m_updates})
                for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder), error))
                    if (entry.is_regular_file(error)) std::filesystem::remove(entry.path(), error);
        }
        KDKPtr<KOSInterface> service;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KCEFileTypeManager, &service) && service.IsValid() &&
            service->QueryInterface(&IID_KCEFileTypeManager, reinterpret_cast<void**>(&m_fileTypes)))
            m_fileTypes->RegisterFileType(u"kcd", this, 3);
        service.Release();
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KCETaskFactory, &service) && service.IsValid())
            service->QueryInterface(&IID_KCETaskFactory, reinterpret_cast<void**>(&m_taskFactory));
        if (m_taskFactory.IsValid())
            m_taskFactory->CreateTask(&KCM_UPDATE_TASK_ID, u"Update Check",
                                      u"This task checks for an update periodically.", this, &m_task);
        ReadSettings();
        // Writing the install tree needs the rights to write the install folder and its system folder.
        const std::filesystem::path install = PathOf(m_current);
        m_administrator = !m_current.empty() && Writable(install) && Writable(install / "system");
    }
    std::lock_guard install(m_installLock);
    std::lock_guard components(m_componentsLock);
    if (m_foldersReady) {
        m_known.Load(m_installed, KCM_STATE_INSTALLED);
        KCMReadInstalledComponentsFile(TextOf(PathOf(m_installed) / "installed_components.xml").c_str(),
                                       m_installedFiles);
    }
    return true;
}

void KCMComponentManagerImpl::PrepareFolders()
{
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem->GetFileSystem(&files) || !files.IsValid()) {
        m_foldersReady = false;
        return;
    }
    const std::u16string system = StandardFolder(files.Get(), KOS_FOLDER_SYSTEM);
    if (system.empty()) {
        m_foldersReady = false;
        return;
    }
    const std::filesystem::path base = PathOf(system) / "plugincatalog";
    m_base = TextOf(base);
    m_updates = TextOf(base / "updates");
    m_installed = TextOf(base / "installed");
    m_packages = TextOf(base / "packages");
    std::error_code error;
    const std::filesystem::path old = PathOf(system) / "kcm_plugincatalog";
    if (std::filesystem::is_directory(old, error) && !std::filesystem::exists(base, error))
        std::filesystem::rename(old, base, error);
    for (const std::u16string& folder : {m_base, m_updates, m_installed, m_packages}) {
        if (std::filesystem::is_directory(PathOf(folder), error)) continue;
        if (!std::filesystem::create_directory(PathOf(folder), error)) m_foldersReady = false;
    }
    const std::u16string current = StandardFolder(files.Get(), KOS_FOLDER_BASE);
    if (current.empty()) m_foldersReady = false;
    if (!m_foldersReady) return;
    // Not the install folder's own "install": that is the install program.
    m_current = current;
    m_staging = TextOf(PathOf(current) / "update-staging");
    m_install = TextOf(PathOf(m_staging) / "install");
    m_update = TextOf(PathOf(current) / "update");
}

void KCMComponentManagerImpl::ReadSettings()
{
    KDKPtr<KOSRegistry> registry;
    KDKPtr<KOSObject> object;
    KDKPtr<KOSData> data;
    if (!KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry) || !registry.IsValid() ||
        !registry->Open(KOS_REGISTRY_SECTION_SYSTEM, kSettingsKey) || !registry->GetValue(kRestarted, &object) ||
        !object.IsValid() || !object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return;
    // An empty value counts as 0.
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    m_updatePrepared = bytes != nullptr && data->GetSize() > 0 && bytes[0] != 0;
    // A restart after a prepared update has applied it: the flag is written back as 0.
    if (m_updatePrepared) m_updatePrepared = false;
}

bool KCMComponentManagerImpl::HttpAllowed()
{
    KDKPtr<KOSRegistry> registry;
    KDKPtr<KOSObject> object;
    KDKPtr<KOSData> data;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry) || !registry.IsValid() ||
        !registry->Open(KOS_REGISTRY_SECTION_SYSTEM, kSettingsKey) || !registry->GetValue(kAllowHttpValue, &object) ||
        !object.IsValid() || !object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    return bytes != nullptr && data->GetSize() > 0 && bytes[0] != 0;
}

void KCMComponentManagerImpl::WriteSettings()
{
    KDKPtr<KOSRegistry> registry;
    KDKPtr<KOSData> data;
    const uint8_t byte = m_updatePrepared ? 1 : 0;
    if (!KDKSystem.IsValid() || !KDKObjectFactory.IsValid() ||
        !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry) || !registry.IsValid() ||
        !registry->Create(KOS_REGISTRY_SECTION_SYSTEM, kSettingsKey) ||
        !KDKObjectFactory->CreateData(&byte, 1, false, &data))
        return;
    registry->SetValue(kRestarted, data.Get());
    registry->Close();
}

KCMComponentManagerImpl::~KCMComponentManagerImpl()
{
    // The worker and the task's registration end before the manager goes. Only the system
    // process writes "Restarted": another program ending later must not clear a prepared update.
    if (!m_systemProcess) return;
    if (m_fileTypes.IsValid()) m_fileTypes->UnregisterFileType(u"kcd");
    Stop();
    m_task.Release();
    WriteSettings();
}

uint32_t KCMComponentManagerImpl::AddRef() { return ++m_refCount; }

uint32_t KCMComponentManagerImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KCMComponentManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KCMComponentManager && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KCMComponentManager*>(this);
    return true;
}

void KCMComponentManagerImpl::CastRecord(KOS_EVENT_DATA* record)
{
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEvent(record, &event) && event.IsValid())
        m_source->Cast(event.Get());
}

void KCMComponentManagerImpl::CastError(uint32_t error)
{
    KCM_ERROR_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_eventType, KCM_GROUP_ERROR, 0);
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    record.error = error;
    CastRecord(&record);
}

void KCMComponentManagerImpl::Cast(uint8_t group, uint8_t code)
{
    KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(m_eventType, group, code), m_source.Get(),
                          KOSEventAccessor};
    CastRecord(&record);
}

void KCMComponentManagerImpl::Queue(uint8_t code)
{
    std::lock_guard lock(m_threadLock);
    if (!m_requests.IsValid() || !KDKThreadFactory.IsValid()) return;
    if (!m_worker.IsValid()) {
        if (!KDKThreadFactory->CreateThread(this, u"Component Manager", KOS_THREAD_PRIORITY_NORMAL, 0, &m_worker) ||
            !m_worker.IsValid()) {
            m_worker.Release();
            return;
        }
        m_stopping = false;
        m_worker->Start();
    }
    const KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(m_eventType, 0, code), nullptr, nullptr};
    KDKPtr<KOSEvent> request;
    if (KDKEventFactory->CreateEvent(&record, &request) && request.IsValid()) m_requests->Push(request.Get());
}

bool KCMComponentManagerImpl::HasWorker()
{
    std::lock_guard lock(m_threadLock);
    return m_worker.IsValid();
}

uint32_t KCMComponentManagerImpl::Run()
{
    while (!m_stopping) {
        KDKPtr<KOSEvent> request;
        if (!m_requests->WaitPop(&request) || !request.IsValid()) continue; // a null entry ends the loop
        if (KOSEventCodeOf(request->GetType()) == 1) {
            RunCheck();
        } else {
            KDKPtr<KOSList> components;
            {
                std::lock_guard lock(m_threadLock);
                if (m_installRequests.empty()) continue;
                components = m_installRequests.front();
                m_installRequests.pop_front();
            }
            InstallComponentsImpl(components.Get());
        }
    }
    return 0;
}

void KCMComponentManagerImpl::SetStringLookup(StringLookup lookup)
{
    std::lock_guard lock(m_stringsLock);
    m_strings = std::move(lookup);
}

bool KCMComponentManagerImpl::HasUpdateSite()
{
    for (const char16_t* site : {u"STR_KCM_UPDATE_SITE_1", u"STR_KCM_UPDATE_SITE_2", u"STR_KCM_UPDATE_SITE_3"})
        if (!String(site).empty()) return true;
    return false;
}

void KCMComponentManagerImpl::SetShutdownRequest(ShutdownRequest request)
{
    std::lock_guard lock(m_stringsLock);
    m_shutdown = std::move(request);
}

std::u16string KCMComponentManagerImpl::String(const std::u16string& name)
{
    {
        std::lock_guard lock(m_stringsLock);
        if (m_strings) return m_strings(name);
    }
    const char16_t* text = KDKGetString(name.c_str());
    return text != nullptr ? text : u"";
}

void KCMComponentManagerImpl::SetCheckRequestHandler(CheckRequestHandler handler)
{
    std::lock_guard lock(m_checkHandlerLock);
    m_checkHandler = std::move(handler);
}

void KCMComponentManagerImpl::OnCheckRequest()
{
    // The lock keeps the handler's owner alive while it runs.
    std::lock_guard lock(m_checkHandlerLock);
    if (m_checkHandler)
        m_checkHandler();
    else
        CheckForUpdates();
}

void KCMComponentManagerImpl::CheckForUpdates()
{
    // In the system process the worker runs the check; other processes send their request to it.
    if (m_systemProcess) {
        Queue(1);
        return;
    }
    KDKPtr<KCMMessageManager> messages;
    {
        std::lock_guard lock(m_messagesLock);
        messages = m_messages;
    }
    if (messages.IsValid()) messages->SendCheckRequest();
}

bool KCMComponentManagerImpl::GetComponents(uint32_t stateMask, KOSList** out, bool)
{
    std::lock_guard components(m_componentsLock);
    return m_known.Get(stateMask, out);
}

std::u16string KCMComponentManagerImpl::SuiteTitle()
{
    KDKPtr<KOSList> installed;
    return GetComponents(KCM_STATE_INSTALLED, &installed, true) ? KCMSuiteTitle(installed.Get()) : std::u16string();
}

bool KCMComponentManagerImpl::InstallComponents(KOSList* components, bool)
{
    if (!m_systemProcess) return false;
    if (!m_administrator) {
        CastError(KCM_ERROR_NOT_ADMINISTRATOR);
        return false;
    }
    // The worker installs a copy of the list.
    KDKPtr<KOSList> copy;
    if (components == nullptr || !KDKObjectFactory->CreateList(&copy)) return false;
    for (const KDKPtr<KCMComponent>& component : KCMComponentList(components)) copy->AddTail(component.Get());
    {
        std::lock_guard lock(m_threadLock);
        m_installRequests.push_back(copy);
    }
    Queue(0);
    return true;
}

bool KCMComponentManagerImpl::InstallComponent(KCMComponent* component)
{
    KDKPtr<KOSList> list;
    if (component == nullptr || !KDKObjectFactory->CreateList(&list)) return false;
    list->AddTail(component);
    return InstallComponents(list.Get(), true);
}

bool KCMComponentManagerImpl::CancelInstall()
{
    if (!m_systemProcess) return false;
    m_cancel = true;
    return true;
}

uint32_t KCMComponentManagerImpl::GetUpdateFrequency()
{
    if (!m_systemProcess) return 0;
    std::lock_guard lock(m_frequencyLock);
    if (!m_task.IsValid()) return 0;
    int32_t type = 0, unit = 0;
    m_task->GetRecurrence(&type, &unit);
    return FrequencyOf(type, unit);
}

bool KCMComponentManagerImpl::SetUpdateFrequency(uint32_t frequency)
{
    if (!m_systemProcess) return false;
    if (frequency >= std::size(kRecurrences)) return true;
    const uint32_t current = GetUpdateFrequency();
    std::lock_guard lock(m_frequencyLock);
    if (!m_task.IsValid()) return false;
    if (frequency == current) return true;
    KOS_DATETIME now{};
    KDKSystem->GetLocalTime(&now);
    m_task->Deactivate();
    return m_task->Schedule(&now, kRecurrences[frequency].type, kRecurrences[frequency].unit, false);
}

KOS_DATETIME* KCMComponentManagerImpl::GetLastUpdateCheckTime(KOS_DATETIME* out)
{
    if (out == nullptr) return out;
    if (m_systemProcess && m_task.IsValid()) return m_task->GetLastRunTime(out);
    KDKSystem->GetLocalTime(out);
    return out;
}

bool KCMComponentManagerImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

void KCMComponentManagerImpl::ShowAbout(KWSWindow* parent, uint32_t, bool) { ShowAboutFor(parent, {}); }

uint32_t KCMComponentManagerImpl::ShowAboutFor(KWSWindow* parent, const std::u16string& componentName)
{
    if (!KDKWindowSystem.IsValid()) return KCMAboutWindow::kCancelled;
    KCMAboutWindow about(this, componentName, SuiteTitle());
    return about.Run(parent);
}

void KCMComponentManagerImpl::ShowSplash(int32_t monitor)
{
    if (!KDKWindowSystem.IsValid()) return;
    // The splash deletes itself.
    KCMSplashWindow::Show(monitor == -1 ? KWS_MONITOR_DEFAULT : monitor, KCMLoadSplashArt(SuiteTitle()), &m_splashes);
}

bool KCMComponentManagerImpl::OnTaskDue(const GUID* taskId)
{
    std::lock_guard install(m_installLock);
    if (taskId != nullptr && *taskId == KCM_UPDATE_TASK_ID) CheckForUpdates();
    return true;
}

bool KCMComponentManagerImpl::Start()
{
    {
        KDKPtr<KCMMessageManager> messages;
        messages.Attach(KCMMessageManager::Create(this, m_eventType, m_systemProcess));
        // Without the bus object (a system program that does not serve it) the manager still
        // works here; only the requests it would pass on to the system program go nowhere.
        if (!messages.IsValid() && KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, "KCMComponentManagerImpl::Start", KOS_LOG_FAILURE, KOS_LOG_RING, 0,
                          nullptr, u"%ls", u"The component manager's bus object could not be made.");
        std::lock_guard lock(m_messagesLock);
        m_messages = messages;
    }
    if (!m_systemProcess) return true;
    if (!m_task.IsValid()) return false;
    int32_t type = 0, unit = 0;
    m_task->GetRecurrence(&type, &unit);
    KOS_DATETIME now{};
    KDKSystem->GetLocalTime(&now);
    return m_task->Schedule(&now, 0, 1, type != KCE_RECUR_HOURLY);
}

bool KCMComponentManagerImpl::Stop()
{
    m_splashes.CloseAll();
    KDKPtr<KCMMessageManager> messages;
    {
        std::lock_guard lock(m_messagesLock);
        messages = m_messages;
        m_messages.Release();
    }
    if (messages.IsValid()) messages->Close();
    if (!m_systemProcess) return true;
    if (m_task.IsValid()) m_task->Deactivate();
    std::lock_guard lock(m_threadLock);
    if (m_worker.IsValid()) {
        // An installation under way ends at its next step.
        m_cancel = true;
        m_stopping = true;
        m_requests->Push(nullptr);
        m_worker->Stop();
        m_worker.Release();
        m_cancel = false;
    }
    m_installRequests.clear();
    return true;
}
