// A core of this process for the content tests, made once and kept for the whole run: its
// writable folders in a temporary folder of their own, the SDK connected through a root that
// answers a recording log, so that the tests read what the code under test logged. The folder
// goes when the process exits.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "KOSCoreImpl.h"
#include "OverlayRoot.h"
#include "RecordingLog.h"
#include "kdk/KDKCore.h"
#include "kos/KOSDebug.h"
#include "kpl/text.h"

struct ContentTestCore {
    KOSCoreImpl* core = nullptr;
    OverlayRoot* root = nullptr;
    RecordingLog* log = nullptr;
    std::string folder;

    // The process's one test core, made on first use.
    static ContentTestCore& Get()
    {
        static ContentTestCore* made = Make();
        return *made;
    }

    // The texts logged since the last Clear, one per entry.
    std::string LogText() const
    {
        std::string text;
        for (const LogEntry& e : log->entries) text += e.text;
        return text;
    }

private:
    static ContentTestCore* Make()
    {
        auto* c = new ContentTestCore();
        c->folder = "/tmp/kavra-content-test.XXXXXX";
        if (mkdtemp(c->folder.data()) == nullptr) abort();
        static const pid_t maker = getpid();
        // A child that a death test forked and that exits normally leaves the folder to its maker.
        std::atexit([] {
            std::error_code error;
            if (getpid() == maker) std::filesystem::remove_all(Get().folder, error);
        });
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            setenv(name, c->folder.c_str(), 1);
        c->core = new KOSCoreImpl(2, kpl::FromUtf8(c->folder));
        KOSRoot* inner = c->core->GetRoot();
        c->root = new OverlayRoot(inner);
        c->log = new RecordingLog();
        c->root->Set(IID_KOSDebug, c->log);
        if (!KDKConnectCore(c->root, nullptr) || !KDKObjectFactory.IsValid()) abort();
        inner->Release();
        return c;
    }
};
