// A program on the application shell that reports what the shell tells it, one line each, to
// the file named by KAVRA_SHELLTEST_LOG:
//   "notify <code>", "start <arguments>|<bracket arguments>" (or "start null"), "command ...",
//   "install", "stop", and at the end of the run "module <text>" for each entry of the test
//   modules' call log.
// KAVRA_SHELLTEST_APPID names the program; KAVRA_SHELLTEST_WANT=U asks for the test module U;
// KAVRA_SHELLTEST_REFUSE=1 refuses the start; KAVRA_SHELLTEST_QUIT_AT_START=1 requests the
// shut-down from inside the start; KAVRA_SHELLTEST_ACTIVATE=<text> hands <text> to the program
// through its own instance; KAVRA_SHELLTEST_CLOSE_APP=<id> launches the application <id> and
// closes it again through the application manager. A handed-over command line whose first argument
// is "quit" requests the shut-down.
// KAVRA_SHELLTEST_EARLY_WANT=U asks for U before the shell's start-up; KAVRA_SHELLTEST_TAKE_CLASS=1
// registers the class of the core's application window first, so that the run cannot make its
// window; KAVRA_SHELLTEST_THROW=1 lets an exception out of the start; KAVRA_SHELLTEST_WORKER_SEND=1
// sends a function to the main thread from a worker ("worker sent <result>" and "ran on main
// <1 or 0>"); KAVRA_SHELLTEST_PRESENCE=1 logs "present" once the system object sees the user;
// KAVRA_SHELLTEST_REPORT=1 logs "services <running services>" and "instance recorded" or
// "instance none" at the start; KAVRA_SHELLTEST_EARLY_COMMAND=<text> hands <text> to the
// program's own window while its run starts ("early posted"); KAVRA_SHELLTEST_ACTIVATE_APP=<id>
// waits for a running instance of the application <id> (another process) and hands it the
// command line "hello there" ("activate other <result>"); KAVRA_SHELLTEST_EARLY_CLOSE=1 asks the
// program's own window to close while its run starts ("early close posted"), as another program
// asking it to close at that moment would; KAVRA_SHELLTEST_CLOSE_AT_STOP=1 asks it again while it
// stops ("late close posted"); KAVRA_SHELLTEST_WINDOW=<title> shows a top-level window with that
// title on the main thread from the start to the stop.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "KDKTestModule.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKCore.h"
#include "kos/KOSApplication.h"
#include "kpl/atom.h"
#include "kpl/process.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "kpl/window.h"

namespace {

void Log(const std::string& line)
{
    const char* path = std::getenv("KAVRA_SHELLTEST_LOG");
    if (path == nullptr) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string Describe(KOS_COMMAND_LINE* line)
{
    if (line == nullptr) return "null";
    std::string text;
    for (uint32_t i = 0; i < line->argumentCount; ++i) text += (i ? "," : "") + kpl::ToUtf8(line->arguments[i]);
    text += "|";
    for (uint32_t i = 0; i < line->bracketCount; ++i) text += (i ? "," : "") + kpl::ToUtf8(line->bracketArguments[i]);
    return text;
}

// This program's own application window, or null.
kpl::HWND OwnWindow()
{
    const char* id = std::getenv("KAVRA_SHELLTEST_APPID");
    return kpl::FindWindow(u"TarnelWindowClass", kpl::FromUtf8(id != nullptr ? id : "").c_str());
}

// Posts `message` to the own window and logs "<what> posted" or "<what> failed".
void PostToOwnWindow(const std::string& what, kpl::UINT message, kpl::WPARAM wParam = 0)
{
    kpl::HWND window = OwnWindow();
    Log(what + (window != nullptr && kpl::PostMessage(window, message, wParam, 0) ? " posted" : " failed"));
}

// How many programs logged their start.
int StartedPrograms()
{
    const char* path = std::getenv("KAVRA_SHELLTEST_LOG");
    FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (file == nullptr) return 0;
    int count = 0;
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::string(line).rfind("start ", 0) == 0) ++count;
    std::fclose(file);
    return count;
}

// The application `id` (a reference), or null after logging "<what> unknown".
KOSApplication* KnownApplication(const std::string& id, const std::string& what)
{
    KOSApplication* application = nullptr;
    if (!KDKApplicationManager.IsValid() ||
        !KDKApplicationManager->GetApplication(kpl::FromUtf8(id).c_str(), &application) || application == nullptr) {
        Log(what + " unknown");
        return nullptr;
    }
    return application;
}

// Launches the application `id`, waits for it to start, and asks it to close, waiting for its end.
void CloseOther(const std::string& id)
{
    KOSApplication* application = KnownApplication(id, "close");
    if (application == nullptr) return;
    KOSApplicationInstance* instance = nullptr;
    bool launched = application->Launch(nullptr, &instance) && instance != nullptr;
    application->Release();
    if (!launched) {
        Log("close not launched");
        return;
    }
    // The other program logs to the same file: wait until it has started too.
    for (int i = 0; i < 200 && StartedPrograms() < 2; ++i) kpl::Sleep(50);
    Log(std::string("close ") + (instance->Close(true) ? "true" : "false"));
    instance->Release();
}

// Hands "hello there" to a running instance of the application `id` in another process.
void ActivateOther(const std::string& id)
{
    KOSApplication* application = KnownApplication(id, "activate other");
    if (application == nullptr) return;
    // The other process's instance is heard of over the bus, shortly after it joins.
    KOSApplicationInstance* instance = nullptr;
    for (int i = 0; i < 400 && instance == nullptr; ++i) {
        KOSList* running = nullptr;
        if (application->GetInstances(&running) && running != nullptr) {
            KOSInterface* first = nullptr;
            if (running->GetHead(&first) && first != nullptr)
                first->QueryInterface(&IID_KOSApplicationInstance, reinterpret_cast<void**>(&instance));
            running->Release();
        }
        if (instance == nullptr) kpl::Sleep(50);
    }
    application->Release();
    if (instance == nullptr) {
        Log("activate other none");
        return;
    }
    Log(std::string("activate other ") + (instance->Activate(u"hello there") ? "true" : "false"));
    instance->Release();
}

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    bool OnAppStart(KOS_COMMAND_LINE* arguments) override
    {
        Log("start " + Describe(arguments));
        if (const char* text = std::getenv("KAVRA_SHELLTEST_ACTIVATE")) {
            // Hands a command line to this program through its own application instance.
            KOSApplicationInstance* own = nullptr;
            bool found = KDKApplicationManager.IsValid() && KDKApplicationManager->GetCurrentApplication(&own) && own;
            Log(std::string("activate ") + (found && own->Activate(kpl::FromUtf8(text).c_str()) ? "true" : "false"));
            if (own != nullptr) own->Release();
        }
        if (const char* other = std::getenv("KAVRA_SHELLTEST_CLOSE_APP")) CloseOther(other);
        if (const char* other = std::getenv("KAVRA_SHELLTEST_ACTIVATE_APP")) ActivateOther(other);
        if (Set("KAVRA_SHELLTEST_REPORT")) {
            // What the run set up: the services that run, and whether this instance is recorded.
            KOSList* running = nullptr;
            uint32_t count = 0;
            if (KDKServiceManager.IsValid() && KDKServiceManager->GetServices(1, 0, &running, 0) && running != nullptr) {
                count = running->GetCount();
                running->Release();
            }
            Log("services " + std::to_string(count));
            KOSApplicationInstance* own = nullptr;
            const bool recorded = KDKApplicationManager.IsValid() && KDKApplicationManager->GetCurrentApplication(&own);
            if (own != nullptr) own->Release();
            Log(std::string("instance ") + (recorded ? "recorded" : "none"));
        }
        if (Set("KAVRA_SHELLTEST_THROW")) {
            // The run will not stop normally: what notification 11 gives back goes now.
            if (m_calls != nullptr) {
                if (KDKRoot.IsValid()) KDKRoot->UnregisterService(&kKDKTestCallLogId);
                m_calls->Release();
                m_calls = nullptr;
            }
            throw std::runtime_error("start refused by an exception");
        }
        if (Set("KAVRA_SHELLTEST_WORKER_SEND")) {
            m_worker = std::thread([] {
                const bool sent = KDKSystem.IsValid() && KDKSystem->SendApplicationMessage(
                                                             [](void*) {
                                                                 const bool main = kpl::GetCurrentThreadId() ==
                                                                                   kpl::GetCurrentProcessId();
                                                                 Log(std::string("ran on main ") + (main ? "1" : "0"));
                                                                 return true;
                                                             },
                                                             nullptr);
                Log(std::string("worker sent ") + (sent ? "true" : "false"));
            });
        }
        if (Set("KAVRA_SHELLTEST_PRESENCE")) {
            m_worker = std::thread([] {
                // The presence is sampled every 10 s; the test moves the pointer meanwhile.
                for (int i = 0; i < 600; ++i) {
                    if (KDKSystem.IsValid() && KDKSystem->IsUserActive()) {
                        Log("present");
                        break;
                    }
                    kpl::Sleep(100);
                }
            });
        }
        if (const char* title = std::getenv("KAVRA_SHELLTEST_WINDOW")) {
            kpl::WNDCLASSEX windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &kpl::DefWindowProc;
            windowClass.hInstance = kpl::GetModuleHandle(nullptr);
            windowClass.lpszClassName = u"ShellTestWindow";
            kpl::RegisterClassEx(&windowClass);
            m_window = kpl::CreateWindowEx(0, u"ShellTestWindow", kpl::FromUtf8(title).c_str(),
                                           kpl::WS_OVERLAPPEDWINDOW | kpl::WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                           nullptr, windowClass.hInstance, nullptr);
            Log(std::string("window ") + (m_window != nullptr ? "shown" : "failed"));
        }
        const char* quit = std::getenv("KAVRA_SHELLTEST_QUIT_AT_START");
        if (quit != nullptr && std::string(quit) == "1" && KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
        const char* refuse = std::getenv("KAVRA_SHELLTEST_REFUSE");
        return refuse == nullptr || std::string(refuse) != "1";
    }
    bool OnAppStop() override
    {
        Log("stop");
        if (m_window != nullptr) kpl::DestroyWindow(m_window);
        m_window = nullptr;
        // A stop requested by the worker itself arrives on the worker.
        if (m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id()) m_worker.detach();
        if (m_worker.joinable()) m_worker.join();
        return true;
    }
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override
    {
        Log("command " + Describe(arguments));
        if (arguments != nullptr && arguments->argumentCount > 0 && kpl::ToUtf8(arguments->arguments[0]) == "quit" &&
            KDKSystem.IsValid())
            KDKSystem->RequestShutdown(0);
        return true;
    }
    bool OnAppInstall() override
    {
        Log("install");
        return true;
    }
    bool OnCoreNotify0() override
    {
        Log("notify 0");
        if (const char* text = std::getenv("KAVRA_SHELLTEST_EARLY_COMMAND")) {
            // A command line handed to this program's window while the run is still starting, as
            // a second start at that moment would.
            const kpl::ATOM atom = kpl::GlobalAddAtom(kpl::FromUtf8(text).c_str());
            if (atom != 0) PostToOwnWindow("early", kpl::WM_USER + 5, atom);
            else Log("early failed");
        }
        if (Set("KAVRA_SHELLTEST_EARLY_CLOSE")) PostToOwnWindow("early close", kpl::WM_CLOSE);
        // The test modules append their calls to a list they find in the root.
        if (KDKRoot.IsValid() && KDKObjectFactory.IsValid()) {
            KOSList* list = nullptr;
            if (KDKObjectFactory->CreateList(&list)) {
                KDKRoot->RegisterService(&kKDKTestCallLogId, list);
                m_calls = list;
            }
        }
        return true;
    }
    bool OnCoreNotify1() override
    {
        Log("notify 1");
        if (Set("KAVRA_SHELLTEST_CLOSE_AT_STOP")) {
            // The core's stop has begun: the run is stopping.
            PostToOwnWindow("late close", kpl::WM_CLOSE);
            kpl::Sleep(200); // the stop goes on after the request has arrived
        }
        return true;
    }
    bool OnCoreNotify10() override
    {
        Log("notify 10");
        return true;
    }
    bool OnCoreNotify11() override
    {
        Log("notify 11");
        if (m_calls != nullptr) {
            KOSEnumeration* items = nullptr;
            if (m_calls->GetEnumeration(&items) && items != nullptr) {
                while (items->HasMoreElements()) {
                    KOSInterface* item = nullptr;
                    items->GetNextElement(&item);
                    if (item != nullptr) Log("module " + kpl::ToUtf8(static_cast<KOSString*>(item)->GetBuffer()));
                }
                items->Release();
            }
            if (KDKRoot.IsValid()) KDKRoot->UnregisterService(&kKDKTestCallLogId);
            m_calls->Release();
            m_calls = nullptr;
        }
        return true;
    }

private:
    static bool Set(const char* name)
    {
        const char* value = std::getenv(name);
        return value != nullptr && std::string(value) == "1";
    }

    KOSList* m_calls = nullptr;
    std::thread m_worker;
    kpl::HWND m_window = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    const char* id = std::getenv("KAVRA_SHELLTEST_APPID");
    std::u16string applicationId = kpl::FromUtf8(id != nullptr ? id : "org.kavra.shelltest");
    KDK_PROGRAM_CONSTANTS constants{applicationId.c_str(), nullptr, KDK_APPLICATION_SINGLE_INSTANCE,
                                    KDK_SYSTEM_HELP | (KDK_SYSTEM_HELP << 16)};
    KDKApplicationCallbackImpl callback;
    const char* early = std::getenv("KAVRA_SHELLTEST_EARLY_WANT");
    if (early != nullptr && std::string(early) == "U") KDKApplicationAddInterface(&kKDKTestIdU);
    const char* take = std::getenv("KAVRA_SHELLTEST_TAKE_CLASS");
    if (take != nullptr && std::string(take) == "1") {
        kpl::WNDCLASSEX taken{};
        taken.cbSize = sizeof taken;
        taken.lpfnWndProc = &kpl::DefWindowProc;
        taken.hInstance = kpl::GetModuleHandle(nullptr);
        taken.lpszClassName = u"TarnelWindowClass";
        if (kpl::RegisterClassEx(&taken) == 0) return 90;
    }
    const char* want = std::getenv("KAVRA_SHELLTEST_WANT");
    if (want != nullptr && std::string(want) == "U")
        return KDKApplicationMain(&callback, constants, argc, argv, {&kKDKTestIdU});
    return KDKApplicationMain(&callback, constants, argc, argv);
}
