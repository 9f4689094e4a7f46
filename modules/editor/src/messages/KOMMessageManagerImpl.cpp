#include "KOMMessageManagerImpl.h"

#include <algorithm>
#include <new>

#include "KOMEditorEventCasting.h"
#include "KOMEditorGlobals.h"
#include "KOMSettingsManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorEvents.h"
#include "kos/KOSRegistry.h"

namespace {

constexpr char16_t kObjectName[] = u"KOMDocumentManager";
constexpr char16_t kRegistryKey[] = u"Notebook";
constexpr char16_t kRecentFileList[] = u"Recent File List";
constexpr char16_t kSettings[] = u"Settings";
constexpr char16_t kSnapToGrid[] = u"Snap To Grid";
constexpr char16_t kSnapToAngle[] = u"Snap To Angle";
constexpr char16_t kDisplayGrid[] = u"Display Grid";
constexpr char16_t kGridSpacing[] = u"Grid Spacing";
constexpr size_t kMaxRecentFiles = 4;
constexpr size_t kMaxOrder = 32;

// The current user's "Applications\Notebook" key: opened to read, created to write.
KDKPtr<KOSRegistry> NotebookKey(bool create)
{
    KDKPtr<KOSRegistry> registry;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry) || !registry.IsValid())
        return {};
    const bool open = create ? registry->Create(KOS_REGISTRY_SECTION_APPLICATIONS, kRegistryKey)
                             : registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, kRegistryKey);
    if (!open) return {};
    return registry;
}

KDKPtr<KOSData> ReadValue(KOSRegistry* key, const char16_t* name)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (key != nullptr && key->GetValue(name, &value) && value.IsValid())
        value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data));
    return data;
}

void WriteValue(KOSRegistry* key, const char16_t* name, const void* bytes, uint32_t size)
{
    KDKPtr<KOSData> data;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(bytes, size, true, &data) && data.IsValid())
        key->SetValue(name, data.Get());
}

bool MakeData(const KOMBytes& bytes, KOSData** out)
{
    *out = nullptr;
    static const uint8_t kNone = 0;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateData(bytes.empty() ? &kNone : bytes.data(), static_cast<uint32_t>(bytes.size()),
                                        false, out);
}

KOMSettingsManagerImpl* Settings()
{
    return static_cast<KOMSettingsManagerImpl*>(KOMEditorModule().settingsManager.Get());
}

KOMEditorTools* Tools() { return KOMEditorModule().editorTools.Get(); }

} // namespace

// Whether the application manager knows an instance run by the process.
bool KOMIsApplicationRunning(uint32_t processId)
{
    if (!KDKApplicationManager.IsValid()) return true; // nobody can tell: keep it
    KDKPtr<KOSList> applications;
    if (!KDKApplicationManager->GetApplications(&applications, 1) || !applications.IsValid()) return true;
    KDKPtr<KOSEnumeration> apps;
    if (!applications->GetEnumeration(&apps) || !apps.IsValid()) return true;
    while (apps->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (!apps->GetNextElement(&element) || element == nullptr) continue;
        KDKPtr<KOSApplication> application;
        KDKPtr<KOSList> instances;
        if (!element->QueryInterface(&IID_KOSApplication, reinterpret_cast<void**>(&application)) ||
            !application->GetInstances(&instances) || !instances.IsValid())
            continue;
        KDKPtr<KOSEnumeration> each;
        if (!instances->GetEnumeration(&each) || !each.IsValid()) continue;
        while (each->HasMoreElements()) {
            KOSInterface* item = nullptr;
            if (each->GetNextElement(&item) && item != nullptr &&
                static_cast<KOSApplicationInstance*>(item)->GetProcessId() == processId)
                return true;
        }
    }
    return false;
}

KOMMessageManagerImpl::Guard::Guard(KOMMessageManagerImpl* manager) : m_object(manager->m_object.load())
{
    if (m_object != nullptr) m_object->Lock();
    m_lock = std::unique_lock(manager->m_lock);
}

KOMMessageManagerImpl::Guard::~Guard()
{
    m_lock.unlock();
    if (m_object != nullptr) m_object->Unlock();
}

KOMMessageManagerImpl::KOMMessageManagerImpl(bool host) : m_host(host)
{
    m_processId = KDKSystem.IsValid() ? KDKSystem->GetProcessId() : 0;
}

KOMMessageManagerImpl* KOMMessageManagerImpl::Create(uint32_t kind, KOSMessageFactory* factory)
{
    if (factory == nullptr) factory = KDKMessageFactory.Get();
    if (factory == nullptr || !KDKEventFactory.IsValid()) return nullptr;
    auto* manager = new (std::nothrow) KOMMessageManagerImpl(kind == KOS_MESSAGE_OBJECT_HOST);
    if (manager == nullptr) return nullptr;
    manager->LoadRecentFiles();
    manager->LoadNotebookSettings();
    manager->LoadGridSettings();
    if (manager->m_host) {
        manager->SaveNotebookSettings();
        manager->SaveGridSettings();
    }
    const uint32_t ids[KOM_VALUE_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7};
    KOSMessageObject* object = nullptr;
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &manager->m_source) ||
        !factory->CreateMessageObject(kObjectName, kind, manager, ids, KOM_VALUE_COUNT, &object) || object == nullptr) {
        manager->Release();
        return nullptr;
    }
    object->GetEventSource(&manager->m_objectSource);
    manager->m_object.store(object);
    if (manager->m_host && KDKApplicationManager.IsValid() &&
        KDKEventFactory->CreateEventListener(manager, false, &manager->m_listener))
        KDKApplicationManager->AddListener(manager->m_listener.Get());
    return manager;
}

KOMMessageManagerImpl::~KOMMessageManagerImpl()
{
    if (m_listener.IsValid() && KDKApplicationManager.IsValid()) KDKApplicationManager->RemoveListener(m_listener.Get());
    m_listener.Release();
    m_objectSource.Release();
    if (KOSMessageObject* object = m_object.exchange(nullptr)) object->Release();
    m_source.Release();
}

bool KOMMessageManagerImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

void KOMMessageManagerImpl::MarkChanged(uint32_t id)
{
    if (id < KOM_VALUE_COUNT) ++m_marked[id];
    if (KOSMessageObject* object = m_object.load()) object->SetValueChanged(id);
}

void KOMMessageManagerImpl::CastChange(uint32_t code) { CastMessageValueEvent(m_source.Get(), code); }

void KOMMessageManagerImpl::CastOwnersChanged()
{
    CastChange(KOM_VALUE_DEVICE_OWNERS);
    KDKPtr<KOSEventSource> devices;
    if (KOMDeviceManager* manager = KOMEditorModule().deviceManager.Get(); manager != nullptr &&
                                                                          manager->GetEventSource(&devices))
        CastDeviceListEvent(devices.Get(), KOM_DEVICE_LIST_OWNERS_CHANGED);
}

// ---- recent files ----

void KOMMessageManagerImpl::LoadRecentFiles()
{
    std::lock_guard lock(m_lock);
    m_recentFiles.clear();
    KDKPtr<KOSRegistry> key = NotebookKey(false);
    KDKPtr<KOSData> data = ReadValue(key.Get(), kRecentFileList);
    if (!data.IsValid() || data->GetBuffer() == nullptr) return;
    // UTF-16 up to the first NUL, or to the end of the data when it has none.
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    std::u16string piece;
    for (uint32_t i = 0; i + 1 < data->GetSize(); i += 2) {
        const char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (c == 0) break;
        if (c == u'|') {
            if (!piece.empty()) m_recentFiles.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) m_recentFiles.push_back(std::move(piece));
}

void KOMMessageManagerImpl::SaveRecentFiles()
{
    KDKPtr<KOSRegistry> key = NotebookKey(true);
    if (!key.IsValid()) return;
    key->RemoveValue(kRecentFileList);
    if (m_recentFiles.empty()) return;
    std::u16string joined;
    for (const std::u16string& path : m_recentFiles) joined += (joined.empty() ? u"" : u"|") + path;
    KOMBytes bytes;
    for (char16_t c : joined) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    WriteValue(key.Get(), kRecentFileList, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void KOMMessageManagerImpl::AddRecentFile(const char16_t* path)
{
    if (path == nullptr) return;
    Guard guard(this);
    const std::u16string text(path);
    if (!m_recentFiles.empty() && m_recentFiles.front() == text) return;
    std::vector<std::u16string> list{text};
    for (std::u16string& p : m_recentFiles)
        if (p != text && list.size() < kMaxRecentFiles) list.push_back(std::move(p));
    m_recentFiles = std::move(list);
    SaveRecentFiles();
    MarkChanged(KOM_VALUE_RECENT_FILES);
    CastChange(KOM_VALUE_RECENT_FILES);
}

void KOMMessageManagerImpl::RemoveRecentFile(const char16_t* path)
{
    if (path == nullptr) return;
    Guard guard(this);
    const std::u16string text(path);
    if (std::find(m_recentFiles.begin(), m_recentFiles.end(), text) == m_recentFiles.end()) return;
    std::erase(m_recentFiles, text);
    if (m_recentFiles.size() > kMaxRecentFiles) m_recentFiles.resize(kMaxRecentFiles);
    SaveRecentFiles();
    MarkChanged(KOM_VALUE_RECENT_FILES);
    CastChange(KOM_VALUE_RECENT_FILES);
}

void KOMMessageManagerImpl::GetRecentFiles(KOSList* list)
{
    if (list == nullptr || !KDKObjectFactory.IsValid()) return;
    Guard guard(this);
    for (const std::u16string& path : m_recentFiles) {
        KDKPtr<KOSString> text;
        if (KDKObjectFactory->CreateString(path.c_str(), &text)) list->AddTail(text.Get());
    }
}

std::vector<std::u16string> KOMMessageManagerImpl::RecentFiles()
{
    Guard guard(this);
    return m_recentFiles;
}

// ---- settings ----

void KOMMessageManagerImpl::LoadNotebookSettings()
{
    KOMSettingsManagerImpl* settings = Settings();
    KDKPtr<KOSRegistry> key = NotebookKey(false);
    KDKPtr<KOSData> data = ReadValue(key.Get(), kSettings);
    // The value is either the older 4 bytes (the bits of 0x1FF) or 8 bytes (bits, then the mask
    // they cover); anything shorter than a word carries nothing.
    if (settings == nullptr || !data.IsValid() || data->GetBuffer() == nullptr || data->GetSize() < 4) return;
    uint32_t bits = 0;
    uint32_t mask = KOM_SETTINGS_OLD_MASK;
    KOMReadU32(data->GetBuffer(), data->GetSize(), &bits);
    if (data->GetSize() >= 8) KOMReadU32(static_cast<const uint8_t*>(data->GetBuffer()) + 4, 4, &mask);
    settings->SetSettingBits((settings->GetSettingBits() & ~mask) | bits, this);
}

void KOMMessageManagerImpl::SaveNotebookSettings()
{
    KOMSettingsManagerImpl* settings = Settings();
    KDKPtr<KOSRegistry> key = NotebookKey(true);
    if (settings == nullptr || !key.IsValid()) return;
    KOMBytes bytes = KOMBuildU32(settings->GetSettingBits() & KOM_SETTINGS_VALID_BITS);
    KOMBytes mask = KOMBuildU32(KOM_SETTINGS_VALID_BITS);
    bytes.insert(bytes.end(), mask.begin(), mask.end());
    WriteValue(key.Get(), kSettings, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void KOMMessageManagerImpl::LoadGridSettings()
{
    KOMGridValue grid;
    KDKPtr<KOSRegistry> key = NotebookKey(false);
    if (key.IsValid()) {
        auto flag = [&](const char16_t* name, bool* value) {
            KDKPtr<KOSData> data = ReadValue(key.Get(), name);
            if (data.IsValid() && data->GetBuffer() != nullptr && data->GetSize() >= 1)
                *value = *static_cast<const uint8_t*>(data->GetBuffer()) != 0;
        };
        flag(kSnapToGrid, &grid.snapToGrid);
        flag(kSnapToAngle, &grid.snapToAngle);
        flag(kDisplayGrid, &grid.displayGrid);
        KDKPtr<KOSData> spacing = ReadValue(key.Get(), kGridSpacing);
        if (spacing.IsValid()) KOMReadU32(spacing->GetBuffer(), spacing->GetSize(), &grid.spacing);
    }
    if (KOMSettingsManagerImpl* settings = Settings())
        settings->SetGridSettings(grid.snapToGrid, grid.snapToAngle, grid.displayGrid, grid.spacing, this);
}

void KOMMessageManagerImpl::SaveGridSettings()
{
    KOMSettingsManagerImpl* settings = Settings();
    KDKPtr<KOSRegistry> key = NotebookKey(true);
    if (settings == nullptr || !key.IsValid()) return;
    const uint8_t snapToGrid = settings->GetSnapToGrid() ? 1 : 0;
    const uint8_t snapToAngle = settings->GetSnapToAngle() ? 1 : 0;
    const uint8_t displayGrid = settings->GetDisplayGrid() ? 1 : 0;
    const KOMBytes spacing = KOMBuildU32(settings->GetGridSpacing());
    WriteValue(key.Get(), kSnapToGrid, &snapToGrid, 1);
    WriteValue(key.Get(), kSnapToAngle, &snapToAngle, 1);
    WriteValue(key.Get(), kDisplayGrid, &displayGrid, 1);
    WriteValue(key.Get(), kGridSpacing, spacing.data(), 4);
}

void KOMMessageManagerImpl::OnNotebookSettingsChanged()
{
    Guard guard(this);
    if (m_host) SaveNotebookSettings();
    CastChange(KOM_VALUE_NOTEBOOK_SETTINGS);
    MarkChanged(KOM_VALUE_NOTEBOOK_SETTINGS);
}

void KOMMessageManagerImpl::OnGridSettingsChanged()
{
    Guard guard(this);
    if (m_host) SaveGridSettings();
    CastChange(KOM_VALUE_GRID_SETTINGS);
    MarkChanged(KOM_VALUE_GRID_SETTINGS);
}

// ---- tools and selection ----

void KOMMessageManagerImpl::OnCurrentToolChanged()
{
    Guard guard(this);
    if (m_applying == 0) MarkChanged(KOM_VALUE_CURRENT_TOOL);
}

void KOMMessageManagerImpl::OnToolPropertiesChanged()
{
    Guard guard(this);
    if (m_applying == 0) MarkChanged(KOM_VALUE_TOOL_PROPERTIES);
}

void KOMMessageManagerImpl::OnSelectionPropertiesSet()
{
    Guard guard(this);
    if (m_applying == 0) MarkChanged(KOM_VALUE_SELECTION_PROPERTIES);
}

void KOMMessageManagerImpl::NotifySelectionPropertyChange(uint32_t mask)
{
    Guard guard(this);
    KOMEditorTools* tools = Tools();
    if (m_applying != 0 || tools == nullptr || !m_objectSource.IsValid() || !KDKEventFactory.IsValid()) return;
    KOM_SELECTION_PROPERTIES_EVENT record{};
    record.size = sizeof record;
    record.code = KOM_NOTICE_SELECTION_PROPERTIES;
    record.context = m_objectSource.Get();
    record.accessor = EventValueAccessor;
    record.mask = mask;
    if (mask & KOM_PROPERTY_LINE_WIDTH) record.lineWidth = tools->GetLineWidth();
    if (mask & KOM_PROPERTY_LINE_COLOR) record.lineColor = tools->GetLineColor();
    if (mask & KOM_PROPERTY_LINE_STYLE) record.lineStyle = tools->GetLineStyle();
    if (mask & KOM_PROPERTY_LINE_ENDS) record.lineEnds = tools->GetLineEnds();
    if (mask & KOM_PROPERTY_FILL_COLOR) record.fillColor = tools->GetFillColor();
    if (mask & KOM_PROPERTY_TRANSPARENCY) record.transparency = tools->GetTransparency();
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event) && event.IsValid()) m_objectSource->Cast(event.Get());
}

void KOMMessageManagerImpl::SendCommand(uint32_t command, const char16_t* parameter)
{
    if (!m_objectSource.IsValid()) return;
    KDKPtr<KOSEvent> event;
    if (CreateCommandEvent(m_objectSource.Get(), KOM_NOTICE_COMMAND, command, parameter, &event))
        m_objectSource->Cast(event.Get());
}

// ---- document order ----

KOMDocumentKey KOMMessageManagerImpl::KeyOf(KOMDocumentManager* manager)
{
    std::lock_guard lock(m_lock);
    auto [it, added] = m_documentIds.try_emplace(manager, m_nextDocumentId);
    if (added) ++m_nextDocumentId;
    return {m_processId, it->second};
}

void KOMMessageManagerImpl::RemoveKey(const KOMDocumentKey& key)
{
    std::erase(m_order, key);
    m_declined.erase(key);
}

bool KOMMessageManagerImpl::IsRunning(uint32_t processId, std::map<uint32_t, bool>& known)
{
    auto it = known.find(processId);
    if (it != known.end()) return it->second;
    const bool running = processRunning ? processRunning(processId) : KOMIsApplicationRunning(processId);
    known.emplace(processId, running);
    return running;
}

void KOMMessageManagerImpl::DropEndedProcesses()
{
    std::map<uint32_t, bool> known;
    const size_t before = m_order.size();
    for (size_t i = 0; i < m_order.size();) {
        if (IsRunning(m_order[i].processId, known)) {
            ++i;
        } else {
            RemoveKey(m_order[i]);
            i = 0;
        }
    }
    if (m_order.size() != before) MarkChanged(KOM_VALUE_DOCUMENT_ORDER);
}

void KOMMessageManagerImpl::BringDocumentToFront(KOMDocumentManager* manager)
{
    if (manager == nullptr) return;
    Guard guard(this);
    const KOMDocumentKey key = KeyOf(manager);
    RemoveKey(key);
    m_order.insert(m_order.begin(), key);
    std::vector<uint32_t> declined;
    const uint32_t count = manager->GetDeclinedCommandCount();
    for (uint32_t i = 0; i < count; ++i) declined.push_back(manager->GetDeclinedCommand(i));
    if (!declined.empty()) m_declined[key] = std::move(declined);
    while (m_order.size() > kMaxOrder) RemoveKey(m_order.back());
    MarkChanged(KOM_VALUE_DOCUMENT_ORDER);
}

void KOMMessageManagerImpl::RemoveDocument(KOMDocumentManager* manager)
{
    if (manager == nullptr) return;
    Guard guard(this);
    RemoveKey(KeyOf(manager));
    m_documentIds.erase(manager);
    MarkChanged(KOM_VALUE_DOCUMENT_ORDER);
}

bool KOMMessageManagerImpl::IsFrontDocument(KOMDocumentManager* manager)
{
    Guard guard(this);
    DropEndedProcesses();
    return m_order.empty() || m_order.front() == KeyOf(manager);
}

bool KOMMessageManagerImpl::IsCommandTarget(KOMDocumentManager* manager, uint32_t command)
{
    Guard guard(this);
    DropEndedProcesses();
    if (m_order.empty()) return true;
    for (const KOMDocumentKey& key : m_order) {
        auto declined = m_declined.find(key);
        if (declined != m_declined.end() &&
            std::find(declined->second.begin(), declined->second.end(), command) != declined->second.end())
            continue;
        return key == KeyOf(manager);
    }
    return false;
}

std::vector<KOMOrderEntry> KOMMessageManagerImpl::Order()
{
    Guard guard(this);
    return OrderLocked();
}

std::vector<KOMOrderEntry> KOMMessageManagerImpl::OrderLocked()
{
    std::lock_guard lock(m_lock);
    std::vector<KOMOrderEntry> order;
    for (const KOMDocumentKey& key : m_order) {
        auto declined = m_declined.find(key);
        order.push_back({key, declined != m_declined.end() ? declined->second : std::vector<uint32_t>{}});
    }
    return order;
}

// ---- device owners ----

bool KOMMessageManagerImpl::IsDeviceAttached(KOMDocumentManager* manager, const KOM_DEVICE_ID& device)
{
    Guard guard(this);
    auto it = m_owners.find(device);
    if (it == m_owners.end()) return false;
    return manager == nullptr || it->second == KeyOf(manager);
}

void KOMMessageManagerImpl::AttachDevice(KOMDocumentManager* manager, const KOM_DEVICE_ID& device)
{
    if (manager == nullptr) return;
    Guard guard(this);
    const KOMDocumentKey key = KeyOf(manager);
    auto it = m_owners.find(device);
    if (it != m_owners.end() && it->second == key) return;
    m_owners[device] = key;
    MarkChanged(KOM_VALUE_DEVICE_OWNERS);
    CastOwnersChanged();
}

void KOMMessageManagerImpl::DetachDevice(KOMDocumentManager* manager, const KOM_DEVICE_ID& device)
{
    if (manager == nullptr) return;
    Guard guard(this);
    if (!IsDeviceAttached(manager, device)) return;
    m_owners.erase(device);
    MarkChanged(KOM_VALUE_DEVICE_OWNERS);
    CastOwnersChanged();
}

std::vector<KOMOwnerEntry> KOMMessageManagerImpl::Owners()
{
    Guard guard(this);
    return OwnersLocked();
}

std::vector<KOMOwnerEntry> KOMMessageManagerImpl::OwnersLocked()
{
    std::lock_guard lock(m_lock);
    std::vector<KOMOwnerEntry> owners;
    for (const auto& [device, owner] : m_owners) owners.push_back({device, owner});
    return owners;
}

void KOMMessageManagerImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* record = event != nullptr ? event->GetData() : nullptr;
    if (record == nullptr || record->size < sizeof(KOS_OBJECT_EVENT_DATA) ||
        KOSEventTypeOf(record->code) != (KOMEventType(KOM_EVENT_APPLICATION) & 0xFFF) ||
        KOSEventGroupOf(record->code) != 0 || KOSEventCodeOf(record->code) != KOS_APPLICATION_EVENT_ENDED)
        return;
    const auto* data = static_cast<const KOS_OBJECT_EVENT_DATA*>(record);
    auto* instance = data->subjectAccessor != nullptr
                         ? static_cast<KOSInterface*>(data->subjectAccessor(data->subject, 1))
                         : nullptr;
    KDKPtr<KOSApplicationInstance> ended;
    if (instance == nullptr ||
        !instance->QueryInterface(&IID_KOSApplicationInstance, reinterpret_cast<void**>(&ended)))
        return;
    const uint32_t processId = ended->GetProcessId();
    Guard guard(this);
    const size_t removed = std::erase_if(m_owners, [&](const auto& entry) { return entry.second.processId == processId; });
    if (removed == 0) return;
    MarkChanged(KOM_VALUE_DEVICE_OWNERS);
    CastOwnersChanged();
}

// ---- the message object's callbacks ----

// Runs inside the message object's outermost Unlock: takes only the own mutex.
bool KOMMessageManagerImpl::GetValue(uint32_t id, KOSData** out)
{
    *out = nullptr;
    KOMBytes bytes;
    switch (id) {
    case KOM_VALUE_RECENT_FILES:
        break;
    case KOM_VALUE_DEVICE_OWNERS:
        bytes = KOMBuildOwners(OwnersLocked());
        break;
    case KOM_VALUE_NOTEBOOK_SETTINGS:
        bytes = KOMBuildU32(Settings() != nullptr ? Settings()->GetSettingBits() : 0);
        break;
    case KOM_VALUE_GRID_SETTINGS: {
        KOMGridValue grid;
        if (KOMSettingsManagerImpl* s = Settings())
            grid = {s->GetSnapToGrid(), s->GetSnapToAngle(), s->GetDisplayGrid(), s->GetGridSpacing()};
        bytes = KOMBuildGrid(grid);
        break;
    }
    case KOM_VALUE_CURRENT_TOOL:
        bytes = KOMBuildU32(Tools() != nullptr ? Tools()->GetCurrentTool(nullptr) : 0);
        break;
    case KOM_VALUE_TOOL_PROPERTIES: {
        std::vector<KOMToolRecord> records;
        for (uint32_t tool : KOM_SHARED_TOOLS) {
            KOMToolRecord r{tool, {}};
            if (KOMEditorTools* t = Tools()) {
                KOMPenValues& v = r.values;
                if (t->GetToolLineWidth(tool, &v.lineWidth)) v.mask |= KOM_PROPERTY_LINE_WIDTH;
                if (t->GetToolLineColor(tool, &v.lineColor)) v.mask |= KOM_PROPERTY_LINE_COLOR;
                if (t->GetToolLineStyle(tool, &v.lineStyle)) v.mask |= KOM_PROPERTY_LINE_STYLE;
                if (t->GetToolLineEnds(tool, &v.lineEnds)) v.mask |= KOM_PROPERTY_LINE_ENDS;
                if (t->GetToolFillColor(tool, &v.fillColor)) v.mask |= KOM_PROPERTY_FILL_COLOR;
                if (t->GetToolTransparency(tool, &v.transparency)) v.mask |= KOM_PROPERTY_TRANSPARENCY;
            }
            records.push_back(r);
        }
        bytes = KOMBuildTools(records);
        break;
    }
    case KOM_VALUE_DOCUMENT_ORDER:
        bytes = KOMBuildOrder(OrderLocked());
        break;
    case KOM_VALUE_SELECTION_PROPERTIES: {
        KOMSelectionValue selection;
        if (KOMEditorTools* t = Tools()) {
            selection.supported = t->GetSupportedProperties();
            selection.values = {t->GetValidProperties(), t->GetLineWidth(), t->GetLineColor(), t->GetLineStyle(),
                                t->GetLineEnds(),        t->GetFillColor(), t->GetTransparency()};
        }
        bytes = KOMBuildSelection(selection);
        break;
    }
    default:
        return false;
    }
    return MakeData(bytes, out);
}

bool KOMMessageManagerImpl::SetValue(uint32_t id, const void* data, uint32_t size)
{
    switch (id) {
    case KOM_VALUE_RECENT_FILES:
        LoadRecentFiles();
        CastChange(KOM_VALUE_RECENT_FILES);
        return true;
    case KOM_VALUE_DEVICE_OWNERS: {
        std::vector<KOMOwnerEntry> owners;
        if (!KOMReadOwners(data, size, &owners)) return false;
        {
            Guard guard(this);
            m_owners.clear();
            for (const KOMOwnerEntry& e : owners) m_owners[e.device] = e.owner;
        }
        CastOwnersChanged();
        return true;
    }
    case KOM_VALUE_NOTEBOOK_SETTINGS: {
        uint32_t bits = 0;
        if (!KOMReadU32(data, size, &bits)) return false;
        if (KOMSettingsManagerImpl* settings = Settings()) settings->SetSettingBits(bits, this);
        if (m_host) SaveNotebookSettings();
        CastChange(KOM_VALUE_NOTEBOOK_SETTINGS);
        return true;
    }
    case KOM_VALUE_GRID_SETTINGS: {
        KOMGridValue grid;
        if (!KOMReadGrid(data, size, &grid)) return false;
        if (KOMSettingsManagerImpl* settings = Settings())
            settings->SetGridSettings(grid.snapToGrid, grid.snapToAngle, grid.displayGrid, grid.spacing, this);
        if (m_host) SaveGridSettings();
        CastChange(KOM_VALUE_GRID_SETTINGS);
        return true;
    }
    case KOM_VALUE_CURRENT_TOOL: {
        uint32_t tool = 0;
        if (!KOMReadU32(data, size, &tool)) return false;
        Guard guard(this);
        Applying applying(this);
        if (KOMEditorTools* tools = Tools()) tools->SetCurrentTool(tool);
        return true;
    }
    case KOM_VALUE_TOOL_PROPERTIES: {
        std::vector<KOMToolRecord> records;
        if (!KOMReadTools(data, size, &records)) return false;
        Guard guard(this);
        Applying applying(this);
        if (KOMEditorTools* tools = Tools())
            for (const KOMToolRecord& r : records)
                tools->SetToolProperties(r.tool, KOM_PROPERTY_ALL, r.values.lineWidth, r.values.lineColor,
                                         r.values.lineStyle, r.values.lineEnds, r.values.fillColor, r.values.transparency);
        return true;
    }
    case KOM_VALUE_DOCUMENT_ORDER: {
        std::vector<KOMOrderEntry> order;
        if (!KOMReadOrder(data, size, &order)) return false;
        Guard guard(this);
        m_order.clear();
        m_declined.clear();
        for (KOMOrderEntry& e : order) {
            m_order.push_back(e.document);
            if (!e.declined.empty()) m_declined[e.document] = std::move(e.declined);
        }
        return true;
    }
    case KOM_VALUE_SELECTION_PROPERTIES: {
        KOMSelectionValue selection;
        if (!KOMReadSelection(data, size, &selection)) return false;
        Guard guard(this);
        Applying applying(this);
        const KOMPenValues& v = selection.values;
        if (KOMEditorTools* tools = Tools())
            tools->SetSelectionProperties(selection.supported, v.mask, v.lineWidth, v.lineColor, v.lineStyle,
                                          v.lineEnds, v.fillColor, v.transparency);
        return true;
    }
    default:
        return false;
    }
}

bool KOMMessageManagerImpl::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    *out = nullptr;
    const KOS_EVENT_DATA* record = event != nullptr ? event->GetData() : nullptr;
    if (record == nullptr) return false;
    if (record->code == KOM_NOTICE_COMMAND && record->size >= sizeof(KOM_COMMAND_EVENT)) {
        const auto* command = static_cast<const KOM_COMMAND_EVENT*>(record);
        const char16_t* parameter = command->parameter != nullptr ? command->parameter->GetBuffer() : nullptr;
        return MakeData(KOMBuildCommandNotice(command->command, parameter), out);
    }
    if (record->code == KOM_NOTICE_SELECTION_PROPERTIES && record->size >= sizeof(KOM_SELECTION_PROPERTIES_EVENT)) {
        const auto* selection = static_cast<const KOM_SELECTION_PROPERTIES_EVENT*>(record);
        return MakeData(KOMBuildSelectionNotice({selection->mask, selection->lineWidth, selection->lineColor,
                                                 selection->lineStyle, selection->lineEnds, selection->fillColor,
                                                 selection->transparency}),
                        out);
    }
    return false;
}

bool KOMMessageManagerImpl::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    *out = nullptr;
    uint32_t kind = 0;
    if (!KOMReadNoticeKind(data, size, &kind)) return false;
    if (kind == KOM_NOTICE_COMMAND) {
        uint32_t command = 0;
        std::u16string parameter;
        if (!KOMReadCommandNotice(data, size, &command, &parameter)) return false;
        CastCommandEvent(m_source.Get(), command, parameter.c_str());
        return CreateCommandEvent(m_objectSource.Get(), KOM_NOTICE_COMMAND, command, parameter.c_str(), out);
    }
    if (kind == KOM_NOTICE_SELECTION_PROPERTIES) {
        KOMPenValues v;
        if (!KOMReadSelectionNotice(data, size, &v) || !KDKEventFactory.IsValid()) return false;
        {
            Guard guard(this);
            Applying applying(this);
            if (KOMEditorTools* tools = Tools()) {
                if (v.mask & KOM_PROPERTY_LINE_WIDTH) tools->SetLineWidth(v.lineWidth);
                if (v.mask & KOM_PROPERTY_LINE_COLOR) tools->SetLineColor(v.lineColor);
                if (v.mask & KOM_PROPERTY_LINE_STYLE) tools->SetLineStyle(v.lineStyle);
                if (v.mask & KOM_PROPERTY_LINE_ENDS) tools->SetLineEnds(v.lineEnds);
                if (v.mask & KOM_PROPERTY_FILL_COLOR) tools->SetFillColor(v.fillColor);
                if (v.mask & KOM_PROPERTY_TRANSPARENCY) tools->SetTransparency(v.transparency);
            }
        }
        KOM_SELECTION_PROPERTIES_EVENT record{};
        record.size = sizeof record;
        record.code = KOM_NOTICE_SELECTION_PROPERTIES;
        record.accessor = EventValueAccessor;
        record.mask = v.mask;
        record.lineWidth = v.mask & KOM_PROPERTY_LINE_WIDTH ? v.lineWidth : 0;
        record.lineColor = v.mask & KOM_PROPERTY_LINE_COLOR ? v.lineColor : 0;
        record.lineStyle = v.mask & KOM_PROPERTY_LINE_STYLE ? v.lineStyle : 0;
        record.lineEnds = v.mask & KOM_PROPERTY_LINE_ENDS ? v.lineEnds : 0;
        record.fillColor = v.mask & KOM_PROPERTY_FILL_COLOR ? v.fillColor : 0;
        record.transparency = v.mask & KOM_PROPERTY_TRANSPARENCY ? v.transparency : 0;
        return KDKEventFactory->CreateEvent(&record, out);
    }
    return false;
}
