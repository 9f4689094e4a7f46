#include "KDKApplicationCallbackImpl.h"

#include <chrono>
#include <map>
#include <mutex>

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

// The callbacks whose start waits for the answer, by their timer's id.
std::mutex g_waitingLock;
std::map<kpl::UINT_PTR, KDKApplicationCallbackImpl*> g_waiting;

// How often the window thread looks for the answer, in ms.
constexpr kpl::UINT kFirstAnswerPoll = 10;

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
              new KSAFrameMainWindow(new KSANotebookWindow(views, path, startFlags, device, launcher)));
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
    // it knows, while its window is still being built, so that the palette shows with the
    // notebook's window rather than a second after it.
    m_firstAnswer = -1;
    m_firstAsk = std::thread([this] {
        const bool first = IsFirstNotebook();
        if (first && !m_releasing) m_tools = Start(TOOLS_APP_ID, nullptr);
        m_firstAnswer = first ? 1 : 0;
    });
    m_firstAnswerTimer = kpl::SetTimer(nullptr, 0, kFirstAnswerPoll, &OnFirstAnswerTimer);
    if (m_firstAnswerTimer != 0) {
        std::lock_guard lock(g_waitingLock);
        g_waiting[m_firstAnswerTimer] = this;
    }

    const KSA_START_ARGUMENTS start = KSAReadStartArguments(arguments);
    const char16_t* path =
        arguments != nullptr && arguments->argumentCount > 0 ? arguments->arguments[0] : nullptr;
    m_mainWindow = m_maker(m_views.Get(), path, start.startFlags,
                           (start.startFlags & KSA_START_CONNECT) != 0 ? &start.device : nullptr, this);
    // Without a timer nobody would finish the start: it finishes here.
    if (m_firstAnswerTimer == 0) FinishStart();
    OpenFiles(arguments, 1);
    return true;
}

void KDKApplicationCallbackImpl::OnFirstAnswerTimer(kpl::HWND, kpl::UINT, kpl::UINT_PTR id, kpl::DWORD)
{
    KDKApplicationCallbackImpl* callback = nullptr;
    {
        std::lock_guard lock(g_waitingLock);
        auto it = g_waiting.find(id);
        if (it != g_waiting.end()) callback = it->second;
    }
    if (callback != nullptr && callback->m_firstAnswer >= 0) callback->FinishStart();
}

bool KDKApplicationCallbackImpl::EndFirstAsk()
{
    if (!m_firstAsk.joinable()) return false;
    m_firstAsk.join();
    if (m_firstAnswerTimer != 0) {
        kpl::KillTimer(nullptr, m_firstAnswerTimer);
        std::lock_guard lock(g_waitingLock);
        g_waiting.erase(m_firstAnswerTimer);
        m_firstAnswerTimer = 0;
    }
    return true;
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
    KOMDocumentManager* manager = m_mainWindow != nullptr ? m_mainWindow->Manager() : nullptr;
    if (arguments == nullptr || manager == nullptr) return;
    for (uint32_t i = first; i < arguments->argumentCount; ++i)
        if (arguments->arguments[i] != nullptr) manager->Open(arguments->arguments[i], 1);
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
