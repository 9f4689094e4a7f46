// A program on the application shell that reports what the shell tells it, one line each, to
// the file named by KAVRA_SHELLTEST_LOG:
//   "notify <code>", "start <arguments>|<bracket arguments>" (or "start null"), "command ...",
//   "install", "stop", and at the end of the run "module <text>" for each entry of the test
//   modules' call log.
// KAVRA_SHELLTEST_APPID names the program; KAVRA_SHELLTEST_WANT=U asks for the test module U;
// KAVRA_SHELLTEST_REFUSE=1 refuses the start; KAVRA_SHELLTEST_QUIT_AT_START=1 requests the
// shut-down from inside the start. A handed-over command line whose first argument
// is "quit" requests the shut-down.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KDKTestModule.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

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

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    bool OnAppStart(KOS_COMMAND_LINE* arguments) override
    {
        Log("start " + Describe(arguments));
        const char* quit = std::getenv("KAVRA_SHELLTEST_QUIT_AT_START");
        if (quit != nullptr && std::string(quit) == "1" && KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
        const char* refuse = std::getenv("KAVRA_SHELLTEST_REFUSE");
        return refuse == nullptr || std::string(refuse) != "1";
    }
    bool OnAppStop() override
    {
        Log("stop");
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
    KOSList* m_calls = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    const char* id = std::getenv("KAVRA_SHELLTEST_APPID");
    std::u16string applicationId = kpl::FromUtf8(id != nullptr ? id : "org.kavra.shelltest");
    KDK_PROGRAM_CONSTANTS constants{applicationId.c_str(), nullptr, KDK_APPLICATION_SINGLE_INSTANCE,
                                    KDK_SYSTEM_HELP | (KDK_SYSTEM_HELP << 16)};
    KDKApplicationCallbackImpl callback;
    const char* want = std::getenv("KAVRA_SHELLTEST_WANT");
    if (want != nullptr && std::string(want) == "U")
        return KDKApplicationMain(&callback, constants, argc, argv, {&kKDKTestIdU});
    return KDKApplicationMain(&callback, constants, argc, argv);
}
