// What the gallery fuzz targets share: a core of the fuzzing process whose install folder and
// writable folders lie in a temporary folder, a manager over that install made afresh for every
// input, and a check that an input wrote nothing outside the install.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "KOSCoreImpl.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"


struct GalleryFuzzCore {
    std::string folder;  // holds only "install" and the user's folders
    std::string install; // the core's install folder
    KOSCoreImpl* core = nullptr;

    static GalleryFuzzCore& Get()
    {
        static GalleryFuzzCore* core = Make();
        return *core;
    }

    // An empty gallery: no items' files, no index, no markups.
    std::unique_ptr<KSAGalleryManager> FreshManager()
    {
        for (const char* sub : {"/gallery-data", "/markups", "/system/app_gallery"})
            std::filesystem::remove_all(install + sub);
        auto manager = std::make_unique<KSAGalleryManager>(KSABuiltInGalleryString, nullptr, KSA_GALLERY_MODES{});
        manager->CreateRootFolders();
        return manager;
    }

    // Writes the input where the code under test reads it.
    static void Write(const std::string& path, const uint8_t* data, size_t size)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    // Stops the run when anything besides the install and the user's folders appeared.
    void CheckNothingOutside() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name != "install" && name != "user" && name != "input") abort();
        }
    }

private:
    static GalleryFuzzCore* Make()
    {
        auto* c = new GalleryFuzzCore();
        c->folder = "/tmp/kavra-gallery-fuzz.XXXXXX";
        if (mkdtemp(c->folder.data()) == nullptr) abort();
        c->install = c->folder + "/install";
        std::filesystem::create_directories(c->install + "/system");
        std::filesystem::create_directories(c->folder + "/user");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            setenv(name, (c->folder + "/user").c_str(), 1);
        c->core = new KOSCoreImpl(2, kpl::FromUtf8(c->install)); // kept for the process's life
        KOSRoot* root = c->core->GetRoot();
        if (!KDKConnectCore(root, nullptr)) abort();
        root->Release();
        return c;
    }
};
