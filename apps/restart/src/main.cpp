// The program `restart`, started by the system program as it shuts down for a restart: waits
// until that system program has ended, runs `install` (with "-silent" when its own command line
// holds "-silent") and waits for it when an update is staged, then starts the system program
// again without arguments. It ends with 0 when the system program could be started, else 255.
#include "KCEUpdateHandOff.h"

int main(int argc, char** argv)
{
    using namespace kce::handoff;
    const bool silent = SilentRun(argc, argv);
    const std::string folder = OwnFolder();

    SystemLock lock;
    const bool staged = UpdateStaged(folder);
    lock.Release();
    if (staged) {
        std::vector<std::string> arguments;
        if (silent) arguments.emplace_back("-silent");
        // Whatever install answers, the system program starts again: an incomplete update
        // stays staged for the next restart.
        RunProgram(folder, "install", arguments, Wait::Yes);
    }
    return RunProgram(folder, "kavracore", {}, Wait::No) == 0 ? 0 : 255;
}
