// The notebook program's application callback: what happens when the core starts the program,
// stops it, or hands it another command line. Every notebook is its own process with one main
// window; the first notebook starts the tools palette and the last one closes it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KSANotebookArguments.h"
#include "KSANotebookWindow.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKPtr.h"
#include "kpl/window.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMObjectFactory.h"

// The program's main window as the callback sees it.
class KSANotebookMainWindow {
public:
    virtual ~KSANotebookMainWindow() = default;
    // Borrowed; may be null when the window could not make one.
    virtual KOMDocumentManager* Manager() = 0;
    // Shows the window, which was built hidden, and starts its document.
    virtual void Show() = 0;
};

class KDKApplicationCallbackImpl final : public KDKApplicationCallback, public KSANotebookLauncher {
public:
    // Makes the main window (the view factory is borrowed for the call; `device` is null unless
    // the connect flag is set).
    using WindowMaker = std::function<std::unique_ptr<KSANotebookMainWindow>(
        KOMObjectViewFactory* views, const char16_t* path, uint32_t startFlags, const KOM_DEVICE_KEY* device,
        KSANotebookLauncher* launcher)>;

    // The default maker builds a KSANotebookWindow.
    KDKApplicationCallbackImpl();
    explicit KDKApplicationCallbackImpl(WindowMaker maker);
    ~KDKApplicationCallbackImpl();

    // Builds the main window at once, hidden. Whether this notebook is the first one (which shows
    // the splash and starts the tools palette) is asked on a thread meanwhile: the answer needs
    // the system program's list of running programs, which a cold start's system program, started
    // with this one, gives only once it runs. The rest of the start follows the answer on this
    // thread (FinishStart). The window shows as soon as it is built when this notebook is not the
    // first; the first one's shows with the palette it started: once the palette's window shows,
    // or its process has ended, or after kPaletteWait at the most (also while the answer is not
    // there). The files of the command line open once the window shows.
    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

    // KSANotebookLauncher: starts the application through the application manager; nothing when
    // it is not registered. The started instance is let go at once.
    void Launch(const char16_t* applicationId, const char16_t* commandLine) override;

    // The rest of the start, once: waits for the answer whether this notebook is the first and,
    // if so, shows the splash and starts the palette. A timer of this thread calls it as soon as
    // the answer is there, OnAppStop at the latest.
    void FinishStart();
    // Whether the start has finished (FinishStart has run, or there was nothing to wait for).
    bool StartFinished() const { return !m_firstAsk.joinable(); }
    // Whether the main window has been shown.
    bool MainWindowShown() const { return m_shown; }

    // How long the first notebook's window waits at most for the palette it started.
    static constexpr std::chrono::milliseconds kPaletteWait{1000};

    // The small id of the document event type, after OnAppStart.
    uint32_t DocumentEventType() const { return m_documentEventType; }
    KSANotebookMainWindow* MainWindow() const { return m_mainWindow.get(); }

private:
    // Whether exactly one notebook (this one) runs; false when that cannot be found out.
    bool IsOnlyNotebook();
    // Whether this notebook is the first of those running, as every notebook lists them (in the
    // order they announced themselves to the system program): the one that shows the splash and
    // starts the tools palette, also of two started together. False when that cannot be found out.
    bool IsFirstNotebook();
    // The instance started of the application, or null.
    KDKPtr<KOSApplicationInstance> Start(const char16_t* applicationId, const char16_t* commandLine);
    // Whether the application has a registered instance.
    bool Runs(const char16_t* applicationId);
    // Whether the main window still waits: for the answer, or for the palette this notebook
    // started, which has neither shown a window nor ended (kPaletteWait from the build at most).
    bool MainWindowWaits();
    // Shows the main window, then opens the files waiting for it.
    void ShowMainWindow();
    // Follows the start up, from the timer: the answer, then the window's show.
    void FollowStart();
    // Asks the tools palette to close: every registered instance, and the one this notebook
    // started until it can be asked.
    void CloseTools();
    void ReleaseAll();
    // Opens the files of the command line from `first` on, once the window shows.
    void OpenFiles(const KOS_COMMAND_LINE* arguments, uint32_t first);
    void OpenWaitingFiles();
    // Waits for the thread that asks whether this notebook is the first; false when no answer
    // was awaited.
    bool EndFirstAsk();
    void StopStartTimer();
    // The timer that follows the start up: the answer whether this notebook is the first, and
    // the main window's show.
    static void OnStartTimer(kpl::HWND, kpl::UINT, kpl::UINT_PTR id, kpl::DWORD);

    WindowMaker m_maker;
    KDKPtr<KOMObjectFactory> m_objects;
    KDKPtr<KOMObjectViewFactory> m_views;
    KDKPtr<KOSInterface> m_voteViews;
    KDKPtr<KOSApplicationInstance> m_tools; // the palette this notebook started
    bool m_awaitPalette = false;            // set with m_tools: no palette ran before it
    uint32_t m_documentEventType = 0;
    std::unique_ptr<KSANotebookMainWindow> m_mainWindow;
    std::thread m_firstAsk;               // asks whether this notebook is the first
    std::atomic<int> m_firstAnswer{-1};   // -1 until answered, then 1 (first) or 0
    std::atomic<bool> m_releasing{false}; // set once the notebook lets go of its start
    kpl::UINT_PTR m_startTimer = 0;       // this thread's timer following the start up
    bool m_shown = false;                 // the main window has been shown
    std::chrono::steady_clock::time_point m_waitEnds; // the latest show of the main window
    std::vector<std::u16string> m_waitingFiles;       // opened once the window shows
};
