// The main window's frame: construction and teardown, the tool bar row and the docks, the class
// drop-down, the command table, the frame's events, the information panels, the add-class and
// add-student commands and the availability of every command.
#include "KSAGradebookWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "KSAAddClassDlg.h"
#include "KSAAddStudentDlg.h"
#include "KSAGradebookDialog.h"
#include "KSAGradebookIds.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSString.h"
#include "kpl/text.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// The menu items of the command table, by code 1 to 17.
constexpr const char16_t* kMenuItems[] = {
    nullptr,
    u"MENU_ITEM_IMPORT_CLASSES",  u"MENU_ITEM_EXPORT_CLASSES", u"MENU_ITEM_EXIT",
    u"MENU_ITEM_ADD_STUDENT",     u"MENU_ITEM_ADD_CLASS",      u"MENU_ITEM_ADD_SESSION",
    u"MENU_ITEM_CUT",             u"MENU_ITEM_COPY",           u"MENU_ITEM_PASTE",
    u"MENU_ITEM_DELETE",          u"MENU_ITEM_HELP_TOPICS",    u"MENU_ITEM_ABOUT",
    u"MENU_ITEM_REPORT_CLASS",    u"MENU_ITEM_REPORT_STUDENT", u"MENU_ITEM_IMPORT_STUDENTS",
    u"MENU_ITEM_EXPORT_STUDENTS", u"MENU_ITEM_EXPORT_SESSIONS"};

// The tool bar buttons and the code each runs (0: Back and Next).
struct ButtonCode {
    const char16_t* name;
    uint32_t code;
};
constexpr ButtonCode kButtons[] = {
    {u"BUTTON_BACK", 0},
    {u"BUTTON_NEXT", 0},
    {u"BUTTON_ADD_CLASS", KSA_COMMAND_ADD_CLASS},
    {u"BUTTON_ADD_STUDENT", KSA_COMMAND_ADD_STUDENT},
    {u"BUTTON_ADD_SESSION", KSA_COMMAND_ADD_SESSION},
    {u"BUTTON_CUT", KSA_COMMAND_CUT},
    {u"BUTTON_COPY", KSA_COMMAND_COPY},
    {u"BUTTON_PASTE", KSA_COMMAND_PASTE},
    {u"BUTTON_DELETE", KSA_COMMAND_DELETE},
};

// The standard help command.
constexpr uint16_t kHelpCommand = 4;
// The clipboard's text format.
constexpr uint32_t kTextFormat = 0;

constexpr float kPanelWidth = 253;

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

// Whether the events of `window` reach `frame`'s listeners already: every window on the way up
// passes its events on to its parent. A listener added there as well would hear each event again.
bool EventsReachFrame(KWSWindow* window, KWSWindow* frame)
{
    KDKPtr<KWSWindow> current(window);
    for (int depth = 0; depth < 64 && current.IsValid(); ++depth) {
        if (SameWindow(current.Get(), frame)) return true;
        if ((current->GetStyle() & KWS_STYLE_FORWARD_EVENTS) == 0) return false;
        KDKPtr<KWSWindow> parent;
        if (!current->GetParent(&parent)) return false;
        current = parent;
    }
    return false;
}

uint16_t TableCommand(const char16_t* name)
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : KWS_NO_COMMAND_ID;
}

std::u16string NameOf(KVMClass* item)
{
    KDKPtr<KOSString> name;
    if (item == nullptr || !item->GetName(&name) || !name.IsValid() || name->GetBuffer() == nullptr) return {};
    return name->GetBuffer();
}

std::u16string Lower(const std::u16string& text)
{
    const KDKString lower = ToLowerCopy(text.c_str());
    return lower.GetBuffer() != nullptr ? std::u16string(lower.GetBuffer()) : std::u16string();
}

template <class T>
T* ElementOf(KWSLayoutWindow* layout, const char16_t* name, const GUID& id, KDKPtr<T>& out)
{
    KDKPtr<KWSWindow> element;
    if (layout == nullptr || !layout->GetElement(name, true, &element) || !element.IsValid()) return nullptr;
    element->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out.Get();
}

// Adds the set's hot keys to the window and to every descendant.
void AddHotKeysEverywhere(KWSWindow* window)
{
    if (window == nullptr || !KDKWindowTable.IsValid()) return;
    KDKWindowTable->AddHotKeys(window, u"HOT_KEY_GRADEBOOK");
}

} // namespace

KSAGradebookWindow::KSAGradebookWindow()
{
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid()) return;
    // 2. The frame over the primary work area.
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(1, KWS_MONITOR_DEFAULT);
    const KDKString title = KSAText(u"STR_GRADEBOOK_NAME");
    if (!KDKWindowFactory->CreateWindow(title.GetBuffer(), work.left, work.top, work.right - work.left,
                                        work.bottom - work.top, 0x4BA4, 0, nullptr, &m_frame) ||
        !m_frame.IsValid())
        return;
    m_window = m_frame.Get();
    m_frame->SetMinimumSize(758, 400);
    KDKPtr<KGSImage> icon;
    if (KDKGetImage(u"IMAGE_GRADEBOOK", &icon)) m_frame->SetIcon(icon.Get());

    // 12-13. The event manager; the vote model's events through it. They come before the rest of
    // the window so that the class list's figures can be read meanwhile: a change after the
    // subscription reaches the window as an event, handled once its messages run.
    if (KDKEventFactory.IsValid()) m_modelEventType = KDKEventFactory->GetEventType(&KVM_EVENT_TYPE);
    m_events.Attach(new KDKEventManager(m_frame.Get(), m_listener.Get()));
    if (KSAVoteManager.IsValid()) {
        SubscribeModelEvents();
        try {
            m_startFigures = std::async(std::launch::async, [] {
                ClassFigureMap figures;
                ReadClassFigures(figures);
                return figures;
            });
        } catch (const std::system_error&) {
            // Without a thread the class list reads its figures itself.
        }
    }

    // 3-6. The tool bar row in the top dock.
    BuildToolbarRow();
    // 7. The panel container in the information dock, with the six panels.
    BuildPanels();

    // 8. The menu and the command table.
    if (KDKWindowTable.IsValid()) KDKWindowTable->CreateMenuWindow(u"MENU_GRADEBOOK", 0x1002, m_frame.Get(), &m_menu);
    for (uint32_t code = 1; code <= 17; ++code) {
        const uint16_t id = TableCommand(kMenuItems[code]);
        if (id == KWS_NO_COMMAND_ID || id == 0) continue;
        m_commands[id] = code;
        m_commandIds[code] = id;
    }
    m_commands[kHelpCommand] = KSA_COMMAND_HELP;

    // 9. The status bar with its one part.
    if (KDKWindowFactory->CreateStatusBarWindow(u"WINDOW_GRADEBOOK_STATUS_BAR", 0x1002, m_frame.Get(), &m_statusBar) &&
        m_statusBar.IsValid()) {
        m_statusItem = KDKWindowSystem->AllocateCommandID();
        m_statusBar->AddItem(m_statusItem, u"", nullptr);
    }

    // 10. The grid over the client area.
    float clientWidth = 0, clientHeight = 0;
    m_frame->GetClientSize(&clientWidth, &clientHeight);
    m_grid.Attach(new KSAGridWindow(m_frame.Get(), clientWidth, clientHeight, this));

    // 11. Attendance texts.
    const std::pair<int32_t, const char16_t*> attendance[] = {{KVM_ATTENDANCE_PRESENT, u"STR_ATTENDANCE_PRESENT"},
                                                              {KVM_ATTENDANCE_TARDY, u"STR_ATTENDANCE_TARDY"},
                                                              {KVM_ATTENDANCE_ABSENT, u"STR_ATTENDANCE_ABSENT"},
                                                              {KVM_ATTENDANCE_EXCUSED, u"STR_ATTENDANCE_EXCUSED"}};
    for (const auto& [value, name] : attendance) {
        const KDKString text = KSAText(name);
        m_attendanceTexts[value] = text.GetBuffer();
        m_attendanceValues[text.GetBuffer()] = value;
    }

    // The listener on the frame and its parts.
    if (m_listener.IsValid()) {
        m_frame->AddListener(m_listener.Get());
        // The windows whose events do not come through the frame are listened to themselves.
        for (KWSWindow* w : {static_cast<KWSWindow*>(m_panelContainer.Get()),
                             static_cast<KWSWindow*>(m_toolbarLayout.Get()), static_cast<KWSWindow*>(m_classList.Get()),
                             static_cast<KWSWindow*>(m_dateList.Get()), static_cast<KWSWindow*>(m_sessionList.Get()),
                             m_separator1.Get(), m_separator2.Get(), static_cast<KWSWindow*>(m_navigationBar.Get()),
                             static_cast<KWSWindow*>(m_editBar.Get()), static_cast<KWSWindow*>(m_menu.Get())})
            if (w != nullptr && !EventsReachFrame(w, m_frame.Get())) w->AddListener(m_listener.Get());
    }
    ShowClassPanel(nullptr);

    // 14. The drop-downs' prompts.
    const std::pair<KWSListWindow*, const char16_t*> prompts[] = {{m_classList.Get(), u"STR_DROPDOWN_CHOOSE_CLASS"},
                                                                  {m_dateList.Get(), u"STR_DROPDOWN_CHOOSE_DATE"},
                                                                  {m_sessionList.Get(), u"STR_DROPDOWN_CHOOSE_SESSION"}};
    uint16_t* promptIds[] = {&m_classPrompt, &m_datePrompt, &m_sessionPrompt};
    for (int i = 0; i < 3; ++i) {
        *promptIds[i] = KDKWindowSystem->AllocateCommandID();
        if (prompts[i].first != nullptr)
            prompts[i].first->InsertItem(0, *promptIds[i], KSAText(prompts[i].second).GetBuffer(), nullptr);
    }

    // 15. The fixed column ids.
    for (uint16_t* id : {&m_classNameColumn, &m_studentCountColumn, &m_classScoreColumn, &m_lastNameColumn,
                         &m_firstNameColumn, &m_averageColumn, &m_attendanceColumn})
        *id = KDKWindowSystem->AllocateCommandID();

    // 16. Hot keys.
    AddHotKeysEverywhere(m_frame.Get());
    AddHotKeysEverywhere(m_menu.Get());
    if (m_grid.IsValid()) AddHotKeysEverywhere(m_grid->GetWindow());

    // 17. The last folder; one that is gone is forgotten.
    ReadLastPath();

    // 18. The class list.
    FillClassDropDown();
    RebuildGrid(true);
    if (m_grid.IsValid()) m_grid->SortByColumn(m_classNameColumn, false);
    if (m_startFigures.valid()) m_startFigures.get();

    // 19. Shown in front with the focus; the commands brought up to date.
    m_frame->SetVisible(true);
    m_frame->BringToForeground();
    m_frame->SetFocus();
    OnClientSizeChanged(m_frame.Get());
    m_clipboardFormat = KDKWindowFactory->RegisterClipboardFormat(&KSA_GRADEBOOK_CLIPBOARD_FORMAT);
    UpdateCommands();
}

void KSAGradebookWindow::BuildToolbarRow()
{
    if (!KDKWindowTable.IsValid()) return;
    // 3. The layout and its seven elements.
    if (!KDKWindowTable->CreateLayoutWindow(u"LAYOUT_GRADEBOOK_TOOLBAR", 0, 0, 0, 0, 0x1002, 0, m_frame.Get(),
                                            &m_toolbarLayout) ||
        !m_toolbarLayout.IsValid())
        return;
    m_toolbarLayout->UpdateLayout(true);
    KWSLayoutWindow* layout = m_toolbarLayout.Get();
    ElementOf(layout, u"WINDOW_TOOLBAR_NAVIGATION", IID_KWSWindow, m_navigationHolder);
    ElementOf(layout, u"DROP_DOWN_CLASS_NAME", IID_KWSListWindow, m_classList);
    ElementOf(layout, u"LIST_SEPARATOR_1", IID_KWSWindow, m_separator1);
    ElementOf(layout, u"DROP_DOWN_DATE", IID_KWSListWindow, m_dateList);
    ElementOf(layout, u"LIST_SEPARATOR_2", IID_KWSWindow, m_separator2);
    ElementOf(layout, u"DROP_DOWN_SESSION_NAME", IID_KWSListWindow, m_sessionList);
    ElementOf(layout, u"WINDOW_TOOLBAR_EDIT", IID_KWSWindow, m_editHolder);
    for (const ButtonCode& button : kButtons) m_buttons[button.name] = TableCommand(button.name);
    KDKGetImage(u"IMAGE_NAVIGATION_SEPARATOR", &m_separatorImage);

    // 4. The two tool bars in their holders, each holder as big as its bar.
    const std::pair<const char16_t*, KWSWindow*> bars[] = {{u"TOOLBAR_NAVIGATION", m_navigationHolder.Get()},
                                                           {u"TOOLBAR_EDIT", m_editHolder.Get()}};
    KDKPtr<KWSToolBarWindow>* made[] = {std::addressof(m_navigationBar), std::addressof(m_editBar)};
    for (int i = 0; i < 2; ++i) {
        if (bars[i].second == nullptr ||
            !KDKWindowTable->CreateToolBarWindow(bars[i].first, 0x1002, 0, 0, 1, bars[i].second, 1, &*made[i]) ||
            !made[i]->IsValid())
            continue;
        KWSToolBarWindow* bar = made[i]->Get();
        if (i == 1) {
            // A blank first item keeps the edit bar's buttons off its left edge; disabled, it
            // never shows as a button.
            const uint16_t blank = KDKWindowSystem->AllocateCommandID();
            bar->InsertItem(0, blank, u"", nullptr);
            bar->SetItemEnabled(blank, false);
            KDKWindowSystem->FreeCommandID(blank);
        }
        float width = 0, height = 0;
        bar->GetIdealSize(&width, &height);
        bar->SetBounds(0, 0, width, height);
        bars[i].second->SetSize(width, height);
    }

    // 5. One row: from x = 4, each element its width + 4 further; shorter elements centred.
    std::vector<KDKPtr<KWSWindow>> row;
    for (uint32_t i = 0; i < layout->GetElementCount(); ++i) {
        KDKPtr<KWSWindow> element;
        if (layout->GetElementAt(i, &element) && element.IsValid()) row.push_back(element);
    }
    float x = 4, tallest = 0;
    for (const auto& element : row) {
        float px = 0, py = 0, w = 0, h = 0;
        element->GetPosition(&px, &py);
        element->GetSize(&w, &h);
        element->SetPosition(x, py);
        x += w + 4;
        tallest = std::max(tallest, h);
    }
    for (const auto& element : row) {
        float px = 0, py = 0, w = 0, h = 0;
        element->GetPosition(&px, &py);
        element->GetSize(&w, &h);
        element->SetPosition(px, h < tallest ? std::floor((tallest - h) / 2) + 1 : 1);
    }
    float outerWidth = 0, outerHeight = 0, clientWidth = 0, clientHeight = 0;
    layout->GetSize(&outerWidth, &outerHeight);
    layout->GetClientSize(&clientWidth, &clientHeight);
    const float layoutWidth = x + (outerWidth - clientWidth), layoutHeight = (outerHeight - clientHeight) + 2 + tallest;
    layout->SetSize(layoutWidth, layoutHeight);

    // 6. The top dock with the row; the drop-downs and Next start disabled.
    if (KDKWindowFactory->CreateDockWindow(u"Gradebook Toolbar Dock", 0x1002, 0, 0, layoutWidth, layoutHeight, 1, 1,
                                           m_frame.Get(), &m_toolbarDock) &&
        m_toolbarDock.IsValid()) {
        KDKPtr<KWSDockWindow> dock;
        if (m_toolbarDock->QueryInterface(&IID_KWSDockWindow, reinterpret_cast<void**>(&dock)) && dock.IsValid())
            dock->SetContent(layout);
    }
    for (KWSListWindow* list : {m_classList.Get(), m_dateList.Get(), m_sessionList.Get()})
        if (list != nullptr) list->SetEnabled(false);
    if (m_navigationBar.IsValid()) m_navigationBar->SetItemEnabled(m_buttons[u"BUTTON_NEXT"], false);
}

void KSAGradebookWindow::BuildPanels()
{
    float clientWidth = 0, clientHeight = 0;
    m_frame->GetClientSize(&clientWidth, &clientHeight);
    if (!KDKWindowFactory->CreateWindow(u"Panel Container", 0, 0, kPanelWidth, clientHeight, 0x1002, 0, m_frame.Get(),
                                        &m_panelContainer) ||
        !m_panelContainer.IsValid())
        return;
    if (KDKWindowFactory->CreateDockWindow(u"Gradebook Info Dock", 0x1000, 0, 0, kPanelWidth, clientHeight, 8, 8,
                                           m_frame.Get(), &m_infoDock) &&
        m_infoDock.IsValid()) {
        KDKPtr<KWSDockWindow> dock;
        if (m_infoDock->QueryInterface(&IID_KWSDockWindow, reinterpret_cast<void**>(&dock)) && dock.IsValid())
            dock->SetContent(m_panelContainer.Get());
        // The dock's edge comes on top of the container's width.
        float outerWidth = 0, outerHeight = 0, innerWidth = 0, innerHeight = 0;
        m_infoDock->GetSize(&outerWidth, &outerHeight);
        m_infoDock->GetClientSize(&innerWidth, &innerHeight);
        float contentWidth = 0, contentHeight = 0;
        m_panelContainer->GetSize(&contentWidth, &contentHeight);
        if (contentWidth < kPanelWidth) m_infoDock->SetSize(outerWidth + (kPanelWidth - contentWidth), outerHeight);
    }
    KWSWindow* container = m_panelContainer.Get();
    m_classPanel.Attach(new KSAClassPanel(container));
    m_studentPanel.Attach(new KSAStudentPanel(container));
    m_questionPanel.Attach(new KSAQuestionPanel(container));
    m_sessionPanel.Attach(new KSASessionPanel(container));
    m_dayPanel.Attach(new KSADatePanel(container, true));
    m_dateColumnPanel.Attach(new KSADatePanel(container, false));
}

KSAGradebookWindow::~KSAGradebookWindow() { ReleaseAll(); }

uint32_t KSAGradebookWindow::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

void KSAGradebookWindow::ReleaseAll()
{
    if (m_startFigures.valid()) m_startFigures.wait();
    if (KDKWindowSystem.IsValid()) {
        for (uint16_t id : {m_classNameColumn, m_studentCountColumn, m_classScoreColumn, m_lastNameColumn,
                            m_firstNameColumn, m_averageColumn, m_attendanceColumn, m_statusItem})
            if (id != 0 && id != GRID_NO_ID) KDKWindowSystem->FreeCommandID(id);
        const std::pair<KWSListWindow*, uint16_t> prompts[] = {
            {m_classList.Get(), m_classPrompt}, {m_dateList.Get(), m_datePrompt}, {m_sessionList.Get(), m_sessionPrompt}};
        for (const auto& [list, id] : prompts) {
            if (id == GRID_NO_ID) continue;
            if (list != nullptr) list->RemoveItem(id);
            KDKWindowSystem->FreeCommandID(id);
        }
        for (auto& [id, item] : m_classItems.byId) {
            if (m_classList.IsValid()) m_classList->RemoveItem(id);
            KDKWindowSystem->FreeCommandID(id);
        }
        for (auto* maps : {&m_studentRows.byId}) for (auto& entry : *maps) KDKWindowSystem->FreeCommandID(entry.first);
        for (auto& entry : m_classRows.byId) KDKWindowSystem->FreeCommandID(entry.first);
        for (auto& entry : m_dateColumns.byId) KDKWindowSystem->FreeCommandID(entry.first);
        for (auto& entry : m_sessionColumns.byId) KDKWindowSystem->FreeCommandID(entry.first);
        for (auto& entry : m_questionColumns.byId) KDKWindowSystem->FreeCommandID(entry.first);
        for (auto& entry : m_dateItems.byId) KDKWindowSystem->FreeCommandID(entry.first);
        for (auto& entry : m_sessionItems.byId) KDKWindowSystem->FreeCommandID(entry.first);
    }
    m_classItems.Clear();
    m_studentRows.Clear();
    m_classRows.Clear();
    m_dateColumns.Clear();
    m_sessionColumns.Clear();
    m_questionColumns.Clear();
    m_dateItems.Clear();
    m_sessionItems.Clear();
    m_class.Release();
    m_date.Release();
    m_session.Release();
    UnsubscribeModelEvents();
    ReleaseProgressRelay();
    m_events.Release();
    m_openEdit.Release();
    m_openDropDown.Release();
    m_grid.Release();
    m_classPanel.Release();
    m_studentPanel.Release();
    m_questionPanel.Release();
    m_sessionPanel.Release();
    m_dayPanel.Release();
    m_dateColumnPanel.Release();
    if (m_frame.IsValid()) {
        m_closing = true;
        if (m_listener.IsValid()) {
            for (KWSWindow* w : {static_cast<KWSWindow*>(m_classList.Get()), static_cast<KWSWindow*>(m_dateList.Get()),
                                 static_cast<KWSWindow*>(m_sessionList.Get()), m_separator1.Get(), m_separator2.Get(),
                                 static_cast<KWSWindow*>(m_navigationBar.Get()),
                                 static_cast<KWSWindow*>(m_editBar.Get()), static_cast<KWSWindow*>(m_menu.Get()),
                                 m_panelContainer.Get(), static_cast<KWSWindow*>(m_toolbarLayout.Get())})
                if (w != nullptr) w->RemoveListener(m_listener.Get());
        }
        m_frame->Close();
        if (m_listener.IsValid()) m_frame->RemoveListener(m_listener.Get());
    }
    m_window = nullptr;
    m_frame.Release();
    m_menu.Release();
    m_navigationBar.Release();
    m_editBar.Release();
    m_classList.Release();
    m_dateList.Release();
    m_sessionList.Release();
    m_separator1.Release();
    m_separator2.Release();
    m_navigationHolder.Release();
    m_editHolder.Release();
    m_toolbarLayout.Release();
    m_toolbarDock.Release();
    m_panelContainer.Release();
    m_infoDock.Release();
    m_statusBar.Release();
    m_separatorImage.Release();
}

void KSAGradebookWindow::SubscribeModelEvents()
{
    if (m_subscribed || !KSAVoteManager.IsValid() || !m_events.IsValid()) return;
    if (!m_modelSource.IsValid() && !KSAVoteManager->GetEventSource(&m_modelSource)) return;
    if (m_modelSource.IsValid() && m_events->Attach(m_modelSource.Get())) m_subscribed = true;
}

void KSAGradebookWindow::UnsubscribeModelEvents()
{
    if (m_subscribed && m_events.IsValid() && m_modelSource.IsValid()) m_events->Detach(m_modelSource.Get());
    m_subscribed = false;
    m_modelSource.Release();
}

// ---- The last folder ----

void KSAGradebookWindow::ReadLastPath()
{
    m_lastPath = u"";
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS,
                                              KSA_GRADEBOOK_REGISTRY_KEY);
    if (!key.IsValid()) return;
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key->GetValue(KSA_GRADEBOOK_LAST_PATH, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return;
    const auto* units = static_cast<const char16_t*>(data->GetBuffer());
    const size_t count = data->GetSize() / sizeof(char16_t);
    std::u16string text;
    for (size_t i = 0; units != nullptr && i < count && units[i] != 0; ++i) text.push_back(units[i]);
    m_lastPath = text.c_str();
    if (!text.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(kpl::ToUtf8(text), error)) {
            m_lastPath = u"";
            SaveLastPath();
        }
    }
}

void KSAGradebookWindow::SaveLastPath()
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS,
                                              KSA_GRADEBOOK_REGISTRY_KEY);
    if (!key.IsValid()) return;
    const char16_t* text = m_lastPath.GetBuffer() != nullptr ? m_lastPath.GetBuffer() : u"";
    const size_t length = std::char_traits<char16_t>::length(text);
    KDKWriteSettingBytes(key.Get(), KSA_GRADEBOOK_LAST_PATH, text,
                         static_cast<uint32_t>((length + 1) * sizeof(char16_t)));
}

// ---- The class drop-down ----

void KSAGradebookWindow::FillClassDropDown()
{
    KDKPtr<KOSList> classes;
    if (KSAVoteManager.IsValid() && KSAVoteManager->GetClasses(&classes) && classes.IsValid()) {
        KDKPtr<KOSEnumeration> items;
        if (classes->GetEnumeration(&items) && items.IsValid())
            while (items->HasMoreElements()) {
                KOSInterface* item = nullptr;
                if (items->GetNextElement(&item) && item != nullptr) AddClassItem(static_cast<KVMClass*>(item));
            }
    }
    if (m_classList.IsValid() && m_classList->GetItemCount() <= 1) {
        m_classList->ClearSelection();
        m_classList->SetEnabled(false);
        m_classListEnabled = false;
    }
}

void KSAGradebookWindow::AddClassItem(KVMClass* item)
{
    if (item == nullptr || item->IsHidden() || m_classItems.Find(item->GetId()) != GRID_NO_ID ||
        !m_classList.IsValid())
        return;
    InsertClassItem(item, KDKWindowSystem->AllocateCommandID());
    if (!m_classListEnabled && m_classList->GetItemCount() > 1) {
        m_classList->SetEnabled(true);
        m_classListEnabled = true;
        m_classList->SetSelectedItem(m_classPrompt);
        m_class.Release();
    }
    UpdateFileAndReportCommands();
}

uint16_t KSAGradebookWindow::SortedItemIndex(KWSListWindow* list, const std::u16string& lower,
                                             const std::function<std::u16string(uint16_t)>& lowerNameOf)
{
    const uint16_t count = list->GetItemCount();
    for (uint16_t i = 1; i < count; ++i)
        if (lowerNameOf(list->GetItemID(i)) >= lower) return i;
    return count;
}

void KSAGradebookWindow::InsertClassItem(KVMClass* item, uint16_t id)
{
    const std::u16string name = NameOf(item);
    const uint16_t index = SortedItemIndex(m_classList.Get(), Lower(name), [this](uint16_t other) {
        KVMClass* held = m_classItems.Get(other);
        return held != nullptr ? Lower(NameOf(held)) : std::u16string();
    });
    m_classList->InsertItem(index, id, name.c_str(), nullptr);
    m_classItems.Add(id, item->GetId(), item);
}

void KSAGradebookWindow::RenameClassItem(KVMClass* item)
{
    if (item == nullptr || !m_classList.IsValid()) return;
    const uint16_t id = m_classItems.Find(item->GetId());
    if (id == GRID_NO_ID) return;
    const bool selected = m_classList->IsItemSelected(id);
    KDKPtr<KVMClass> keep = m_classItems.Get(id);
    m_classList->RemoveItem(id);
    m_classItems.Erase(id, item->GetId());
    InsertClassItem(keep.Get(), id);
    if (selected) m_classList->SetSelectedItem(id);
}

void KSAGradebookWindow::RemoveClassItem(KVMClass* item)
{
    if (item == nullptr || !m_classList.IsValid()) return;
    const uint16_t id = m_classItems.Find(item->GetId());
    if (id == GRID_NO_ID) return;
    m_classList->RemoveItem(id);
    m_classItems.Erase(id, item->GetId());
    KDKWindowSystem->FreeCommandID(id);
    if (m_classListEnabled && m_classList->GetItemCount() <= 1) {
        m_classList->ClearSelection();
        m_class.Release();
        m_classList->SetEnabled(false);
        m_classListEnabled = false;
    }
}

uint16_t KSAGradebookWindow::ClassItemOf(uint32_t classId) const { return m_classItems.Find(classId); }

// ---- Frame events ----

void KSAGradebookWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (graphics == nullptr || !KDKWindowSystem.IsValid()) return;
    if (SameWindow(window, m_frame.Get())) {
        float w = 0, h = 0;
        m_frame->GetClientSize(&w, &h);
        graphics->FillRectangle(0, 0, w, h, KDKWindowSystem->GetSystemColor(1));
    } else if (SameWindow(window, m_separator1.Get()) || SameWindow(window, m_separator2.Get())) {
        float w = 0, h = 0;
        window->GetClientSize(&w, &h);
        graphics->FillRectangle(0, 0, w, h, KDKWindowSystem->GetSystemColor(13));
        if (m_separatorImage.IsValid()) graphics->DrawImageAt(m_separatorImage.Get(), 0, 0);
    } else if (SameWindow(window, m_toolbarLayout.Get()) || SameWindow(window, m_panelContainer.Get())) {
        graphics->FillRectangle(update.left, update.top, update.right, update.bottom,
                                KDKWindowSystem->GetSystemColor(13));
    }
}

void KSAGradebookWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!SameWindow(window, m_frame.Get()) || !m_grid.IsValid()) return;
    float w = 0, h = 0;
    m_frame->GetClientSize(&w, &h);
    m_grid->GetWindow()->SetSize(w, h);
}

void KSAGradebookWindow::OnFocusChanged(KWSWindow* window)
{
    if (m_passingFocus || !SameWindow(window, m_frame.Get()) || !m_grid.IsValid() || !m_frame->HasFocus()) return;
    m_passingFocus = true;
    m_grid->GetWindow()->SetFocus();
    m_passingFocus = false;
}

void KSAGradebookWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (SameWindow(window, m_frame.Get()) && KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
}

void KSAGradebookWindow::OnEditSelectionChanged(KWSWindow* window)
{
    if (m_openEdit.IsValid() && SameWindow(window, m_openEdit.Get())) UpdateCommands();
}

void KSAGradebookWindow::OnCommand(KWSWindow*, uint16_t id) { RunCommand(id); }

void KSAGradebookWindow::RunCommand(uint16_t id)
{
    if (const auto it = m_commands.find(id); it != m_commands.end()) {
        RunCode(it->second);
        return;
    }
    for (const ButtonCode& button : kButtons) {
        const auto found = m_buttons.find(button.name);
        if (found == m_buttons.end() || found->second != id || id == KWS_NO_COMMAND_ID) continue;
        if (button.code != 0) RunCode(button.code);
        else if (std::u16string_view(button.name) == u"BUTTON_BACK") GoBack();
        else GoForward();
        return;
    }
}

void KSAGradebookWindow::RunCode(uint32_t code)
{
    switch (code) {
    case KSA_COMMAND_EXIT:
        if (m_frame.IsValid()) m_frame->Close();
        break;
    case KSA_COMMAND_ADD_CLASS:
        CloseCellEditor();
        AddClassCommand();
        break;
    case KSA_COMMAND_ADD_STUDENT:
        if (GetActiveClass().IsValid()) {
            CloseCellEditor();
            AddStudentCommand();
        }
        break;
    case KSA_COMMAND_HELP:
        if (KDKHelpSystem.IsValid()) KDKHelpSystem->ShowTopic(u"kavraVote/Using the Gradebook/Using the Gradebook.htm");
        break;
    case KSA_COMMAND_ABOUT:
        if (KDKPtr<KCMComponentManager> components = KSAGradebookService<KCMComponentManager>(IID_KCMComponentManager);
            components.IsValid())
            components->ShowAbout(m_frame.Get(), 0, false);
        break;
    case KSA_COMMAND_ADD_SESSION:
        if (m_class.IsValid()) AddSessionCommand();
        break;
    case KSA_COMMAND_CUT: Cut(); break;
    case KSA_COMMAND_COPY: Copy(); break;
    case KSA_COMMAND_PASTE: Paste(); break;
    case KSA_COMMAND_DELETE: Delete(); break;
    case KSA_COMMAND_IMPORT_CLASSES: ImportArchive(nullptr); break;
    case KSA_COMMAND_IMPORT_STUDENTS: ImportStudents(); break;
    case KSA_COMMAND_EXPORT_CLASSES: Export(16); break;
    case KSA_COMMAND_EXPORT_STUDENTS: Export(32); break;
    case KSA_COMMAND_EXPORT_SESSIONS: Export(64); break;
    case KSA_COMMAND_REPORT_CLASS: CreateReport(0x10); break;
    case KSA_COMMAND_REPORT_STUDENT: CreateReport(0x20); break;
    default: break;
    }
    UpdateCommands();
}

uint16_t KSAGradebookWindow::CommandId(uint32_t code) const
{
    const auto it = m_commandIds.find(code);
    return it != m_commandIds.end() ? it->second : KWS_NO_COMMAND_ID;
}

// ---- The drop-downs ----

void KSAGradebookWindow::OnSelectionChanged(KWSWindow* window)
{
    if (SameWindow(window, m_classList.Get())) {
        const uint16_t item = m_classList->GetSelectedItem();
        KVMClass* chosen = m_classItems.Get(item);
        if (chosen == nullptr) {
            if (m_class.IsValid()) {
                m_back.push_back(CurrentViewData());
                m_next.clear();
                ResetToClassList(false);
            }
        } else if (!m_class.IsValid() || chosen->GetId() != m_class->GetId()) {
            SetNavigation(chosen, nullptr, nullptr, true, false);
        }
    } else if (SameWindow(window, m_dateList.Get())) {
        KSADateData* day = m_dateItems.Get(m_dateList->GetSelectedItem());
        if (day != m_date.Get()) SetNavigation(m_class.Get(), day, nullptr, true, true);
    } else if (SameWindow(window, m_sessionList.Get())) {
        KVMSession* session = m_sessionItems.Get(m_sessionList->GetSelectedItem());
        const bool same = (session == nullptr && !m_session.IsValid()) ||
                          (session != nullptr && m_session.IsValid() && session->GetId() == m_session->GetId());
        if (!same) SetNavigation(m_class.Get(), m_date.Get(), session, true, true);
    } else {
        return;
    }
    ClearGrid();
    CloseCellEditor();
}

// ---- Information panels ----

bool KSAGradebookWindow::PanelVisible(KSAInformationPanel* panel) const
{
    return panel != nullptr && panel->GetWindow() != nullptr && panel->GetWindow()->IsVisible();
}

void KSAGradebookWindow::ShowPanel(KSAInformationPanel* shown)
{
    if (m_infoDock.IsValid() && !m_infoDock->IsVisible()) m_infoDock->SetVisible(true);
    for (KSAInformationPanel* panel :
         {static_cast<KSAInformationPanel*>(m_classPanel.Get()), static_cast<KSAInformationPanel*>(m_studentPanel.Get()),
          static_cast<KSAInformationPanel*>(m_questionPanel.Get()),
          static_cast<KSAInformationPanel*>(m_sessionPanel.Get()), static_cast<KSAInformationPanel*>(m_dayPanel.Get()),
          static_cast<KSAInformationPanel*>(m_dateColumnPanel.Get())}) {
        if (panel == nullptr || panel->GetWindow() == nullptr) continue;
        const bool wanted = panel == shown;
        if (panel->GetWindow()->IsVisible() != wanted) panel->GetWindow()->SetVisible(wanted);
    }
}

KWSWindow* KSAGradebookWindow::VisiblePanel() const
{
    if (m_infoDock.IsValid() && !m_infoDock->IsVisible()) return nullptr;
    for (KSAInformationPanel* panel :
         {static_cast<KSAInformationPanel*>(m_classPanel.Get()), static_cast<KSAInformationPanel*>(m_studentPanel.Get()),
          static_cast<KSAInformationPanel*>(m_questionPanel.Get()),
          static_cast<KSAInformationPanel*>(m_sessionPanel.Get()), static_cast<KSAInformationPanel*>(m_dayPanel.Get()),
          static_cast<KSAInformationPanel*>(m_dateColumnPanel.Get())})
        if (PanelVisible(panel)) return panel->GetWindow();
    return nullptr;
}

void KSAGradebookWindow::ShowClassPanel(KVMClass* shown)
{
    if (!m_classPanel.IsValid()) return;
    KDKPtr<KOSList> sessions;
    if (shown != nullptr && m_class.IsValid() && m_date.IsValid() && !m_session.IsValid())
        m_date->GetSessions(&sessions);
    m_classPanel->SetClass(shown, sessions.Get());
    ShowPanel(m_classPanel.Get());
}

void KSAGradebookWindow::ShowStudentPanel(uint16_t row)
{
    if (!m_studentPanel.IsValid() || !m_classList.IsValid()) return;
    KVMClass* selected = m_classItems.Get(m_classList->GetSelectedItem());
    if (selected == nullptr) return;
    m_studentPanel->SetStudent(selected, m_studentRows.Get(row));
    ShowPanel(m_studentPanel.Get());
}

void KSAGradebookWindow::ShowQuestionPanel(KVMQuestion* shown)
{
    if (!m_questionPanel.IsValid()) return;
    m_questionPanel->SetQuestion(shown);
    ShowPanel(m_questionPanel.Get());
}

void KSAGradebookWindow::ShowSessionPanel(KVMSession* shown)
{
    if (!m_sessionPanel.IsValid()) return;
    m_sessionPanel->SetSession(shown);
    ShowPanel(m_sessionPanel.Get());
}

void KSAGradebookWindow::ShowDayPanel(KSADateData* day)
{
    if (!m_dateColumnPanel.IsValid()) return;
    KDKPtr<KVMClass> selected = GetSelectedClass();
    m_dateColumnPanel->SetDate(selected.Get(), day);
    ShowPanel(m_dateColumnPanel.Get());
}

void KSAGradebookWindow::ShowDateColumnPanel(KVMClass* owner, KSADateData* day)
{
    if (!m_dayPanel.IsValid()) return;
    m_dayPanel->SetDate(owner, day);
    ShowPanel(m_dayPanel.Get());
}

// ---- Class and student commands ----

void KSAGradebookWindow::AddClassCommand()
{
    if (!KSAVoteManager.IsValid()) return;
    KSAAddClassDlg dialog(KSAText(u"STR_ADD_CLASS").GetBuffer());
    if (dialog.DoModal(m_frame.Get()) != 1) return;
    KDKPtr<KVMClass> made;
    if (!KSAVoteManager->CreateClass(dialog.GetClassName().GetBuffer(), false, &made) || !made.IsValid()) return;
    AddClassItem(made.Get());
    if (m_classItems.Find(made->GetId()) != GRID_NO_ID) {
        SetNavigation(made.Get(), nullptr, nullptr, true, false);
        ClearGrid();
    }
}

void KSAGradebookWindow::AddStudentCommand()
{
    if (!KSAVoteManager.IsValid()) return;
    KDKPtr<KVMClass> owner = GetSelectedClass();
    if (!owner.IsValid()) return;
    KSAAddStudentDlg dialog(KSAText(u"STR_ADD_STUDENT").GetBuffer(), NameOf(owner.Get()).c_str());
    const uint32_t result = dialog.DoModal(m_frame.Get());
    KDKPtr<KVMStudent> student;
    if (result == 1) {
        if (!KSAVoteManager->CreateStudent(dialog.firstName.GetBuffer(), dialog.middleName.GetBuffer(),
                                           dialog.lastName.GetBuffer(), false, &student) ||
            !student.IsValid())
            return;
        student->SetStudentID(dialog.studentNumber);
        const std::pair<const KDKString*, bool (KVMStudent::*)(const char16_t*)> fields[] = {
            {std::addressof(dialog.address), &KVMStudent::SetAddress}, {std::addressof(dialog.city), &KVMStudent::SetCity},
            {std::addressof(dialog.state), &KVMStudent::SetState},     {std::addressof(dialog.zip), &KVMStudent::SetZipcode},
            {std::addressof(dialog.country), &KVMStudent::SetCountry}};
        for (const auto& [text, set] : fields)
            if (text->GetBuffer() != nullptr && text->GetBuffer()[0] != 0) (student.Get()->*set)(text->GetBuffer());
    } else if (result == 3) {
        KDKPtr<KOSList> students;
        if (KSAVoteManager->GetStudents(&students) && students.IsValid()) {
            const KDKString first = dialog.firstName, last = dialog.lastName;
            KDKPtr<KOSEnumeration> items;
            if (students->GetEnumeration(&items) && items.IsValid())
                while (items->HasMoreElements() && !student.IsValid()) {
                    KOSInterface* item = nullptr;
                    if (!items->GetNextElement(&item) || item == nullptr) continue;
                    auto* candidate = static_cast<KVMStudent*>(item);
                    KDKPtr<KOSString> firstName, lastName;
                    candidate->GetFirstName(&firstName);
                    candidate->GetLastName(&lastName);
                    auto text = [](KOSString* s) {
                        return s != nullptr && s->GetBuffer() != nullptr ? std::u16string(s->GetBuffer())
                                                                          : std::u16string();
                    };
                    auto given = [](const KDKString& s) {
                        return s.GetBuffer() != nullptr ? std::u16string(s.GetBuffer()) : std::u16string();
                    };
                    if (!candidate->IsHidden() && text(lastName.Get()) == given(last) &&
                        text(firstName.Get()) == given(first))
                        student = candidate;
                }
        }
    }
    if (!student.IsValid()) return;
    m_waitingStudent = student->GetId();
    // The holder of the wanted handset, found before the new student takes it.
    KDKPtr<KVMStudent> holder;
    if (dialog.unitNumber >= 0) holder = FindHandsetHolder(owner.Get(), dialog.unitNumber);
    owner->AddStudent(student.Get());
    if (dialog.unitNumber >= 0) {
        owner->SetHandset(student.Get(), dialog.unitNumber);
        if (holder.IsValid() && holder->GetId() != student->GetId())
            owner->SetHandset(holder.Get(), NextFreeHandset(owner.Get()));
    }
}

void KSAGradebookWindow::CloseCellEditor()
{
    if (m_openEdit.IsValid() && m_openEdit->IsVisible()) m_openEdit->SetVisible(false);
    else if (m_openDropDown.IsValid() && m_openDropDown->IsVisible()) m_openDropDown->SetVisible(false);
}

KDKPtr<KVMClass> KSAGradebookWindow::GetActiveClass()
{
    if (m_class.IsValid()) return m_class;
    if (KVMClass* remembered = m_classRows.Get(m_rememberedRow)) return KDKPtr<KVMClass>(remembered);
    if (GetView() == 1 && m_grid.IsValid() && m_grid->GetSelectedRowCount() > 0)
        return KDKPtr<KVMClass>(m_classRows.Get(m_grid->GetSelectedRowAt(0)));
    return {};
}

// ---- Command availability ----

void KSAGradebookWindow::SetCommandEnabled(uint32_t code, const char16_t* button, bool enabled)
{
    const uint16_t id = CommandId(code);
    if (m_menu.IsValid() && id != KWS_NO_COMMAND_ID) m_menu->SetItemEnabled(id, enabled);
    if (button != nullptr && m_editBar.IsValid()) {
        const auto it = m_buttons.find(button);
        if (it != m_buttons.end() && it->second != KWS_NO_COMMAND_ID) m_editBar->SetItemEnabled(it->second, enabled);
    }
}

KDKPtr<KVMStudent> KSAGradebookWindow::ClipboardStudent()
{
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowSystem.IsValid() || !KDKWindowSystem->GetClipboard(&clipboard) || !clipboard.IsValid() ||
        m_clipboardFormat == 0 || !clipboard->IsFormatAvailable(m_clipboardFormat))
        return {};
    KDKPtr<KOSInterface> object;
    KDKPtr<KOSData> data;
    // Another program's data of any other size is no student id.
    if (!clipboard->GetData(m_clipboardFormat, &object) || !object.IsValid() ||
        !object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid() ||
        data->GetSize() != 4 || data->GetBuffer() == nullptr)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    const uint32_t id = bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
    KDKPtr<KVMStudent> student;
    if (!KSAVoteManager.IsValid() || !KSAVoteManager->GetStudent(id, &student)) return {};
    return student;
}

bool KSAGradebookWindow::CanPaste()
{
    if (!KDKWindowSystem.IsValid()) return false;
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowSystem->GetClipboard(&clipboard) || !clipboard.IsValid()) return false;
    if (EditorOpen()) return clipboard->IsFormatAvailable(kTextFormat);
    if (DropDownOpen()) return false;
    KDKPtr<KVMClass> selected = GetSelectedClass();
    KDKPtr<KVMStudent> student = ClipboardStudent();
    if (!selected.IsValid() || !student.IsValid()) return false;
    KDKPtr<KOSList> students;
    bool inClass = false;
    if (selected->GetStudents(&students, 1) && students.IsValid()) {
        KDKPtr<KOSEnumeration> items;
        if (students->GetEnumeration(&items) && items.IsValid())
            while (items->HasMoreElements() && !inClass) {
                KOSInterface* item = nullptr;
                if (items->GetNextElement(&item) && item != nullptr &&
                    static_cast<KVMStudent*>(item)->GetId() == student->GetId())
                    inClass = true;
            }
    }
    return !inClass;
}

void KSAGradebookWindow::Copy()
{
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowSystem.IsValid() || !KDKObjectFactory.IsValid() || !KDKWindowSystem->GetClipboard(&clipboard) ||
        !clipboard.IsValid())
        return;
    if (EditorOpen()) {
        int32_t start = 0, end = 0;
        m_openEdit->GetSelection(&start, &end);
        if (start == end) return;
        KDKPtr<KOSString> text;
        text.Attach(m_openEdit->GetTextRange(start, end));
        // The clipboard is taken over (emptied, the frame its owner) before it gets the data:
        // only so do other programs see them.
        if (text.IsValid() && text->GetBuffer() != nullptr && text->GetBuffer()[0] != 0 &&
            clipboard->ClearForWindow(m_frame.Get()))
            clipboard->SetDataForWindow(kTextFormat, text.Get(), m_frame.Get());
        return;
    }
    if (DropDownOpen() || m_clipboardFormat == 0) return;
    KDKPtr<KVMStudent> student = GetSelectedStudent();
    if (!student.IsValid()) return;
    const uint32_t id = student->GetId();
    const uint8_t bytes[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                              static_cast<uint8_t>(id >> 24)};
    KDKPtr<KOSData> data;
    if (KDKObjectFactory->CreateData(bytes, sizeof bytes, true, &data) && data.IsValid() &&
        clipboard->ClearForWindow(m_frame.Get()))
        clipboard->SetDataForWindow(m_clipboardFormat, data.Get(), m_frame.Get());
}

void KSAGradebookWindow::Cut()
{
    if (!EditorOpen()) return;
    int32_t start = 0, end = 0;
    m_openEdit->GetSelection(&start, &end);
    if (start == end) return;
    Copy();
    Delete();
}

void KSAGradebookWindow::Paste()
{
    if (EditorOpen()) {
        KDKPtr<KWSClipboard> clipboard;
        KDKPtr<KOSInterface> object;
        KDKPtr<KOSString> text;
        if (KDKWindowSystem.IsValid() && KDKWindowSystem->GetClipboard(&clipboard) && clipboard.IsValid() &&
            clipboard->GetData(kTextFormat, &object) && object.IsValid() &&
            object->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) && text.IsValid() &&
            text->GetBuffer() != nullptr)
            m_openEdit->ReplaceSelection(text->GetBuffer());
        return;
    }
    if (DropDownOpen() || !CanPaste()) return;
    KDKPtr<KVMClass> selected = GetSelectedClass();
    KDKPtr<KVMStudent> student = ClipboardStudent();
    if (selected.IsValid() && student.IsValid()) selected->AddStudent(student.Get());
}

bool KSAGradebookWindow::CanDelete()
{
    if (EditorOpen()) {
        int32_t start = 0, end = 0;
        m_openEdit->GetSelection(&start, &end);
        return start != end;
    }
    if (DropDownOpen()) return false;
    switch (GetView()) {
    case 1: return GetSelectedClass().IsValid();
    case 2: return GetSelectedStudent().IsValid() || GetSelectedDate().IsValid();
    case 3: return GetSelectedStudent().IsValid() || GetSelectedSession().IsValid();
    case 4: return GetSelectedStudent().IsValid() || GetSelectedQuestion().IsValid();
    default: return false;
    }
}

void KSAGradebookWindow::UpdateFileAndReportCommands()
{
    if (!m_frame.IsValid() || ImportHoldsGradebook()) return;
    KDKPtr<KVMClass> selected = GetSelectedClass();
    bool classHasStudents = false;
    if (m_class.IsValid()) {
        KDKPtr<KOSList> students;
        classHasStudents = m_class->GetStudents(&students, 1) && students.IsValid() && students->GetCount() > 0;
    }
    SetCommandEnabled(KSA_COMMAND_IMPORT_CLASSES, nullptr, true);
    SetCommandEnabled(KSA_COMMAND_EXPORT_CLASSES, nullptr, selected.IsValid());
    SetCommandEnabled(KSA_COMMAND_IMPORT_STUDENTS, nullptr, selected.IsValid());
    SetCommandEnabled(KSA_COMMAND_EXPORT_STUDENTS, nullptr, m_class.IsValid() && classHasStudents);
    SetCommandEnabled(KSA_COMMAND_EXPORT_SESSIONS, nullptr, GetSelectedSession().IsValid());
    SetCommandEnabled(KSA_COMMAND_REPORT_CLASS, nullptr, selected.IsValid());
    SetCommandEnabled(KSA_COMMAND_REPORT_STUDENT, nullptr, m_class.IsValid() && GetSelectedStudent().IsValid());
}

void KSAGradebookWindow::UpdateCommands()
{
    if (!m_frame.IsValid() || ImportHoldsGradebook()) return;
    UpdateFileAndReportCommands();
    KDKPtr<KVMClass> selected = GetSelectedClass();
    bool classHasStudents = false;
    if (m_class.IsValid()) {
        KDKPtr<KOSList> students;
        classHasStudents = m_class->GetStudents(&students, 1) && students.IsValid() && students->GetCount() > 0;
    }
    // Add commands.
    SetCommandEnabled(KSA_COMMAND_ADD_CLASS, u"BUTTON_ADD_CLASS", true);
    SetCommandEnabled(KSA_COMMAND_ADD_STUDENT, u"BUTTON_ADD_STUDENT", selected.IsValid());
    SetCommandEnabled(KSA_COMMAND_ADD_SESSION, u"BUTTON_ADD_SESSION", m_class.IsValid() && classHasStudents);
    // Edit commands.
    bool hasSelection = false;
    if (EditorOpen()) {
        int32_t start = 0, end = 0;
        m_openEdit->GetSelection(&start, &end);
        hasSelection = start != end;
    }
    SetCommandEnabled(KSA_COMMAND_CUT, u"BUTTON_CUT", EditorOpen() && hasSelection);
    const bool copy = EditorOpen() ? hasSelection : !DropDownOpen() && GetSelectedStudent().IsValid();
    SetCommandEnabled(KSA_COMMAND_COPY, u"BUTTON_COPY", copy);
    SetCommandEnabled(KSA_COMMAND_DELETE, u"BUTTON_DELETE", CanDelete());
    SetCommandEnabled(KSA_COMMAND_PASTE, u"BUTTON_PASTE", CanPaste());
    UpdateHistoryButtons();
}

void KSAGradebookWindow::UpdateHistoryButtons()
{
    if (!m_navigationBar.IsValid()) return;
    m_navigationBar->SetItemEnabled(m_buttons[u"BUTTON_BACK"], !m_back.empty());
    m_navigationBar->SetItemEnabled(m_buttons[u"BUTTON_NEXT"], !m_next.empty());
}

bool KSAGradebookWindow::IsCommandEnabled(uint32_t code)
{
    const uint16_t id = CommandId(code);
    return m_menu.IsValid() && id != KWS_NO_COMMAND_ID && m_menu->IsItemEnabled(id);
}

uint16_t KSAGradebookWindow::ButtonId(const char16_t* name) const
{
    const auto it = m_buttons.find(name);
    return it != m_buttons.end() ? it->second : KWS_NO_COMMAND_ID;
}

bool KSAGradebookWindow::IsButtonEnabled(const char16_t* name)
{
    const uint16_t id = ButtonId(name);
    if (id == KWS_NO_COMMAND_ID) return false;
    const std::u16string_view text(name);
    KWSToolBarWindow* bar = text == u"BUTTON_BACK" || text == u"BUTTON_NEXT" ? m_navigationBar.Get() : m_editBar.Get();
    return bar != nullptr && bar->IsItemEnabled(id);
}
