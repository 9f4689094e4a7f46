// The in-process core started the way the add-in starts it inside the presentation program: from
// the install folder's core library, as a bus client, with the stand-by command and file-type
// services in its root for any module of the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "KVMAddinCore.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kpl/display.h"
#include "kpl/named.h"

namespace {

class InProcessCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless));
        const std::string id = std::to_string(getpid());
        rendezvous = "kavra-slideaddin-core-test-" + id;
        objects = std::make_unique<EnvGuard>("KPL_OBJECT_NAMESPACE", "slideaddin-core-" + id);
        name = std::make_unique<EnvGuard>("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port = std::make_unique<EnvGuard>("KAVRA_BUS_PORT", std::to_string(59600 + (getpid() % 1000) * 10));
        install = std::make_unique<TemporaryInstall>("slideaddin-core", KAVRA_STAGE_DIR);
        for (const char* module : {"framekit.so", "paintkit.so"})
            std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                       install->Install() + "/system/" + module);
        ASSERT_TRUE(queue.Create());
    }
    void TearDown() override
    {
        core.Stop();
        queue.Destroy();
        install.reset();
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
        port.reset();
        name.reset();
        objects.reset();
    }
    template <class I>
    static KDKPtr<I> Service(const GUID& id)
    {
        KDKPtr<I> out;
        KOSInterface* object = nullptr;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &object) && object != nullptr) {
            object->QueryInterface(&id, reinterpret_cast<void**>(&out));
            object->Release();
        }
        return out;
    }

    std::string rendezvous;
    std::unique_ptr<EnvGuard> objects, name, port;
    std::unique_ptr<TemporaryInstall> install;
    KVMHostThreadQueue queue;
    KVMAddinCore core;
};

} // namespace

TEST_F(InProcessCore, AFolderWithoutTheCoreLibraryStartsNothing)
{
    EXPECT_FALSE(core.Start("", &queue));
    EXPECT_FALSE(core.Start(install->Install() + "/system", &queue));
    EXPECT_FALSE(core.IsStarted());
    EXPECT_FALSE(KDKRoot.IsValid());
}

TEST_F(InProcessCore, StartsWithTheStandByServicesAndStartsAgainAfterAStop)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(core.Start(install->Install(), &queue));
        EXPECT_TRUE(core.IsStarted());
        EXPECT_NE(core.WindowEventType(), 0u);
        EXPECT_TRUE(KDKWindowFactory.IsValid()) << "the window system is connected";
        EXPECT_NE(KDKGetString(u"STR_CHOOSE_CLASS"), nullptr) << "the add-in's package is open";
        // Any module of the process finds the stand-by services.
        KDKPtr<KCECommandManager> commands = Service<KCECommandManager>(IID_KCECommandManager);
        KDKPtr<KCEFileTypeManager> files = Service<KCEFileTypeManager>(IID_KCEFileTypeManager);
        ASSERT_TRUE(commands.IsValid());
        ASSERT_TRUE(files.IsValid());
        EXPECT_TRUE(commands->ExecuteCommand(u"ANYTHING", nullptr));
        EXPECT_TRUE(files->RegisterFileType(u"xyz", nullptr, 0));
        commands.Release();
        files.Release();
        core.Stop();
        EXPECT_FALSE(core.IsStarted());
        EXPECT_FALSE(KDKRoot.IsValid());
    }
}
