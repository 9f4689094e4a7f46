// A program on the application shell for the system program's tests. Its application id is its
// own file name (the tests copy it under the system names of their manifests). It logs:
//   begin <name> <ms> <arguments...>      at entry
//   start <name> <bracket commands...>    at its start
//   command <name> <bracket commands...>  for each handed-over command line
//   install <name>                        at its install run
//   end <name> <ms>                       at exit
#include <string>

#include "HelperLog.h"
#include "kdk/KDKApplication.h"
#include "kpl/text.h"

namespace {

std::string g_name;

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
        HelperLog("install " + g_name);
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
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
