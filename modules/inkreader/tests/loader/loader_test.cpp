// The recognition module as the core's loader finds it in an install (system/inkreader.so with
// its engine in system/inkreader/): activated with the object model for a program that wants ink
// recognition, never for one that does not. Each test is a process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"

namespace {

bool IsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

void WithEngine(TemporaryInstall& install)
{
    std::filesystem::create_directories(install.Install() + "/system/inkreader");
    std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/inkreader/inkengine.so",
                               install.Install() + "/system/inkreader/inkengine.so");
}

TEST(InkReaderLoaderTest, AProgramWantingRecognitionGetsBothRecognizers)
{
    HeadlessTestCore core;
    core.Start("inkreader_load", 57000, {"paintkit.so", "docmodel.so", "inkreader.so"}, 2,
               {IID_KGSGraphicsFactory, IID_KOMInkRecognitionManager}, WithEngine);
    ASSERT_NE(core.root, nullptr);
    const std::string engine = core.install->Install() + "/system/inkreader/inkengine.so";
    EXPECT_TRUE(IsMapped(engine));
    KDKPtr<KOSInterface> service;
    KDKPtr<KOMInkRecognitionManager> manager;
    ASSERT_TRUE(core.root->GetService(&IID_KOMInkRecognitionManager, &service));
    ASSERT_TRUE(service->QueryInterface(&IID_KOMInkRecognitionManager, reinterpret_cast<void**>(&manager)));
    for (uint32_t kind : {0u, 1u}) {
        KDKPtr<KOSList> recognizers;
        ASSERT_TRUE(manager->GetRecognizers(kind, &recognizers, 0)) << kind;
        EXPECT_EQ(recognizers->GetCount(), 1u);
    }
    service.Release();
    manager.Release();
    core.Stop();
    EXPECT_FALSE(IsMapped(engine)) << "the engine goes with the module";
}

TEST(InkReaderLoaderTest, AProgramNotWantingRecognitionNeverMapsTheEngine)
{
    HeadlessTestCore core;
    core.Start("inkreader_noload", 57500, {"paintkit.so", "docmodel.so", "inkreader.so"}, 2, {IID_KGSGraphicsFactory},
               WithEngine);
    ASSERT_NE(core.root, nullptr);
    EXPECT_FALSE(IsMapped(core.install->Install() + "/system/inkreader/inkengine.so"));
    KDKPtr<KOSInterface> service;
    EXPECT_FALSE(core.root->GetService(&IID_KOMInkRecognitionManager, &service)) << "the object model was not wanted";
    core.Stop();
}

} // namespace
