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
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KDKTestModule.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKCore.h"
#include "kos/KOSApplication.h"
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

// Launches the application `id`, waits for it to start, and asks it to close, waiting for its end.
void CloseOther(const std::string& id)
{
    KOSApplication* application = nullptr;
    if (!KDKApplicationManager.IsValid() ||
        !KDKApplicationManager->GetApplication(kpl::FromUtf8(id).c_str(), &application) || application == nullptr) {
        Log("close unknown");
        return;
    }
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
