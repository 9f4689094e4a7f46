// Checks shared by the serializer modules' tests: a module made by hand from its staged library
// in a core whose serializer manager is withdrawn fails to start and holds nothing of the core's;
// with the manager back it files its serializer under `extension`, and Uninitialize withdraws it.
// Also the helpers their tests share to write a package and read what a load made of it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "StagedModule.h"
#include "kos/KOSCollections.h"
#include "kos/KOSIO.h"
#include "kos/KOSModule.h"
#include "kpl/text.h"
#include "kom/KOMContainers.h"

inline void ExpectSerializerModuleNeedsItsManager(HeadlessTestCore& core, const std::string& library,
                                                  const char16_t* extension)
{
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    KDKPtr<KOMObjectFactory> factory = RootService<KOMObjectFactory>(core.root, IID_KOMObjectFactory);
    ASSERT_TRUE(manager.IsValid() && factory.IsValid());
    // The loader's own module may have filed the extension: take it away so only ours counts.
    manager->RemoveSerializer(extension);
    ASSERT_TRUE(core.root->UnregisterService(&IID_KOMSerializerManager));
    const uint32_t factoryHolds = factory->AddRef() - 1;
    factory->Release();

    KOSLoadModuleProc load = StagedModuleEntry(core.install->Install(), library.c_str());
    ASSERT_NE(load, nullptr) << dlerror();
    KOSModule* module = nullptr;
    ASSERT_TRUE(load(core.root, &module));
    EXPECT_FALSE(module->Initialize());
    EXPECT_EQ(factory->AddRef() - 1, factoryHolds) << "the object factory is let go";
    factory->Release();

    EXPECT_TRUE(core.root->RegisterService(&IID_KOMSerializerManager, manager.Get()));
    EXPECT_TRUE(module->Initialize());
    KDKPtr<KOMSerializer> serializer;
    EXPECT_TRUE(manager->GetSerializer(extension, &serializer));
    serializer.Release();
    EXPECT_TRUE(module->Uninitialize());
    // (The manager's "removed" event, not dispatched here, still holds the serializer.)
    EXPECT_FALSE(manager->GetSerializer(extension, &serializer));
    module->Release();
}

// The child at `i` of a group; null when there is none.
inline KDKPtr<KOMObject> ChildAt(KOMGroupObject* group, uint32_t i)
{
    KDKPtr<KOMObject> child;
    if (group != nullptr) group->GetChild(i, &child);
    return child;
}

// `object` as the interface `id`; null when it does not answer it.
template <class T>
KDKPtr<T> AsInterface(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> out;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

// Writes a package at `path` (through the core's zip files) holding `entries` (name, bytes).
inline bool WritePackage(KOSIOFactory* io, const std::string& path,
                         const std::vector<std::pair<const char16_t*, std::string>>& entries)
{
    KDKPtr<KOSZipFileIO> zip;
    if (io == nullptr || !io->CreateZipFileIO(&zip) || !zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE))
        return false;
    for (const auto& [name, bytes] : entries) {
        uint32_t done = 0;
        if (!zip->OpenEntry(name) || !zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done) ||
            !zip->CloseEntry())
            return false;
    }
    return zip->Close();
}

// The first layer of the first page of the first document a load put in `documents`; null when
// any of them is missing.
inline KDKPtr<KOMGroupObject> FirstLayerOf(KOSList* documents)
{
    KOSInterface* any = nullptr;
    if (documents == nullptr || !documents->GetHead(&any)) return {};
    KDKPtr<KOMDocumentObject> document = AsInterface<KOMDocumentObject>(any, IID_KOMDocumentObject);
    KDKPtr<KOMGroupObject> page =
        AsInterface<KOMGroupObject>(ChildAt(document.Get(), 0).Get(), IID_KOMGroupObject);
    return AsInterface<KOMGroupObject>(ChildAt(page.Get(), 0).Get(), IID_KOMGroupObject);
}
