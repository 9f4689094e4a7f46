// A program on the application shell for the system program's tests. Its application id is its
// own file name (the tests copy it under the system names of their manifests). It logs:
//   begin <name> <ms> <arguments...>      at entry
//   start <name> <bracket commands...>    at its start
//   command <name> <bracket commands...>  for each handed-over command line
//   install <name> <progress>             at its install run; progress is 1 while a visible
//                                         top-most dialog of the program that started it exists
//   end <name> <ms>                       at exit
// Run as "<program> --probe" it prints "ready <process id> <ready flag>" of the system program's
// application window instead (nothing when there is none) and ends.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "HelperLog.h"
#include "kdk/KDKApplication.h"
#include "kos/KOSMessageBus.h"
#include "kpl/text.h"
#include "kpl/window.h"

namespace {

std::string g_name;

// Whether the process that started this one shows a visible top-most dialog box.
bool ParentShowsProgress()
{
    struct Search {
        kpl::DWORD parent;
        bool found;
    } search{static_cast<kpl::DWORD>(getppid()), false};
    kpl::EnumWindows(
        [](kpl::HWND window, kpl::LPARAM argument) -> kpl::BOOL {
            auto* search = reinterpret_cast<Search*>(argument);
            kpl::DWORD process = 0;
            char16_t name[32] = {};
            kpl::GetWindowThreadProcessId(window, &process);
            if (process == search->parent && kpl::GetClassName(window, name, 32) > 0 &&
                std::u16string_view(name) == u"#32770" && kpl::IsWindowVisible(window) &&
                (kpl::GetWindowLongPtr(window, kpl::GWL_EXSTYLE) & kpl::WS_EX_TOPMOST))
                search->found = true;
            return 1;
        },
        reinterpret_cast<kpl::LPARAM>(&search));
    return search.found;
}

int Probe()
{
    kpl::HWND window = kpl::FindWindow(u"TarnelWindowClass", SYSTEM_APP_ID);
    if (window == nullptr) return 1;
    kpl::DWORD process = 0;
    kpl::GetWindowThreadProcessId(window, &process);
    std::printf("ready %u %lld\n", static_cast<unsigned>(process),
                static_cast<long long>(kpl::GetWindowLongPtr(window, kpl::GWLP_USERDATA) & 1));
    return 0;
}

std::string Commands(KOS_COMMAND_LINE* line)
{
    std::string out;
    for (uint32_t i = 0; line != nullptr && i < line->bracketCount; ++i) out += " " + kpl::ToUtf8(line->bracketArguments[i]);
    return out;
}

class TestApplication final : public KDKApplicationCallback {
public:
    bool OnAppStart(KOS_COMMAND_LINE* arguments) override
    {
        HelperLog("start " + g_name + Commands(arguments));
        return true;
    }
    bool OnAppStop() override { return true; }
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override
    {
        HelperLog("command " + g_name + Commands(arguments));
        return true;
    }
    bool OnAppInstall() override
    {
        HelperLog("install " + g_name + (ParentShowsProgress() ? " 1" : " 0"));
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--probe") return Probe();
    g_name = argv[0];
    g_name = g_name.substr(g_name.rfind('/') + 1);
    std::string line = "begin " + g_name + " " + std::to_string(HelperClock());
    for (int i = 1; i < argc; ++i) line += " " + std::string(argv[i]);
    HelperLog(line);
    const std::u16string id = kpl::FromUtf8(g_name);
    TestApplication application;
    const int code = KDKApplicationMain(&application, {id.c_str(), nullptr, KDK_APPLICATION_SINGLE_INSTANCE, 0}, argc,
                                        argv, {});
    HelperLog("end " + g_name + " " + std::to_string(HelperClock()));
    return code;
}
