// The notebook program's application callback: what happens when the core starts the program,
// stops it, or hands it another command line. Every notebook is its own process with one main
// window; the first notebook starts the tools palette and the last one closes it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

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

    // Builds the main window at once. Whether this notebook is the first one (which shows the
    // splash and starts the tools palette) is asked on a thread meanwhile: the answer needs the
    // system program's list of running programs, which a cold start's system program, started
    // with this one, gives only once it runs. The window takes input in the meantime; the rest of
    // the start follows the answer on this thread (FinishStart).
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
    // Asks the tools palette to close: every registered instance, and the one this notebook
    // started until it can be asked.
    void CloseTools();
    void ReleaseAll();
    void OpenFiles(const KOS_COMMAND_LINE* arguments, uint32_t first);
    // Waits for the thread that asks whether this notebook is the first and stops the timer that
    // looks for its answer; false when no answer was awaited.
    bool EndFirstAsk();
    // The timer that looks for the answer whether this notebook is the first.
    static void OnFirstAnswerTimer(kpl::HWND, kpl::UINT, kpl::UINT_PTR id, kpl::DWORD);

    WindowMaker m_maker;
    KDKPtr<KOMObjectFactory> m_objects;
    KDKPtr<KOMObjectViewFactory> m_views;
    KDKPtr<KOSInterface> m_voteViews;
    KDKPtr<KOSApplicationInstance> m_tools; // the palette this notebook started
    uint32_t m_documentEventType = 0;
    std::unique_ptr<KSANotebookMainWindow> m_mainWindow;
    std::thread m_firstAsk;               // asks whether this notebook is the first
    std::atomic<int> m_firstAnswer{-1};   // -1 until answered, then 1 (first) or 0
    std::atomic<bool> m_releasing{false}; // set once the notebook lets go of its start
    kpl::UINT_PTR m_firstAnswerTimer = 0; // this thread's timer looking for the answer
};
