#include "KSAMarkupWindow.h"

#include "KSAMarkupFiles.h"
#include "KSAMarkupIds.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMSettingsManager.h"
#include "kos/KOSApplication.h"
#include "kos/KOSDebug.h"
#include "kos/KOSFileSystem.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// The editor's close request to its host.
constexpr uint32_t kCloseCommand = 0x4003;
// The editor's screen clipping: meaningless over a picture of the screen.
constexpr uint32_t kScreenClipping = 0xA000;
// Background placed at its own place and size.
constexpr uint32_t kBackgroundPlace = 17;

constexpr struct {
    const char16_t* item;
    uint32_t command;
} kCommandMap[] = {
    {u"MENU_ITEM_PRINT", 0x0004},       {u"MENU_ITEM_UNDO", 0x1005},       {u"MENU_ITEM_REDO", 0x1006},
    {u"MENU_ITEM_CUT", 0x1001},         {u"MENU_ITEM_COPY", 0x1000},       {u"MENU_ITEM_PASTE", 0x1002},
    {u"MENU_ITEM_DELETE", 0x1003},      {u"MENU_ITEM_SELECT_ALL", 0x1004}, {u"MENU_ITEM_ZOOM_IN", 0x4000},
    {u"MENU_ITEM_ZOOM_OUT", 0x4001},    {u"MENU_ITEM_ZOOM_FULL", 0x4002},  {u"MENU_ITEM_RECOGNIZE_TEXT", 0x9003},
    {u"MENU_ITEM_RECOGNIZE_SHAPES", 0x9004},
};

uint16_t CommandId(const char16_t* name)
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : KWS_NO_COMMAND_ID;
}

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

KDKPtr<KOSApplication> Application(const char16_t* id)
{
    KDKPtr<KOSApplicationManager> manager = KSAMarkupService<KOSApplicationManager>(IID_KOSApplicationManager);
    KDKPtr<KOSApplication> application;
    if (manager.IsValid() && !manager->GetApplication(id, &application)) application.Release();
    return application;
}

void LogFailure(const char* function, const char16_t* text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log(__FILE__, __LINE__, function, 2, KOS_LOG_DEBUGGER | KOS_LOG_RING, 0, nullptr, u"%ls", text);
}

} // namespace

KSAMarkupWindow::KSAMarkupWindow(KOMObjectFactory* objects, KOMObjectViewFactory* views, KOMSettingsManager* settings,
                                 const char16_t* path)
{
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid() || views == nullptr) return;
    // 1-2. The window over the whole monitor.
    const KOSRECT monitor = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_DEFAULT);
    const char16_t* name = KDKGetString(u"STR_MARKUP_NAME");
    if (!KDKWindowFactory->CreateWindow(name != nullptr ? name : u"", monitor.left, monitor.top,
                                        monitor.right - monitor.left, monitor.bottom - monitor.top,
                                        KWS_STYLE_APP_WINDOW, 0, nullptr, &m_markupWindow))
        return;
    m_window = m_markupWindow.Get();
    KDKPtr<KGSImage> icon;
    if (KDKGetImage(u"IMAGE_MARKUP", &icon)) m_markupWindow->SetIcon(icon.Get());
    icon.Release();

    // 3. The hot keys' commands.
    BuildCommandMap();

    // 4. The document with this window as its host.
    if (!views->CreateDocumentManager(name != nullptr ? name : u"", m_markupWindow.Get(), 0, &m_manager) ||
        !m_manager.IsValid())
        return;
    m_manager->AddDeclinedCommand(kScreenClipping);
    m_manager->AddControl(this);

    // 5. The page view over the whole window.
    if (views->CreateSinglePageView(m_manager.Get(), nullptr, 1, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0,
                                    0xFFFFFFFF, 0xFF00FF00, 16.0f, 0x280000FF, 0xFF0000FF, 0x285C5C5C, 0xFF5C5C5C,
                                    &m_pageView) &&
        m_pageView.IsValid()) {
        m_manager->SetActiveView(m_pageView.Get());
        if (m_pageView->GetWindow(&m_pageViewWindow) && m_pageViewWindow.IsValid())
            m_pageViewWindow->SetBounds(0, 0, static_cast<float>(monitor.right - monitor.left),
                                        static_cast<float>(monitor.bottom - monitor.top));
    }

    // 6. Hot keys on the window and every child; listen.
    AddHotKeysEverywhere(m_markupWindow.Get());
    if (m_listener.IsValid()) m_markupWindow->AddListener(m_listener.Get());

    // 7. The opened document, or the frozen desktop.
    if (path != nullptr) {
        m_manager->Load(path);
    } else {
        PlayEnterSound(settings);
        FreezeDesktop(objects, monitor);
        if (KDKSystem.IsValid()) KDKSystem->GetLocalTime(&m_startTime);
    }

    // 8. Full screen on that monitor, in front, with the focus.
    m_markupWindow->SetFullScreen(true, KWS_MONITOR_DEFAULT);
    m_markupWindow->SetVisible(true);
    m_markupWindow->BringToForeground();
    m_markupWindow->SetFocus();
    m_manager->Start(nullptr, 0, nullptr);

    // The markup shows no tools of its own: the palette's pens write on it and its mouse button
    // ends it. A markup started by itself (from the launch pad or the tray menu) starts the
    // palette, so that the teacher sees how to write and how to leave.
    ShowPalette();
}

void KSAMarkupWindow::ShowPalette()
{
    KDKPtr<KOSApplication> tools = Application(TOOLS_APP_ID);
    KDKPtr<KOSList> running;
    if (!tools.IsValid() || (tools->GetInstances(&running) && running.IsValid() && running->GetCount() > 0)) return;
    KDKPtr<KOSApplicationInstance> instance;
    tools->Launch(u"<TOGGLE>", &instance);
}

KSAMarkupWindow::~KSAMarkupWindow()
{
    Shutdown();
    m_pageView.Release();
    m_pageViewWindow.Release();
    m_manager.Release();
    m_window = nullptr;
    m_markupWindow.Release();
    m_commands.clear();
}

void KSAMarkupWindow::Shutdown()
{
    if (m_shutDown) return;
    m_shutDown = true;
    // The manager's reference goes here; a call from it may still be on the stack.
    AddRef();
    SaveMarkup(nullptr);
    if (m_markupWindow.IsValid()) {
        if (m_listener.IsValid()) m_markupWindow->RemoveListener(m_listener.Get());
        m_markupWindow->Close();
    }
    if (m_manager.IsValid()) {
        m_manager->RemoveControl(this);
        m_manager->SetActiveView(nullptr);
        if (m_pageView.IsValid()) m_manager->RemoveView(m_pageView.Get());
    }
    Release();
}

uint32_t KSAMarkupWindow::AddRef() { return ++m_refCount; }

uint32_t KSAMarkupWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAMarkupWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOMControl*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

void KSAMarkupWindow::BuildCommandMap()
{
    for (const auto& entry : kCommandMap) {
        const uint16_t id = CommandId(entry.item);
        if (id != KWS_NO_COMMAND_ID) m_commands[id] = entry.command;
    }
    m_editToolsId = CommandId(u"MENU_ITEM_EDIT_TOOLS");
}

void KSAMarkupWindow::AddHotKeysEverywhere(KWSWindow* window)
{
    if (window == nullptr || !KDKWindowTable.IsValid()) return;
    KDKWindowTable->AddHotKeys(window, u"HOT_KEY_MARKUP");
    const uint32_t count = window->GetElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KWSWindow> child;
        if (window->GetElementAt(i, &child)) AddHotKeysEverywhere(child.Get());
    }
}

void KSAMarkupWindow::PlayEnterSound(KOMSettingsManager* settings)
{
    if (settings == nullptr || !settings->GetAudioFeedback() || !KDKMultimediaSystem.IsValid()) return;
    KDKPtr<KMSAudioPlayer> player;
    KDKPtr<KMSAudioClip> clip;
    if (KDKMultimediaSystem->GetAudioPlayer(&player) && player.IsValid() && KDKGetAudioClip(u"AUDIO_ENTER_MARKUP", &clip))
        player->PlayClip(clip.Get(), 0);
}

void KSAMarkupWindow::FreezeDesktop(KOMObjectFactory* objects, const KOSRECT& monitor)
{
    const float width = static_cast<float>(monitor.right - monitor.left);
    const float height = static_cast<float>(monitor.bottom - monitor.top);
    KDKPtr<KGSImage> picture;
    KDKPtr<KOMObject> background;
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMObject> first;
    KDKPtr<KOMPageObject> page;
    if (objects == nullptr || !KDKWindowSystem->CaptureMonitorBehindWindows(KWS_MONITOR_DEFAULT, &picture) ||
        !picture.IsValid() || !objects->CreateImageOpaque(0, 0, width, height, 0, picture.Get(), &background) ||
        !m_manager->GetDocument(&document) || !document.IsValid() || !document->GetChild(0, &first) ||
        !first.IsValid() || !first->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page)) ||
        !page.IsValid()) {
        LogFailure("KSAMarkupWindow::FreezeDesktop", u"Unable to set the picture of the desktop");
        return;
    }
    page->SetBackground(background.Get(), kBackgroundPlace);
    page->SetRect(0, 0, width, height, 0);
    // The picture is where the markup starts, not a change to undo.
    document->ClearUndo();
    document->ClearRedo();
}

bool KSAMarkupWindow::OnCommand(uint32_t command)
{
    if (command != kCloseCommand) return false;
    if (m_markupWindow.IsValid()) m_markupWindow->Close();
    return true;
}

void KSAMarkupWindow::OnCommand(KWSWindow*, uint16_t id)
{
    if (!m_manager.IsValid()) return;
    if (const auto it = m_commands.find(id); it != m_commands.end()) {
        m_manager->ExecuteCommand(it->second, nullptr);
        return;
    }
    if (id != m_editToolsId || id == KWS_NO_COMMAND_ID) return;
    // Started when it does not run, handed over (which toggles the palette) when it does.
    if (KDKPtr<KOSApplication> tools = Application(TOOLS_APP_ID); tools.IsValid()) {
        KDKPtr<KOSApplicationInstance> instance;
        tools->Launch(u"<TOGGLE>", &instance);
    }
}

void KSAMarkupWindow::OnFocusChanged(KWSWindow* window)
{
    if (!SameWindow(window, m_markupWindow.Get()) || !m_markupWindow->HasFocus() || !m_pageViewWindow.IsValid() ||
        m_passingFocus)
        return;
    m_passingFocus = true;
    m_pageViewWindow->SetFocus();
    m_passingFocus = false;
}

void KSAMarkupWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (!SameWindow(window, m_markupWindow.Get()) || !KDKSystem.IsValid()) return;
    AddRef();
    KDKSystem->RequestShutdown(0);
    Release();
}

void KSAMarkupWindow::SaveMarkup(const char16_t* next)
{
    if (!m_manager.IsValid()) return;
    KDKPtr<KOSString> current;
    std::u16string path;
    if (m_manager->GetFilePath(&current) && current.IsValid()) path.assign(current->GetBuffer(), current->GetLength());
    if (path.empty()) {
        KDKPtr<KOSFileSystem> files;
        if (KDKSystem.IsValid() && KDKSystem->GetFileSystem(&files) && files.IsValid())
            path = KSANewMarkupPath(files.Get(), m_startTime);
    }
    if (path.empty() || !m_manager->Save(path.c_str()))
        LogFailure("KSAMarkupWindow::SaveMarkup", u"Unable to save the markup");
    else
        TellGallery();
    if (next != nullptr) m_manager->Load(next);
}

void KSAMarkupWindow::TellGallery()
{
    KDKPtr<KOSApplication> gallery = Application(GALLERY_APP_ID);
    KDKPtr<KOSList> running;
    if (!gallery.IsValid() || !gallery->GetInstances(&running) || !running.IsValid() || running->GetCount() == 0) return;
    KOSInterface* head = nullptr; // borrowed
    KDKPtr<KOSApplicationInstance> instance;
    if (running->GetHead(&head) && head != nullptr &&
        head->QueryInterface(&IID_KOSApplicationInstance, reinterpret_cast<void**>(&instance)) && instance.IsValid()) {
        // An activation's text reaches the program as one command word, without brackets.
        instance->Activate(u"IMPORT_MARKUPS");
    }
}
