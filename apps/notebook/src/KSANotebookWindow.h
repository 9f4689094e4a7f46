// KSANotebookWindow: the notebook program's one main window. It owns the frame with its menu bar,
// tool bar and status bar, the document manager of the window's single document, the page view
// that fills the frame and the dockable tab view, and it is the document manager's host
// (KOMControl): loading, saving, conversion, device and page reports become the title, the
// status bar and its message stack; commands, command states and the answers to the manager's
// questions are in KSANotebookCommands.cpp.
//
// Lifetime: the program holds the first reference. The document manager holds another from
// AddControl until Shutdown removes the control; the window is destroyed when its count reaches
// 0, whoever lets go last. Everything runs on the program's main (window) thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KSATabViewWindow.h"
#include "KSAVoteViewWindow.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMView.h"
#include "kos/KOSInterface.h"
#include "kos/KOSRegistry.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSStatusBarWindow.h"
#include "kws/KWSToolBarWindow.h"

class KGSImage;

// One entry of the status message stack. Ids: 0 loading, 1 saving, 2 device connection,
// 3 multimedia conversion.
struct KSA_STATUS_DATA {
    uint32_t id;
    std::u16string text;
    KDKPtr<KGSImage> image;
};

// The bar settings kept under Notebook\Toolbar of the user's application settings.
inline constexpr char16_t KSA_BAR_SETTINGS_KEY[] = u"Notebook\\Toolbar";

// Who starts programs for the notebook's commands: the application manager in the program, a
// recorder in tests. `commandLine` may be null.
class KSANotebookLauncher {
public:
    virtual void Launch(const char16_t* applicationId, const char16_t* commandLine) = 0;

protected:
    ~KSANotebookLauncher() = default;
};

class KSANotebookWindow final : public KOMControl, public KDKWindow<KWSWindow> {
public:
    // Builds and lays out the frame and shows it, at once or when Show is called (`path` may be
    // null; `device` is null unless the connect flag is set). `views` is borrowed for the
    // construction; `launcher` must outlive the window (null: nothing is launched).
    enum class Showing { AtOnce, Later };
    KSANotebookWindow(KOMObjectViewFactory* views, const char16_t* path, uint32_t startFlags,
                      const KOM_DEVICE_KEY* device, KSANotebookLauncher* launcher, Showing showing = Showing::AtOnce);
    ~KSANotebookWindow() override;

    // Shows the frame painted whole, with the focus, and only then starts the document (its
    // recovery offer and messages come over the shown frame). Once; nothing when the build failed.
    void Show();

    // Takes the window out of its document manager (which lets its reference go) and closes the
    // frame. The caller then releases its own reference. Harmless when repeated.
    void Shutdown();

    // KOSInterface.
    uint32_t AddRef() override;
    // Destroys the window at 0.
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KOMControl.
    void OnCommandStates(KOM_COMMAND_STATE* states, uint32_t count) override;
    bool OnCommand(uint32_t command) override;
    void OnLoadBegin() override;
    void OnLoadEnd() override;
    void OnLoadProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnSaveBegin() override;
    void OnSaveEnd() override;
    void OnSaveProgress(uint32_t a, uint32_t b, uint32_t c) override;
    void OnConvertBegin() override;
    void OnConvertEnd() override;
    void OnConvertProgress(uint32_t percent) override;
    void OnDeviceAttached(KCSDevice* device) override;
    void OnDeviceDetached() override;
    void OnDeviceConnectionChanged(KCSDevice* device) override;
    void OnDocumentRenamed(KOMDocumentObject* document) override;
    void OnModifiedChanged(bool modified) override;
    void OnPageChanged(uint32_t currentPage, uint32_t pageCount) override;
    bool QueryHost(const char16_t* path, uint32_t mode, uint32_t allowedActions, uint32_t* action) override;
    void OnClosed() override {}

    // The status message stack; `text` and `image` may be null.
    void PushStatus(uint32_t id, const char16_t* text, KGSImage* image, bool show);
    void PopStatus(uint32_t id, bool show);

    void SaveBarSettings();
    void LoadBarSettings();

    void UpdateTitle(bool modified);
    void UpdatePageNumber(uint32_t page, uint32_t count);

    // Borrowed: valid while the window lives.
    KWSWindow* Frame() const { return m_frame.Get(); }
    KOMDocumentManager* DocumentManager() const { return m_manager.Get(); }
    KWSMenuWindow* MenuBar() const { return m_menu.Get(); }
    KWSToolBarWindow* ToolBar() const { return m_toolBar.Get(); }
    KWSStatusBarWindow* StatusBar() const { return m_statusBar.Get(); }
    KSATabViewWindow* TabView() const { return m_tabView.Get(); }
    // Null without the vote view.
    KSAVoteViewWindow* VoteView() const { return m_voteView.Get(); }
    KOMView* PageView() const { return m_pageView.Get(); }
    const std::vector<KSA_STATUS_DATA>& StatusStack() const { return m_status; }
    uint16_t MessagePaneId() const { return m_messagePaneId; }
    uint16_t PagePaneId() const { return m_pagePaneId; }
    uint16_t DownloadInkId() const { return m_downloadInkId; }
    // The menu item id of `command`, KWS_NO_COMMAND_ID when it has none.
    uint16_t ItemOf(uint32_t command) const;

    // Frame events (KDKWindow).
    void OnFocusChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnEnabledChanged(KWSWindow* window) override;
    void OnMenuDestroyed(KWSWindow* window) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t id) override;

private:
    // The bar items of the view menu, in the order of kBarItemNames.
    enum BarItem { kToolbar, kToolbarOff, kToolbarTop, kToolbarBottom, kToolbarFloat, kStatusBar, kTabView,
                   kTabViewOff, kTabViewLeft, kTabViewRight, kBarItemCount };

    void BuildCommandMaps();
    void AddHotKeysEverywhere(KWSWindow* window);
    static bool IsAncestorOf(KWSWindow* ancestor, KWSWindow* window);
    void MarkToolBarItems();
    void MarkStatusBarItem();
    void MarkTabViewItems();
    void CheckMenuItem(BarItem item, bool checked);
    bool IsMenuItemChecked(BarItem item);
    bool IsPageViewWindowFocused();
    void ShowMessagePane();
    void LaunchApplication(const char16_t* applicationId, const char16_t* commandLine);
    void SetFullScreenBars(bool leaving);
    void MirrorListEntry(const KOM_COMMAND_STATE& state, uint16_t item, uint16_t parent, uint32_t base);

    // What the document's start is given once the frame shows.
    struct StartArguments {
        bool hasPath = false;
        std::u16string path;
        uint32_t flags = 0;
        bool hasDevice = false;
        KOM_DEVICE_KEY device{};
    };

    uint32_t m_refCount = 1;
    bool m_shutDown = false;
    bool m_built = false; // every part made: the frame may show
    bool m_shown = false;
    StartArguments m_start;
    KSANotebookLauncher* m_launcher;
    KDKPtr<KWSWindow> m_frame;
    KDKPtr<KOMDocumentManager> m_manager;
    KDKPtr<KOMView> m_pageView;
    KDKPtr<KWSWindow> m_pageViewWindow;
    KDKPtr<KSATabViewWindow> m_tabView;
    KDKPtr<KSAVoteViewWindow> m_voteView;
    KDKPtr<KWSMenuWindow> m_menu;
    KDKPtr<KWSToolBarWindow> m_toolBar;
    KDKPtr<KWSStatusBarWindow> m_statusBar;
    std::map<uint16_t, uint32_t> m_commands;
    std::map<uint32_t, uint16_t> m_items;
    uint16_t m_pagePaneId = 0;
    uint16_t m_messagePaneId = 0;
    uint16_t m_downloadInkId = 0;
    uint16_t m_thumbnailTabId = 0;
    uint16_t m_attachmentTabId = 0;
    uint16_t m_barItems[kBarItemCount] = {};
    std::vector<KSA_STATUS_DATA> m_status;
    bool m_fullScreenGuard = false;
    bool m_passingFocus = false;
    bool m_runningCommand = false;
    uint16_t m_lastCommandId = 0;
    KDKPtr<KWSWindow> m_lastCommandSource;
};
