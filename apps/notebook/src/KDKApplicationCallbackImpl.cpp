#include "KDKApplicationCallbackImpl.h"

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "KSANotebookIds.h"
#include "kdk/KDKCore.h"
#include "kom/KOMTypes.h"
#include "kos/KOSApplication.h"
#include "kos/KOSDebug.h"
#include "kos/KOSEvent.h"
#include "kpl/process.h"

namespace {

// The program's own main window.
class KSAFrameMainWindow final : public KSANotebookMainWindow {
public:
    explicit KSAFrameMainWindow(KSANotebookWindow* window) : m_window(window) {}
    ~KSAFrameMainWindow() override
    {
        m_window->Shutdown();
        m_window->Release();
    }
    KOMDocumentManager* Manager() override { return m_window->DocumentManager(); }
    void Show() override { m_window->Show(); }

private:
    KSANotebookWindow* m_window; // the program's reference
};

KDKPtr<KOSApplication> Application(const char16_t* id)
{
    KDKPtr<KOSApplicationManager> manager = KSARootService<KOSApplicationManager>(IID_KOSApplicationManager);
    KDKPtr<KOSApplication> application;
    if (manager.IsValid() && !manager->GetApplication(id, &application)) application.Release();
    return application;
}

// The callbacks whose start is followed up, by their timer's id.
std::mutex g_waitingLock;
std::map<kpl::UINT_PTR, KDKApplicationCallbackImpl*> g_waiting;

// How often the window thread looks for the answer and the palette's window, in ms.
constexpr kpl::UINT kStartPoll = 10;

// Whether process `id` shows a top-level window.
bool ShowsAWindow(kpl::DWORD id)
{
    struct Search {
        kpl::DWORD process;
        bool found = false;
    } search{id};
    kpl::EnumWindows(
        [](kpl::HWND window, kpl::LPARAM context) -> kpl::BOOL {
            auto* search = reinterpret_cast<Search*>(context);
            kpl::DWORD process = 0;
            kpl::GetWindowThreadProcessId(window, &process);
            search->found = process == search->process && kpl::IsWindowVisible(window);
            return search->found ? kpl::FALSE : kpl::TRUE;
        },
        reinterpret_cast<kpl::LPARAM>(&search));
    return search.found;
}

void LogFailure(const char16_t* text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log("main", __LINE__, "KDKApplicationCallbackImpl::OnAppStart", 2, KOS_LOG_DEBUGGER | KOS_LOG_RING, 0,
                      nullptr, u"%ls", text);
}

} // namespace

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl()
    : KDKApplicationCallbackImpl([](KOMObjectViewFactory* views, const char16_t* path, uint32_t startFlags,
                                    const KOM_DEVICE_KEY* device, KSANotebookLauncher* launcher) {
          return std::unique_ptr<KSANotebookMainWindow>(
              new KSAFrameMainWindow(new KSANotebookWindow(views, path, startFlags, device, launcher,
                                                           KSANotebookWindow::Showing::Later)));
      })
{
}

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl(WindowMaker maker) : m_maker(std::move(maker)) {}

KDKApplicationCallbackImpl::~KDKApplicationCallbackImpl() { ReleaseAll(); }

void KDKApplicationCallbackImpl::ReleaseAll()
{
    // A start that still waits for its answer ends without a splash or a palette.
    m_releasing = true;
    EndFirstAsk();
    StopStartTimer();
    m_waitingFiles.clear();
    m_mainWindow.reset();
    m_views.Release();
    m_objects.Release();
    m_voteViews.Release();
}

bool KDKApplicationCallbackImpl::IsOnlyNotebook()
{
    KDKPtr<KOSApplication> notebook = Application(NOTEBOOK_APP_ID);
    KDKPtr<KOSList> running;
    return notebook.IsValid() && notebook->GetInstances(&running) && running.IsValid() && running->GetCount() == 1;
}

bool KDKApplicationCallbackImpl::IsFirstNotebook()
{
    KDKPtr<KOSApplication> notebook = Application(NOTEBOOK_APP_ID);
    KDKPtr<KOSList> running;
    KOSInterface* first = nullptr;
    if (!notebook.IsValid() || !notebook->GetInstances(&running) || !running.IsValid() ||
        !running->GetHead(&first) || first == nullptr)
        return false;
    return static_cast<KOSApplicationInstance*>(first)->GetProcessId() == kpl::GetCurrentProcessId();
}

KDKPtr<KOSApplicationInstance> KDKApplicationCallbackImpl::Start(const char16_t* applicationId,
                                                                 const char16_t* commandLine)
{
    KDKPtr<KOSApplication> application = Application(applicationId);
    KDKPtr<KOSApplicationInstance> instance;
    if (application.IsValid() && !application->Launch(commandLine, &instance)) instance.Release();
    return instance;
}

bool KDKApplicationCallbackImpl::Runs(const char16_t* applicationId)
{
    KDKPtr<KOSApplication> application = Application(applicationId);
    KDKPtr<KOSList> running;
    return application.IsValid() && application->GetInstances(&running) && running.IsValid() &&
           running->GetCount() > 0;
}

void KDKApplicationCallbackImpl::Launch(const char16_t* applicationId, const char16_t* commandLine)
{
    Start(applicationId, commandLine);
}

void KDKApplicationCallbackImpl::CloseTools()
{
    KDKPtr<KOSApplication> tools = Application(TOOLS_APP_ID);
    KDKPtr<KOSList> running;
    bool asked = tools.IsValid() && tools->GetInstances(&running) && running.IsValid() && running->GetCount() > 0 &&
                 tools->RemoveInstances(false);
    // A palette started a moment ago may not have registered or made its application window yet,
    // and then nothing was asked: it is asked as soon as it can be, for up to 3 s in all (a request
    // to another process may itself wait for that process's answer).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!asked && m_tools.IsValid() && std::chrono::steady_clock::now() < end) {
        if (m_tools->WaitForExit(100)) break;
        asked = m_tools->Close(false);
    }
    m_tools.Release();
}

bool KDKApplicationCallbackImpl::OnAppStart(KOS_COMMAND_LINE* arguments)
{
    if (KDKEventFactory.IsValid()) m_documentEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL);
    m_objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    if (!m_objects.IsValid()) {
        LogFailure(u"Unable to get pointer to the Object Model Factory");
        ReleaseAll();
        return false;
    }
    m_views = KSARootService<KOMObjectViewFactory>(IID_KOMObjectViewFactory);
    if (!m_views.IsValid()) {
        LogFailure(u"Unable to get pointer to the Object View Factory");
        ReleaseAll();
        return false;
    }
    // The vote view is not part of the suite yet: the notebook runs without its dock.
    m_voteViews = KSARootService<KOSInterface>(IID_KVMVoteViewFactory);

    // The answer is asked for before the window is built, so that the wait for the system
    // program overlaps the building. The first notebook starts the palette's program as soon as
    // it knows, while its window is still being built, and its window shows with the palette:
    // a palette that ran already is not waited for.
    m_firstAnswer = -1;
    m_firstAsk = std::thread([this] {
        const bool first = IsFirstNotebook();
        if (first && !m_releasing) {
            const bool paletteRan = Runs(TOOLS_APP_ID);
            m_tools = Start(TOOLS_APP_ID, nullptr);
            m_awaitPalette = m_tools.IsValid() && !paletteRan;
        }
        m_firstAnswer = first ? 1 : 0;
    });
    m_startTimer = kpl::SetTimer(nullptr, 0, kStartPoll, &OnStartTimer);
    if (m_startTimer != 0) {
        std::lock_guard lock(g_waitingLock);
        g_waiting[m_startTimer] = this;
    }

    const KSA_START_ARGUMENTS start = KSAReadStartArguments(arguments);
    const char16_t* path =
        arguments != nullptr && arguments->argumentCount > 0 ? arguments->arguments[0] : nullptr;
    m_shown = false;
    m_mainWindow = m_maker(m_views.Get(), path, start.startFlags,
                           (start.startFlags & KSA_START_CONNECT) != 0 ? &start.device : nullptr, this);
    OpenFiles(arguments, 1);
    m_waitEnds = std::chrono::steady_clock::now() + kPaletteWait;
    // The answer usually comes while the window is built: a notebook that is not the first shows
    // its window at once. Without a timer nobody would follow the start up: it finishes here.
    if (m_startTimer == 0) {
        FinishStart();
        ShowMainWindow();
    } else if (m_firstAnswer >= 0) {
        FollowStart();
    }
    return true;
}

void KDKApplicationCallbackImpl::OnStartTimer(kpl::HWND, kpl::UINT, kpl::UINT_PTR id, kpl::DWORD)
{
    KDKApplicationCallbackImpl* callback = nullptr;
    {
        std::lock_guard lock(g_waitingLock);
        auto it = g_waiting.find(id);
        if (it != g_waiting.end()) callback = it->second;
    }
    if (callback != nullptr) callback->FollowStart();
}

void KDKApplicationCallbackImpl::FollowStart()
{
    if (m_firstAnswer >= 0) FinishStart();
    if (!m_shown && !MainWindowWaits()) ShowMainWindow();
    if (StartFinished() && m_shown) StopStartTimer();
}

bool KDKApplicationCallbackImpl::MainWindowWaits()
{
    if (std::chrono::steady_clock::now() >= m_waitEnds) return false;
    if (!StartFinished()) return true;
    // A wait of 0 would be one without end.
    return m_awaitPalette && m_tools.IsValid() && !m_tools->WaitForExit(1) &&
           !ShowsAWindow(static_cast<kpl::DWORD>(m_tools->GetProcessId()));
}

void KDKApplicationCallbackImpl::ShowMainWindow()
{
    if (m_shown || m_mainWindow == nullptr) return;
    m_shown = true;
    m_mainWindow->Show();
    OpenWaitingFiles();
}

bool KDKApplicationCallbackImpl::EndFirstAsk()
{
    if (!m_firstAsk.joinable()) return false;
    m_firstAsk.join();
    return true;
}

void KDKApplicationCallbackImpl::StopStartTimer()
{
    if (m_startTimer == 0) return;
    kpl::KillTimer(nullptr, m_startTimer);
    std::lock_guard lock(g_waitingLock);
    g_waiting.erase(m_startTimer);
    m_startTimer = 0;
}

void KDKApplicationCallbackImpl::FinishStart()
{
    if (!EndFirstAsk() || m_firstAnswer != 1 || m_mainWindow == nullptr) return;
    if (KDKPtr<KCMComponentManager> components = KSARootService<KCMComponentManager>(IID_KCMComponentManager);
        components.IsValid())
        components->ShowSplash(-1);
}

void KDKApplicationCallbackImpl::OpenFiles(const KOS_COMMAND_LINE* arguments, uint32_t first)
{
    if (arguments == nullptr || m_mainWindow == nullptr) return;
    for (uint32_t i = first; i < arguments->argumentCount; ++i)
        if (arguments->arguments[i] != nullptr) m_waitingFiles.emplace_back(arguments->arguments[i]);
    if (m_shown) OpenWaitingFiles();
}

void KDKApplicationCallbackImpl::OpenWaitingFiles()
{
    KOMDocumentManager* manager = m_mainWindow != nullptr ? m_mainWindow->Manager() : nullptr;
    for (const std::u16string& file : std::exchange(m_waitingFiles, {}))
        if (manager != nullptr) manager->Open(file.c_str(), 1);
}

bool KDKApplicationCallbackImpl::OnAppStop()
{
    // A notebook stopped a moment after its start has started the palette all the same: the
    // last notebook's stop closes it below.
    FinishStart();
    ReleaseAll();
    if (IsOnlyNotebook()) CloseTools();
    m_tools.Release();
    return true;
}

bool KDKApplicationCallbackImpl::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    OpenFiles(arguments, 0);
    return true;
}
