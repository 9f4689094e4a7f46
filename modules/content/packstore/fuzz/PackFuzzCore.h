// What the pack fuzz targets share: a core of the fuzzing process whose writable folders are in
// a temporary folder, and a fresh repository there for every input.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "KICDatabase.h"
#include "KICPackImportExport.h"
#include "KOSCoreImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

// Writes one entry of `size` bytes into the zip being written.
inline bool PackFuzzAddEntry(KOSZipFileIO* zip, const char* name, const void* bytes, uint32_t size)
{
    uint32_t done = 0;
    return zip->OpenEntry(kpl::FromUtf8(name).c_str()) && (size == 0 || zip->Write(bytes, 1, size, &done)) &&
           zip->CloseEntry();
}

struct PackFuzzCore {
    std::string folder;
    KOSCoreImpl* core = nullptr;

    static PackFuzzCore& Get()
    {
        static PackFuzzCore* core = Make();
        return *core;
    }
    // Imports the pack file into an empty repository.
    void ImportFresh(const std::string& pack)
    {
        const std::string content = folder + "/content";
        std::filesystem::remove_all(content);
        std::filesystem::create_directories(content + "/assets");
        KICDatabase db(kpl::FromUtf8(content + "/contentrepository.db").c_str());
        KICPackImportExport importer(kpl::FromUtf8(content + "/assets").c_str());
        importer.Import(kpl::FromUtf8(pack).c_str(), &db, nullptr);
    }

private:
    static PackFuzzCore* Make()
    {
        auto* c = new PackFuzzCore();
        c->folder = "/tmp/kavra-pack-fuzz.XXXXXX";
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
