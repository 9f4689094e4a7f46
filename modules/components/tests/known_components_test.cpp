// The known components: folders of descriptors loaded over installed ones, offers replacing
// older offers in place, components that are dropped, and listing by state.
#include <filesystem>
#include <fstream>

#include "KCMKnownComponents.h"
#include "ModelTest.h"
#include "kpl/text.h"

namespace {

class KnownComponentsTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        root = std::filesystem::temp_directory_path() / ("kcm_known_" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(root);
        ModelTest::TearDown();
    }
    // A folder holding one descriptor per (file name, text).
    std::u16string Folder(const char* name, std::initializer_list<std::pair<const char*, std::string>> descriptors)
    {
        const std::filesystem::path folder = root / name;
        std::filesystem::create_directories(folder);
        for (const auto& [file, text] : descriptors) std::ofstream(folder / file) << text;
        return kpl::FromUtf8(folder.string());
    }
    static std::string Kcd(const char* name, const char* version, const char* body = "")
    {
        return std::string("<SOFTPKG NAME=\"") + name + "\" VERSION=\"" + version + "\">" + body + "</SOFTPKG>";
    }
    // "name version state" of each listed component.
    std::vector<std::string> Listed(uint32_t mask = 7)
    {
        std::vector<std::string> out;
        KDKPtr<KOSList> list;
        EXPECT_TRUE(known.Get(mask, &list));
        for (const auto& c : Items<KCMComponent>(list.Get(), IID_KCMComponent)) {
            std::u16string name;
            KCM_VERSION v{};
            KCMNameAndVersion(c.Get(), name, v);
            out.push_back(kpl::ToUtf8(name) + " " + std::to_string(v.major) + "." + std::to_string(v.minor) + " " +
                          std::to_string(c->GetInstallState()));
        }
        return out;
    }
    std::filesystem::path root;
    KCMKnownComponents known;
};

TEST_F(KnownComponentsTest, OffersBesideAndInPlaceOfKnownOnes)
{
    ASSERT_TRUE(known.Load(Folder("installed", {{"suite.kcd", Kcd("Suite", "1,0,0,0")}, {"notes.txt", "x"}}),
                           KCM_STATE_INSTALLED));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Suite 1.0 1"}));

    ASSERT_TRUE(known.Load(Folder("updates", {{"a.kcd", Kcd("Suite", "1,2,0,0")}, {"b.kcd", Kcd("Zed", "1,0,0,0")}}),
                           KCM_STATE_AVAILABLE));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Suite 1.0 1", "Suite 1.2 2", "Zed 1.0 4"}));

    ASSERT_TRUE(known.Load(Folder("newer", {{"s.kcd", Kcd("Suite", "1,3,0,0")}}), KCM_STATE_AVAILABLE));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Suite 1.0 1", "Suite 1.3 2", "Zed 1.0 4"}));

    ASSERT_TRUE(known.Load(Folder("older", {{"s.kcd", Kcd("Suite", "1,1,0,0")}, {"z.kcd", Kcd("Zed", "1,0,0,0")}}),
                           KCM_STATE_AVAILABLE));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Suite 1.0 1", "Suite 1.3 2", "Zed 1.0 4"}));

    EXPECT_EQ(Listed(KCM_STATE_INSTALLED), (std::vector<std::string>{"Suite 1.0 1"}));
    EXPECT_EQ(Listed(KCM_STATE_UPDATE | KCM_STATE_AVAILABLE), (std::vector<std::string>{"Suite 1.3 2", "Zed 1.0 4"}));
}

TEST_F(KnownComponentsTest, UnreadableAndUnresolvedDescriptors)
{
    const char* needsCore = "<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS>"
                            "<DEPENDENCY ACTION=\"INSTALL\"><SOFTPKG NAME=\"Core\" VERSION=\"2,0,0,0\"/></DEPENDENCY>"
                            "</IMPLEMENTATION>";
    // A broken descriptor is skipped; a dependency found among the folder's own components resolves.
    ASSERT_TRUE(known.Load(Folder("one", {{"a.kcd", "<SOFTPKG NAME=\"Broken\">"},
                                          {"b.kcd", Kcd("App", "1,0,0,0", needsCore)},
                                          {"c.kcd", Kcd("Core", "2,1,0,0")}}),
                           KCM_STATE_AVAILABLE));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"App 1.0 4", "Core 2.1 4"}));

    // Unresolved: that component and the ones after it are not added.
    EXPECT_FALSE(known.Load(Folder("two", {{"a.kcd", Kcd("Tool", "1,0,0,0")},
                                           {"b.kcd", Kcd("App2", "1,0,0,0",
                                                         "<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/>"
                                                         "</OS><DEPENDENCY ACTION=\"INSTALL\"><SOFTPKG NAME=\"Core\" "
                                                         "VERSION=\"3,0,0,0\"/></DEPENDENCY></IMPLEMENTATION>")},
                                           {"c.kcd", Kcd("Later", "1,0,0,0")}}),
                            KCM_STATE_AVAILABLE));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"App 1.0 4", "Core 2.1 4", "Tool 1.0 4"}));

    // A folder that is missing or has no descriptor changes nothing.
    EXPECT_TRUE(known.Load(kpl::FromUtf8((root / "missing").string()), KCM_STATE_AVAILABLE));
    EXPECT_TRUE(known.Load(Folder("empty", {}), KCM_STATE_AVAILABLE));
    EXPECT_EQ(Listed().size(), 3u);
}

TEST_F(KnownComponentsTest, ComponentsDependingOnEachOtherOrThemselvesAreFreedWithTheList)
{
    auto needs = [](const char* name) {
        return std::string("<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS>"
                           "<DEPENDENCY ACTION=\"INSTALL\"><SOFTPKG NAME=\"") +
               name + "\" VERSION=\"1,0,0,0\"/></DEPENDENCY></IMPLEMENTATION>";
    };
    std::vector<KDKPtr<KCMComponent>> held;
    {
        KCMKnownComponents list;
        ASSERT_TRUE(list.Load(Folder("cycle", {{"a.kcd", Kcd("A", "1,0,0,0", needs("B").c_str())},
                                               {"b.kcd", Kcd("B", "1,0,0,0", needs("A").c_str())},
                                               {"s.kcd", Kcd("Self", "1,0,0,0", needs("Self").c_str())}}),
                              KCM_STATE_AVAILABLE));
        held = Items<KCMComponent>(list.List(), IID_KCMComponent);
        ASSERT_EQ(held.size(), 3u);
        // Resolved: each one's dependency lists the other (or itself).
        for (const auto& component : held) {
            KDKPtr<KCMImplementation> implementation;
            ASSERT_TRUE(component->GetImplementation(&implementation));
            KDKPtr<KOSList> dependencies;
            ASSERT_TRUE(implementation->GetDependencies(&dependencies, true));
            const auto dependency = Items<KCMDependency>(dependencies.Get(), IID_KCMDependency);
            ASSERT_EQ(dependency.size(), 1u);
            KDKPtr<KOSList> resolved;
            ASSERT_TRUE(dependency[0]->GetComponents(&resolved, true));
            EXPECT_EQ(Items<KCMComponent>(resolved.Get(), IID_KCMComponent).size(), 1u);
        }
    }
    // Only the test holds them now (AddRef answers the new count).
    for (const auto& component : held) {
        EXPECT_EQ(component->AddRef(), 2u);
        component->Release();
    }
}

} // namespace
