#include "KOSApplicationRun.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KOSApplicationImpl.h"
#include "KOSCoreImpl.h"
#include "KOSRef.h"
#include "KOSSystemImpl.h"
#include "kos/KOSApplication.h"
#include "kos/KOSSystem.h"
#include "kpl/atom.h"
#include "kpl/display.h"
#include "kpl/error.h"
#include "kpl/handle.h"
#include "kpl/menu.h"
#include "kpl/named.h"
#include "kpl/process.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "kpl/window.h"

namespace {

constexpr char16_t kWindowClass[] = u"TarnelWindowClass";
constexpr char16_t kMenuName[] = u"TarnelMenuName";
// What a global atom can hold, terminator included.
constexpr int kAtomBufferSize = 260;

enum class AppState { Created = 0, Starting = 1, Running = 2, Stopping = 3, Closing = 4 };

// The process's one run. The window, the state and the pending command line belong to the main
// thread; the run callback only reads the window and the flags, which are set before the core
// run starts.
struct ApplicationRun {
    KOSCoreImpl* core = nullptr;
    KOS_APPLICATION_PROC callback = nullptr;
    void* context = nullptr;
    std::u16string applicationId;
    std::vector<GUID> wanted;
    kpl::HWND window = nullptr;
    kpl::HINSTANCE instance = nullptr;
    uint32_t startFlags = 0;
    bool hasPending = false;
    std::u16string pending;
    AppState state = AppState::Created;
    bool closePending = false; // a close asked for while the run started
    KOSRef<KOSApplicationInstance> current;
    KOSRef<KOSSystem> system;
    // The close worker: a plain thread, asked to end when the run ends.
    std::thread closeWorker;
    std::atomic<bool> closeWorkerDone{false};
    std::atomic<bool> closeWorkerStop{false};
};

std::atomic<bool> g_running{false};
ApplicationRun* g_run = nullptr;

void CallApplication(uint32_t kind, uintptr_t code, uintptr_t word3 = 0)
{
    if (g_run->callback == nullptr) return;
    KOS_APPLICATION_MESSAGE message{code, 0, 0, word3};
    g_run->callback(g_run->context, kind, &message);
}

void SendApplicationEvent(uintptr_t code, KOS_COMMAND_LINE* line)
{
    CallApplication(KOS_APP_KIND_APPLICATION_EVENT, code, reinterpret_cast<uintptr_t>(line));
}

// The callback of the core run, called where the core's notifications and the system object's
// requests come from.
bool RunCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    ApplicationRun* run = g_run;
    if (run == nullptr || message == nullptr) return true;
    const uintptr_t code = message->code;
    if (kind == KOS_APP_KIND_CORE_NOTIFICATION && code == KOSCoreImpl::StartFinished &&
        (run->startFlags & KOS_START_FLAG_INSTALL))
        SendApplicationEvent(3, nullptr);
    if (kind == KOS_APP_KIND_CORE_NOTIFICATION && code == KOS_APP_NOTIFY_SHUTDOWN) SendApplicationEvent(1, nullptr);
    if (run->callback != nullptr) run->callback(run->context, kind, message);

    if (kind == KOS_APP_KIND_CORE_NOTIFICATION) {
        if (code == KOSCoreImpl::StartFinished) kpl::PostMessage(run->window, KOS_WM_APP_RUN, 0, 0);
        else if (code == KOSCoreImpl::StopFinished) kpl::PostMessage(run->window, KOS_WM_APP_CLOSE, 0, 0);
        else if (code == KOS_APP_NOTIFY_SHUTDOWN) kpl::PostMessage(run->window, KOS_WM_APP_STOP, 0, 0);
    } else if (kind == KOS_APP_KIND_APPLICATION_MESSAGE) {
        kpl::SendMessage(run->window, KOS_WM_APP_CALL, static_cast<kpl::WPARAM>(message->code),
                         static_cast<kpl::LPARAM>(message->word1));
    }
    return true;
}

bool IsVisibleOwnWindow(kpl::HWND window)
{
    kpl::DWORD process = 0;
    kpl::GetWindowThreadProcessId(window, &process);
    return process == kpl::GetCurrentProcessId() && kpl::IsWindowVisible(window);
}

// The window the close worker closes next: the first visible top-level window without a visible
// parent, then, as long as one of them has it as parent, that one. Null when none qualifies.
kpl::HWND NextWindowToClose()
{
    std::vector<kpl::HWND> windows;
    kpl::EnumWindows(
        [](kpl::HWND window, kpl::LPARAM list) -> kpl::BOOL {
            if (IsVisibleOwnWindow(window)) reinterpret_cast<std::vector<kpl::HWND>*>(list)->push_back(window);
            return 1;
        },
        reinterpret_cast<kpl::LPARAM>(&windows));
    kpl::HWND taken = nullptr;
    for (kpl::HWND window : windows) {
        kpl::HWND parent = kpl::GetParent(window);
        if (parent == nullptr || !kpl::IsWindowVisible(parent)) {
            taken = window;
            break;
        }
    }
    if (taken == nullptr) return nullptr;
    // Each step goes one level down; a parent chain cannot be longer than the collection.
    for (size_t depth = 0; depth < windows.size(); ++depth) {
        kpl::HWND child = nullptr;
        for (kpl::HWND window : windows)
            if (kpl::GetParent(window) == taken) {
                child = window;
                break;
            }
        if (child == nullptr) break;
        taken = child;
    }
    return taken;
}

void CloseWorker(ApplicationRun* run, kpl::HWND applicationWindow)
{
    // Every visible window of the process is asked to close, owned windows before their owners.
    // When none qualifies (each has a visible owner) the worker stops asking rather than spin.
    while (!run->closeWorkerStop.load()) {
        kpl::HWND window = NextWindowToClose();
        if (window == nullptr) break;
        kpl::SendMessage(window, kpl::WM_CLOSE, 0, 0);
        kpl::Sleep(100);
    }
    kpl::PostMessage(applicationWindow, kpl::WM_CLOSE, 0, 0);
    run->closeWorkerDone.store(true);
}

// Whether the program may close now: WM_CLOSE (logOff false) or the session's end (true).
bool CloseQuery(kpl::HWND window, bool logOff)
{
    ApplicationRun* run = g_run;
    // A close asked for while the run starts (another program asking this one to close a moment
    // after starting it) is answered once the program runs: ending now would skip the program's
    // start and stop and leave the services that are starting without their stop.
    if (!logOff && run->system && (run->state == AppState::Created || run->state == AppState::Starting)) {
        run->closePending = true;
        return false;
    }
    // While the orderly stop runs (a busy program's last close request may come then), the window
    // stays: the stop closes it once the core has stopped, and ending the loop before would leave
    // the core stopping under a program that is already ending.
    if (!logOff && run->system && run->state == AppState::Stopping) return false;
    if (run->state != AppState::Running || !run->system) return true;
    // An open menu is no work to wait for, but its loop holds the thread and its windows do not
    // close: it is dismissed, and the request comes again once the loop has ended.
    if (!logOff && kpl::EndMenu()) {
        kpl::PostMessage(window, kpl::WM_CLOSE, 0, 0);
        return false;
    }
    if (run->system->IsIdle()) {
        // The shut-down reaches the run callback and leads to the orderly stop, which destroys
        // the window in the end.
        run->system->RequestShutdown(0);
        return logOff;
    }
    if (!logOff && !run->closeWorker.joinable()) {
        if (auto* system = dynamic_cast<KOSSystemImpl*>(run->system.get())) system->SetForcedShuttingDown();
        run->closeWorker = std::thread(CloseWorker, run, window);
    }
    return false;
}

void HandleCommandLine(const std::u16string& text)
{
    ApplicationRun* run = g_run;
    if (text.empty()) {
        SendApplicationEvent(2, nullptr);
    } else if (run->state == AppState::Running) {
        if (KOS_COMMAND_LINE* line = KOSParseCommandLine(text.c_str())) {
            SendApplicationEvent(2, line);
            KOSFreeCommandLine(line);
        }
    } else {
        // Not running yet: it joins the command line that the start hands over.
        if (run->hasPending) run->pending += u' ';
        run->pending += text;
        run->hasPending = true;
    }
}

void OnStart()
{
    ApplicationRun* run = g_run;
    uint32_t flags = run->startFlags != 0 ? KOS_START_THREAD : (KOS_START_SERVICES | KOS_START_THREAD);
    run->core->Start(flags, &RunCallback, nullptr, run->wanted.data(), static_cast<uint32_t>(run->wanted.size()));
}

void OnRun()
{
    ApplicationRun* run = g_run;
    if (run->startFlags & KOS_START_FLAG_INSTALL) {
        kpl::PostMessage(run->window, KOS_WM_APP_STOP, 0, 0);
        run->pending.clear();
        run->hasPending = false;
        return;
    }
    if (!(run->startFlags & KOS_START_FLAG_SILENT)) {
        KOSRef<KOSRoot> root(run->core->GetRoot());
        KOSRef<KOSApplicationManager> manager;
        KOSRef<KOSApplication> application;
        if (root && root->GetService(&IID_KOSApplicationManager, reinterpret_cast<KOSInterface**>(manager.out())) &&
            manager && manager->GetApplication(run->applicationId.c_str(), application.out()) && application) {
            static_cast<KOSApplicationImpl*>(application.get())->RegisterCurrentInstance(run->current.out());
        }
    }
    KOS_COMMAND_LINE* line = run->hasPending ? KOSParseCommandLine(run->pending.c_str()) : nullptr;
    SendApplicationEvent(0, line);
    KOSFreeCommandLine(line);
    run->pending.clear();
    run->hasPending = false;
    if (std::exchange(run->closePending, false) && run->state == AppState::Running)
        kpl::PostMessage(run->window, kpl::WM_CLOSE, 0, 0);
}

void OnStop()
{
    ApplicationRun* run = g_run;
    if (run->current) {
        run->current->Close(false);
        run->current.reset();
    }
    run->core->Stop();
}

kpl::LRESULT ApplicationWindowProc(kpl::HWND window, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam)
{
    ApplicationRun* run = g_run;
    if (run == nullptr) return kpl::DefWindowProc(window, message, wParam, lParam);
    // Each state message acts only in the state just before its own.
    auto advance = [run](AppState from) {
        if (run->state != from) return false;
        run->state = static_cast<AppState>(static_cast<int>(from) + 1);
        return true;
    };
    switch (message) {
    case KOS_WM_APP_START:
        if (advance(AppState::Created)) OnStart();
        return 0;
    case KOS_WM_APP_RUN:
        if (advance(AppState::Starting)) OnRun();
        return 0;
    case KOS_WM_APP_STOP:
        if (advance(AppState::Running)) OnStop();
        return 0;
    case KOS_WM_APP_CLOSE:
        if (advance(AppState::Stopping)) kpl::PostMessage(window, kpl::WM_CLOSE, 0, 0);
        return 0;
    case KOS_WM_APP_COMMAND_LINE: {
        const auto atom = static_cast<kpl::ATOM>(wParam);
        if (atom == 0) {
            HandleCommandLine(u"");
            return 0;
        }
        char16_t buffer[kAtomBufferSize];
        kpl::UINT length = kpl::GlobalGetAtomName(atom, buffer, kAtomBufferSize);
        if (length == 0) return 0;
        kpl::GlobalDeleteAtom(atom);
        HandleCommandLine(std::u16string(buffer, length));
        return 0;
    }
    case KOS_WM_APP_CALL: {
        auto function = reinterpret_cast<KOSApplicationFunction>(wParam);
        if (function != nullptr) function(reinterpret_cast<void*>(lParam));
        return 0;
    }
    case kpl::WM_CLOSE:
        if (CloseQuery(window, false)) kpl::DestroyWindow(window);
        return 0;
    case kpl::WM_QUERYENDSESSION:
        return CloseQuery(window, true) ? 1 : 0;
    case kpl::WM_DESTROY:
        kpl::PostQuitMessage(0);
        return 0;
    default:
        return kpl::DefWindowProc(window, message, wParam, lParam);
    }
}

// Hands the command line to the first instance's window: false when there is none.
bool HandOver(const char16_t* applicationId, const char16_t* commandLine)
{
    kpl::HWND first = kpl::FindWindow(kWindowClass, applicationId);
    if (first == nullptr) return false;
    // An empty command line, or one that no atom can hold, goes as atom 0 and arrives empty.
    kpl::ATOM atom = 0;
    if (commandLine != nullptr && commandLine[0] != 0) atom = kpl::GlobalAddAtom(commandLine);
    if (!kpl::PostMessage(first, KOS_WM_APP_COMMAND_LINE, atom, 0)) {
        if (atom != 0) kpl::GlobalDeleteAtom(atom);
        return false;
    }
    return true;
}

// Ends the close worker while serving the messages it may still send to this thread.
void EndCloseWorker(ApplicationRun& run)
{
    if (!run.closeWorker.joinable()) return;
    run.closeWorkerStop.store(true);
    while (!run.closeWorkerDone.load()) {
        kpl::MSG msg;
        while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE))
            if (msg.message != kpl::WM_QUIT) kpl::DispatchMessage(&msg);
        kpl::Sleep(10);
    }
    run.closeWorker.join();
}

// SIGTERM during the run asks the program to close as a close request to its application window
// does: an idle program stops in order, a busy one has its windows closed first. The handler
// only writes to a pipe; a watcher thread posts the request. A lost display ends the process.
class TerminationWatch {
public:
    explicit TerminationWatch(kpl::HWND window) : m_window(window)
    {
        if (pipe2(s_pipe, O_CLOEXEC) != 0) {
            s_pipe[0] = s_pipe[1] = -1;
            return;
        }
        m_thread = std::thread([this] { Watch(); });
        struct sigaction action {};
        action.sa_handler = &OnTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        m_installed = sigaction(SIGTERM, &action, &m_previous) == 0;
        kpl::SetDisplayLostHandler(&OnDisplayLost);
    }
    ~TerminationWatch()
    {
        kpl::SetDisplayLostHandler(nullptr);
        if (m_installed) sigaction(SIGTERM, &m_previous, nullptr);
        if (m_thread.joinable()) {
            Send(kStop);
            m_thread.join();
        }
        for (int& fd : s_pipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    static constexpr char kTerminate = 1, kStop = 0;
    static void Send(char what)
    {
        const int saved = errno;
        if (s_pipe[1] >= 0) (void)!write(s_pipe[1], &what, 1);
        errno = saved;
    }
    static void OnTerminate(int) { Send(kTerminate); }
    // Without its display nothing of the program can be shown, asked or closed by its user, and
    // an orderly stop waits on windows that are gone: it ends at once, as X programs do when
    // their connection is lost. What it did not save is left to the notebooks' recovery files.
    static void OnDisplayLost()
    {
        const std::string line =
            std::string(program_invocation_short_name) + ": the connection to the display is lost: the program ends\n";
        (void)!write(2, line.data(), line.size());
        _exit(1);
    }
    void Watch()
    {
        for (;;) {
            char what = kStop;
            const ssize_t n = read(s_pipe[0], &what, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || what == kStop) return;
            kpl::PostMessage(m_window, kpl::WM_CLOSE, 0, 0);
        }
    }

    static inline int s_pipe[2] = {-1, -1};
    kpl::HWND m_window;
    std::thread m_thread;
    struct sigaction m_previous {};
    bool m_installed = false;
};

} // namespace

bool KOSRunApplication(KOSCoreImpl& core, const char16_t* applicationId, uint32_t flags, KOS_APPLICATION_PROC callback,
                       void* context, const GUID* wantedIds, uint32_t count, const char16_t* commandLine)
{
    if (applicationId == nullptr) applicationId = u"";
    // One run per process.
    if (g_running.exchange(true)) {
        kpl::SetLastError(kpl::ERROR_NOT_SUPPORTED);
        return false;
    }

    // Single instance: the instance lock is a named mutex that the first instance owns for its
    // whole run (a robust mutex: an instance that died leaves it to the next one).
    kpl::HANDLE mutex = nullptr;
    if (flags & 0x1) {
        mutex = kpl::CreateMutex("instance." + kpl::ToUtf8(applicationId));
        uint32_t wait = mutex != nullptr ? kpl::WaitForSingleObject(mutex, 0) : kpl::WAIT_FAILED;
        if (wait == kpl::WAIT_TIMEOUT) {
            const bool handed = HandOver(applicationId, commandLine);
            kpl::CloseHandle(mutex);
            g_running.store(false);
            kpl::SetLastError(handed ? kpl::ERROR_ALREADY_EXISTS : kpl::ERROR_FILE_NOT_FOUND);
            return false;
        }
        if (wait != kpl::WAIT_OBJECT_0 && wait != kpl::WAIT_ABANDONED) {
            // Without a lock the program runs unguarded rather than not at all.
            if (mutex != nullptr) kpl::CloseHandle(mutex);
            mutex = nullptr;
        }
    }

    ApplicationRun run;
    // Everything the run set up is given back however it ends: an exception that a callback let
    // out leaves through the message loop and must not leave the process's one run taken.
    struct Cleanup {
        ApplicationRun& run;
        kpl::HANDLE& mutex;
        ~Cleanup()
        {
            const uint32_t error = kpl::GetLastError(); // the run's answer to its caller
            EndCloseWorker(run);
            g_run = nullptr; // the window, if it still exists, only gets the default handling now
            if (run.window != nullptr && kpl::IsWindow(run.window)) kpl::DestroyWindow(run.window);
            kpl::UnregisterClass(kWindowClass, run.instance);
            run.current.reset();
            run.system.reset();
            if (mutex != nullptr) {
                kpl::ReleaseMutex(mutex);
                kpl::CloseHandle(mutex);
            }
            g_running.store(false);
            kpl::SetLastError(error);
        }
    } cleanup{run, mutex};
    run.core = &core;
    run.callback = callback;
    run.context = context;
    run.applicationId = applicationId;
    if (wantedIds != nullptr) run.wanted.assign(wantedIds, wantedIds + count);
    {
        KOSRef<KOSRoot> root(core.GetRoot());
        if (root) root->GetService(&IID_KOSSystem, reinterpret_cast<KOSInterface**>(run.system.out()));
    }
    g_run = &run;

    bool created = false;
    run.instance = kpl::GetModuleHandle(nullptr);
    kpl::WNDCLASSEX windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ApplicationWindowProc;
    windowClass.hInstance = run.instance;
    windowClass.lpszMenuName = kMenuName;
    windowClass.lpszClassName = kWindowClass;
    if (kpl::RegisterClassEx(&windowClass) != 0) {
        run.window = kpl::CreateWindowEx(0, kWindowClass, applicationId, kpl::WS_OVERLAPPEDWINDOW, kpl::CW_USEDEFAULT,
                                         kpl::CW_USEDEFAULT, kpl::CW_USEDEFAULT, kpl::CW_USEDEFAULT, nullptr, nullptr,
                                         run.instance, nullptr);
        created = run.window != nullptr;
    }
    const uint32_t creationError = created ? 0 : kpl::GetLastError();

    if (created) {
        run.startFlags = KOSReadStartFlags(commandLine);
        core.SetStartFlags(run.startFlags);
        if (commandLine != nullptr && commandLine[0] != 0) {
            run.pending = commandLine;
            run.hasPending = true;
        }
        kpl::PostMessage(run.window, KOS_WM_APP_START, 0, 0);
        TerminationWatch termination(run.window);

        kpl::MSG msg;
        for (;;) {
            int result = kpl::GetMessage(&msg, nullptr, 0, 0);
            if (result == 0) break;
            if (result < 0) continue; // a failing get does not end the loop
            kpl::TranslateMessage(&msg);
            kpl::DispatchMessage(&msg);
        }
        EndCloseWorker(run);
        return true;
    }
    // Without its window the run could not take place.
    kpl::SetLastError(creationError != 0 ? creationError : kpl::ERROR_GEN_FAILURE);
    return false;
}
