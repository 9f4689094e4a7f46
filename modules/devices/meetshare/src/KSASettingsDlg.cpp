#include "KSASettingsDlg.h"

#include <algorithm>

#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSImage.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kLayout = u"LAYOUT_NETMEETING";
constexpr const char16_t* kEnableBox = u"CHECK_ENABLE";
constexpr const char16_t* kDropDown = u"DROP_DOWN_DEVICE";

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

std::u16string NameOf(KCSDevice* device)
{
    KDKPtr<KOSString> name;
    return device->GetName(&name) && name.IsValid() ? std::u16string(name->GetBuffer()) : std::u16string();
}

} // namespace

KSASettingsDlg::KSASettingsDlg(KSANetMeeting* bridge, KCSDeviceManager* devices) : m_bridge(bridge), m_devices(devices)
{
    if (!m_listener.IsValid() || !KDKCreateSettingsPage(kLayout, m_settingsWindow, m_window)) return;
    m_deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    m_window->AddListener(m_listener.Get());
    m_window->UpdateLayout(false);
    KDKPtr<KWSWindow> element;
    if (m_window->GetElement(kEnableBox, true, &element) && element.IsValid())
        element->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&m_enable));
    element.Release();
    if (m_window->GetElement(kDropDown, true, &element) && element.IsValid())
        element->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&m_dropDown));

    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_NETMEETING", &image);
    m_settingsWindow->AddPage(KDKGetString(u"STR_NETMEETING"), image.Get(), m_window);
    m_settingsWindow->AddListener(m_listener.Get());
    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    KDKPtr<KOSEventSource> source;
    if (m_devices != nullptr && m_devices->GetEventSource(&source) && source.IsValid()) m_events->Attach(source.Get());
    FillDropDown();
    ShowStored();
}

KSASettingsDlg::~KSASettingsDlg()
{
    if (m_window == nullptr) return;
    KDKPtr<KOSEventSource> source;
    if (m_devices != nullptr && m_devices->GetEventSource(&source) && source.IsValid()) m_events->Detach(source.Get());
    m_window->RemoveListener(m_listener.Get());
    m_settingsWindow->RemovePage(m_window);
    m_settingsWindow->RemoveListener(m_listener.Get());
    if (KDKWindowSystem.IsValid())
        for (const auto& [id, info] : m_items) KDKWindowSystem->FreeCommandID(id);
    m_items.clear();
    m_deviceItems.clear();
    m_enable.Release();
    m_dropDown.Release();
    m_events.Release();
    m_settingsWindow.Release();
    m_window->Release();
    m_window = nullptr;
}

uint16_t KSASettingsDlg::AddItem(const KAS_DEVICE_INFO& info)
{
    for (const auto& [id, listed] : m_items)
        if (listed.key == info.key) return 0;
    const uint16_t id = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : 0;
    if (id == 0 || !m_dropDown.IsValid()) return 0;
    m_dropDown->AddItem(id, info.name.c_str(), nullptr);
    m_items[id] = info;
    return id;
}

void KSASettingsDlg::AddDevice(KCSDevice* device)
{
    if (device == nullptr || !device->IsConnected() || device->GetRelationship() != 0) return;
    const uint16_t id = AddItem({KSANetMeeting::DeviceKeyOf(device), NameOf(device)});
    if (id != 0) m_deviceItems.emplace_back(device, id);
}

void KSASettingsDlg::RemoveDevice(KCSDevice* device)
{
    auto it = std::find_if(m_deviceItems.begin(), m_deviceItems.end(),
                           [&](const auto& entry) { return entry.first.Get() == device; });
    if (it == m_deviceItems.end()) return;
    const uint16_t id = it->second;
    // The configured device keeps its item while it is away.
    if (m_items[id].key == m_bridge->GetDevice().key) return;
    m_deviceItems.erase(it);
    m_items.erase(id);
    if (m_dropDown.IsValid()) m_dropDown->RemoveItem(id);
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
}

void KSASettingsDlg::FillDropDown()
{
    AddItem({u"", KDKGetString(u"STR_ANY_DEVICE")});
    const KAS_DEVICE_INFO configured = m_bridge->GetDevice();
    if (!configured.key.empty()) AddItem(configured);
    KDKPtr<KOSList> devices;
    KDKPtr<KOSEnumeration> items;
    if (m_devices == nullptr || !m_devices->GetDevices(0, 0, &devices, 1) || !devices.IsValid() ||
        !devices->GetEnumeration(&items) || !items.IsValid())
        return;
    while (items->HasMoreElements()) {
        KOSInterface* element = nullptr; // borrowed from the list
        KDKPtr<KCSDevice> device;
        if (items->GetNextElement(&element) && element != nullptr &&
            element->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&device)) && device.IsValid())
            AddDevice(device.Get());
    }
}

void KSASettingsDlg::ShowStored()
{
    m_loading = true;
    const bool enabled = m_bridge->IsEnabled();
    if (m_enable.IsValid()) m_enable->SetChecked(enabled);
    if (m_dropDown.IsValid()) {
        m_dropDown->SetEnabled(enabled);
        const std::u16string key = m_bridge->GetDevice().key;
        for (const auto& [id, info] : m_items)
            if (info.key == key) m_dropDown->SetSelectedItem(id);
    }
    m_loading = false;
}

void KSASettingsDlg::Store()
{
    if (m_dropDown.IsValid()) {
        const auto it = m_items.find(m_dropDown->GetSelectedItem());
        if (it != m_items.end()) m_bridge->SetDevice(it->second);
    }
    if (m_enable.IsValid()) m_bridge->SetEnabled(m_enable->IsChecked());
}

bool KSASettingsDlg::IsSettingsWindow(KWSWindow* window) const
{
    return m_settingsWindow.IsValid() && SameWindow(window, m_settingsWindow.Get());
}

void KSASettingsDlg::OnCheckChanged(KWSWindow* window)
{
    if (m_loading || !m_enable.IsValid() || !SameWindow(window, m_enable.Get())) return;
    if (m_dropDown.IsValid()) m_dropDown->SetEnabled(m_enable->IsChecked());
    m_settingsWindow->SetApplyEnabled(true);
}

void KSASettingsDlg::OnSelectionChanged(KWSWindow* window)
{
    if (m_loading || !m_dropDown.IsValid() || !SameWindow(window, m_dropDown.Get())) return;
    m_settingsWindow->SetApplyEnabled(true);
}

void KSASettingsDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!IsSettingsWindow(window)) return;
    switch (command) {
    case kCommandOk:
    case kCommandApply: Store(); break;
    case kCommandCancel: ShowStored(); break;
    case kCommandHelp:
        if (m_window->IsVisible() && m_settingsWindow->IsVisible()) KDKShowHelp(kHelpTopic);
        break;
    default: break;
    }
}

void KSASettingsDlg::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || KOSEventTypeOf(data->code) != (m_deviceEventType & 0xFFF) ||
        data->size < sizeof(KCS_DEVICE_NOTICE_DATA)) {
        KDKWindow<KWSDialogWindow>::OnEvent(event);
        return;
    }
    KCSDevice* device = static_cast<const KCS_DEVICE_NOTICE_DATA*>(data)->device;
    switch (data->code & 0xFFFF) {
    case KCS_DEVICE_ADDED: AddDevice(device); break;
    case KCS_DEVICE_REMOVED: RemoveDevice(device); break;
    case KCS_NOTICE_CONNECTION:
        if (device != nullptr && !device->IsConnected()) RemoveDevice(device);
        break;
    case KCS_NOTICE_PLACEMENT:
        if (device != nullptr && device->GetRelationship() != 0) RemoveDevice(device);
        break;
    default: break;
    }
}
