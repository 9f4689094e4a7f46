#include "KISSettingsDlg.h"

#include <algorithm>

#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSImage.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/format.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kLayout = u"LAYOUT_INTERACTIVE";

// The actions the page lists, in this order; an action whose text is missing is left out.
struct ActionEntry {
    const char16_t* text;
    KIS_ACTION action;
};
constexpr ActionEntry kActionTable[] = {
    {u"STR_ACTION_PEN_TIP", {0, 2}},
    {u"STR_ACTION_PEN_A", {0, 4}},
    {u"STR_ACTION_PEN_B", {0, 8}},
    {u"STR_ACTION_FUNCTION_PAGE_NEW", {3, 0}},
    {u"STR_ACTION_FUNCTION_PAGE_COPY", {3, 1}},
    {u"STR_ACTION_FUNCTION_PAGE_PRINT", {3, 2}},
    {u"STR_ACTION_FUNCTION_APP_SIZE_TOGGLE", {3, 0x20000}},
    {u"STR_ACTION_FUNCTION_IWB_LAUNCH", {3, 0x40002}},
};

// Keys of mouse commands: none, and the mouse buttons and wheel of the key numbering.
constexpr uint8_t kFirstMouseKey = 147;
constexpr uint8_t kLastMouseKey = 156;

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

template <class T>
KDKPtr<T> Element(KWSWindow* page, const char16_t* name, const GUID& id)
{
    KDKPtr<KWSWindow> window;
    KDKPtr<T> typed;
    if (page->GetElement(name, true, &window) && window.IsValid())
        window->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

std::u16string Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

std::u16string Expanded(const std::u16string& text)
{
    KDKPtr<KOSString> out;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(text.c_str(), &out) && out.IsValid())
        return out->GetBuffer();
    return text;
}

uint16_t NewItemId() { return KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : 0; }

void FreeItemId(uint16_t id)
{
    if (id != 0 && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
}

} // namespace

KISSettingsDlg::KISSettingsDlg(KISManager* manager, KCSDeviceManager* devices) : m_manager(manager), m_devices(devices)
{
    if (m_manager == nullptr || !m_listener.IsValid() || !KDKCreateSettingsPage(kLayout, m_settingsWindow, m_window))
        return;
    m_managerEventType = KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_MANAGER);
    m_deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    m_window->AddListener(m_listener.Get());
    m_window->UpdateLayout(false);
    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    m_settingsWindow->AddListener(m_listener.Get());
    m_enableOnConnect = Element<KWSButtonWindow>(m_window, u"CHECK_ENABLE_ON_DEVICE_CONNECT", IID_KWSButtonWindow);
    m_usePrevious = Element<KWSButtonWindow>(m_window, u"CHECK_USE_PREVIOUS_SETTINGS", IID_KWSButtonWindow);
    m_actionList = Element<KWSListWindow>(m_window, u"DROP_DOWN_ACTION", IID_KWSListWindow);
    m_commandList = Element<KWSListWindow>(m_window, u"DROP_DOWN_COMMAND", IID_KWSListWindow);
    m_window->GetElement(u"BUTTON_CALIBRATE", true, &m_calibrateButton);
    m_window->GetElement(u"BUTTON_ENABLE", true, &m_enableButton);
    m_calibrateCommand = KDKWindowTable->GetCommandID(u"BUTTON_CALIBRATE");
    m_enableCommand = KDKWindowTable->GetCommandID(u"BUTTON_ENABLE");
    m_defaultsCommand = KDKWindowTable->GetCommandID(u"BUTTON_DEFAULTS");
    m_refreshCommand = NewItemId();
    m_unassignedItem = NewItemId();
    m_defaultItem = NewItemId();

    FillActions();
    Revert();
    ActionSelectionChanged();

    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_INTERACTIVE", &image);
    m_settingsWindow->AddPage(KDKGetString(u"STR_INTERACTIVE"), image.Get(), m_window);

    KDKPtr<KOSEventSource> source;
    if (m_manager->GetEventSource(&source) && source.IsValid()) m_events->Attach(source.Get());
    source.Release();
    if (m_devices != nullptr && m_devices->GetEventSource(&source) && source.IsValid()) m_events->Attach(source.Get());
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (m_devices != nullptr && m_devices->GetDevices(0, 0, &list, 1) && list.IsValid() &&
        list->GetEnumeration(&items) && items.IsValid()) {
        while (items->HasMoreElements()) {
            KOSInterface* element = nullptr; // borrowed from the list
            KDKPtr<KCSDevice> device;
            if (items->GetNextElement(&element) && element != nullptr &&
                element->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&device)) && device.IsValid())
                AddDevice(device.Get());
        }
    }
    UpdateButtons();
}

KISSettingsDlg::~KISSettingsDlg()
{
    if (m_window == nullptr) return;
    KDKPtr<KOSEventSource> source;
    if (m_manager->GetEventSource(&source) && source.IsValid()) m_events->Detach(source.Get());
    source.Release();
    if (m_devices != nullptr && m_devices->GetEventSource(&source) && source.IsValid()) m_events->Detach(source.Get());
    m_window->RemoveListener(m_listener.Get());
    m_settingsWindow->RemovePage(m_window);
    m_settingsWindow->RemoveListener(m_listener.Get());
    for (const auto& [id, action] : m_actions) FreeItemId(id);
    m_actions.clear();
    FreeItems(m_commands);
    for (uint16_t id : {m_refreshCommand, m_unassignedItem, m_defaultItem}) FreeItemId(id);
    m_usable.clear();
    m_enableOnConnect.Release();
    m_usePrevious.Release();
    m_calibrateButton.Release();
    m_enableButton.Release();
    m_actionList.Release();
    m_commandList.Release();
    m_events.Release();
    m_settingsWindow.Release();
    m_window->Release();
    m_window = nullptr;
}

void KISSettingsDlg::FreeItems(std::map<uint16_t, std::u16string>& items)
{
    for (const auto& [id, name] : items) FreeItemId(id);
    items.clear();
}

// ---- Lists -------------------------------------------------------------------------------------

void KISSettingsDlg::FillActions()
{
    for (const ActionEntry& entry : kActionTable) {
        const char16_t* text = KDKGetString(entry.text);
        if (text == nullptr || *text == u'\0') continue;
        const uint16_t id = NewItemId();
        if (id == 0) continue;
        m_actions.emplace_back(id, entry.action);
        if (m_actionList.IsValid()) m_actionList->AddItem(id, text, nullptr);
    }
}

void KISSettingsDlg::FillCommands()
{
    m_busy = true;
    FreeItems(m_commands);
    if (m_commandList.IsValid()) m_commandList->RemoveAllItems();
    KDKPtr<KOSList> names;
    KDKPtr<KOSEnumeration> items;
    if (m_manager->GetCommands(&names) && names.IsValid() && names->GetEnumeration(&items) && items.IsValid()) {
        const std::u16string mouse = Text(u"STR_COMMAND_TYPE_MOUSE");
        const std::u16string key = Text(u"STR_COMMAND_TYPE_KEY");
        const std::u16string application = Text(u"STR_COMMAND_TYPE_APP");
        while (items->HasMoreElements()) {
            KOSInterface* element = nullptr; // borrowed from the list
            KDKPtr<KOSString> name;
            if (!items->GetNextElement(&element) || element == nullptr ||
                !element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) || !name.IsValid())
                continue;
            KDKPtr<KOSString> text;
            const std::u16string shown =
                Expanded(m_manager->GetCommand(name->GetBuffer(), &text) && text.IsValid() ? text->GetBuffer() : u"");
            KIS_COMMAND parsed;
            KISParseCommandText(name->GetBuffer(), parsed);
            const std::u16string& type = parsed.key == 0xFF                                           ? application
                                         : parsed.key == 0 ||
                                                   (parsed.key >= kFirstMouseKey && parsed.key <= kLastMouseKey) ? mouse
                                                                                                                 : key;
            const uint16_t id = NewItemId();
            if (id == 0) continue;
            m_commands[id] = name->GetBuffer();
            if (m_commandList.IsValid())
                m_commandList->AddItem(id, kpl::Format(u"%ls: %ls", type.c_str(), shown.c_str()).c_str(), nullptr);
        }
    }
    if (m_commandList.IsValid()) {
        m_commandList->InsertItem(0, m_defaultItem, Text(u"STR_CMD_DEFAULT").c_str(), nullptr);
        m_commandList->AddItem(m_unassignedItem, Text(u"STR_CMD_UNASSIGNED").c_str(), nullptr);
    }
    m_busy = false;
}

std::optional<std::u16string> KISSettingsDlg::Binding(const KIS_ACTION& action)
{
    KDKPtr<KOSString> command;
    const auto key = static_cast<uint32_t>(action.key);
    bool bound = false;
    switch (action.kind) {
    case 0: bound = m_manager->GetPenCommand(key, &command); break;
    case 1: bound = m_manager->GetStylusCommand(key, &command); break;
    case 2: bound = m_manager->GetEraserCommand(static_cast<float>(action.key) / 100.0f, &command); break;
    case 3: bound = m_manager->GetFunctionCommand(key, &command); break;
    default: break;
    }
    if (!bound) return std::nullopt;
    return command.IsValid() ? std::u16string(command->GetBuffer()) : std::u16string();
}

void KISSettingsDlg::Bind(const KIS_ACTION& action, const char16_t* command)
{
    const auto key = static_cast<uint32_t>(action.key);
    switch (action.kind) {
    case 0: m_manager->SetPenCommand(key, command, 0); break;
    case 1: m_manager->SetStylusCommand(key, command, 0); break;
    case 2: m_manager->SetEraserCommand(static_cast<float>(action.key) / 100.0f, command, 0); break;
    case 3: m_manager->SetFunctionCommand(key, command, 0); break;
    default: break;
    }
}

void KISSettingsDlg::LoadBindings()
{
    m_pending.clear();
    m_unlisted.clear();
    for (const auto& [id, action] : m_actions) {
        const std::optional<std::u16string> bound = Binding(action);
        if (!bound) continue;
        if (bound->empty()) {
            m_pending[id] = m_unassignedItem;
            continue;
        }
        const auto listed = std::find_if(m_commands.begin(), m_commands.end(),
                                         [&](const auto& item) { return item.second == *bound; });
        if (listed != m_commands.end())
            m_pending[id] = listed->first;
        else
            m_unlisted[id] = *bound;
    }
}

// ---- Selections --------------------------------------------------------------------------------

void KISSettingsDlg::ActionSelectionChanged()
{
    if (!m_actionList.IsValid() || !m_commandList.IsValid()) return;
    const uint16_t action = m_actionList->GetSelectedItem();
    if (action == 0) {
        m_commandList->ClearSelection();
        return;
    }
    const auto pending = m_pending.find(action);
    m_busy = true;
    m_commandList->SetSelectedItem(pending != m_pending.end() ? pending->second : m_defaultItem);
    m_busy = false;
}

void KISSettingsDlg::CommandSelectionChanged()
{
    if (!m_actionList.IsValid() || !m_commandList.IsValid()) return;
    const uint16_t action = m_actionList->GetSelectedItem();
    const uint16_t command = m_commandList->GetSelectedItem();
    if (action == 0 || command == 0) return;
    if (command == m_defaultItem)
        m_pending.erase(action);
    else
        m_pending[action] = command;
    m_unlisted.erase(action);
    MarkChanged();
}

void KISSettingsDlg::OnSelectionChanged(KWSWindow* window)
{
    if (m_busy) return;
    if (m_actionList.IsValid() && SameWindow(window, m_actionList.Get()))
        ActionSelectionChanged();
    else if (m_commandList.IsValid() && SameWindow(window, m_commandList.Get()))
        CommandSelectionChanged();
}

void KISSettingsDlg::OnCheckChanged(KWSWindow* window)
{
    if (m_busy) return;
    if ((m_enableOnConnect.IsValid() && SameWindow(window, m_enableOnConnect.Get())) ||
        (m_usePrevious.IsValid() && SameWindow(window, m_usePrevious.Get())))
        MarkChanged();
}

void KISSettingsDlg::MarkChanged()
{
    if (m_window != nullptr && m_window->IsVisible() && m_settingsWindow->IsVisible())
        m_settingsWindow->SetApplyEnabled(true);
}

// ---- Commands ----------------------------------------------------------------------------------

void KISSettingsDlg::Revert()
{
    const uint32_t flags = m_manager->GetFlags();
    m_busy = true;
    if (m_enableOnConnect.IsValid()) m_enableOnConnect->SetChecked((flags & KIS_FLAG_ENABLE_ON_CONNECT) != 0);
    if (m_usePrevious.IsValid()) m_usePrevious->SetChecked((flags & KIS_FLAG_USE_PREVIOUS) != 0);
    m_busy = false;
    FillCommands();
    LoadBindings();
    ActionSelectionChanged();
    if (m_actionList.IsValid() && !m_actions.empty()) {
        m_busy = true;
        m_actionList->SetSelectedItem(m_actions.front().first);
        m_busy = false;
    }
    ActionSelectionChanged();
    UpdateButtons();
}

void KISSettingsDlg::Defaults()
{
    m_busy = true;
    if (m_enableOnConnect.IsValid()) m_enableOnConnect->SetChecked(false);
    if (m_usePrevious.IsValid()) m_usePrevious->SetChecked(false);
    m_busy = false;
    const bool hadChoices = !m_pending.empty() || !m_unlisted.empty();
    m_pending.clear();
    m_unlisted.clear();
    ActionSelectionChanged();
    if (hadChoices) MarkChanged();
}

void KISSettingsDlg::Apply()
{
    const bool usePrevious = m_usePrevious.IsValid() && m_usePrevious->IsChecked();
    const bool enableOnConnect = m_enableOnConnect.IsValid() && m_enableOnConnect->IsChecked();
    const uint32_t set = (usePrevious ? KIS_FLAG_USE_PREVIOUS : 0) | (enableOnConnect ? KIS_FLAG_ENABLE_ON_CONNECT : 0);
    const uint32_t clear = (KIS_FLAG_USE_PREVIOUS | KIS_FLAG_ENABLE_ON_CONNECT) & ~set;
    m_manager->ModifyFlags(clear, set);

    // nullopt: the manager's default binding; empty: unassigned.
    std::vector<std::pair<KIS_ACTION, std::optional<std::u16string>>> choices;
    for (const auto& [id, action] : m_actions) {
        const auto pending = m_pending.find(id);
        std::optional<std::u16string> choice;
        if (const auto unlisted = m_unlisted.find(id); unlisted != m_unlisted.end()) {
            choice = unlisted->second;
        } else if (pending != m_pending.end()) {
            const auto command = m_commands.find(pending->second);
            if (command != m_commands.end())
                choice = command->second;
            else if (pending->second == m_unassignedItem)
                choice = std::u16string();
        }
        choices.emplace_back(action, choice);
    }
    // Binding changes cast events that reload the pending choices: every choice is taken first.
    for (const auto& [action, choice] : choices) {
        const std::optional<std::u16string> bound = Binding(action);
        if (bound == choice) continue;
        Bind(action, choice ? choice->c_str() : nullptr);
    }
}

void KISSettingsDlg::ShowHelp()
{
    if (m_window != nullptr && m_window->IsVisible() && m_settingsWindow->IsVisible()) KDKShowHelp(kHelpTopic);
}

void KISSettingsDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (m_window == nullptr) return;
    if (SameWindow(window, m_settingsWindow.Get())) {
        switch (command) {
        case kCommandOk:
            Apply();
            if (m_actionList.IsValid() && !m_actions.empty()) {
                m_actionList->SetSelectedItem(m_actions.front().first);
                ActionSelectionChanged();
            }
            break;
        case kCommandApply: Apply(); break;
        case kCommandCancel: Revert(); break;
        case kCommandHelp: ShowHelp(); break;
        default: break;
        }
        return;
    }
    if (command == m_calibrateCommand && m_calibrateCommand != 0xFFFF)
        m_manager->Calibrate();
    else if (command == m_enableCommand && m_enableCommand != 0xFFFF)
        m_manager->SetEnabled(!m_manager->IsEnabled());
    else if (command == m_defaultsCommand && m_defaultsCommand != 0xFFFF)
        Defaults();
    else if (command == m_refreshCommand && m_refreshCommand != 0)
        UpdateButtons();
}

// ---- Devices and buttons -------------------------------------------------------------------------

bool KISSettingsDlg::IsUsable(KCSDevice* device)
{
    return device != nullptr && device->IsConnected() && (device->GetStyle() & KCS_STYLE_OFFERED) != 0 &&
           device->GetRelationship() == 0;
}

void KISSettingsDlg::AddDevice(KCSDevice* device)
{
    if (!IsUsable(device)) return;
    if (std::none_of(m_usable.begin(), m_usable.end(), [&](const KDKPtr<KCSDevice>& d) { return d.Get() == device; }))
        m_usable.emplace_back(device);
}

void KISSettingsDlg::RemoveDevice(KCSDevice* device)
{
    std::erase_if(m_usable, [&](const KDKPtr<KCSDevice>& d) { return d.Get() == device; });
}

void KISSettingsDlg::DeviceNotice(uint32_t groupAndCode, KCSDevice* device)
{
    if (device == nullptr) return;
    switch (groupAndCode) {
    case KCS_DEVICE_ADDED: AddDevice(device); break;
    case KCS_DEVICE_REMOVED: RemoveDevice(device); break;
    case KCS_NOTICE_CONNECTION:
    case KCS_NOTICE_PLACEMENT:
        if (IsUsable(device))
            AddDevice(device);
        else
            RemoveDevice(device);
        break;
    default: return;
    }
    UpdateButtons();
}

void KISSettingsDlg::UpdateButtons()
{
    const bool on = (m_manager->GetFlags() & KIS_FLAG_ENABLED) != 0;
    if (m_enableButton.IsValid()) {
        m_enableButton->SetText(KDKGetString(on ? u"STR_DISABLE" : u"STR_ENABLE"));
        m_enableButton->SetEnabled(!m_usable.empty());
    }
    if (m_calibrateButton.IsValid()) m_calibrateButton->SetEnabled(!m_usable.empty());
}

void KISSettingsDlg::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const KOS_EVENT_DATA* data = event->GetData();
    const uint32_t type = data != nullptr ? KOSEventTypeOf(data->code) : 0;
    if (m_window != nullptr && type == (m_managerEventType & 0xFFF)) {
        switch (data->code & 0xFFFF) {
        case KIS_EVENT_COMMANDS_CHANGED:
            FillCommands();
            LoadBindings();
            ActionSelectionChanged();
            break;
        case KIS_EVENT_BINDINGS_CHANGED:
            LoadBindings();
            ActionSelectionChanged();
            break;
        // The mode was switched: the enable button's text follows.
        case KIS_EVENT_FLAGS_CHANGED: UpdateButtons(); break;
        default: break;
        }
        return;
    }
    if (m_window != nullptr && type == (m_deviceEventType & 0xFFF) && data->size >= sizeof(KCS_DEVICE_NOTICE_DATA)) {
        const auto* notice = static_cast<const KCS_DEVICE_NOTICE_DATA*>(data);
        KCSDevice* device =
            notice->deviceAccessor != nullptr ? static_cast<KCSDevice*>(notice->deviceAccessor(notice->device, 1)) : nullptr;
        DeviceNotice(data->code & 0xFFFF, device);
        return;
    }
    KDKWindow<KWSDialogWindow>::OnEvent(event);
}
