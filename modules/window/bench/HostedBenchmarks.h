// The main of a window module benchmark: runs the benchmarks on a headless window system hosted by
// a core of the staged build, with the user's folders and the temporary folder in a folder of
// their own that is removed at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "FramekitHost.h"
#include "kpl/display.h"

// Runs the benchmarks named on the command line with `host` set to the started host; `name` names
// the temporary folder.
inline int RunHostedBenchmarks(int argc, char** argv, const char* name, FramekitHost*& host)
{
    namespace fs = std::filesystem;
    std::string root = (fs::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    if (mkdtemp(root.data()) == nullptr) return 1;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const std::string dir = root + "/" + variable;
        fs::create_directories(dir);
        setenv(variable, dir.c_str(), 1);
    }
    kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless);
    FramekitHost started;
    if (!started.Start(KAVRA_STAGE_DIR)) return 1;
    host = &started;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    host = nullptr;
    started.Stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
