// What the activity wizard's fuzz targets share: a core of the fuzzing process whose writable
// folders are in a temporary folder.
#pragma once

#include <stdlib.h>

#include <string>

#include "KOSCoreImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

struct LessonFuzzCore {
    std::string folder;
    KOSCoreImpl* core = nullptr;

    static LessonFuzzCore& Get()
    {
        static LessonFuzzCore* core = Make();
        return *core;
    }

private:
    static LessonFuzzCore* Make()
    {
        auto* c = new LessonFuzzCore();
        c->folder = "/tmp/kavra-lesson-fuzz.XXXXXX";
        if (mkdtemp(c->folder.data()) == nullptr) abort();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            setenv(name, c->folder.c_str(), 1);
        c->core = new KOSCoreImpl(2, kpl::FromUtf8(c->folder)); // kept for the process's life
        KOSRoot* root = c->core->GetRoot();
        if (!KDKConnectCore(root, nullptr)) abort();
        root->Release();
        return c;
    }
};
