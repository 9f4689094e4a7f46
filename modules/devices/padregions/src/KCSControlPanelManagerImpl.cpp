#include "KCSControlPanelManagerImpl.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "KCSControlPanelCoreImpl.h"
#include "KCSControlPanelImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"

class KCSControlPanelManagerImpl::Hook final : public KCSPanelRefCounted<KOSEventHook> {
public:
    explicit Hook(KCSControlPanelManagerImpl* manager) : KCSPanelRefCounted(1), m_manager(manager) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr) return false;
        if (id != nullptr && *id == IID_KOSInterface) {
            AddRef();
            *out = static_cast<KOSInterface*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    bool OnEvent(KOSEvent* event) override { return m_manager->HookEvent(event); }

private:
    KCSControlPanelManagerImpl* m_manager; // not counted: the manager removes the hook first
};

namespace {

constexpr uint32_t kConnectionNotice = 0x103;
constexpr uint32_t kPlacementNotice = 0x105;

KDKPtr<KOSEventProcessor> ProcessorOf(KOSEventSource* source)
{
    KDKPtr<KOSEventProcessor> processor;
    if (source != nullptr) source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor));
    return processor;
}

KCSDevice* DeviceOf(const KCS_INPUT_EVENT_DATA* input)
{
    return input->deviceAccessor != nullptr ? static_cast<KCSDevice*>(input->deviceAccessor(input->device, 1))
                                            : input->device;
}

} // namespace

KCSControlPanelManagerImpl* KCSControlPanelManagerImpl::Create()
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* manager = new KCSControlPanelManagerImpl;
    if (!manager->Start()) {
        manager->Shutdown();
        manager->Release();
        return nullptr;
    }
    return manager;
}

KCSControlPanelManagerImpl::KCSControlPanelManagerImpl() { m_hook.Attach(new Hook(this)); }

KCSControlPanelManagerImpl::~KCSControlPanelManagerImpl() { Shutdown(); }

bool KCSControlPanelManagerImpl::Start()
{
    m_deviceType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE) & 0xFFF;
    m_endType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_LOCATING_END) & 0xFFF;
    KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_LOCATING_TICK);
    if (!KDKEventFactory->CreateEventListener(this, true, &m_listener) || !KDKEventFactory->CreateEventHost(&m_host) ||
        !KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source))
        return false;
    m_host->AddListener(m_source.Get(), m_listener.Get());
    if (KDKDeviceManager.IsValid() && KDKDeviceManager->GetEventSource(&m_deviceManagerSource) &&
        m_deviceManagerSource.IsValid())
        m_host->AddListener(m_deviceManagerSource.Get(), m_listener.Get());
    SyncDevices(false);
    return true;
}

void KCSControlPanelManagerImpl::Shutdown()
{
    {
        std::lock_guard lock(m_lock);
        if (m_shutDown) return;
        m_shutDown = true;
    }
    EndWindow();
    if (m_host.IsValid()) {
        if (m_deviceManagerSource.IsValid()) m_host->RemoveListener(m_deviceManagerSource.Get(), m_listener.Get());
        if (m_source.IsValid()) m_host->RemoveListener(m_source.Get(), m_listener.Get());
    }
    SyncDevices(true);
    std::vector<KDKPtr<KCSControlPanelImpl>> handlers;
    {
        std::lock_guard lock(m_lock);
        handlers.swap(m_handlers);
    }
    handlers.clear();
    {
        std::lock_guard lock(m_lock);
        for (auto& [name, panel] : m_panels) panel->DetachManager();
        m_panels.clear();
    }
    // The host's thread ends with its last reference.
    m_host.Release();
}

uint32_t KCSControlPanelManagerImpl::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t KCSControlPanelManagerImpl::Release()
{
    const int32_t n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KCSControlPanelManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOSInterface || *id == IID_KCSControlPanelManager)
        *out = static_cast<KCSControlPanelManager*>(this);
    else if (*id == IID_KCSControlPanelFactory)
        *out = static_cast<KCSControlPanelFactory*>(this);
    else
        return false;
    AddRef();
    return true;
}

void KCSControlPanelManagerImpl::SetWindowOpener(KCSLocatingWindowOpener opener)
{
    std::lock_guard lock(m_lock);
    m_opener = std::move(opener);
}

bool KCSControlPanelManagerImpl::HasWindow()
{
    std::lock_guard lock(m_lock);
    return m_window != nullptr;
}

bool KCSControlPanelManagerImpl::Knows(KCSDevice* device)
{
    std::lock_guard sync(m_syncLock);
    std::lock_guard lock(m_lock);
    return device != nullptr && m_known.count(device->GetUniqueID()) != 0;
}

uint32_t KCSControlPanelManagerImpl::LoadPackages(const std::string& folder)
{
    std::vector<std::string> packages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0 && entry.is_regular_file(error))
            packages.push_back(entry.path().string());
    }
    std::sort(packages.begin(), packages.end());
    uint32_t loaded = 0;
    for (const std::string& path : packages) {
        const std::u16string wide = kpl::FromUtf8(path);
        KDKPtr<KCSControlPanelImpl> handler;
        handler.Attach(new KCSControlPanelImpl);
        if (handler->Load(wide.c_str(), this, folder)) {
            std::lock_guard lock(m_lock);
            m_handlers.push_back(handler);
            ++loaded;
        } else {
            if (KDKDebug.IsValid())
                KDKDebug->Log("KCSControlPanelManagerImpl", 157, "KCSControlPanelManagerImpl::Initialize", 0,
                              KOS_LOG_RING, 0, this, u"Error loading control panel: %ls\n", wide.c_str());
        }
    }
    if (loaded != 0) SyncDevices(false);
    return loaded;
}

bool KCSControlPanelManagerImpl::CreateControlPanel(const char16_t* systemName, const char16_t* displayName,
                                                    uint32_t style, KGSImage* display, KGSImage* icon, KOSShape* form,
                                                    KCSControlPanelCallback* handler, KCSControlPanel** out)
{
    *out = nullptr;
    if (systemName == nullptr) return false;
    auto* panel = new KCSControlPanelCoreImpl(this, systemName, displayName, style, display, icon, form, handler);
    // A panel needs copies of its images and form (a package without them is refused).
    if (!panel->IsComplete()) {
        panel->DetachManager();
        panel->AddRef();
        panel->Release();
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_panels[systemName] = panel;
    }
    panel->AddRef();
    *out = panel;
    return true;
}

void KCSControlPanelManagerImpl::ForgetPanel(const std::u16string& systemName)
{
    std::lock_guard lock(m_lock);
    m_panels.erase(systemName);
}

std::vector<KDKPtr<KCSControlPanel>> KCSControlPanelManagerImpl::Panels()
{
    std::vector<KDKPtr<KCSControlPanel>> panels;
    std::lock_guard lock(m_lock);
    for (auto& [name, panel] : m_panels) panels.emplace_back(panel);
    return panels;
}

bool KCSControlPanelManagerImpl::GetControlPanels(KOSList** out)
{
    *out = nullptr;
    const std::vector<KDKPtr<KCSControlPanel>> panels = Panels();
    KDKPtr<KOSList> list;
    if (panels.empty() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return false;
    for (const auto& panel : panels) list->AddTail(panel.Get());
    *out = list.Get();
    list->AddRef();
    return true;
}

bool KCSControlPanelManagerImpl::GetControlPanel(const char16_t* systemName, KCSControlPanel** out)
{
    *out = nullptr;
    std::lock_guard lock(m_lock);
    const auto it = systemName != nullptr ? m_panels.find(systemName) : m_panels.end();
    if (it == m_panels.end()) return false;
    it->second->AddRef();
    *out = it->second;
    return true;
}

void KCSControlPanelManagerImpl::SyncDevices(bool detachAll)
{
    // Once shut down, only the shut-down's own pass runs: a device notice delivered meanwhile
    // would wait here for that pass while holding the event host, whose lock the pass needs to
    // take its listeners off.
    if (!detachAll) {
        std::lock_guard lock(m_lock);
        if (m_shutDown) return;
    }
    std::lock_guard sync(m_syncLock);
    KDKPtr<KOSList> devices;
    if (!KDKDeviceManager.IsValid() || !KDKDeviceManager->GetDevices(0, 0, &devices, 0) || !devices.IsValid()) return;
    KDKPtr<KOSEnumeration> items;
    if (!devices->GetEnumeration(&items) || !items.IsValid()) return;
    std::vector<KDKPtr<KCSDevice>> listed;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) break;
        KDKPtr<KCSDevice> device;
        if (item->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&device)) && device.IsValid())
            listed.push_back(device);
    }
    for (const auto& device : listed) {
        const bool qualifies = !detachAll && device->IsConnected() && (device->GetStyle() & KCS_STYLE_OFFERED) != 0 &&
                               device->GetRelationship() == 0;
        const uint32_t unique = device->GetUniqueID();
        KDKPtr<KOSEventSource> source;
        bool leave = false;
        bool join = false;
        {
            std::lock_guard lock(m_lock);
            const auto it = m_known.find(unique);
            if (!qualifies && it != m_known.end()) {
                source = it->second;
                m_known.erase(it);
                leave = true;
            } else if (qualifies && it == m_known.end() && device->GetEventSource(&source) && source.IsValid()) {
                m_known[unique] = source;
                join = true;
            }
        }
        if (!leave && !join) continue;
        if (m_host.IsValid()) {
            if (leave) m_host->RemoveListener(source.Get(), m_listener.Get());
            if (join) m_host->AddListener(source.Get(), m_listener.Get());
        }
        for (const auto& panel : Panels()) {
            if (leave) panel->RemoveFromDevice(device.Get());
            if (join) panel->RestorePlacement(device.Get());
        }
    }
}

void KCSControlPanelManagerImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
    if (data == nullptr) return;
    const uint32_t type = KOSEventTypeOf(data->code);
    const uint32_t group = KOSEventGroupOf(data->code);
    const uint32_t code = KOSEventCodeOf(data->code);
    if (type == m_endType && group == 0 && code == 0) {
        EndWindow();
        return;
    }
    if (type != m_deviceType) return;
    const uint32_t groupAndCode = data->code & 0xFFFF;
    if (groupAndCode == KCS_DEVICE_ADDED || groupAndCode == KCS_DEVICE_REMOVED || groupAndCode == kConnectionNotice ||
        groupAndCode == kPlacementNotice) {
        SyncDevices(false);
        return;
    }
    if (groupAndCode == KCS_INPUT_COMMAND && data->size >= sizeof(KCS_COMMAND_EVENT_DATA)) {
        const auto* command = static_cast<const KCS_COMMAND_EVENT_DATA*>(data);
        KCSDevice* device = command->deviceAccessor != nullptr
                                ? static_cast<KCSDevice*>(command->deviceAccessor(command->device, 1))
                                : command->device;
        if (command->command == KCS_COMMAND_LOCATE_PANELS) {
            ToggleWindow(device);
        } else if (command->command == KCS_COMMAND_NEXT_PANEL) {
            std::shared_ptr<KCSLocatingWindow> window;
            {
                std::lock_guard lock(m_lock);
                window = m_window;
            }
            if (window && window->IsShown()) window->NextPanel();
        }
        return;
    }
    if (groupAndCode == KCS_INPUT_UP && data->size >= sizeof(KCS_INPUT_EVENT_DATA)) {
        const auto* input = static_cast<const KCS_INPUT_EVENT_DATA*>(data);
        std::shared_ptr<KCSLocatingWindow> window;
        {
            std::lock_guard lock(m_lock);
            window = m_window;
        }
        if (window && window->IsShown()) window->HandleTap(DeviceOf(input), input->x, input->y);
    }
}

bool KCSControlPanelManagerImpl::HookEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
    if (data == nullptr || KOSEventTypeOf(data->code) != m_deviceType || KOSEventGroupOf(data->code) != 2 ||
        KOSEventCodeOf(data->code) >= 4)
        return true;
    OnEvent(event);
    return false;
}

void KCSControlPanelManagerImpl::SetHook(bool on)
{
    KDKPtr<KOSEventProcessor> processor;
    {
        std::lock_guard lock(m_lock);
        if (on == m_hooked) return;
        processor = ProcessorOf(m_windowSource.Get());
        if (!processor.IsValid()) return;
        m_hooked = on;
    }
    if (on)
        processor->AddHook(m_hook.Get());
    else
        processor->RemoveHook(m_hook.Get());
}

void KCSControlPanelManagerImpl::ToggleWindow(KCSDevice* device)
{
    KCSLocatingWindowOpener opener;
    {
        std::lock_guard lock(m_lock);
        if (m_shutDown) return;
        if (m_window == nullptr) {
            opener = m_opener;
            m_windowSource.Release();
            if (device != nullptr) device->GetEventSource(&m_windowSource);
        }
    }
    if (!opener) {
        // The same command closes an open window.
        EndWindow();
        return;
    }
    std::vector<KDKPtr<KCSControlPanel>> panels = Panels();
    if (!panels.empty()) SetHook(true);
    std::shared_ptr<KCSLocatingWindow> window = opener(std::move(panels), this);
    if (!window) {
        SetHook(false);
        return;
    }
    std::lock_guard lock(m_lock);
    m_window = std::move(window);
}

void KCSControlPanelManagerImpl::EndWindow()
{
    SetHook(false);
    std::shared_ptr<KCSLocatingWindow> window;
    {
        std::lock_guard lock(m_lock);
        window.swap(m_window);
        m_windowSource.Release();
    }
    // The last handle ends the window on the GUI thread.
    window.reset();
}

void KCSControlPanelManagerImpl::OnLocated()
{
    if (!m_source.IsValid() || !KDKEventFactory.IsValid()) return;
    KOS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_endType, 0, 0);
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_source->Cast(event.Get());
}
