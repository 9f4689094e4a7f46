#include "KSAGalleryWindow.h"

#include <algorithm>

#include "KSAContentWindow.h"
#include "KSAGalleryIds.h"
#include "KSAGalleryManager.h"
#include "KSAGallerySupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMWindowManager.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSCollections.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr float kWidth = 280;
constexpr float kMinimumWidth = 250, kMinimumHeight = 450;
constexpr float kMargin = 6;
constexpr float kToolBarHeight = 30;
constexpr uint32_t kWindowStyle = 0x30BA4;
constexpr uint32_t kChildStyle = KWS_STYLE_FORWARD_EVENTS | KWS_STYLE_VISIBLE;
constexpr uint32_t kFill = 0xFFACA899;
constexpr uint32_t kFrame = 0xFFEAE9DC;
// The timer's event: type 0xFA, group 0, code 0.
constexpr uint32_t kTimerCode = 0xFA0000;
constexpr uint32_t kTimerMs = 200;

constexpr const char16_t* kCommandNames[KSAGalleryCommands::COMMAND_COUNT] = {
    u"MENU_ITEM_NEW_FOLDER", u"MENU_ITEM_INSERT_FILE", u"MENU_ITEM_COPY",  u"MENU_ITEM_PASTE",
    u"MENU_ITEM_DELETE",     u"MENU_ITEM_IMPORT",      u"MENU_ITEM_EXPORT"};

bool EndsWithCollectionExtension(const std::u16string& name)
{
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || name.find(u'/', dot) != std::u16string::npos) return false;
    std::u16string extension = name.substr(dot + 1);
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    // Collections, and content packs (zip archives), are imported.
    return extension == u"kcf" || extension == u"zip";
}

void RequestShutdown()
{
    if (KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
}

} // namespace

std::vector<KOSRECT> KSALayoutPanes(float width, float height, const std::vector<KSA_PANE_SLOT>& panes)
{
    std::vector<KOSRECT> rects;
    float used = kMargin;
    for (const KSA_PANE_SLOT& pane : panes) {
        used += kMargin;
        if ((pane.flags & KSA_PANE_FILL) == 0) used += pane.height;
    }
    float y = kMargin;
    for (const KSA_PANE_SLOT& pane : panes) {
        float h = pane.height;
        if ((pane.flags & KSA_PANE_FILL) != 0 && height > used) h = height - used;
        rects.push_back(KOSRECT{kMargin, y, kMargin + std::max(0.0f, width - 2 * kMargin), y + h});
        y += h + kMargin;
    }
    return rects;
}

std::vector<std::u16string> KSACollectionFiles(const std::vector<std::u16string>& files)
{
    std::vector<std::u16string> collections;
    for (const std::u16string& file : files)
        if (EndsWithCollectionExtension(file)) collections.push_back(file);
    return collections;
}

std::vector<std::u16string> KSAClipboardFiles(KWSClipboard* clipboard)
{
    std::vector<std::u16string> names;
    KDKPtr<KOSInterface> data;
    if (clipboard == nullptr || !clipboard->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST) ||
        !clipboard->GetData(KWS_CLIPBOARD_FILE_LIST, &data) || !data.IsValid())
        return names;
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> entries;
    if (!data->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(&list)) || !list.IsValid() ||
        !list->GetEnumeration(&entries) || !entries.IsValid())
        return names;
    while (entries->HasMoreElements()) {
        KOSInterface* entry = nullptr; // borrowed
        KDKPtr<KOSString> name;
        if (!entries->GetNextElement(&entry)) break;
        if (entry != nullptr && entry->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) &&
            name.IsValid() && name->GetBuffer() != nullptr)
            names.emplace_back(name->GetBuffer());
    }
    return names;
}

KSAGalleryWindow::KSAGalleryWindow(KSAGalleryManager* manager, KSAGalleryCommands* commands)
    : m_manager(manager), m_commands(commands), m_shutdown(RequestShutdown)
{
    // 1. The command ids.
    if (KDKWindowSystem.IsValid()) m_importMarkupsCommand = KDKWindowSystem->AllocateCommandID();
    for (uint32_t i = 0; i < COMMAND_COUNT; ++i)
        m_commandIds[i] = KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(kCommandNames[i]) : KWS_NO_COMMAND_ID;
    // 2. The window at the right edge of the primary monitor's work area.
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid()) return;
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KWS_MONITOR_PRIMARY);
    const char16_t* caption = KDKGetString(u"STR_GALLERY_NAME");
    if (!KDKWindowFactory->CreateWindow(caption != nullptr ? caption : u"Gallery", work.right - kWidth, work.top,
                                        kWidth, work.bottom - work.top, kWindowStyle, 0, nullptr, &m_window) ||
        m_window == nullptr)
        return;
    // 3. The tool bar in its host.
    if (KDKWindowFactory->CreateWindow(u"TOOLBAR_GALLERY_HOST", 0, 0, kWidth, kToolBarHeight, kChildStyle, 0,
                                       m_window, &m_toolBarHost) &&
        m_toolBarHost.IsValid() && KDKWindowTable.IsValid() &&
        KDKWindowTable->CreateToolBarWindow(u"TOOLBAR_GALLERY", kChildStyle, 0, 0, KWS_DOCK_TOP, m_toolBarHost.Get(),
                                            KWS_DOCK_TOP, &m_toolBar) &&
        m_toolBar.IsValid()) {
        float w = 0, h = 0;
        m_toolBar->GetSize(&w, &h);
        m_toolBarHost->SetSize(w, h);
    }
    // 4. Size limits, icon, hot keys, listener and event manager.
    m_window->SetMinimumSize(kMinimumWidth, kMinimumHeight);
    if (KDKPtr<KGSImage> icon; KDKGetImage(u"IMAGE_GALLERY", &icon)) m_window->SetIcon(icon.Get());
    if (KDKWindowTable.IsValid()) KDKWindowTable->AddHotKeys(m_window, u"HOT_KEY_GALLERY");
    if (m_listener.IsValid()) {
        m_window->AddListener(m_listener.Get());
        m_eventManager.Attach(new KDKEventManager(m_window, m_listener.Get()));
    }
    // 5. The processing animation's timer.
    const KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), kTimerCode, nullptr, nullptr};
    if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEvent(&record, &m_timerEvent) &&
        KDKEventFactory->CreateTimerEventSource(nullptr, kTimerMs, true, m_timerEvent.Get(), &m_timer) &&
        m_eventManager.IsValid())
        m_eventManager->Attach(m_timer.Get());
    // 6. Shown with the focus.
    m_window->SetDropEnabled(true);
    m_window->SetVisible(true);
    m_window->BringToForeground();
    m_window->SetFocus();
    // The editor's window manager keeps the notebook's windows clear of the gallery's panel.
    if (auto windows = KSARootService<KOMWindowManager>(IID_KOMWindowManager); windows.IsValid())
        m_registered = windows->AddSideWindow(m_window);
    m_window->Redraw(1, nullptr);
    UpdateCommandStates();
}

KSAGalleryWindow::~KSAGalleryWindow()
{
    if (m_registered && m_window != nullptr)
        if (auto windows = KSARootService<KOMWindowManager>(IID_KOMWindowManager); windows.IsValid())
            windows->RemoveSideWindow(m_window);
    if (m_timer.IsValid()) {
        m_timer->Stop();
        if (m_eventManager.IsValid()) m_eventManager->Detach(m_timer.Get());
    }
    m_timer.Release();
    m_timerEvent.Release();
    if (m_importMarkupsCommand != 0xFFFF && KDKWindowSystem.IsValid())
        KDKWindowSystem->FreeCommandID(m_importMarkupsCommand);
    m_panes.clear();
    m_toolBar.Release();
    m_toolBarHost.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    m_eventManager.Release();
}

uint32_t KSAGalleryWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAGalleryWindow::AddPane(KWSWindow* pane, uint32_t flags)
{
    if (pane == nullptr) return false;
    if ((flags & KSA_PANE_FILL) != 0)
        for (auto& entry : m_paneFlags) entry.second &= ~KSA_PANE_FILL;
    m_panes.emplace_back(pane);
    m_paneFlags[pane->GetID()] = flags;
    Layout();
    return true;
}

bool KSAGalleryWindow::RemovePane(KWSWindow* pane)
{
    if (pane == nullptr) return false;
    const uint32_t id = pane->GetID();
    const auto it = std::find_if(m_panes.begin(), m_panes.end(), [&](const KDKPtr<KWSWindow>& p) { return p->GetID() == id; });
    if (it == m_panes.end()) return false;
    m_panes.erase(it);
    m_paneFlags.erase(id);
    m_paneRects.erase(id);
    if (m_tree == pane) m_tree = nullptr;
    if (m_contentWindow == pane) {
        m_content = nullptr;
        m_contentWindow = nullptr;
    }
    Layout();
    return true;
}

void KSAGalleryWindow::Layout()
{
    if (m_window == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    std::vector<KSA_PANE_SLOT> slots;
    for (const KDKPtr<KWSWindow>& pane : m_panes) {
        float w = 0, h = 0;
        pane->GetSize(&w, &h);
        slots.push_back({h, m_paneFlags[pane->GetID()]});
    }
    const std::vector<KOSRECT> rects = KSALayoutPanes(width, height, slots);
    m_paneRects.clear();
    for (size_t i = 0; i < m_panes.size(); ++i) {
        const KOSRECT& r = rects[i];
        m_panes[i]->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
        m_paneRects[m_panes[i]->GetID()] = r;
    }
    m_window->Redraw(1, nullptr);
}

KSA_TOOLBAR_STATES KSAGalleryWindow::CommandStates(int32_t focusedPane) const
{
    KSA_TOOLBAR_STATES states;
    // An import needs no folder: what it brings goes below Imports (a pack into the repository),
    // so it is offered before a pane has had the focus too.
    states.import = m_manager != nullptr;
    if (focusedPane < 0 || m_manager == nullptr) return states;
    const std::u16string& current = m_manager->CurrentFolder();
    const bool canPaste = m_commands != nullptr && m_commands->CanPaste(nullptr);
    states.insertFile = !m_manager->IsProtectedPath(current);
    states.paste = canPaste;
    if (focusedPane == 1) {
        states.newFolder = states.insertFile;
        states.copy = states.remove = m_manager->CanModifyFolder(current);
        states.exportItems = m_manager->CurrentFolderKnown();
    } else {
        states.copy = m_manager->AnythingSelected();
        states.remove = m_manager->CanDeleteSelection();
        states.exportItems = !m_manager->NothingSelected();
    }
    return states;
}

void KSAGalleryWindow::UpdateCommandStates()
{
    if (!m_toolBar.IsValid()) return;
    int32_t focused = -1;
    if (m_tree != nullptr && m_tree->HasFocus()) focused = 1;
    else if (m_contentWindow != nullptr && m_contentWindow->HasFocus()) focused = 0;
    const KSA_TOOLBAR_STATES s = CommandStates(focused);
    const bool values[COMMAND_COUNT] = {s.newFolder, s.insertFile, s.copy, s.paste, s.remove, s.import, s.exportItems};
    for (uint32_t i = 0; i < COMMAND_COUNT; ++i)
        if (m_commandIds[i] != KWS_NO_COMMAND_ID) m_toolBar->SetItemEnabled(m_commandIds[i], values[i]);
}

void KSAGalleryWindow::ShowProcessing(std::u16string_view text)
{
    if (m_content != nullptr) m_content->SetStatusText(text);
    if (m_timer.IsValid() && !m_timerRunning) m_timer->Start();
    m_timerRunning = m_timer.IsValid();
}

void KSAGalleryWindow::HideProcessing()
{
    if (m_content != nullptr) m_content->SetStatusText(u"");
    if (m_timer.IsValid()) m_timer->Stop();
    m_timerRunning = false;
    if (m_contentWindow != nullptr) m_contentWindow->Redraw(1, nullptr);
}

void KSAGalleryWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    // A stop that comes while the event runs (in a modal window it opened) waits for it.
    const KSAGalleryManager::CallFrame frame(m_manager);
    if (m_eventManager.IsValid() && KDKEventManager::HandleWindowEvent(event, m_eventManager.Get())) return;
    if (event->GetType() == kTimerCode) {
        if (m_content != nullptr) m_content->AdvanceProcessingFrame();
        return;
    }
    KDKWindow<KWSWindow>::OnEvent(event);
}

void KSAGalleryWindow::OnFocusChanged(KWSWindow* window)
{
    if (window == nullptr || !window->HasFocus()) return;
    const uint32_t id = window->GetID();
    if (m_tree != nullptr && id == m_tree->GetID()) {
        m_lastPaneIsTree = true;
        UpdateCommandStates();
    } else if (m_contentWindow != nullptr && id == m_contentWindow->GetID()) {
        m_lastPaneIsTree = false;
        UpdateCommandStates();
    } else if (IsOwnWindow(window) && !m_passingFocus) {
        // Handing the focus on raises focus events of this window again while it still has it.
        KWSWindow* last = m_lastPaneIsTree ? m_tree : m_contentWindow;
        m_passingFocus = true;
        if (last != nullptr) last->SetFocus();
        m_passingFocus = false;
    }
}

void KSAGalleryWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (IsOwnWindow(window)) Layout();
}

void KSAGalleryWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (IsOwnWindow(window) && m_shutdown != nullptr) m_shutdown();
}

void KSAGalleryWindow::OnCloseRequest(KWSWindow* window, bool*)
{
    // What the gallery put on the desktop's clipboard is rendered now, so that it outlives the
    // window where the desktop keeps clipboard data. The data belong to the window that put them
    // there: the grid's and the tree's copies to their panes.
    if (!IsOwnWindow(window) || !KDKWindowSystem.IsValid()) return;
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowSystem->GetClipboard(&clipboard) || !clipboard.IsValid()) return;
    for (KWSWindow* owner : {m_window, m_contentWindow, m_tree})
        if (owner != nullptr && clipboard->RenderAllFormats(owner)) break;
}

void KSAGalleryWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!IsOwnWindow(window) || graphics == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    graphics->FillRectangle(0, 0, width, height, kFill);
    for (const auto& entry : m_paneRects) {
        const KOSRECT& r = entry.second;
        graphics->DrawRectangle(r.left - 3, r.top - 3, r.right + 2, r.bottom + 2, kFrame, 4, 0, 0, false);
        graphics->DrawRectangle(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, kFill, 1, 0, 0, false);
    }
}

void KSAGalleryWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (command == KWS_NO_COMMAND_ID) return;
    if (command == m_importMarkupsCommand) {
        if (m_manager != nullptr) m_manager->ImportMarkupsCommand();
        return;
    }
    if (command == 4 && IsOwnWindow(window)) {
        KDKShowHelp(u"Gallery/Introduction/About Gallery.htm");
        return;
    }
    // The panes' own menus carry the same commands: only the tool bar's are taken here.
    const bool fromToolBar = window != nullptr && ((m_toolBar.IsValid() && window->GetID() == m_toolBar->GetID()) ||
                                                   (m_toolBarHost.IsValid() && window->GetID() == m_toolBarHost->GetID()) ||
                                                   IsOwnWindow(window));
    if (!fromToolBar) return;
    for (uint32_t i = 0; i < COMMAND_COUNT; ++i)
        if (command == m_commandIds[i]) {
            if (m_commands != nullptr) m_commands->Run(static_cast<Command>(i), m_lastPaneIsTree);
            return;
        }
}

void KSAGalleryWindow::SetOutsideDrag(bool on)
{
    if (m_content != nullptr) m_content->SetOutsideDrag(on);
}

void KSAGalleryWindow::DragOver(KWSClipboard* data, uint32_t offered, uint32_t* effect)
{
    if (effect == nullptr) return;
    if (m_commands != nullptr && !m_commands->CanPaste(data)) {
        *effect = 0;
        SetOutsideDrag(true);
    }
    if (!KSACollectionFiles(KSAClipboardFiles(data)).empty() && (offered & KWS_DROP_COPY) != 0) {
        *effect = KWS_DROP_COPY;
        SetOutsideDrag(true);
    }
}

void KSAGalleryWindow::OnDragEnter(KWSWindow* window, uint8_t, float, float, KWSClipboard* data, uint32_t offered,
                                   uint32_t* effect)
{
    if (IsOwnWindow(window)) DragOver(data, offered, effect);
}

void KSAGalleryWindow::OnDragOver(KWSWindow* window, uint8_t, float, float, KWSClipboard* data, uint32_t offered,
                                  uint32_t* effect)
{
    if (IsOwnWindow(window)) DragOver(data, offered, effect);
}

void KSAGalleryWindow::OnDragLeave(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*)
{
    if (IsOwnWindow(window)) SetOutsideDrag(false);
}

void KSAGalleryWindow::OnDrop(KWSWindow* window, uint8_t, float, float, KWSClipboard* data, uint32_t offered,
                              uint32_t* effect)
{
    if (!IsOwnWindow(window)) return;
    const std::vector<std::u16string> files = KSACollectionFiles(KSAClipboardFiles(data));
    if (!files.empty() && (offered & KWS_DROP_COPY) != 0) {
        if (m_manager != nullptr) m_manager->ImportFiles(files);
        if (effect != nullptr) *effect = KWS_DROP_COPY;
    }
    SetOutsideDrag(false);
}
