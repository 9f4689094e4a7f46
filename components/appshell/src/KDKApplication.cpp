#include "kdk/KDKApplication.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kpl/error.h"
#include "kpl/gdiplus.h"
#include "kpl/text.h"
#include "kpl/window.h"

namespace {

// The program's application module: the SDK module base with the program's system flags. It is
// not loaded by the core's loader, so it answers the KOSModule questions only as far as the
// shell asks them.
class KDKApplicationModule final : public KDKModule {
public:
    KDKApplicationModule(KOSRoot* root, uint32_t moduleFlags) : KDKModule(root, nullptr)
    {
        Setup(0, nullptr, moduleFlags);
    }
};

// The process's start-up record: empty until KDKApplicationStartup fills it.
struct KDK_APPLICATION_STATE {
    void* coreLibrary = nullptr;
    KOSCore* core = nullptr;
    KOSRoot* root = nullptr;
    KDKApplicationCallback* callback = nullptr; // borrowed
    std::u16string applicationId;
    bool hasResourcePackage = false;
    std::u16string resourcePackage;
    uint32_t applicationFlags = 0;
    uint32_t moduleFlags = 0;
    std::vector<GUID> interfaceIds;
    KDKApplicationModule* module = nullptr;
    bool started = false;
    // Set while OnAppStart runs, and when a stop arrived meanwhile (a shut-down requested from
    // inside OnAppStart reaches the shell before OnAppStart has returned).
    bool starting = false;
    bool stoppedWhileStarting = false;
    // Set when a start message found the program unable to start.
    bool startFailed = false;
};

KDK_APPLICATION_STATE g_state;

std::string ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<size_t>(n));
    return s.substr(0, s.rfind('/'));
}

// Appends the 16-byte ids of a list of data objects, taking the list apart.
void AppendIds(KOSList* list)
{
    if (list == nullptr) return;
    KOSInterface* element = nullptr;
    while (list->TakeHead(&element) && element != nullptr) {
        KOSData* data = nullptr;
        if (element->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) && data != nullptr) {
            if (data->GetSize() == sizeof(GUID)) {
                GUID id;
                std::memcpy(&id, data->GetBuffer(), sizeof id);
                g_state.interfaceIds.push_back(id);
            }
            data->Release();
        }
        element->Release();
        element = nullptr;
    }
    list->Release();
}

void StartApplication(KOS_COMMAND_LINE* arguments)
{
    KDKApplicationModule* module = g_state.module;
    if (module == nullptr) return;
    const char16_t* package = g_state.hasResourcePackage ? g_state.resourcePackage.c_str() : nullptr;
    if (module->InitializeImpl(package) && g_state.callback != nullptr) {
        g_state.starting = true;
        g_state.stoppedWhileStarting = false;
        bool started = g_state.callback->OnAppStart(arguments);
        g_state.starting = false;
        if (started && g_state.stoppedWhileStarting) {
            // The stop came first; the program still hears of it, after its start.
            g_state.callback->OnAppStop();
            return;
        }
        g_state.started = started;
    }
    if (!g_state.started) {
        g_state.startFailed = true;
        module->UninitializeImpl();
        if (KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
    }
}

// A second start shows the running program, as a first one would: the front one of its shown
// top-level windows comes back from the taskbar and to the front. The window's own thread
// restores it (a system command, as the window's restore button gives), so that the activation
// reaches the window manager, which brings back a window it minimized. Owned windows come with
// their owner; a window that never takes the activation (a floating tool bar) is left alone.
void ShowRunningProgram()
{
    struct Search {
        kpl::DWORD process;
        kpl::HWND front = nullptr;
    } search{static_cast<kpl::DWORD>(getpid())};
    kpl::EnumWindows(
        [](kpl::HWND hwnd, kpl::LPARAM context) -> kpl::BOOL {
            auto* search = reinterpret_cast<Search*>(context);
            kpl::DWORD process = 0;
            kpl::GetWindowThreadProcessId(hwnd, &process);
            // This process's windows come first, the top one first.
            if (process != search->process) return kpl::FALSE;
            if (!kpl::IsWindowVisible(hwnd) || kpl::GetWindow(hwnd, kpl::GW_OWNER) != nullptr ||
                (kpl::GetWindowLongPtr(hwnd, kpl::GWL_EXSTYLE) & kpl::WS_EX_NOACTIVATE) != 0)
                return kpl::TRUE;
            search->front = hwnd;
            return kpl::FALSE;
        },
        reinterpret_cast<kpl::LPARAM>(&search));
    if (search.front != nullptr) kpl::PostMessage(search.front, kpl::WM_SYSCOMMAND, kpl::SC_RESTORE, 0);
}

void StopApplication()
{
    if (g_state.starting) g_state.stoppedWhileStarting = true;
    if (g_state.started) {
        if (g_state.callback != nullptr) g_state.callback->OnAppStop();
        g_state.started = false;
    }
    if (g_state.module != nullptr) g_state.module->UninitializeImpl();
}

} // namespace

bool KDKApplicationStartup(KDKApplicationCallback* callback, const KDK_PROGRAM_CONSTANTS& constants)
{
    // A clean record, but for the ids the program may have added already.
    std::vector<GUID> ids;
    ids.swap(g_state.interfaceIds);
    KDKApplicationShutdown();
    g_state.interfaceIds.swap(ids);
    std::string library = constants.coreLibrary != nullptr ? constants.coreLibrary : ProgramFolder() + "/libkavracore.so";
    g_state.coreLibrary = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_state.coreLibrary != nullptr) {
        auto createCore = reinterpret_cast<KOSCreateCoreProc>(dlsym(g_state.coreLibrary, "CreateCore"));
        if (createCore != nullptr) {
            // Flag word 2: a program, not the system process.
            g_state.core = createCore(2);
            if (g_state.core != nullptr) {
                KOSRoot* object = g_state.core->GetRoot();
                if (object != nullptr) {
                    KOSRoot* root = nullptr;
                    if (object->QueryInterface(&IID_KOSRoot, reinterpret_cast<void**>(&root))) g_state.root = root;
                    object->Release();
                }
            }
        }
    }
    if (g_state.root == nullptr) return false;
    g_state.callback = callback;
    g_state.applicationId = constants.applicationId != nullptr ? constants.applicationId : u"";
    g_state.hasResourcePackage = constants.resourcePackage != nullptr;
    g_state.resourcePackage = constants.resourcePackage != nullptr ? constants.resourcePackage : u"";
    g_state.applicationFlags = constants.applicationFlags;
    g_state.moduleFlags = constants.moduleFlags;
    return true;
}

bool KDKApplicationAddInterface(const GUID* id)
{
    if (id != nullptr) g_state.interfaceIds.push_back(*id);
    return true;
}

bool KDKApplicationRun(const char16_t* commandLine)
{
    // The process's C locale was set once by the core when it was created; setting it here,
    // with the core's threads running, would race with them.
    g_state.started = false;
    g_state.startFailed = false;
    g_state.module = new KDKApplicationModule(g_state.root, g_state.moduleFlags);
    if (g_state.root == nullptr) {
        delete g_state.module;
        g_state.module = nullptr;
        kpl::SetLastError(kpl::ERROR_INVALID_HANDLE);
        return false;
    }

    // The module goes however the run ends (an exception from the program included); its
    // destructor disconnects the SDK from the core. The run's last error is kept for the caller.
    struct ModuleGuard {
        ~ModuleGuard()
        {
            const uint32_t why = kpl::GetLastError();
            delete g_state.module;
            g_state.module = nullptr;
            kpl::SetLastError(why);
        }
    } guard;

    KOSList* list = nullptr;
    if (g_state.module->GetRequiredInterfaces(&list)) AppendIds(list);
    list = nullptr;
    if (g_state.module->GetOptionalInterfaces(&list)) AppendIds(list);

    bool result = g_state.core->RunApplication(g_state.applicationId.c_str(), g_state.applicationFlags,
                                               &KDKApplicationDispatch, nullptr, g_state.interfaceIds.data(),
                                               static_cast<uint32_t>(g_state.interfaceIds.size()), commandLine);

    return result;
}

void KDKApplicationShutdown()
{
    g_state.interfaceIds.clear();
    g_state.applicationId.clear();
    g_state.resourcePackage.clear();
    g_state.hasResourcePackage = false;
    if (g_state.root != nullptr) {
        g_state.root->Release();
        g_state.root = nullptr;
    }
    if (g_state.core != nullptr) {
        g_state.core->Release();
        g_state.core = nullptr;
    }
    if (g_state.coreLibrary != nullptr) {
        dlclose(g_state.coreLibrary);
        g_state.coreLibrary = nullptr;
    }
    g_state.callback = nullptr;
}

bool KDKApplicationDispatch(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (message == nullptr) return true;
    KDKApplicationCallback* callback = g_state.callback;
    if (kind == KOS_APP_KIND_APPLICATION_EVENT) {
        auto* arguments = reinterpret_cast<KOS_COMMAND_LINE*>(message->word3);
        switch (message->code) {
        case 0: StartApplication(arguments); break;
        case 1: StopApplication(); break;
        case 2:
            if (callback != nullptr) callback->OnAppCommand(arguments);
            // A teacher's start; a bracketed word ("<CLOSE>", "<TOGGLE>") is one program telling
            // another what to do, and leaves its windows as the command left them.
            if (g_state.started && (arguments == nullptr || arguments->bracketCount == 0)) ShowRunningProgram();
            break;
        case 3:
            if (callback != nullptr) callback->OnAppInstall();
            break;
        default: break;
        }
    } else if (kind == KOS_APP_KIND_CORE_NOTIFICATION && callback != nullptr) {
        switch (message->code) {
        case 0: callback->OnCoreNotify0(); break;
        case 1: callback->OnCoreNotify1(); break;
        case 10: callback->OnCoreNotify10(); break;
        case 11: callback->OnCoreNotify11(); break;
        default: break;
        }
    }
    return true;
}

std::u16string KDKQuoteArgument(std::u16string_view argument)
{
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote; this one is escaped as well.
        quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

std::u16string KDKMakeCommandLine(int argc, char** argv)
{
    std::u16string line;
    for (int i = 1; i < argc; ++i) {
        const std::u16string argument = kpl::Utf8ToUtf16Lossy(argv[i] != nullptr ? argv[i] : "");
        if (!line.empty()) line += u' ';
        if (argument.empty() || argument.find_first_of(u" \"") != std::u16string::npos)
            line += KDKQuoteArgument(argument);
        else
            line += argument;
    }
    return line;
}

int KDKApplicationMain(KDKApplicationCallback* callback, const KDK_PROGRAM_CONSTANTS& constants, int argc,
                       char** argv, std::initializer_list<const GUID*> interfaces)
{
    int code = KDK_EXIT_OK;
    // The font configuration loads while the core and its modules start: the windows' first text
    // would wait for it.
    kpl::gdiplus::PrepareFonts();
    try {
        if (!KDKApplicationStartup(callback, constants)) {
            code = KDK_EXIT_NO_CORE;
        } else {
            for (const GUID* id : interfaces) KDKApplicationAddInterface(id);
            std::u16string line = KDKMakeCommandLine(argc, argv);
            if (KDKApplicationRun(line.c_str())) {
                if (g_state.startFailed) code = KDK_EXIT_START_FAILED;
            } else if (kpl::GetLastError() != kpl::ERROR_ALREADY_EXISTS) {
                // Not a second instance that handed its command line over.
                code = KDK_EXIT_START_FAILED;
            }
        }
    } catch (...) {
        code = KDK_EXIT_ERROR;
    }
    KDKApplicationShutdown();
    return code;
}
