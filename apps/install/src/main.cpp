// The program `install`: waits until no system program runs, merges the staged folder `update`
// into its own folder, then runs the system program in install mode ("-install", and "-silent"
// when its own command line holds "-silent") and waits for it. It ends with 0 when no update was
// staged or the update was applied completely, with 1 when part of it is still in `update`
// (the next restart tries again). The install tree's access rights are left as they are.
#include "KCEUpdateHandOff.h"

int main(int argc, char** argv)
{
    using namespace kce::handoff;
    const bool silent = SilentRun(argc, argv);
    const std::string folder = OwnFolder();

    SystemLock lock;
    const bool applied = ApplyUpdate(folder);
    lock.Release();

    std::vector<std::string> arguments = {"-install"};
    if (silent) arguments.emplace_back("-silent");
    RunProgram(folder, "kavracore", arguments, Wait::Yes);
    return applied ? 0 : 1;
}
