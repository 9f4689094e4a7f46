#include "KSANotebookSettingsDlg.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKObjectFunctions.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSImage.h"
#include "kom/KOMEditorTypes.h"
#include "kpl/format.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// One check box: its name in the layout, the settings manager's getters of the value and of its
// default, and its argument position (0-based) in SetNotebookSettings. Listed in the order the
// page finds and loads the boxes.
struct SettingBox {
    const char16_t* name;
    bool (KOMSettingsManager::*get)();
    bool (KOMSettingsManager::*getDefault)();
    size_t position;
};

constexpr SettingBox kSettings[KSANotebookSettingsDlg::kSettingCount] = {
    {u"CHECK_BOX_AUDIO_FEEDBACK", &KOMSettingsManager::GetAudioFeedback, &KOMSettingsManager::GetDefaultAudioFeedback, 2},
    {u"CHECK_BOX_ANTIALIASING", &KOMSettingsManager::GetAntialiasing, &KOMSettingsManager::GetDefaultAntialiasing, 0},
    {u"CHECK_BOX_AUTO_RECOVERY", &KOMSettingsManager::GetAutoRecovery, &KOMSettingsManager::GetDefaultAutoRecovery, 1},
    {u"CHECK_BOX_TRASHCAN", &KOMSettingsManager::GetTrashCan, &KOMSettingsManager::GetDefaultTrashCan, 8},
    {u"CHECK_BOX_FULLSCREEN_BORDER", &KOMSettingsManager::GetFullScreenBorder,
     &KOMSettingsManager::GetDefaultFullScreenBorder, 3},
    {u"CHECK_BOX_CONNECT_ON_NEW", &KOMSettingsManager::GetConnectOnNew, &KOMSettingsManager::GetDefaultConnectOnNew, 4},
    {u"CHECK_BOX_WAKE_ON_WRITE", &KOMSettingsManager::GetWakeOnWrite, &KOMSettingsManager::GetDefaultWakeOnWrite, 5},
    {u"CHECK_BOX_AUTO_DOWNLOAD_INK", &KOMSettingsManager::GetAutoDownloadInk,
     &KOMSettingsManager::GetDefaultAutoDownloadInk, 6},
    {u"CHECK_BOX_CLEAR_LOCAL_STORAGE", &KOMSettingsManager::GetClearLocalStorage,
     &KOMSettingsManager::GetDefaultClearLocalStorage, 7},
    {u"CHECK_BOX_OVERRIDE_LAUNCH_BUTTON", &KOMSettingsManager::GetOverrideLaunchButton,
     &KOMSettingsManager::GetDefaultOverrideLaunchButton, 9},
};

constexpr const char16_t* kDefaultsButton = u"BUTTON_NOTEBOOK_DEFAULTS";
constexpr const char16_t* kLayout = u"LAYOUT_NOTEBOOK_SETTINGS";

// Pen style bit of a pen that writes, and the button values that count as writing.
constexpr uint32_t kPenStyleWrites = 0x2;
constexpr uint32_t kButtonWrites[] = {0, 1, 0x20000};

// The object of a record field, through its accessor; null without one.
template <class T>
T* RecordObject(T* field, KOSEventAccessorProc accessor)
{
    return accessor != nullptr ? static_cast<T*>(accessor(field, 1)) : nullptr;
}

template <class Record>
const Record* RecordOf(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    return data != nullptr && data->size >= sizeof(Record) ? static_cast<const Record*>(data) : nullptr;
}

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

} // namespace

KSANotebookSettingsDlg::KSANotebookSettingsDlg()
{
    if (KDKApplicationManager.IsValid() && !KDKApplicationManager->GetApplication(NOTEBOOK_APP_ID, &m_notebook))
        m_notebook.Release();
    if (!m_listener.IsValid() || !KDKCreateSettingsPage(kLayout, m_settingsWindow, m_window)) return;
    m_window->AddListener(m_listener.Get());
    m_window->UpdateLayout(false);

    for (size_t i = 0; i < kSettingCount; ++i) {
        KDKPtr<KWSWindow> box;
        if (m_window->GetElement(kSettings[i].name, true, &box) && box.IsValid())
            box->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&m_boxes[i]));
    }
    m_window->GetElement(kDefaultsButton, true, &m_defaultsButton);
    m_defaultsCommand = KDKWindowTable->GetCommandID(kDefaultsButton);

    LoadControls();

    m_settingsWindow->AddListener(m_listener.Get());
    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_NOTEBOOK", &image);
    m_settingsWindow->AddPage(KDKGetString(u"STR_NOTEBOOK_TITLE"), image.Get(), m_window);

    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    KSAPageHostValues& values = KSAPageHost();
    KDKPtr<KOSEventSource> source;
    if (values.settings.IsValid() && values.settings->GetEventSource(&source) && source.IsValid())
        m_events->Attach(source.Get());
    if (values.editorDevices.IsValid() && values.editorDevices->GetEventSource(&source) && source.IsValid())
        m_events->Attach(source.Get());
    m_deviceManager = KDKDeviceManager.Get();
    if (m_deviceManager.IsValid()) {
        if (m_deviceManager->GetEventSource(&source) && source.IsValid()) m_events->Attach(source.Get());
        UpdateAllDevices();
    }
}

KSANotebookSettingsDlg::~KSANotebookSettingsDlg()
{
    if (m_window == nullptr) return;
    m_window->RemoveListener(m_listener.Get());
    KSAPageHostValues& values = KSAPageHost();
    KDKPtr<KOSEventSource> source;
    if (m_deviceManager.IsValid() && m_deviceManager->GetEventSource(&source) && source.IsValid())
        m_events->Detach(source.Get());
    while (!m_watched.empty()) {
        const KDKPtr<KCSDevice> device = m_watched.back();
        UpdateDeviceWatch(device.Get(), true);
    }
    if (values.editorDevices.IsValid() && values.editorDevices->GetEventSource(&source) && source.IsValid())
        m_events->Detach(source.Get());
    if (values.settings.IsValid() && values.settings->GetEventSource(&source) && source.IsValid())
        m_events->Detach(source.Get());
    m_settingsWindow->RemovePage(m_window);
    m_settingsWindow->RemoveListener(m_listener.Get());
    m_settingsWindow.Release();
    for (KDKPtr<KWSButtonWindow>& box : m_boxes) box.Release();
    m_defaultsButton.Release();
    m_window->Release();
    m_window = nullptr;
    m_events.Release();
    m_deviceManager.Release();
    m_notebook.Release();
}

void KSANotebookSettingsDlg::SetBoxes(bool defaults)
{
    KOMSettingsManager* settings = KSAPageHost().settings.Get();
    if (settings == nullptr) return;
    m_loading = true;
    for (size_t i = 0; i < kSettingCount; ++i) {
        if (!m_boxes[i].IsValid()) continue;
        m_boxes[i]->SetChecked((settings->*(defaults ? kSettings[i].getDefault : kSettings[i].get))());
    }
    m_loading = false;
}

void KSANotebookSettingsDlg::LoadControls() { SetBoxes(false); }

void KSANotebookSettingsDlg::LoadDefaults() { SetBoxes(true); }

void KSANotebookSettingsDlg::StoreSettings()
{
    KOMSettingsManager* settings = KSAPageHost().settings.Get();
    if (settings == nullptr) return;
    bool v[kSettingCount] = {};
    for (size_t i = 0; i < kSettingCount; ++i) v[kSettings[i].position] = m_boxes[i].IsValid() && m_boxes[i]->IsChecked();
    settings->SetNotebookSettings(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], nullptr);
}

void KSANotebookSettingsDlg::ShowHelp()
{
    if (m_window != nullptr && m_window->IsVisible() && m_settingsWindow.IsValid() && m_settingsWindow->IsVisible())
        KDKShowHelp(kHelpTopic);
}

bool KSANotebookSettingsDlg::IsSettingsWindow(KWSWindow* window) const
{
    return m_settingsWindow.IsValid() && SameWindow(window, m_settingsWindow.Get());
}

void KSANotebookSettingsDlg::OnCheckChanged(KWSWindow* window)
{
    if (m_loading || !m_settingsWindow.IsValid()) return;
    for (const KDKPtr<KWSButtonWindow>& box : m_boxes) {
        if (box.IsValid() && SameWindow(window, box.Get())) {
            m_settingsWindow->SetApplyEnabled(true);
            return;
        }
    }
}

void KSANotebookSettingsDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (IsSettingsWindow(window)) {
        switch (command) {
        case kCommandOk:
        case kCommandApply: StoreSettings(); break;
        case kCommandCancel: LoadControls(); break;
        case kCommandHelp: ShowHelp(); break;
        default: break;
        }
    }
    if (command == m_defaultsCommand && m_defaultsCommand != 0xFFFF) LoadDefaults();
}

void KSANotebookSettingsDlg::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const KSAPageHostValues& values = KSAPageHost();
    const uint32_t code = event->GetType();
    const uint32_t type = KOSEventTypeOf(code);
    const uint32_t group = KOSEventGroupOf(code);
    const uint32_t which = KOSEventCodeOf(code);
    if (type == (values.settingsEventType & 0xFFF)) {
        if (group == 0 && which == KOM_SETTINGS_NOTEBOOK_SET && m_settingsWindow.IsValid()) {
            const bool changed = m_settingsWindow->IsApplyEnabled();
            LoadControls();
            m_settingsWindow->SetApplyEnabled(changed);
        }
    } else if (type == (values.attachedDevicesEventType & 0xFFF)) {
        if (group == 0 && which == KOM_DEVICE_LIST_OWNERS_CHANGED) UpdateAllDevices();
    } else if (type == (values.deviceEventType & 0xFFF)) {
        OnDeviceEvent(event);
    } else if (type == (values.windowEventType & 0xFFF)) {
        KDKWindow<KWSDialogWindow>::OnEvent(event);
    }
}

void KSANotebookSettingsDlg::OnDeviceEvent(KOSEvent* event)
{
    const uint32_t groupAndCode = event->GetType() & 0xFFFF;
    switch (groupAndCode) {
    case KCS_DEVICE_ADDED:
    case KCS_DEVICE_REMOVED:
    case KCS_NOTICE_STYLE:
    case KCS_NOTICE_CONNECTION:
    case KCS_NOTICE_PLACEMENT:
    case KCS_NOTICE_CHILDREN:
        if (const auto* r = RecordOf<KCS_DEVICE_NOTICE_DATA>(event))
            UpdateDeviceWatch(RecordObject(r->device, r->deviceAccessor), groupAndCode == KCS_DEVICE_REMOVED);
        break;
    case KCS_INPUT_DOWN:
        if (const auto* r = RecordOf<KCS_INPUT_EVENT_DATA>(event)) {
            KCSPen* pen = RecordObject(r->pen, r->penAccessor);
            if (pen != nullptr && (pen->GetStyle() & kPenStyleWrites) != 0)
                WakeOnWrite(RecordObject(r->device, r->deviceAccessor));
        }
        break;
    case KCS_INPUT_COMMAND:
        if (const auto* r = RecordOf<KCS_COMMAND_EVENT_DATA>(event)) {
            if (std::find(std::begin(kButtonWrites), std::end(kButtonWrites), r->command) != std::end(kButtonWrites))
                WakeOnWrite(RecordObject(r->device, r->deviceAccessor));
        }
        break;
    default: break;
    }
}

void KSANotebookSettingsDlg::UpdateAllDevices()
{
    KDKPtr<KOSList> devices;
    KDKPtr<KOSEnumeration> items;
    if (!m_deviceManager.IsValid() || !m_deviceManager->GetDevices(0, 0, &devices, 1) || !devices.IsValid() ||
        !devices->GetEnumeration(&items) || !items.IsValid())
        return;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed from the list
        KDKPtr<KCSDevice> device;
        if (items->GetNextElement(&item) && item != nullptr &&
            item->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&device)) && device.IsValid())
            UpdateDeviceWatch(device.Get(), false);
    }
}

bool KSANotebookSettingsDlg::IsWatched(KCSDevice* device) const
{
    return device != nullptr && std::any_of(m_watched.begin(), m_watched.end(),
                                            [device](const KDKPtr<KCSDevice>& w) { return w.Get() == device; });
}

void KSANotebookSettingsDlg::UpdateDeviceWatch(KCSDevice* device, bool remove)
{
    if (device == nullptr || !m_events.IsValid()) return;
    bool excluded = remove || !KDKObjectPassesFilter(device, true);
    if (!excluded) {
        const KSAPageHostValues& values = KSAPageHost();
        excluded = (values.editorDevices.IsValid() && values.editorDevices->IsDeviceInUse(device)) ||
                   IsInteractiveDeviceWithoutSurface(device);
    }
    auto it = std::find_if(m_watched.begin(), m_watched.end(), [device](const KDKPtr<KCSDevice>& w) { return w.Get() == device; });
    KDKPtr<KOSEventSource> source;
    if (excluded && it != m_watched.end()) {
        const KDKPtr<KCSDevice> held = *it; // the device stays alive while its source is detached
        m_watched.erase(it);
        if (held->GetEventSource(&source) && source.IsValid()) m_events->Detach(source.Get());
    } else if (!excluded && it == m_watched.end()) {
        m_watched.emplace_back(device);
        if (device->GetEventSource(&source) && source.IsValid()) m_events->Attach(source.Get());
    }
}

bool KSANotebookSettingsDlg::IsInteractiveDeviceWithoutSurface(KCSDevice* device)
{
    return KDKIsInteractiveDevice(device, true);
}

void KSANotebookSettingsDlg::WakeOnWrite(KCSDevice* device)
{
    const KSAPageHostValues& values = KSAPageHost();
    if (!IsWatched(device) || !values.settings.IsValid() || !values.settings->GetWakeOnWrite() ||
        (values.editorDevices.IsValid() && values.editorDevices->IsDeviceInUse(device)))
        return;
    uint32_t productId = 0;
    KDKPtr<KCSDeviceClass> deviceClass;
    if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid()) productId = deviceClass->GetProductID();
    // One argument: the quotes keep the command whole through the command-line splitting.
    const std::u16string commandLine = kpl::Format(u"\"<CONNECT=0X%08X-0X%08X-0X%08X>\"", productId,
                                                   device->GetDeviceID(), device->GetNetID());
    // Without a registered notebook program there is nothing to launch.
    if (m_notebook.IsValid()) {
        KDKPtr<KOSApplicationInstance> instance;
        m_notebook->Launch(commandLine.c_str(), &instance);
    }
    UpdateDeviceWatch(device, true);
}
