#include "ui/KHDHubSettingsWindow.h"

#include <cstring>
#include <vector>

#include "KDKMiniDeviceInfo.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSImage.h"
#include "kos/KOSSystem.h"
#include "kpl/format.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"
#include "ui/KHDFirmwareUpgradeWindow.h"

namespace hub_page {

constexpr const char16_t* kPageLayout = u"LAYOUT_HUB_SETTINGS";
constexpr uint32_t kBalloonFlags = 0x10000;
constexpr uint32_t kNoRow = 0xFFFF;
constexpr uint32_t kShared = 0xFFFFFFFF;

enum : uint32_t { kAsksToJoin = 0, kWiredUpgrade = 1, kConnected = 2, kDefective = 3 };

std::u16string Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

const char16_t* StatusText(uint32_t status)
{
    switch (status) {
    case kAsksToJoin: return u"STR_NOT_CONNECTED";
    case kWiredUpgrade: return u"STR_WIRED_UPGRADE";
    case kConnected: return u"STR_CONNECTED";
    default: return u"STR_DEFECTIVE";
    }
}

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

// The items of a list, borrowed from it.
std::vector<KOSInterface*> Items(KOSList* list)
{
    std::vector<KOSInterface*> items;
    KDKPtr<KOSEnumeration> e;
    if (list == nullptr || !list->GetEnumeration(&e) || !e.IsValid()) return items;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        if (item != nullptr) items.push_back(item);
    }
    return items;
}

template <class T>
KDKPtr<T> As(KOSInterface* item, const GUID& id)
{
    KDKPtr<T> typed;
    if (item != nullptr) item->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

} // namespace hub_page

using namespace hub_page;

bool KHD_DEVICE_DATA::operator<(const KHD_DEVICE_DATA& other) const
{
    return std::memcmp(this, &other, sizeof *this) < 0;
}

KHDHubSettingsWindow::KHDHubSettingsWindow(KHDHubManager* manager, Hooks hooks)
    : m_manager(manager), m_hooks(std::move(hooks))
{
    if (m_manager == nullptr || !m_listener.IsValid() || !KDKCreateSettingsPage(kPageLayout, m_settingsWindow, m_window))
        return;
    KDKPtr<KWSWindow> grid;
    if (m_window->GetElement(u"GRID_DEVICES", true, &grid) && grid.IsValid()) m_grid = As<KWSGridWindow>(grid.Get(), IID_KWSGridWindow);
    m_window->GetElement(u"BUTTON_CONNECT", true, &m_connectButton);
    m_window->GetElement(u"TEXT_DEVICE_STATUS", true, &m_statusText);
    if (m_grid.IsValid()) {
        m_nameColumn = m_grid->GetColumnID(0);
        m_idColumn = m_grid->GetColumnID(1);
        m_statusColumn = m_grid->GetColumnID(2);
    }
    m_connectCommand = KDKWindowTable->GetCommandID(u"BUTTON_CONNECT");
    m_balloonCommand = KDKWindowSystem->AllocateCommandID();

    if (m_grid.IsValid()) m_grid->SetEnabled(false);
    if (m_connectButton.IsValid()) m_connectButton->SetEnabled(false);
    if (m_statusText.IsValid()) m_statusText->SetText(Text(u"STR_STATUS_NO_DEVICES").c_str());

    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_HUBS", &image);
    m_settingsWindow->AddPage(KDKGetString(u"STR_HUB_SETTINGS"), image.Get(), m_window);
    m_window->UpdateLayout(false);
    OnClientSizeChanged(m_grid.Get());

    m_hubEventType = KDKEventFactory->GetEventType(&KHD_EVENT_TYPE_HUB_DEVICE);
    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    Listen(m_manager, true);
    KDKPtr<KOSList> hubs;
    if (m_manager->GetHubs(&hubs, 0) && hubs.IsValid())
        for (KOSInterface* item : Items(hubs.Get()))
            if (KDKPtr<KHDHub> hub = As<KHDHub>(item, IID_KHDHubObject); hub.IsValid()) AddHub(hub.Get());

    m_timerEventType = KDKEventFactory->GetEventType(&KHD_EVENT_TYPE_HUB_SETTINGS_TIMER);
    const KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(m_timerEventType, 0, 0), nullptr, nullptr};
    KDKPtr<KOSEvent> tick;
    if (KDKEventFactory->CreateEvent(&record, &tick) &&
        KDKEventFactory->CreateTimerEventSource(nullptr, kTimerMs, true, tick.Get(), &m_timer) && m_timer.IsValid())
        m_events->Attach(m_timer.Get());

    m_window->AddListener(m_listener.Get());
    m_settingsWindow->AddListener(m_listener.Get());
}

KHDHubSettingsWindow::~KHDHubSettingsWindow()
{
    if (m_window == nullptr) return;
    m_window->RemoveListener(m_listener.Get());
    m_settingsWindow->RemoveListener(m_listener.Get());
    if (m_timer.IsValid()) {
        m_timer->Stop();
        m_events->Detach(m_timer.Get());
    }
    Listen(m_manager, false);
    for (auto& [key, info] : m_rows) {
        if (key.kind == 0 && info.hub.IsValid()) Listen(info.hub.Get(), false);
        if (info.row != kNoRow && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(static_cast<uint16_t>(info.row));
    }
    m_events.Release();
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_balloonCommand);
    m_settingsWindow->RemovePage(m_window);
    m_upgrades.clear();
    m_rows.clear();
    m_timer.Release();
    m_grid.Release();
    m_connectButton.Release();
    m_statusText.Release();
    m_settingsWindow.Release();
    m_window->Release();
    m_window = nullptr;
}

template <class T>
void KHDHubSettingsWindow::Listen(T* owner, bool listen)
{
    KDKPtr<KOSEventSource> source;
    if (!owner->GetEventSource(&source) || !source.IsValid()) return;
    if (listen)
        m_events->Attach(source.Get());
    else
        m_events->Detach(source.Get());
}

uint32_t KHDHubSettingsWindow::Now() const
{
    if (m_hooks.now) return m_hooks.now();
    return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
}

// ---- Events ------------------------------------------------------------------------------------

void KHDHubSettingsWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const KOS_EVENT_DATA* data = event->GetData();
    const uint32_t type = data != nullptr ? KOSEventTypeOf(data->code) : 0;
    if (m_window != nullptr && m_hubEventType != 0 && type == (m_hubEventType & 0xFFF)) {
        HubEvent(data);
        return;
    }
    if (m_window != nullptr && m_timerEventType != 0 && type == (m_timerEventType & 0xFFF)) {
        OnTimer();
        return;
    }
    KDKWindow<KWSDialogWindow>::OnEvent(event);
}

void KHDHubSettingsWindow::HubEvent(const KOS_EVENT_DATA* data)
{
    if (data->size < sizeof(KHD_HUB_EVENT_DATA)) return;
    const auto* record = static_cast<const KHD_HUB_EVENT_DATA*>(data);
    KHDHub* hub = record->hub;
    if (hub == nullptr) return;
    const uint32_t group = KOSEventGroupOf(data->code);
    const uint32_t kind = KOSEventCodeOf(data->code);
    if (group == KHD_GROUP_MANAGER) {
        if (kind == KHD_HUB_REMOVED || !hub->IsConnected())
            RemoveHub(hub);
        else if (kind == KHD_HUB_ADDED)
            AddHub(hub);
        return;
    }
    if (group == KHD_GROUP_HUB) {
        if (kind != KHD_HUB_CONNECTION_CHANGED) return;
        if (hub->IsConnected())
            AddHub(hub);
        else
            RemoveHub(hub);
        return;
    }
    if (group != KHD_GROUP_DEVICE) return;
    switch (kind) {
    case KHD_DEVICE_ADDED:
    case KHD_DEVICE_REMOVED:
        if (data->size >= sizeof(KHD_HUB_DEVICE_EVENT_DATA)) {
            KHDDevice* device = static_cast<const KHD_HUB_DEVICE_EVENT_DATA*>(data)->device;
            if (device == nullptr) return;
            if (kind == KHD_DEVICE_ADDED)
                AddDevice(device);
            else
                RemoveDevice(device);
        }
        return;
    case KHD_DEVICE_BIND_REQUEST:
    case KHD_DEVICE_WIRED_UPGRADE:
    case KHD_DEVICE_DEFECTIVE:
        if (data->size >= sizeof(KHD_HUB_REQUEST_EVENT_DATA)) {
            const auto* request = static_cast<const KHD_HUB_REQUEST_EVENT_DATA*>(data);
            const uint32_t status = kind == KHD_DEVICE_BIND_REQUEST    ? kAsksToJoin
                                    : kind == KHD_DEVICE_WIRED_UPGRADE ? kWiredUpgrade
                                                                       : kDefective;
            OnDeviceRequest(hub, request->productId, request->deviceId, status);
        }
        return;
    case KHD_UPGRADE_STARTING:
    case KHD_UPGRADE_BEGUN:
    case KHD_UPGRADE_ENDED:
    case KHD_UPGRADE_PROGRESS:
        if (data->size >= sizeof(KHD_HUB_UPGRADE_EVENT_DATA)) {
            const auto* upgrade = static_cast<const KHD_HUB_UPGRADE_EVENT_DATA*>(data);
            UpgradeEvent(kind, upgrade->linkId, upgrade->productId, kind == KHD_UPGRADE_PROGRESS ? upgrade->percent : 0);
        }
        return;
    default: return;
    }
}

// ---- Hubs and rows -----------------------------------------------------------------------------

void KHDHubSettingsWindow::AddHub(KHDHub* hub)
{
    const KHD_DEVICE_DATA key{hub->GetProductID(), hub->GetDeviceID(), 0, kShared, kShared};
    if (!hub->IsConnected() || m_rows.count(key) != 0) return;
    Listen(hub, true);
    KDKPtr<KOSList> devices;
    if (hub->GetDevices(&devices, 0) && devices.IsValid())
        for (KOSInterface* item : Items(devices.Get()))
            if (KDKPtr<KHDDevice> device = As<KHDDevice>(item, IID_KHDHubObject); device.IsValid())
                AddDevice(device.Get());
    KHD_DEVICE_INFO info;
    info.hub = hub;
    m_rows[key] = std::move(info);
    UpdateEnabled();
    RefreshSelection();
}

void KHDHubSettingsWindow::RemoveHub(KHDHub* hub)
{
    const uint32_t productId = hub->GetProductID();
    const uint32_t deviceId = hub->GetDeviceID();
    const KHD_DEVICE_DATA key{productId, deviceId, 0, kShared, kShared};
    if (m_rows.count(key) != 0) {
        Listen(hub, false);
        m_rows.erase(key);
        UpdateEnabled();
        RefreshSelection();
    }
    std::vector<KHD_DEVICE_DATA> gone;
    for (const auto& [entry, info] : m_rows) {
        if (entry.kind == 1 && entry.parentProductId == productId && entry.parentDeviceId == deviceId)
            gone.push_back(entry);
        else if (productId == kShared && entry.kind == 0)
            gone.push_back(entry);
    }
    for (const KHD_DEVICE_DATA& entry : gone) {
        if (entry.kind == 0) {
            // A hub entry dropped with the shared hub: its hub is no longer listened to.
            const auto found = m_rows.find(entry);
            if (found != m_rows.end() && found->second.hub.IsValid()) Listen(found->second.hub.Get(), false);
        }
        RemoveRow(entry);
    }
}

void KHDHubSettingsWindow::AddDevice(KHDDevice* device)
{
    KDKPtr<KHDHub> hub;
    if (!device->GetHub(&hub) || !hub.IsValid()) return;
    const uint32_t productId = device->GetProductID();
    const uint32_t deviceId = device->GetDeviceID();
    std::u16string text = Text(u"STR_STATUS_CONNECTED");
    KDKPtr<KOSObject> data;
    if (device->GetData(&data) && data.IsValid()) {
        std::u16string versions;
        for (KOSInterface* item : Items(As<KOSList>(data.Get(), IID_KOSList).Get())) {
            KDKPtr<KOSData> bytes = As<KOSData>(item, IID_KOSData);
            if (!bytes.IsValid() || bytes->GetSize() < 16 || bytes->GetBuffer() == nullptr) continue;
            uint32_t v[4];
            std::memcpy(v, bytes->GetBuffer(), sizeof v);
            if (KDKDebug.IsValid())
                KDKDebug->Log("KHDHubSettingsWindow", 0, "KHDHubSettingsWindow::AddDevice", KOS_LOG_TRACE, KOS_LOG_RING,
                              0, nullptr, u"Product:%X, Device:%X, Firmware:%X, %X, %X, %X", productId, deviceId, v[0],
                              v[1], v[2], v[3]);
            if (!versions.empty()) versions += u",  ";
            versions += kpl::Format(u"%X.%X.%X", v[0], v[1], v[2]);
        }
        const char16_t* format = KDKGetString(u"STR_FIRMWARE_VERSION");
        text += u'\n';
        if (format != nullptr) text += kpl::Format(format, versions.c_str());
    }
    KHD_DEVICE_INFO info;
    info.text = text;
    KDKPtr<KOSString> name;
    device->GetName(&name);
    KGSImage* icon = nullptr; // borrowed
    device->GetIcon(&icon);
    const KHD_DEVICE_DATA key{productId, deviceId, 1, hub->GetProductID(), hub->GetDeviceID()};
    if (AddRow(key, info, name.IsValid() ? name->GetBuffer() : u"", icon) || info.time == 0) return;
    // A pending request: its device has joined.
    info.status = kConnected;
    info.time = 0;
    info.text = text;
    const uint32_t row = info.row;
    m_rows[key] = info;
    if (row != kNoRow && m_grid.IsValid())
        m_grid->SetCellText(static_cast<uint16_t>(row), m_statusColumn, Text(StatusText(kConnected)).c_str());
    UpdateEnabled();
    RefreshSelection();
}

void KHDHubSettingsWindow::RemoveDevice(KHDDevice* device)
{
    KDKPtr<KHDHub> hub;
    if (!device->GetHub(&hub) || !hub.IsValid()) return;
    RemoveRow({device->GetProductID(), device->GetDeviceID(), 1, hub->GetProductID(), hub->GetDeviceID()});
}

void KHDHubSettingsWindow::SetRowColumns(uint16_t row, uint32_t deviceId, uint32_t status)
{
    if (!m_grid.IsValid()) return;
    const std::u16string id = deviceId == kShared ? std::u16string() : kpl::Format(u"0x%.8x", deviceId);
    m_grid->SetCellText(row, m_idColumn, id.c_str());
    m_grid->SetCellText(row, m_statusColumn, Text(StatusText(status)).c_str());
}

bool KHDHubSettingsWindow::AddRow(const KHD_DEVICE_DATA& key, KHD_DEVICE_INFO& info, const char16_t* name,
                                  KGSImage* icon)
{
    if (const auto found = m_rows.find(key); found != m_rows.end()) {
        info = found->second;
        return false;
    }
    if (key.productId == key.parentProductId && key.deviceId == key.parentDeviceId) {
        // The hub lists itself: its row on the shared hub goes, so the device shows once.
        const KHD_DEVICE_DATA shared{key.productId, key.deviceId, 1, kShared, kShared};
        RemoveRow(shared);
        KHD_DEVICE_INFO hidden = info;
        hidden.row = kNoRow;
        m_rows[shared] = hidden;
    }
    const uint16_t row = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : 0;
    info.row = row;
    if (m_grid.IsValid()) {
        m_grid->AddItem(row, name != nullptr ? name : u"", icon);
        SetRowColumns(row, key.deviceId, info.status);
    }
    m_rows[key] = info;
    UpdateEnabled();
    RefreshSelection();
    return true;
}

void KHDHubSettingsWindow::RemoveRow(const KHD_DEVICE_DATA& key)
{
    const auto found = m_rows.find(key);
    if (found == m_rows.end()) return;
    const uint32_t row = found->second.row;
    if (row != kNoRow) {
        if (m_grid.IsValid()) {
            if (m_grid->GetSelectedItem() == row) m_grid->SetSelectedItem(0xFFFF);
            m_grid->RemoveItem(static_cast<uint16_t>(row));
        }
        if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(static_cast<uint16_t>(row));
    }
    m_rows.erase(found);
    if (row != kNoRow) {
        UpdateEnabled();
        RefreshSelection();
    }
}

void KHDHubSettingsWindow::UpdateEnabled()
{
    if (m_grid.IsValid()) m_grid->SetEnabled(!m_rows.empty());
}

void KHDHubSettingsWindow::RefreshSelection() { OnSelectionChanged(m_grid.Get()); }

// ---- Requests ----------------------------------------------------------------------------------

void KHDHubSettingsWindow::OnDeviceRequest(KHDHub* hub, uint32_t productId, uint32_t deviceId, uint32_t status)
{
    KHD_DEVICE_INFO info;
    info.status = status;
    info.time = Now();
    KDKPtr<KDKMiniDeviceInfo> package;
    if (!KDKRoot.IsValid() || !KDKMiniDeviceInfo::Create(KDKRoot.Get(), productId, &package) || !package.IsValid())
        return;
    const uint32_t hubProductId = hub->GetProductID();
    const uint32_t hubDeviceId = hub->GetDeviceID();
    for (const auto& [key, entry] : m_rows)
        if (key.productId == productId && key.deviceId == deviceId && key.parentDeviceId != hubDeviceId) return;
    const KHD_DEVICE_DATA key{productId, deviceId, 1, hubProductId, hubDeviceId};
    if (AddRow(key, info, package->name.IsValid() ? package->name->GetBuffer() : u"", package->icon.Get())) {
        if (m_grid.IsValid()) m_grid->SetSelectedItem(static_cast<uint16_t>(info.row));
        RefreshSelection();
        ShowRequestBalloon(status);
        return;
    }
    // Asked again: the request lives on; its state and text stay.
    info.time = Now();
    m_rows[key] = info;
}

void KHDHubSettingsWindow::ShowRequestBalloon(uint32_t status)
{
    const char16_t* title = KDKGetString(u"STR_ACCEPT_MESSAGE_TITLE");
    const char16_t* text = status == kAsksToJoin     ? KDKGetString(u"STR_ACCEPT_BIND_MESSAGE")
                           : status == kWiredUpgrade ? KDKGetString(u"STR_WIRED_UPGRADE_MESSAGE")
                           : status == kDefective    ? KDKGetString(u"STR_DEFECTIVE_MESSAGE")
                                                     : u"";
    if (m_hooks.balloon)
        m_hooks.balloon(text, title, kBalloonFlags, m_balloonCommand);
    else if (m_settingsWindow.IsValid())
        m_settingsWindow->ShowTrayBalloon(title, text, kBalloonFlags, m_balloonCommand);
    if (m_timer.IsValid()) m_timer->Start();
}

void KHDHubSettingsWindow::OnTimer()
{
    const uint32_t now = Now();
    bool stayed = false;
    std::vector<KHD_DEVICE_DATA> expired;
    for (const auto& [key, info] : m_rows) {
        if (info.status == kConnected) continue;
        if (now - info.time <= kRequestLifetimeMs)
            stayed = true;
        else
            expired.push_back(key);
    }
    for (const KHD_DEVICE_DATA& key : expired) RemoveRow(key);
    if (!stayed && m_timer.IsValid()) m_timer->Stop();
}

// ---- Window events -----------------------------------------------------------------------------

void KHDHubSettingsWindow::OnSelectionChanged(KWSWindow* window)
{
    if (!m_grid.IsValid() || !SameWindow(window, m_grid.Get())) return;
    const uint16_t selected = m_grid->GetSelectedItem();
    auto show = [&](bool connect, const std::u16string& text) {
        if (m_connectButton.IsValid()) m_connectButton->SetEnabled(connect);
        if (m_statusText.IsValid()) m_statusText->SetText(text.c_str());
    };
    if (selected == 0xFFFF) {
        show(false, Text(m_rows.empty() ? u"STR_STATUS_NO_DEVICES" : u"STR_STATUS_NONE"));
        return;
    }
    for (const auto& [key, info] : m_rows) {
        if (info.row != selected) continue;
        switch (info.status) {
        case kAsksToJoin: show(true, Text(u"STR_STATUS_NOT_CONNECTED")); break;
        case kWiredUpgrade: show(false, Text(u"STR_STATUS_WIRED_UPGRADE")); break;
        case kConnected: show(false, info.text); break;
        default: show(false, Text(u"STR_STATUS_DEFECTIVE")); break;
        }
        return;
    }
}

void KHDHubSettingsWindow::OnCommand(KWSWindow*, uint16_t command)
{
    if (m_window == nullptr || command == 0xFFFF) return;
    if (command == m_balloonCommand) {
        m_settingsWindow->ShowPage(m_window);
        m_settingsWindow->SetVisible(true);
        m_settingsWindow->BringToForeground();
        m_settingsWindow->SetFocus();
        return;
    }
    if (command == m_connectCommand) {
        if (!m_grid.IsValid()) return;
        const uint16_t selected = m_grid->GetSelectedItem();
        if (selected == 0xFFFF) return;
        for (const auto& [key, info] : m_rows) {
            if (info.row != selected) continue;
            KDKPtr<KOSList> hubs;
            if (!m_manager->GetHubs(&hubs, 0) || !hubs.IsValid()) return;
            for (KOSInterface* item : Items(hubs.Get())) {
                KDKPtr<KHDHub> hub = As<KHDHub>(item, IID_KHDHubObject);
                if (hub.IsValid() && hub->GetProductID() == key.parentProductId &&
                    hub->GetDeviceID() == key.parentDeviceId) {
                    hub->ConnectDevice(key.productId, key.deviceId);
                    return;
                }
            }
            return;
        }
        return;
    }
    if (command == kCommandHelp && m_window->IsVisible() && m_settingsWindow->IsVisible()) KDKShowHelp(kHelpTopic);
}

void KHDHubSettingsWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!m_grid.IsValid() || !SameWindow(window, m_grid.Get())) return;
    float width = 0, height = 0;
    m_grid->GetClientSize(&width, &height);
    const float rest = width - m_grid->GetColumnWidth(m_idColumn) - m_grid->GetColumnWidth(m_statusColumn);
    if (rest > 0) m_grid->SetColumnWidth(m_nameColumn, rest);
}

// ---- Firmware updates --------------------------------------------------------------------------

void KHDHubSettingsWindow::UpgradeEvent(uint32_t kind, uint32_t linkId, uint32_t productId, uint32_t percent)
{
    if (kind == KHD_UPGRADE_ENDED) {
        m_upgrades.erase(linkId);
        return;
    }
    auto found = m_upgrades.find(linkId);
    if (found == m_upgrades.end()) {
        KDKPtr<KDKMiniDeviceInfo> package;
        std::u16string name = u" ";
        if (KDKRoot.IsValid() && KDKMiniDeviceInfo::Create(KDKRoot.Get(), productId, &package) && package.IsValid() &&
            package->name.IsValid())
            name = package->name->GetBuffer();
        found = m_upgrades.emplace(linkId, std::make_unique<KHDFirmwareUpgradeWindow>(name.c_str())).first;
    }
    if (kind == KHD_UPGRADE_STARTING)
        found->second->ShowStarting();
    else
        found->second->SetProgress(kind == KHD_UPGRADE_BEGUN ? 0 : percent);
}
