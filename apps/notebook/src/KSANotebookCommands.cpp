// The notebook window's commands: the map from item ids to commands, the routing of window
// commands, the notebook's own commands, the mirror of the document manager's command states on
// the menu, tool bar and status bar, and the answers to the manager's open questions.
#include "KSANotebookArguments.h"
#include "KSANotebookIds.h"
#include "KSANotebookWindow.h"
#include "kce/KCESystemIds.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kom/KOMEditorTypes.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kNew = 0x40000000;
constexpr uint32_t kExit = 0x40000001;
constexpr uint32_t kAbout = 0x40000002;
constexpr uint32_t kSettings = 0x40000003;
constexpr uint32_t kEditTools = 0x40000004;
constexpr uint32_t kGallery = 0x40000005;
constexpr uint32_t kMarkups = 0x40000006;
constexpr uint32_t kUpdate = 0x40000007;
constexpr uint32_t kHelp = 0x40000008;
constexpr uint32_t kSelfPacedPrintout = 0x40000009;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kRecentFiles = 0x80000000;
constexpr uint32_t kDevices = 0x80001000;

constexpr char16_t kHelpTopic[] = u"Using KavraSuite/Notebook/Work with Notebook.htm";

struct ItemCommand {
    const char16_t* item;
    uint32_t command;
};

// In the order in which the map is built.
constexpr ItemCommand kItemCommands[] = {
    {u"MENU_ITEM_NEW", kNew},
    {u"MENU_ITEM_OPEN", KOM_COMMAND_OPEN},
    {u"MENU_ITEM_SAVE", KOM_COMMAND_SAVE},
    {u"MENU_ITEM_SAVE_AS", KOM_COMMAND_SAVE_AS},
    {u"MENU_ITEM_IMPORT", KOM_COMMAND_IMPORT},
    {u"MENU_ITEM_CONNECT", kNone},
    {u"MENU_ITEM_ATTACH_DEVICE_1", kDevices},
    {u"MENU_ITEM_ATTACH_DEVICE_2", kDevices + 1},
    {u"MENU_ITEM_ATTACH_DEVICE_3", kDevices + 2},
    {u"MENU_ITEM_ATTACH_DEVICE_4", kDevices + 3},
    {u"MENU_ITEM_PAGE_SETUP", KOM_COMMAND_PAGE_SETTINGS_DIALOG},
    {u"MENU_ITEM_PRINT", KOM_COMMAND_PRINT},
    {u"MENU_ITEM_PRINT_SELF_PACED_TEST", kSelfPacedPrintout},
    {u"MENU_ITEM_RECENT_FILES", kNone},
    {u"MENU_ITEM_RECENT_FILE_1", kRecentFiles},
    {u"MENU_ITEM_RECENT_FILE_2", kRecentFiles + 1},
    {u"MENU_ITEM_RECENT_FILE_3", kRecentFiles + 2},
    {u"MENU_ITEM_RECENT_FILE_4", kRecentFiles + 3},
    {u"MENU_ITEM_EXIT", kExit},
    {u"MENU_ITEM_UNDO", KOM_COMMAND_UNDO},
    {u"MENU_ITEM_REDO", KOM_COMMAND_REDO},
    {u"MENU_ITEM_CUT", KOM_COMMAND_CUT},
    {u"MENU_ITEM_COPY", KOM_COMMAND_COPY},
    {u"MENU_ITEM_PASTE", KOM_COMMAND_PASTE},
    {u"MENU_ITEM_DELETE", KOM_COMMAND_DELETE},
    {u"MENU_ITEM_SELECT_ALL", KOM_COMMAND_SELECT_ALL},
    {u"MENU_ITEM_SINGLE_PAGE", kNone},
    {u"MENU_ITEM_MULTI_PAGE", kNone},
    {u"MENU_ITEM_FULLSCREEN", KOM_COMMAND_FULLSCREEN},
    {u"MENU_ITEM_ZOOM_IN", KOM_COMMAND_ZOOM_IN},
    {u"MENU_ITEM_ZOOM_OUT", KOM_COMMAND_ZOOM_OUT},
    {u"MENU_ITEM_ZOOM_FULL", KOM_COMMAND_ZOOM_FULL},
    {u"MENU_ITEM_GRID", KOM_COMMAND_GRID_DIALOG},
    {u"MENU_ITEM_STANDARD_TOOLBAR", kNone},
    {u"MENU_ITEM_STATUS_BAR", kNone},
    {u"MENU_ITEM_TAB_VIEW", kNone},
    {u"MENU_ITEM_NEW_PAGE", KOM_COMMAND_PAGE_NEW},
    {u"MENU_ITEM_DUPLICATE_PAGE", KOM_COMMAND_PAGE_COPY},
    {u"MENU_ITEM_NEW_ACTIVITY", KOM_COMMAND_PAGE_NEW_ACTIVITY},
    {u"MENU_ITEM_EDIT_ACTIVITY", 0x2003},
    {u"MENU_ITEM_REFRESH_ACTIVITY", 0x2004},
    {u"MENU_ITEM_IMPORT_GALLERY", kGallery},
    {u"MENU_ITEM_IMPORT_MARKUP", kMarkups},
    {u"MENU_ITEM_IMPORT_FILE", KOM_COMMAND_INSERT_FILE_DIALOG},
    {u"MENU_ITEM_SCREEN_CLIPPING", KOM_COMMAND_SCREEN_CAPTURE},
    {u"MENU_ITEM_SET_BACKGROUND", KOM_COMMAND_BACKGROUND_DIALOG},
    {u"MENU_ITEM_PAGE_TRANSITION", KOM_COMMAND_PAGE_TRANSITION_DIALOG},
    {u"MENU_ITEM_ACTIONS", KOM_COMMAND_ACTIONS},
    {u"MENU_ITEM_HYPERLINK", KOM_COMMAND_HYPERLINK},
    {u"MENU_ITEM_CLONE", KOM_COMMAND_CLONE},
    {u"MENU_ITEM_FONT", KOM_COMMAND_FONT_DIALOG},
    {u"MENU_ITEM_PARAGRAPH_LEFT", KOM_COMMAND_PARAGRAPH_LEFT},
    {u"MENU_ITEM_PARAGRAPH_CENTER", KOM_COMMAND_PARAGRAPH_CENTER},
    {u"MENU_ITEM_PARAGRAPH_RIGHT", KOM_COMMAND_PARAGRAPH_RIGHT},
    {u"MENU_ITEM_ALIGN_LEFT", KOM_COMMAND_ALIGN_LEFT},
    {u"MENU_ITEM_ALIGN_CENTER", KOM_COMMAND_ALIGN_CENTER},
    {u"MENU_ITEM_ALIGN_RIGHT", KOM_COMMAND_ALIGN_RIGHT},
    {u"MENU_ITEM_ALIGN_TOP", KOM_COMMAND_ALIGN_TOP},
    {u"MENU_ITEM_ALIGN_MIDDLE", KOM_COMMAND_ALIGN_MIDDLE},
    {u"MENU_ITEM_ALIGN_BOTTOM", KOM_COMMAND_ALIGN_BOTTOM},
    {u"MENU_ITEM_LOCK", KOM_COMMAND_LOCK},
    {u"MENU_ITEM_UNLOCK_ALL", KOM_COMMAND_UNLOCK_ALL},
    {u"MENU_ITEM_FIXED_ASPECT_RATIO", KOM_COMMAND_FIXED_ASPECT_RATIO},
    {u"MENU_ITEM_GROUP", KOM_COMMAND_GROUP},
    {u"MENU_ITEM_UNGROUP", KOM_COMMAND_UNGROUP},
    {u"MENU_ITEM_FRONT", KOM_COMMAND_FRONT},
    {u"MENU_ITEM_BACK", KOM_COMMAND_BACK},
    {u"MENU_ITEM_FORWARD", KOM_COMMAND_FORWARD},
    {u"MENU_ITEM_BACKWARD", KOM_COMMAND_BACKWARD},
    {u"MENU_ITEM_RECOGNIZE_TEXT", KOM_COMMAND_RECOGNIZE_INK},
    {u"MENU_ITEM_RECOGNIZE_SHAPES", KOM_COMMAND_RECOGNIZE_SHAPE},
    {u"MENU_ITEM_EDIT_TOOLS", kEditTools},
    {u"MENU_ITEM_SETTINGS", kSettings},
    {u"MENU_ITEM_HELP_TOPICS", kHelp},
    {u"MENU_ITEM_UPDATE", kUpdate},
    {u"MENU_ITEM_ABOUT", kAbout},
    {u"MENU_ITEM_PAGE_BACK", KOM_COMMAND_PAGE_BACK},
    {u"MENU_ITEM_PAGE_NEXT", KOM_COMMAND_PAGE_FORWARD},
};

} // namespace

void KSANotebookWindow::BuildCommandMaps()
{
    m_commands.clear();
    m_items.clear();
    if (!KDKWindowTable.IsValid()) return;
    // The help button's id of every window table.
    m_commands[4] = kHelp;
    for (const ItemCommand& entry : kItemCommands) {
        const uint16_t id = KDKWindowTable->GetCommandID(entry.item);
        if (id != KWS_NO_COMMAND_ID) m_commands[id] = entry.command;
    }
    if (m_downloadInkId != 0) m_commands[m_downloadInkId] = KOM_COMMAND_DOWNLOAD_INK;
    // Where two items share a command the later id wins.
    for (const auto& [id, command] : m_commands)
        if (command != kNone) m_items[command] = id;
}

uint16_t KSANotebookWindow::ItemOf(uint32_t command) const
{
    const auto it = m_items.find(command);
    return it != m_items.end() ? it->second : KWS_NO_COMMAND_ID;
}

bool KSANotebookWindow::IsAncestorOf(KWSWindow* ancestor, KWSWindow* window)
{
    if (ancestor == nullptr || window == nullptr) return false;
    const uint32_t id = ancestor->GetID();
    KDKPtr<KWSWindow> parent;
    for (KDKPtr<KWSWindow> at(window); at->GetParent(&parent) && parent.IsValid(); parent.Release()) {
        if (parent->GetID() == id) return true;
        at = parent;
    }
    return false;
}

void KSANotebookWindow::LaunchApplication(const char16_t* applicationId, const char16_t* commandLine)
{
    if (m_launcher != nullptr) m_launcher->Launch(applicationId, commandLine);
}

void KSANotebookWindow::OnCommand(KWSWindow* window, uint16_t id)
{
    // A command raised in a child (a hot key in the page view) reaches the frame once more from
    // every window it is passed up through: the copies from its ancestors are dropped.
    const bool passedUp = id == m_lastCommandId && IsAncestorOf(window, m_lastCommandSource.Get());
    m_lastCommandId = id;
    m_lastCommandSource = window;
    if (passedUp) return;
    const auto found = m_commands.find(id);
    if (found != m_commands.end() && found->second != kNone) {
        // Nor does it run again while its own dialog runs.
        if (m_runningCommand || !m_manager.IsValid()) return;
        m_runningCommand = true;
        m_manager->ExecuteCommand(found->second, nullptr);
        m_runningCommand = false;
        return;
    }
    if (id == KWS_NO_COMMAND_ID) return;
    auto markOnly = [this](BarItem chosen, std::initializer_list<BarItem> group) {
        for (BarItem item : group) CheckMenuItem(item, item == chosen);
    };
    if (m_toolBar.IsValid()) {
        if (id == m_barItems[kToolbarOff]) {
            m_toolBar->SetVisible(false);
            return;
        }
        const struct {
            BarItem item;
            uint32_t location;
        } places[] = {{kToolbarTop, KWS_DOCK_TOP}, {kToolbarBottom, KWS_DOCK_BOTTOM}, {kToolbarFloat, KWS_DOCK_FLOATING}};
        for (const auto& place : places) {
            if (id != m_barItems[place.item]) continue;
            m_toolBar->SetVisible(true);
            m_toolBar->SetDockState(place.location, nullptr);
            markOnly(place.item, {kToolbarOff, kToolbarTop, kToolbarBottom, kToolbarFloat});
            return;
        }
    }
    if (m_statusBar.IsValid() && id == m_barItems[kStatusBar]) {
        m_statusBar->SetVisible(!m_statusBar->IsVisible());
        return;
    }
    if (m_tabView.IsValid() && m_tabView->Dock() != nullptr) {
        if (id == m_barItems[kTabViewOff]) {
            m_tabView->SetVisible(false);
            return;
        }
        for (BarItem item : {kTabViewLeft, kTabViewRight}) {
            if (id != m_barItems[item]) continue;
            m_tabView->SetVisible(true);
            m_tabView->SetDockLocation(item == kTabViewLeft ? KWS_DOCK_LEFT : KWS_DOCK_RIGHT);
            markOnly(item, {kTabViewOff, kTabViewLeft, kTabViewRight});
            return;
        }
    }
}

void KSANotebookWindow::SetFullScreenBars(bool leaving)
{
    m_fullScreenGuard = true;
    if (leaving) {
        if (m_menu.IsValid()) m_menu->SetVisible(true);
        if (m_statusBar.IsValid() && IsMenuItemChecked(kStatusBar)) m_statusBar->SetVisible(true);
        if (m_tabView.IsValid() && (IsMenuItemChecked(kTabViewLeft) || IsMenuItemChecked(kTabViewRight)))
            m_tabView->SetVisible(true);
    } else {
        if (m_menu.IsValid()) m_menu->SetVisible(false);
        if (m_statusBar.IsValid()) m_statusBar->SetVisible(false);
        if (m_tabView.IsValid()) m_tabView->SetVisible(false);
    }
    m_fullScreenGuard = false;
}

bool KSANotebookWindow::OnCommand(uint32_t command)
{
    switch (command) {
    case kNew: LaunchApplication(NOTEBOOK_APP_ID, nullptr); return true;
    case kExit:
        if (m_frame.IsValid()) m_frame->Close();
        return true;
    case kAbout:
        if (auto components = KSARootService<KCMComponentManager>(IID_KCMComponentManager); components.IsValid())
            components->ShowAbout(m_frame.Get(), 0, 0);
        return true;
    case kSettings: LaunchApplication(SETTINGS_APP_ID, u"\"<SETTINGS PROPERTY_NOTEBOOK_SETTINGS>\""); return true;
    case kEditTools: LaunchApplication(TOOLS_APP_ID, u"<TOGGLE>"); return true;
    case kGallery: LaunchApplication(GALLERY_APP_ID, u"\"<GALLERY>\""); return true;
    case kMarkups: LaunchApplication(GALLERY_APP_ID, u"\"<MARKUPS>\""); return true;
    case kUpdate:
        if (auto components = KSARootService<KCMComponentManager>(IID_KCMComponentManager); components.IsValid())
            components->CheckForUpdates();
        return true;
    case kHelp: KDKShowHelp(kHelpTopic); return true;
    case KOM_COMMAND_FULLSCREEN:
        // Before the manager switches the frame: the bars follow the state about to come.
        if (m_frame.IsValid()) SetFullScreenBars(m_frame->IsFullScreen());
        return false;
    case KOM_COMMAND_ACTIVE_PAGE: return true;
    default: return false;
    }
}

void KSANotebookWindow::MirrorListEntry(const KOM_COMMAND_STATE& state, uint16_t item, uint16_t parent, uint32_t base)
{
    if (!m_menu.IsValid() || parent == KWS_NO_COMMAND_ID) return;
    const bool present = m_menu->GetItemIndex(item) != KWS_NO_COMMAND_ID;
    const char16_t* text = state.text != nullptr ? state.text->GetBuffer() : u"";
    if (state.available != 0) {
        if (present) {
            m_menu->SetItemText(item, text);
            m_menu->SetItemImage(item, state.image);
        } else {
            m_menu->SetItemEnabled(parent, true);
            const uint16_t position = static_cast<uint16_t>(
                std::min<uint32_t>(state.command - base, m_menu->GetChildCount(parent)));
            m_menu->InsertChildItem(parent, position, item, text, state.image);
            m_menu->SetItemEnabled(parent, true);
        }
        return;
    }
    if (!present) return;
    m_menu->RemoveItem(item);
    if (m_menu->GetChildCount(parent) != 0) return;
    // The emptied submenu becomes a disabled plain item in its place.
    const uint16_t grandParent = m_menu->GetParentItem(parent);
    uint16_t position = 0;
    const uint16_t siblings = m_menu->GetChildCount(grandParent);
    for (uint16_t i = 0; i < siblings; ++i)
        if (m_menu->GetChildItem(grandParent, i) == parent) position = i;
    KDKPtr<KOSString> parentText;
    KDKPtr<KGSImage> parentImage;
    m_menu->GetItemText(parent, &parentText);
    m_menu->GetItemImage(parent, &parentImage);
    const std::u16string savedText = parentText.IsValid() ? std::u16string(parentText->GetBuffer()) : u"";
    m_menu->RemoveItem(parent);
    m_menu->InsertChildItem(grandParent, position, parent, savedText.c_str(), parentImage.Get());
    m_menu->SetItemEnabled(parent, false);
}

void KSANotebookWindow::OnCommandStates(KOM_COMMAND_STATE* states, uint32_t count)
{
    if (states == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        const KOM_COMMAND_STATE& state = states[i];
        const uint16_t item = ItemOf(state.command);
        if (item == KWS_NO_COMMAND_ID) continue;
        if (state.command >= kRecentFiles && state.command <= kRecentFiles + 3)
            MirrorListEntry(state, item, KDKWindowTable->GetCommandID(u"MENU_ITEM_RECENT_FILES"), kRecentFiles);
        else if (state.command >= kDevices && state.command <= kDevices + 3)
            MirrorListEntry(state, item, KDKWindowTable->GetCommandID(u"MENU_ITEM_CONNECT"), kDevices);
        if (m_menu.IsValid()) {
            m_menu->SetItemEnabled(item, state.enabled != 0);
            m_menu->SetItemChecked(item, state.checked != 0);
        }
        if (m_toolBar.IsValid()) {
            m_toolBar->SetItemEnabled(item, state.enabled != 0);
            m_toolBar->SetItemChecked(item, state.checked != 0);
        }
        if (item == m_downloadInkId && m_statusBar.IsValid()) {
            const bool shown = m_statusBar->GetItemID(1) == m_downloadInkId;
            if (state.enabled != 0 && !shown) {
                KDKPtr<KGSImage> image;
                KDKGetImage(u"IMAGE_DOWNLOAD_INK", &image);
                const char16_t* text = KDKGetString(u"STR_DOWNLOAD_INK");
                m_statusBar->InsertItem(1, m_downloadInkId, text != nullptr ? text : u"", image.Get());
            } else if (state.enabled == 0 && shown) {
                m_statusBar->RemoveItem(m_downloadInkId);
            }
        }
        // The printout is offered only while the document holds a vote question.
        if (state.command == kSelfPacedPrintout && m_menu.IsValid())
            m_menu->SetItemEnabled(item, m_voteView.IsValid() && m_voteView->HasQuestions());
    }
}

bool KSANotebookWindow::QueryHost(const char16_t* path, uint32_t mode, uint32_t, uint32_t* action)
{
    if (action == nullptr) return false;
    auto launchWithPath = [&] {
        if (path != nullptr) LaunchApplication(NOTEBOOK_APP_ID, KDKQuoteArgument(path).c_str());
    };
    switch (mode) {
    case 0: *action = 1; return false;
    case 1: {
        KDKPtr<KOSString> filePath;
        const bool hasPath = m_manager.IsValid() && m_manager->GetFilePath(&filePath) && filePath.IsValid() &&
                             filePath->GetLength() != 0;
        if (!hasPath && m_manager.IsValid() && !m_manager->IsModified()) {
            *action = 1;
        } else {
            launchWithPath();
            *action = 0;
        }
        return true;
    }
    case 2:
    case 3:
    case 4: *action = 2; return true;
    case 5:
        launchWithPath();
        *action = 0;
        return true;
    default: return false;
    }
}
