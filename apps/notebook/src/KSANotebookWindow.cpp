#include "KSANotebookWindow.h"

#include <algorithm>

#include "KSANotebookIds.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceClass.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kdk/KDKString.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMWindowManager.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kDeskColour = 0xFFF6F8FC;
constexpr uint32_t kStripColour = 0xFFD4DEF4;
constexpr uint32_t kOutlineColour = 0xFFA7BAE4;

constexpr const char16_t* kBarItemNames[] = {
    u"MENU_ITEM_STANDARD_TOOLBAR",     u"MENU_ITEM_STANDARD_TOOLBAR_OFF", u"MENU_ITEM_STANDARD_TOOLBAR_TOP",
    u"MENU_ITEM_STANDARD_TOOLBAR_BOTTOM", u"MENU_ITEM_STANDARD_TOOLBAR_FLOAT", u"MENU_ITEM_STATUS_BAR",
    u"MENU_ITEM_TAB_VIEW",             u"MENU_ITEM_TAB_VIEW_OFF",         u"MENU_ITEM_TAB_VIEW_LEFT",
    u"MENU_ITEM_TAB_VIEW_RIGHT"};

uint16_t CommandId(const char16_t* name)
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : KWS_NO_COMMAND_ID;
}

bool SameWindow(KWSWindow* a, KWSWindow* b)
{
    return a != nullptr && b != nullptr && a->GetID() == b->GetID();
}

// Whether `window` or one of its descendants has the focus.
bool HasFocusWithin(KWSWindow* window)
{
    if (window == nullptr) return false;
    if (window->HasFocus()) return true;
    const uint32_t count = window->GetElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KWSWindow> child;
        if (window->GetElementAt(i, &child) && HasFocusWithin(child.Get())) return true;
    }
    return false;
}

} // namespace

KSANotebookWindow::KSANotebookWindow(KOMObjectViewFactory* views, const char16_t* path, uint32_t startFlags,
                                     const KOM_DEVICE_KEY* device, KSANotebookLauncher* launcher, Showing showing)
    : m_launcher(launcher)
{
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid()) return;
    // 1. The frame over the work area of the default monitor. It takes its title when it shows:
    // whoever looks for the notebook by its title (other programs, scripts) finds a shown frame.
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(1, KWS_MONITOR_DEFAULT);
    const char16_t* name = KDKGetString(u"STR_NOTEBOOK_NAME");
    if (!KDKWindowFactory->CreateWindow(u"", work.left, work.top, work.right - work.left,
                                        work.bottom - work.top, 0x4BA4, 0, nullptr, &m_frame))
        return;
    m_window = m_frame.Get();
    m_frame->SetMinimumSize(620, 400);
    KDKPtr<KGSImage> icon;
    if (KDKGetImage(u"IMAGE_NOTEBOOK", &icon)) m_frame->SetIcon(icon.Get());
    icon.Release();

    // 2-4. Menu bar with its hot keys, tool bar at the top, status bar.
    if (KDKWindowTable.IsValid()) {
        if (KDKWindowTable->CreateMenuWindow(u"MENU_NOTEBOOK", 0x1002, m_frame.Get(), &m_menu))
            KDKWindowTable->AddHotKeys(m_menu.Get(), u"HOT_KEY_NOTEBOOK");
        KDKWindowTable->CreateToolBarWindow(u"TOOLBAR_NOTEBOOK", 0x1402, work.left, work.top, KWS_DOCK_TOP,
                                            m_frame.Get(), KWS_DOCK_TOP | KWS_DOCK_BOTTOM | KWS_DOCK_FLOATING,
                                            &m_toolBar);
    }
    KDKWindowFactory->CreateStatusBarWindow(u"WINDOW_NOTEBOOK_STATUS_BAR", 0x1002, m_frame.Get(), &m_statusBar);

    // 5-6. Status panes: messages, three command buttons with their menu images, the page number.
    const uint16_t galleryId = CommandId(u"MENU_ITEM_IMPORT_GALLERY");
    const uint16_t toolsId = CommandId(u"MENU_ITEM_EDIT_TOOLS");
    const uint16_t settingsId = CommandId(u"MENU_ITEM_SETTINGS");
    m_pagePaneId = KDKWindowSystem->AllocateCommandID();
    m_messagePaneId = KDKWindowSystem->AllocateCommandID();
    m_downloadInkId = KDKWindowSystem->AllocateCommandID();
    if (m_statusBar.IsValid()) {
        m_statusBar->AddItem(m_messagePaneId, u"", nullptr);
        for (uint16_t id : {galleryId, toolsId, settingsId}) {
            KDKPtr<KGSImage> image;
            if (m_menu.IsValid()) m_menu->GetItemImage(id, &image);
            m_statusBar->AddItem(id, u"", image.Get());
            if (image.IsValid()) m_statusBar->SetItemWidth(id, static_cast<int32_t>(image->GetWidth()) + 10);
        }
        m_statusBar->AddItem(m_pagePaneId, u"", nullptr);
    }

    // 7. Command maps.
    BuildCommandMaps();

    // 8. Document manager with this window as its host.
    if (views == nullptr ||
        !views->CreateDocumentManager(name != nullptr ? name : u"", m_frame.Get(), 0x3FF, &m_manager))
        return;
    m_manager->AddControl(this);

    // 9. Tab view with the page thumbnails and the attachments.
    auto* tabView = new KSATabViewWindow(m_manager.Get(), 150, 150);
    m_tabView = tabView;
    tabView->Release();
    m_thumbnailTabId = KDKWindowSystem->AllocateCommandID();
    m_attachmentTabId = KDKWindowSystem->AllocateCommandID();
    struct TabSpec {
        bool (KOMObjectViewFactory::*create)(KOMDocumentManager*, KWSWindow*, uint32_t, uint32_t, uint32_t, uint32_t,
                                             uint32_t, uint32_t, uint32_t, uint32_t, KOMView**);
        const char16_t* image;
        const char16_t* text;
        uint16_t id;
    };
    const TabSpec tabs[] = {
        {&KOMObjectViewFactory::CreateMultiPageView, u"IMAGE_TAB_THUMBNAILS", u"STR_THUMBNAILS", m_thumbnailTabId},
        {&KOMObjectViewFactory::CreateFileAttachmentView, u"IMAGE_TAB_ATTACHMENTS", u"STR_FILE_ATTACHMENT",
         m_attachmentTabId}};
    for (const TabSpec& spec : tabs) {
        KDKPtr<KOMView> view;
        KDKPtr<KWSWindow> viewWindow;
        KDKPtr<KGSImage> image;
        const char16_t* text = KDKGetString(spec.text);
        if (!(views->*spec.create)(m_manager.Get(), m_tabView->Content(), 0x10000, kDeskColour, kOutlineColour,
                                   0xFF000000, 0x280000FF, 0xFF0000FF, 0x285C5C5C, 0xFF5C5C5C, &view) ||
            !view.IsValid() || !view->GetWindow(&viewWindow) || text == nullptr || !KDKGetImage(spec.image, &image) ||
            spec.id == 0)
            continue;
        m_tabView->AddTab(view.Get(), viewWindow.Get(), text, image.Get(), spec.id, m_tabView->GetTabCount());
    }
    m_tabView->SelectTab(0);
    if (KWSDockWindow* dock = m_tabView->Dock()) {
        dock->SetMinimumSize(100, 0);
        dock->SetMaximumSize(300, 10000);
    }

    // 10. The page view in the host window.
    if (views->CreateSinglePageView(m_manager.Get(), nullptr, 14, kDeskColour, kOutlineColour, kOutlineColour,
                                    0xFF000000, 0, 0xFFFFFFFF, 0xFF00FF00, 16.0f, 0x280000FF, 0xFF0000FF, 0x285C5C5C,
                                    0xFF5C5C5C, &m_pageView) &&
        m_pageView.IsValid()) {
        m_pageView->GetWindow(&m_pageViewWindow);
        m_manager->SetActiveView(m_pageView.Get());
    }

    // 11. The vote dock, when the vote view is installed; without it the self-paced printout has
    // no questions to print.
    if (auto voteViews = KSARootService<KVMVoteViewFactory>(IID_KVMVoteViewFactory); voteViews.IsValid()) {
        auto* voteView = new KSAVoteViewWindow(voteViews.Get(), m_manager.Get(), m_frame.Get());
        m_voteView = voteView;
        voteView->Release();
    }
    m_manager->UpdateCommandStates(&KSA_PRINT_SELF_PACED_TEST, 1);

    // 13-15. Hot keys on every child, stored bar settings and the view menu's marks.
    AddHotKeysEverywhere(m_frame.Get());
    for (size_t i = 0; i < kBarItemCount; ++i) m_barItems[i] = CommandId(kBarItemNames[i]);
    LoadBarSettings();
    MarkToolBarItems();
    MarkStatusBarItem();
    MarkTabViewItems();

    // 16. Listen and lay out; the rest comes with the frame's show.
    if (m_listener.IsValid()) m_frame->AddListener(m_listener.Get());
    OnClientSizeChanged(m_frame.Get());
    m_start = {path != nullptr, path != nullptr ? path : u"", startFlags, device != nullptr,
               device != nullptr ? *device : KOM_DEVICE_KEY{}};
    m_built = true;
    if (showing == Showing::AtOnce) Show();
}

void KSANotebookWindow::Show()
{
    if (!m_built || m_shown) return;
    m_shown = true;
    // 12. The title. Show, and paint the frame with every part in it at once (its menu bar, the
    // bars and the page sorter are the frame's, beside the page's area): the first expose then
    // shows them drawn, and input that comes with it finds them.
    UpdateTitle(m_manager->IsModified());
    m_frame->SetVisible(true);
    m_frame->BringToForeground();
    m_frame->SetFocus();
    m_frame->Redraw(KWS_REDRAW_NOW | KWS_REDRAW_FRAME, nullptr);

    // 17-18. Open the document and publish the frame.
    m_manager->Start(m_start.hasPath ? m_start.path.c_str() : nullptr, m_start.flags,
                     m_start.hasDevice ? &m_start.device : nullptr);
    if (auto windows = KSARootService<KOMWindowManager>(IID_KOMWindowManager); windows.IsValid())
        windows->AddDocumentWindow(m_frame.Get());
}

KSANotebookWindow::~KSANotebookWindow()
{
    Shutdown();
    m_pageView.Release();
    m_pageViewWindow.Release();
    m_tabView.Release();
    m_voteView.Release();
    m_manager.Release();
    m_window = nullptr;
    m_frame.Release();
    m_status.clear();
    m_commands.clear();
    m_items.clear();
    m_statusBar.Release();
    m_toolBar.Release();
    m_menu.Release();
}

void KSANotebookWindow::Shutdown()
{
    if (m_shutDown) return;
    m_shutDown = true;
    // The manager's reference goes here; a call from the manager may still be on the stack, so
    // the window lives on until its last holder lets go.
    AddRef();
    if (m_frame.IsValid()) {
        if (auto windows = KSARootService<KOMWindowManager>(IID_KOMWindowManager); windows.IsValid())
            windows->RemoveDocumentWindow(m_frame.Get());
        if (m_listener.IsValid()) m_frame->RemoveListener(m_listener.Get());
        m_frame->Close();
    }
    if (KDKWindowSystem.IsValid()) {
        for (uint16_t id : {m_pagePaneId, m_messagePaneId, m_downloadInkId, m_thumbnailTabId, m_attachmentTabId})
            if (id != 0) KDKWindowSystem->FreeCommandID(id);
    }
    m_pagePaneId = m_messagePaneId = m_downloadInkId = m_thumbnailTabId = m_attachmentTabId = 0;
    m_lastCommandSource.Release();
    if (m_voteView.IsValid()) m_voteView->Shutdown();
    if (m_manager.IsValid()) {
        m_manager->RemoveControl(this);
        m_manager->SetActiveView(nullptr);
        if (m_pageView.IsValid()) m_manager->RemoveView(m_pageView.Get());
    }
    Release();
}

uint32_t KSANotebookWindow::AddRef() { return ++m_refCount; }

uint32_t KSANotebookWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSANotebookWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && (*id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KOMControl*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

// ---- status stack and titles ----

void KSANotebookWindow::PushStatus(uint32_t id, const char16_t* text, KGSImage* image, bool show)
{
    m_status.push_back(KSA_STATUS_DATA{id, text != nullptr ? text : u"", KDKPtr<KGSImage>(image)});
    if (show) ShowMessagePane();
}

void KSANotebookWindow::PopStatus(uint32_t id, bool show)
{
    for (auto it = m_status.rbegin(); it != m_status.rend(); ++it) {
        if (it->id == id) {
            m_status.erase(std::next(it).base());
            break;
        }
    }
    if (show) ShowMessagePane();
}

void KSANotebookWindow::ShowMessagePane()
{
    if (!m_statusBar.IsValid()) return;
    const KSA_STATUS_DATA* top = m_status.empty() ? nullptr : &m_status.back();
    m_statusBar->SetItemText(m_messagePaneId, top != nullptr ? top->text.c_str() : u"");
    m_statusBar->SetItemImage(m_messagePaneId, top != nullptr ? top->image.Get() : nullptr);
}

void KSANotebookWindow::OnLoadBegin() { PushStatus(0, KDKGetString(u"STR_LOADING"), nullptr, true); }
void KSANotebookWindow::OnLoadEnd() { PopStatus(0, true); }

void KSANotebookWindow::OnSaveBegin() { PushStatus(1, u"", nullptr, true); }

void KSANotebookWindow::OnSaveProgress(uint32_t a, uint32_t b, uint32_t c)
{
    PopStatus(1, false);
    KDKString text;
    if (const char16_t* format = KDKGetString(u"STR_SAVING_FORMAT")) text.Format(format, c, b, a);
    PushStatus(1, text.GetBuffer(), nullptr, true);
}

void KSANotebookWindow::OnSaveEnd()
{
    if (m_manager.IsValid()) UpdateTitle(m_manager->IsModified());
    PopStatus(1, true);
}

void KSANotebookWindow::OnConvertBegin() { PushStatus(3, u"", nullptr, true); }

void KSANotebookWindow::OnConvertProgress(uint32_t percent)
{
    PopStatus(3, false);
    KDKString text;
    if (const char16_t* format = KDKGetString(u"STR_CONVERTING_MULTIMEDIA_PERCENTAGE")) text.Format(format, percent);
    PushStatus(3, text.GetBuffer(), nullptr, true);
}

void KSANotebookWindow::OnConvertEnd() { PopStatus(3, true); }

void KSANotebookWindow::OnDeviceAttached(KCSDevice* device)
{
    m_status.push_back(KSA_STATUS_DATA{2, u"", {}});
    OnDeviceConnectionChanged(device);
}

void KSANotebookWindow::OnDeviceDetached() { PopStatus(2, true); }

void KSANotebookWindow::OnDeviceConnectionChanged(KCSDevice* device)
{
    if (device == nullptr) return;
    KDKPtr<KOSString> deviceName;
    device->GetName(&deviceName);
    const char16_t* state = KDKGetString(device->IsConnected() ? u"STR_CONNECT_TO_DEVICE" : u"STR_DISCONNECTED_FROM_DEVICE");
    KDKString text;
    text.Format(u"%ls %ls", state != nullptr ? state : u"", deviceName.IsValid() ? deviceName->GetBuffer() : u"");
    KDKPtr<KCSDeviceClass> deviceClass;
    KDKPtr<KGSImage> image;
    if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid()) deviceClass->GetIconImage(&image);
    PopStatus(2, false);
    PushStatus(2, text.GetBuffer(), image.Get(), true);
}

void KSANotebookWindow::OnDocumentRenamed(KOMDocumentObject*)
{
    if (m_manager.IsValid()) UpdateTitle(m_manager->IsModified());
}

void KSANotebookWindow::OnModifiedChanged(bool modified) { UpdateTitle(modified); }
void KSANotebookWindow::OnPageChanged(uint32_t page, uint32_t count) { UpdatePageNumber(page, count); }

void KSANotebookWindow::UpdateTitle(bool modified)
{
    if (!m_frame.IsValid() || !m_shown) return;
    std::u16string title;
    KDKPtr<KOSString> fileTitle;
    if (m_manager.IsValid() && m_manager->GetFileTitle(&fileTitle) && fileTitle.IsValid())
        title.assign(fileTitle->GetBuffer(), fileTitle->GetLength());
    if (title.empty()) {
        const char16_t* untitled = KDKGetString(u"STR_UNTITLED");
        title = untitled != nullptr ? untitled : u"";
    }
    if (modified) title += u'*';
    const char16_t* name = KDKGetString(u"STR_NOTEBOOK_NAME");
    KDKString text;
    text.Format(u"%ls - %ls", title.c_str(), name != nullptr ? name : u"");
    m_frame->SetText(text.GetBuffer());
}

void KSANotebookWindow::UpdatePageNumber(uint32_t page, uint32_t count)
{
    if (!m_statusBar.IsValid()) return;
    KDKString text;
    if (const char16_t* format = KDKGetString(u"STR_PAGE_OF_PAGE_FORMAT")) text.Format(format, page + 1, count);
    m_statusBar->SetItemText(m_pagePaneId, text.GetBuffer());
}

// ---- bar settings ----

void KSANotebookWindow::SaveBarSettings()
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(1, 2, KSA_BAR_SETTINGS_KEY);
    if (!key.IsValid()) return;
    if (m_tabView.IsValid() && m_tabView->Dock() != nullptr) {
        KDKSetSettingValue<uint8_t>(key, u"Show Tab View", m_tabView->IsVisible() ? 1 : 0);
        KDKSetSettingValue<uint32_t>(key, u"Tab View Dock Location", m_tabView->GetDockLocation());
        float size[2] = {};
        m_tabView->Dock()->GetSize(&size[0], &size[1]);
        KDKWriteSettingBytes(key.Get(), u"Tab View Dock Size", size, sizeof size);
    }
    if (m_statusBar.IsValid()) KDKSetSettingValue<uint8_t>(key, u"Show Status Bar", m_statusBar->IsVisible() ? 1 : 0);
    if (m_toolBar.IsValid()) {
        KDKSetSettingValue<uint8_t>(key, u"Show Toolbar", m_toolBar->IsVisible() ? 1 : 0);
        const uint32_t location = m_toolBar->GetDockState();
        KDKSetSettingValue<uint32_t>(key, u"Toolbar Dock Location", location);
        if (location == KWS_DOCK_FLOATING) {
            float position[2] = {};
            m_toolBar->GetPosition(&position[0], &position[1]);
            KDKWriteSettingBytes(key.Get(), u"Toolbar Position", position, sizeof position);
        }
    }
}

void KSANotebookWindow::LoadBarSettings()
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(1, 2, KSA_BAR_SETTINGS_KEY);
    if (!key.IsValid()) return;
    uint8_t flag = 0;
    uint32_t location = 0;
    float pair[2] = {};
    if (m_tabView.IsValid() && m_tabView->Dock() != nullptr) {
        if (KDKGetSettingValue(key, u"Show Tab View", flag)) m_tabView->SetVisible(flag != 0);
        if (KDKGetSettingValue(key, u"Tab View Dock Location", location)) m_tabView->SetDockLocation(location);
        if (KDKReadSettingBytes(key.Get(), u"Tab View Dock Size", pair, sizeof pair))
            m_tabView->Dock()->SetSize(pair[0], pair[1]);
    }
    if (m_statusBar.IsValid() && KDKGetSettingValue(key, u"Show Status Bar", flag)) m_statusBar->SetVisible(flag != 0);
    if (!m_toolBar.IsValid()) return;
    bool toolBarVisible = true;
    if (KDKGetSettingValue(key, u"Show Toolbar", flag)) {
        toolBarVisible = flag != 0;
        m_toolBar->SetVisible(toolBarVisible);
    }
    if (!toolBarVisible) return;
    if (!KDKGetSettingValue(key, u"Toolbar Dock Location", location)) location = KWS_DOCK_TOP;
    if (location != KWS_DOCK_FLOATING) {
        m_toolBar->SetDockState(location, nullptr);
        return;
    }
    if (!m_toolBar->SetDockState(KWS_DOCK_FLOATING, nullptr)) return;
    float position[2] = {0, 0};
    KDKReadSettingBytes(key.Get(), u"Toolbar Position", position, sizeof position);
    // A position beyond the work area is pulled back so that the bar ends at its far edges.
    const KOSRECT work = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetMonitorRect(1, KWS_MONITOR_DEFAULT) : KOSRECT{};
    const float workWidth = (work.right - work.left);
    const float workHeight = (work.bottom - work.top);
    float width = 0, height = 0;
    m_toolBar->GetSize(&width, &height);
    position[0] = std::min(position[0], workWidth - width);
    position[1] = std::min(position[1], workHeight - height);
    m_toolBar->SetPosition(position[0], position[1]);
}

// ---- view menu marks ----

void KSANotebookWindow::CheckMenuItem(BarItem item, bool checked)
{
    if (m_menu.IsValid() && m_barItems[item] != KWS_NO_COMMAND_ID) m_menu->SetItemChecked(m_barItems[item], checked);
}

bool KSANotebookWindow::IsMenuItemChecked(BarItem item)
{
    return m_menu.IsValid() && m_barItems[item] != KWS_NO_COMMAND_ID && m_menu->IsItemChecked(m_barItems[item]);
}

void KSANotebookWindow::MarkToolBarItems()
{
    if (!m_toolBar.IsValid()) return;
    const bool visible = m_toolBar->IsVisible();
    const uint32_t location = m_toolBar->GetDockState();
    CheckMenuItem(kToolbarOff, !visible);
    CheckMenuItem(kToolbarTop, visible && location == KWS_DOCK_TOP);
    CheckMenuItem(kToolbarBottom, visible && location == KWS_DOCK_BOTTOM);
    CheckMenuItem(kToolbarFloat, visible && location == KWS_DOCK_FLOATING);
}

void KSANotebookWindow::MarkStatusBarItem()
{
    if (m_statusBar.IsValid()) CheckMenuItem(kStatusBar, m_statusBar->IsVisible());
}

void KSANotebookWindow::MarkTabViewItems()
{
    if (!m_tabView.IsValid() || m_tabView->Dock() == nullptr) return;
    const bool visible = m_tabView->IsVisible();
    const uint32_t location = m_tabView->GetDockLocation();
    CheckMenuItem(kTabViewOff, !visible);
    CheckMenuItem(kTabViewLeft, visible && location == KWS_DOCK_LEFT);
    CheckMenuItem(kTabViewRight, visible && location == KWS_DOCK_RIGHT);
}

void KSANotebookWindow::AddHotKeysEverywhere(KWSWindow* window)
{
    if (window == nullptr || !KDKWindowTable.IsValid()) return;
    KDKWindowTable->AddHotKeys(window, u"HOT_KEY_NOTEBOOK");
    const uint32_t count = window->GetElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KWSWindow> child;
        if (window->GetElementAt(i, &child)) AddHotKeysEverywhere(child.Get());
    }
}

// ---- frame events ----

void KSANotebookWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!SameWindow(window, m_frame.Get()) || !m_pageViewWindow.IsValid()) return;
    float width = 0, height = 0;
    m_frame->GetClientSize(&width, &height);
    if (m_frame->IsFullScreen())
        m_pageViewWindow->SetBounds(0, 0, width, height);
    else
        m_pageViewWindow->SetBounds(3, 3, width - 6, height - 6);
}

void KSANotebookWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!SameWindow(window, m_frame.Get()) || graphics == nullptr || m_frame->IsFullScreen()) return;
    float width = 0, height = 0;
    m_frame->GetClientSize(&width, &height);
    graphics->FillRectangle(0, 0, 3, height, kStripColour);
    graphics->FillRectangle(width - 3, 0, width, height, kStripColour);
    graphics->FillRectangle(0, 0, width, 3, kStripColour);
    graphics->FillRectangle(0, height - 3, width, height, kStripColour);
    // The line on the pixels of (2, 2) and (width - 3, height - 3): a 1-pixel pen is centred on
    // the coordinates it is given.
    graphics->DrawRectangle(2.5f, 2.5f, width - 2.5f, height - 2.5f, kOutlineColour, 1, 0, 0, false);
}

void KSANotebookWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (m_fullScreenGuard || window == nullptr) return;
    if (SameWindow(window, m_toolBar.Get())) MarkToolBarItems();
    else if (SameWindow(window, m_statusBar.Get())) MarkStatusBarItem();
    else if (m_tabView.IsValid() && SameWindow(window, m_tabView->Dock())) MarkTabViewItems();
}

void KSANotebookWindow::OnEnabledChanged(KWSWindow* window)
{
    if (!SameWindow(window, m_frame.Get()) || !m_toolBar.IsValid()) return;
    if (m_toolBar->GetDockState() == KWS_DOCK_FLOATING) m_toolBar->SetEnabled(m_frame->IsEnabled());
}

bool KSANotebookWindow::IsPageViewWindowFocused() { return HasFocusWithin(m_pageViewWindow.Get()); }

void KSANotebookWindow::OnFocusChanged(KWSWindow* window)
{
    if (window == nullptr || !m_manager.IsValid()) return;
    if (SameWindow(window, m_frame.Get())) {
        if (!m_frame->HasFocus()) return;
        KDKPtr<KOMView> active;
        KDKPtr<KWSWindow> viewWindow;
        if (!m_manager->GetActiveView(&active) || !active.IsValid() || !active->GetWindow(&viewWindow)) return;
        KDKPtr<KWSWindow> top = viewWindow;
        for (KDKPtr<KWSWindow> parent; top->GetParent(&parent) && parent.IsValid(); parent.Release()) top = parent;
        // The frame hears of its focus while it is still losing it: pass it on only once.
        if (SameWindow(top.Get(), m_frame.Get()) && !m_passingFocus) {
            m_passingFocus = true;
            viewWindow->SetFocus();
            m_passingFocus = false;
        }
        return;
    }
    if (m_pageView.IsValid() && IsPageViewWindowFocused()) {
        KDKPtr<KOMView> active;
        m_manager->GetActiveView(&active);
        if (active.Get() != m_pageView.Get()) m_manager->SetActiveView(m_pageView.Get());
    }
}

void KSANotebookWindow::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (!SameWindow(window, m_frame.Get()) || cancel == nullptr) return;
    // A poll running: the teacher decides.
    if (m_voteView.IsValid() && !m_voteView->CanClose()) {
        *cancel = true;
        return;
    }
    if (!*cancel) SaveBarSettings();
}

void KSANotebookWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (!SameWindow(window, m_frame.Get()) || !KDKSystem.IsValid()) return;
    // The stop lets the program's reference go while this handler runs.
    AddRef();
    KDKSystem->RequestShutdown(0);
    Release();
}
