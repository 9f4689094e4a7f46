// KSAGalleryWindow: the gallery's top-level window, a tall panel at the right edge of the work
// area with a tool bar above its stacked panes (search, folder tree, item grid). It routes the
// tool bar's commands to the pane that last had the focus, keeps the tool bar's states, takes
// dropped collection files, drives the item grid's processing animation with a timer and ends
// the program when it goes.
//
// Main thread only; counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"

class KSAGalleryManager;
class KSAContentWindow;
class KWSClipboard;
class KWSToolBarWindow;

// The pane that takes the height the others leave.
inline constexpr uint32_t KSA_PANE_FILL = 2;

// Where the panes go in a client of `width` x `height`: each pane keeps its height, except the
// filling one (flags with KSA_PANE_FILL), which takes what is left when anything is.
struct KSA_PANE_SLOT {
    float height;
    uint32_t flags;
};
std::vector<KOSRECT> KSALayoutPanes(float width, float height, const std::vector<KSA_PANE_SLOT>& panes);

// The names among `files` whose extension is that of collection files (".kcf", any case).
std::vector<std::u16string> KSACollectionFiles(const std::vector<std::u16string>& files);
// The file names a clipboard carries (the file-list format); empty when it carries none.
std::vector<std::u16string> KSAClipboardFiles(KWSClipboard* clipboard);

// The enabled states of the seven tool-bar commands.
struct KSA_TOOLBAR_STATES {
    bool newFolder = false, insertFile = false, copy = false, paste = false, remove = false, import = false,
         exportItems = false;
    bool operator==(const KSA_TOOLBAR_STATES&) const = default;
};

// The folder and item commands the tool bar runs, and the paste test of their data.
class KSAGalleryCommands {
public:
    enum Command : uint32_t { NEW_FOLDER, INSERT_FILE, COPY, PASTE, DELETE, IMPORT, EXPORT, COMMAND_COUNT };
    virtual ~KSAGalleryCommands() = default;
    // `fromTree`: the folder tree had the focus last (copy, delete and export act on the folder).
    virtual void Run(Command command, bool fromTree) = 0;
    // Whether `data` (the desktop's clipboard when null) holds something the gallery can paste.
    virtual bool CanPaste(KWSClipboard* data) = 0;
};

class KSAGalleryWindow final : public KDKWindow<KWSWindow> {
public:
    using Command = KSAGalleryCommands::Command;
    static constexpr uint32_t COMMAND_COUNT = KSAGalleryCommands::COMMAND_COUNT;
    // Builds and shows the window. `commands` (may be null) runs the folder and item commands.
    KSAGalleryWindow(KSAGalleryManager* manager, KSAGalleryCommands* commands);
    KSAGalleryWindow(const KSAGalleryWindow&) = delete;
    KSAGalleryWindow& operator=(const KSAGalleryWindow&) = delete;

    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release();

    // Appends a pane and lays out again; a pane with KSA_PANE_FILL takes that flag from the others.
    bool AddPane(KWSWindow* pane, uint32_t flags);
    // False when `pane` is not one.
    bool RemovePane(KWSWindow* pane);
    // The panes whose focus the tool bar follows, and the grid the timer animates.
    void SetTreePane(KWSWindow* tree) { m_tree = tree; }
    void SetContentPane(KSAContentWindow* content, KWSWindow* window)
    {
        m_content = content;
        m_contentWindow = window;
    }
    void Layout();
    void UpdateCommandStates();
    // Runs a tool-bar command as if chosen with the tree (`fromTree`) or the grid last focused.
    void RunCommand(Command command, bool fromTree)
    {
        if (m_commands != nullptr) m_commands->Run(command, fromTree);
    }
    // What UpdateCommandStates sets, for the pane that has the focus: tree (1), grid (0) or none (-1).
    KSA_TOOLBAR_STATES CommandStates(int32_t focusedPane) const;
    void ShowProcessing(std::u16string_view text);
    void HideProcessing();

    KWSWindow* Window() const { return m_window; }
    KWSWindow* ToolBarHost() const { return m_toolBarHost.Get(); }
    KWSToolBarWindow* ToolBar() const { return m_toolBar.Get(); }
    KDKEventManager* EventManager() const { return m_eventManager.Get(); }
    uint16_t CommandId(Command command) const { return m_commandIds[command]; }
    uint16_t ImportMarkupsCommandId() const { return m_importMarkupsCommand; }
    bool LastPaneIsTree() const { return m_lastPaneIsTree; }
    bool TimerRunning() const { return m_timerRunning; }
    bool RegisteredWithWindowManager() const { return m_registered; }
    const std::map<uint32_t, KOSRECT>& PaneRects() const { return m_paneRects; }
    // What the end of the window does (by default the system's shutdown request).
    void SetShutdown(void (*shutdown)()) { m_shutdown = shutdown; }

    void OnEvent(KOSEvent* event) override;
    void OnFocusChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnMenuDestroyed(KWSWindow* window) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnDragEnter(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) override;
    void OnDragOver(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) override;
    void OnDragLeave(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) override;
    void OnDrop(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) override;

private:
    ~KSAGalleryWindow() override;
    bool IsOwnWindow(KWSWindow* window) const { return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID(); }
    void DragOver(KWSClipboard* data, uint32_t offered, uint32_t* effect);
    void SetOutsideDrag(bool on);

    uint32_t m_refCount = 1;
    KSAGalleryManager* m_manager;   // borrowed
    KSAGalleryCommands* m_commands; // borrowed
    KDKPtr<KDKEventManager> m_eventManager;
    std::vector<KDKPtr<KWSWindow>> m_panes;
    std::map<uint32_t, uint32_t> m_paneFlags;   // window id -> flags
    std::map<uint32_t, KOSRECT> m_paneRects;   // window id -> rectangle of the last layout
    KDKPtr<KWSWindow> m_toolBarHost;
    KDKPtr<KWSToolBarWindow> m_toolBar;
    KDKPtr<KOSEvent> m_timerEvent;
    KDKPtr<KOSTimerEventSource> m_timer;
    bool m_timerRunning = false;
    bool m_lastPaneIsTree = true;
    bool m_passingFocus = false;
    bool m_registered = false; // with the editor's window manager
    uint16_t m_importMarkupsCommand = 0xFFFF;
    uint16_t m_commandIds[COMMAND_COUNT]{};
    KWSWindow* m_tree = nullptr;             // borrowed
    KSAContentWindow* m_content = nullptr;   // borrowed
    KWSWindow* m_contentWindow = nullptr;    // borrowed
    void (*m_shutdown)() = nullptr;
};
