#include "KCMUpdateWindow.h"

#include "KCMComponentImpl.h"
#include "KCMUpdateRows.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSImage.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

// Whether the window system handed out the command id (it answers 0 or KWS_NO_COMMAND_ID when it
// has none).
bool Allocated(uint16_t command) { return command != 0 && command != KWS_NO_COMMAND_ID; }

std::u16string String(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

std::u16string Expanded(const char16_t* text)
{
    KDKPtr<KOSString> out;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(text, &out) && out.IsValid())
        return out->GetBuffer();
    return text;
}

template <class T>
void Find(KWSWindow* page, const char16_t* name, const GUID& id, KDKPtr<T>& out)
{
    KDKPtr<KWSWindow> window;
    if (page->GetElement(name, true, &window) && window.IsValid())
        window->QueryInterface(&id, reinterpret_cast<void**>(&out));
}

} // namespace

KCMUpdateWindow::KCMUpdateWindow(KCMComponentManager* manager)
    : m_manager(manager), m_state([](const char16_t* name) { return String(name); })
{
    if (!m_manager.IsValid() || !m_listener.IsValid() ||
        !KDKCreateSettingsPage(u"LAYOUT_SOFTWARE_UPDATE", m_settingsWindow, m_window))
        return;
    m_window->AddListener(m_listener.Get());
    m_window->UpdateLayout(false);
    Find(m_window, u"GRID_SOFTWARE_UPDATE", IID_KWSGridWindow, m_grid);
    Find(m_window, u"BUTTON_INSTALL", IID_KWSButtonWindow, m_install);
    Find(m_window, u"BUTTON_CHECK", IID_KWSButtonWindow, m_check);
    Find(m_window, u"BUTTON_DETAILS", IID_KWSButtonWindow, m_details);
    Find(m_window, u"CHECK_BOX_UPDATE_OPTIONS", IID_KWSButtonWindow, m_options);
    Find(m_window, u"TEXT_DESCRIPTION", IID_KWSTextWindow, m_description);
    Find(m_window, u"TEXT_TOTAL_DOWNLOAD_SIZE", IID_KWSTextWindow, m_total);
    if (m_install.IsValid()) m_install->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&m_installText));
    if (m_options.IsValid()) m_options->SetChecked(m_manager->GetUpdateFrequency() != 0);
    UpdateControls();

    m_notifyCommand = KDKWindowSystem->AllocateCommandID();
    m_idleCommand = KDKWindowSystem->AllocateCommandID();
    m_showCommand = KDKWindowSystem->AllocateCommandID();
    m_checkCommand = m_check.IsValid() ? m_check->GetCommandID() : KDKWindowTable->GetCommandID(u"BUTTON_CHECK");
    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    if (KDKEventFactory.IsValid()) m_managerEventType = KDKEventFactory->GetEventType(&KCM_EVENT_TYPE);
    if (m_manager->GetEventSource(&m_source) && m_source.IsValid()) m_events->Attach(m_source.Get());
    if (KDKSystem.IsValid() && KDKEventFactory.IsValid()) {
        m_systemEventType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
        m_systemListening = KDKSystem->AddListener(m_listener.Get());
    }
    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_SOFTWARE_UPDATE", &image);
    m_settingsWindow->AddPage(KDKGetString(u"STR_SOFTWARE_UPDATE"), image.Get(), m_window);
    m_settingsWindow->AddListener(m_listener.Get());
}

KCMUpdateWindow::~KCMUpdateWindow()
{
    if (m_window == nullptr) return;
    m_settingsWindow->RemovePage(m_window);
    m_settingsWindow->RemoveListener(m_listener.Get());
    if (m_systemListening) KDKSystem->RemoveListener(m_listener.Get());
    // The queued events, wait events among them, go with the event manager.
    if (m_source.IsValid()) m_events->Detach(m_source.Get());
    m_events.Release();
    m_source.Release();
    if (KDKWindowSystem.IsValid()) {
        KDKWindowSystem->FreeCommandID(m_notifyCommand);
        KDKWindowSystem->FreeCommandID(m_idleCommand);
        KDKWindowSystem->FreeCommandID(m_showCommand);
    }
    FreeRows();
    m_window->RemoveListener(m_listener.Get());
    m_grid.Release();
    m_install.Release();
    m_check.Release();
    m_details.Release();
    m_options.Release();
    m_description.Release();
    m_total.Release();
    m_installText.Release();
    m_settingsWindow.Release();
    m_window->Release();
    m_window = nullptr;
}

KWSWindow* KCMUpdateWindow::Control(const char16_t* name) const
{
    const std::u16string n = name;
    if (n == u"BUTTON_INSTALL") return m_install.Get();
    if (n == u"BUTTON_CHECK") return m_check.Get();
    if (n == u"BUTTON_DETAILS") return m_details.Get();
    if (n == u"CHECK_BOX_UPDATE_OPTIONS") return m_options.Get();
    if (n == u"TEXT_TOTAL_DOWNLOAD_SIZE") return m_total.Get();
    if (n == u"TEXT_DESCRIPTION") return m_description.Get();
    return nullptr;
}

std::u16string KCMUpdateWindow::Shown(KWSWindow* control)
{
    KDKPtr<KWSTextWindow> face;
    KDKPtr<KOSString> text;
    if (control != nullptr && control->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&face)) &&
        face.IsValid() && face->GetWindowText(&text) && text.IsValid())
        return text->GetBuffer();
    return {};
}

std::u16string KCMUpdateWindow::Description() const { return Shown(m_description.Get()); }

KCMComponent* KCMUpdateWindow::RowComponent(uint16_t row) const
{
    const auto found = m_rows.find(row);
    return found != m_rows.end() ? found->second.Get() : nullptr;
}

void KCMUpdateWindow::ShowAndCheck()
{
    if (m_window == nullptr) return;
    ShowPageInFront();
    KDKWindowSystem->PostCommand(m_window, m_checkCommand);
}

void KCMUpdateWindow::RequestShowAndCheck()
{
    if (m_window != nullptr && Allocated(m_showCommand))
        KDKWindowSystem->PostCommand(m_window, m_showCommand);
}

void KCMUpdateWindow::ShowPageInFront()
{
    m_settingsWindow->SetVisible(true);
    m_settingsWindow->BringToFront();
    m_settingsWindow->ShowPage(m_window);
}

void KCMUpdateWindow::SetDescription(const std::u16string& text)
{
    if (m_description.IsValid()) m_description->SetWindowText(text.c_str());
}

void KCMUpdateWindow::FreeRows()
{
    if (KDKWindowSystem.IsValid())
        for (const auto& row : m_rows) KDKWindowSystem->FreeCommandID(row.first);
    m_rows.clear();
    m_checksAtMouseDown.clear();
}

void KCMUpdateWindow::FillGrid()
{
    FreeRows();
    if (!m_grid.IsValid()) return;
    m_grid->RemoveAllItems();
    const std::u16string suffix = String(u"STR_KILOBYTE_SUFFIX");
    const std::u16string newSuffix = String(u"STR_NEW_SUFFIX");
    KDKPtr<KOSList> installed;
    m_manager->GetComponents(KCM_STATE_INSTALLED, &installed, true);
    for (uint32_t state : {KCM_STATE_UPDATE, KCM_STATE_AVAILABLE}) {
        KDKPtr<KOSList> list;
        if (!m_manager->GetComponents(state, &list, true)) continue;
        for (const KDKPtr<KCMComponent>& component : KCMComponentList(list.Get())) {
            if (!KCMOfferedOnPage(component.Get())) continue;
            const uint16_t row = KDKWindowSystem->AllocateCommandID();
            if (row == KWS_NO_COMMAND_ID) return;
            m_rows[row] = component;
            KDKPtr<KOSString> title;
            component->GetTitle(&title);
            std::u16string text = title.IsValid() ? title->GetBuffer() : u"";
            if (component->GetInstallState() == KCM_STATE_AVAILABLE) text += newSuffix;
            KCM_VERSION version{};
            component->GetVersion(&version);
            m_grid->AddItem(row, text.c_str(), nullptr);
            m_grid->SetCellText(row, m_grid->GetColumnID(1), KCMVersionText(version).c_str());
            m_grid->SetCellText(row, m_grid->GetColumnID(2),
                                KCMSizeText(KCMDownloadSizer(installed.Get()).Size(component.Get()), suffix).c_str());
            m_grid->SetItemChecked(row, true);
        }
    }
}

uint32_t KCMUpdateWindow::CheckedSize()
{
    KDKPtr<KOSList> installed;
    m_manager->GetComponents(KCM_STATE_INSTALLED, &installed, true);
    KCMDownloadSizer sizer(installed.Get());
    uint32_t total = 0;
    for (const auto& [row, component] : m_rows)
        if (m_grid->IsItemChecked(row)) total += sizer.Size(component.Get());
    return total;
}

void KCMUpdateWindow::UpdateControls()
{
    const bool installing = m_state.Installing();
    if (m_install.IsValid()) {
        if (m_installText.IsValid())
            m_installText->SetWindowText(installing ? Expanded(u"%CANCEL%").c_str() : String(u"STR_BUTTON_INSTALL").c_str());
        bool anyChecked = false;
        for (const auto& row : m_rows) anyChecked = anyChecked || (m_grid.IsValid() && m_grid->IsItemChecked(row.first));
        m_install->SetEnabled(installing || anyChecked);
    }
    if (m_grid.IsValid()) m_grid->SetEnabled(!installing);
    if (m_check.IsValid()) m_check->SetEnabled(!installing);
    if (installing || !m_grid.IsValid()) return;
    if (m_total.IsValid()) {
        std::u16string text = String(u"STR_TOTAL_DOWNLOAD_SIZE");
        const size_t at = text.find(u"%s");
        const std::u16string size = KCMSizeText(CheckedSize(), String(u"STR_KILOBYTE_SUFFIX"));
        if (at != std::u16string::npos) text.replace(at, 2, size);
        m_total->SetWindowText(text.c_str());
    }
    KCMComponent* selected = RowComponent(m_grid->GetSelectedItem());
    KDKPtr<KOSString> page, abstract;
    const bool hasPage = selected != nullptr && selected->GetWebPage(&page) && page.IsValid() && page->GetLength() > 0;
    if (m_details.IsValid()) m_details->SetEnabled(hasPage);
    if (selected == nullptr) {
        SetDescription(u"");
    } else {
        selected->GetAbstract(&abstract);
        SetDescription(abstract.IsValid() ? abstract->GetBuffer() : u"");
    }
}

void KCMUpdateWindow::SetComponentRows(KCMComponent* component, bool checked)
{
    for (const auto& [row, rowComponent] : m_rows)
        if (rowComponent.Get() == component) m_grid->SetItemChecked(row, checked);
}

void KCMUpdateWindow::SpreadChecks()
{
    const std::map<uint16_t, bool> before = std::move(m_checksAtMouseDown);
    m_checksAtMouseDown.clear();
    for (const auto& [row, wasChecked] : before) {
        const auto found = m_rows.find(row);
        if (found == m_rows.end()) continue;
        const bool checked = m_grid->IsItemChecked(row);
        if (checked == wasChecked) continue;
        KCMSpreadCheck(found->second.Get(), checked,
                       [this](KCMComponent* component, bool on) { SetComponentRows(component, on); });
    }
    UpdateControls();
}

void KCMUpdateWindow::Apply(const KCMUpdateState::Effects& effects)
{
    if (effects.cancelInstall || (effects.cancelAfterMessageIfBusy && KDKSystem.IsValid() && !KDKSystem->IsIdle()))
        m_manager->CancelInstall();
    if (effects.fillGrid) FillGrid();
    if (effects.updateControls) UpdateControls();
    if (effects.description) SetDescription(*effects.description);
    if (effects.showPage) ShowPageInFront();
    if (!effects.message.empty()) {
        // Shown once the handler has let go of the event (see the header).
        m_pendingMessage = effects.message;
        KDKWindowSystem->PostCommand(m_window, m_notifyCommand);
    }
}

void KCMUpdateWindow::HandleManagerEvent(KOSEvent* event)
{
    const uint32_t code = event->GetType();
    const uint8_t group = KOSEventGroupOf(code), number = KOSEventCodeOf(code);
    const KOS_EVENT_DATA* record = event->GetData();
    if (record == nullptr) return;
    if (group == KCM_GROUP_CHECK && number == 1 && record->size >= sizeof(KCM_RESULT_EVENT_DATA)) {
        const bool found = static_cast<const KCM_RESULT_EVENT_DATA*>(record)->result != 0;
        bool offered = false;
        for (uint32_t state : {KCM_STATE_UPDATE, KCM_STATE_AVAILABLE}) {
            KDKPtr<KOSList> list;
            if (found && m_manager->GetComponents(state, &list, true))
                for (const KDKPtr<KCMComponent>& component : KCMComponentList(list.Get()))
                    offered = offered || KCMOfferedOnPage(component.Get());
        }
        Apply(m_state.CheckFinished(found, offered));
    } else if (group == KCM_GROUP_INSTALL) {
        switch (number) {
        case 0: Apply(m_state.InstallStarted()); break;
        case 1:
            if (record->size >= sizeof(KCM_INSTALL_LIST_EVENT_DATA))
                Apply(m_state.ComponentsToInstall(static_cast<const KCM_INSTALL_LIST_EVENT_DATA*>(record)->totalSize));
            break;
        case 2:
            if (record->size >= sizeof(KCM_PROGRESS_EVENT_DATA)) {
                const auto* progress = static_cast<const KCM_PROGRESS_EVENT_DATA*>(record);
                Apply(m_state.Progress(progress->component, progress->bytes));
            }
            break;
        case 3: Apply(m_state.PackagesDownloaded()); break;
        case 4:
            if (record->size >= sizeof(KCM_RESULT_EVENT_DATA))
                Apply(m_state.InstallFinished(static_cast<const KCM_RESULT_EVENT_DATA*>(record)->result != 0,
                                              KDKSystem.IsValid() && KDKSystem->IsIdle()));
            break;
        default: break;
        }
    } else if (group == KCM_GROUP_ERROR && record->size >= sizeof(KCM_ERROR_EVENT_DATA)) {
        Apply(m_state.Error(static_cast<const KCM_ERROR_EVENT_DATA*>(record)->error));
    }
}

void KCMUpdateWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr || m_window == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const uint32_t type = KOSEventTypeOf(event->GetType());
    if (m_managerEventType != 0 && type == (m_managerEventType & 0xFFF)) {
        HandleManagerEvent(event);
        return;
    }
    if (m_systemEventType != 0 && type == (m_systemEventType & 0xFFF)) {
        if (KOSEventGroupOf(event->GetType()) == 0 && KOSEventCodeOf(event->GetType()) == KOS_SYSTEM_EVENT_USER_PRESENCE)
            KDKWindowSystem->PostCommand(m_window, m_idleCommand);
        return;
    }
    KDKWindow<KWSDialogWindow>::OnEvent(event);
}

void KCMUpdateWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (m_window == nullptr) return;
    if (SameWindow(window, m_settingsWindow.Get())) {
        switch (command) {
        case kCommandOk:
        case kCommandApply:
            m_manager->SetUpdateFrequency(m_options.IsValid() && m_options->IsChecked() ? 5 : 0);
            break;
        case kCommandCancel:
            m_manager->CancelInstall();
            if (m_options.IsValid()) m_options->SetChecked(m_manager->GetUpdateFrequency() != 0);
            break;
        case kCommandHelp:
            if (m_window->IsVisible() && m_settingsWindow->IsVisible()) KDKShowHelp(kHelpTopic);
            break;
        default: break;
        }
        return;
    }
    if (Allocated(m_notifyCommand) && command == m_notifyCommand) {
        const std::u16string message = std::move(m_pendingMessage);
        m_pendingMessage.clear();
        if (!message.empty())
            KDKMessageBox(m_settingsWindow.Get(), String(u"STR_UPDATE_TITLE").c_str(), message.c_str(), 0);
        return;
    }
    if (Allocated(m_idleCommand) && command == m_idleCommand) {
        m_manager->CheckForUpdates();
        return;
    }
    if (Allocated(m_showCommand) && command == m_showCommand) {
        ShowAndCheck();
        return;
    }
    if (m_check.IsValid() && (SameWindow(window, m_check.Get()) || command == m_checkCommand)) {
        Apply(m_state.CheckPressed());
        m_manager->CheckForUpdates();
    } else if (m_install.IsValid() && SameWindow(window, m_install.Get())) {
        Apply(m_state.InstallPressed([this] {
            KDKPtr<KOSList> components;
            if (!KDKObjectFactory->CreateList(&components)) return false;
            for (const auto& [row, component] : m_rows)
                if (m_grid->IsItemChecked(row)) components->AddTail(component.Get());
            return m_manager->InstallComponents(components.Get(), true);
        }));
    } else if (m_details.IsValid() && SameWindow(window, m_details.Get())) {
        KCMComponent* selected = m_grid.IsValid() ? RowComponent(m_grid->GetSelectedItem()) : nullptr;
        KDKPtr<KOSString> page;
        if (selected != nullptr && selected->GetWebPage(&page) && page.IsValid() && page->GetLength() > 0)
            KDKWindowSystem->OpenDocument(page->GetBuffer());
    }
}

void KCMUpdateWindow::OnSelectionChanged(KWSWindow* window)
{
    if (m_grid.IsValid() && SameWindow(window, m_grid.Get())) UpdateControls();
}

void KCMUpdateWindow::OnCheckChanged(KWSWindow* window)
{
    if (m_options.IsValid() && SameWindow(window, m_options.Get()) && m_settingsWindow.IsValid())
        m_settingsWindow->SetApplyEnabled(true);
}

void KCMUpdateWindow::OnMouseDown(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (!m_grid.IsValid() || !SameWindow(window, m_grid.Get())) return;
    m_checksAtMouseDown.clear();
    for (const auto& row : m_rows) m_checksAtMouseDown[row.first] = m_grid->IsItemChecked(row.first);
}

void KCMUpdateWindow::OnMouseUp(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (m_grid.IsValid() && SameWindow(window, m_grid.Get()) && !m_checksAtMouseDown.empty()) SpreadChecks();
}

void KCMUpdateWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!m_grid.IsValid() || !SameWindow(window, m_grid.Get())) return;
    float width = 0, height = 0;
    m_grid->GetClientSize(&width, &height);
    const float rest = width - m_grid->GetColumnWidth(m_grid->GetColumnID(1)) - m_grid->GetColumnWidth(m_grid->GetColumnID(2));
    if (rest > 0) m_grid->SetColumnWidth(KWS_GRID_FIRST_COLUMN, rest);
}
