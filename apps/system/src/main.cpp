// The system program: loads the core from its own folder as the message-bus host and runs the
// core's application loop with the system program's callback. It ends with 0 in every case: a
// missing core, a second start (which hands its command line to the running instance) and the
// end of a run.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "KCESystemApplication.h"
#include "kce/KCESystemIds.h"
#include "kdk/KDKApplication.h"
#include "kws/KWSWindowSystem.h"

namespace {

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.rfind('/'));
}

// The arguments with every relative path of an existing file made absolute: a command line may
// be handed to a running instance whose current folder is another.
std::vector<std::string> Arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i] != nullptr ? argv[i] : "";
        std::error_code error;
        if (i > 0 && !argument.empty() && argument[0] != '-' && argument[0] != '<' && argument[0] != '/' &&
            std::filesystem::exists(argument, error)) {
            const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
            if (!error) argument = absolute.lexically_normal().string();
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = ProgramFolder();
    void* library = dlopen((folder + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 0;
    auto createCore = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
    if (createCore == nullptr) {
        dlclose(library);
        return 0;
    }
    // The core sets the process's locale when it is created (the user's, with C numbers).
    KOSCore* core = createCore(1);
    if (core != nullptr) {
        std::vector<std::string> arguments = Arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        const std::u16string commandLine = KDKMakeCommandLine(static_cast<int>(pointers.size()), pointers.data());
        {
            KCESystemApplication application(core, folder);
            // Flags 3: one instance, under a lock named by the application id.
            core->RunApplication(SYSTEM_APP_ID, 3, &KCESystemApplication::Dispatch, &application, &IID_KWSWindowSystem,
                                 1, commandLine.c_str());
        }
        core->Release();
    }
    dlclose(library);
    return 0;
}
