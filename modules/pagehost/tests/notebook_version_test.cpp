// The suite version recorded for the notebook at Initialize: which component it comes from, when
// nothing is written, and the value's bytes under the machine-wide key.
#include "PageHostTest.h"

using namespace pagehost_test;

namespace {

class NotebookVersion : public PageHost {
protected:
    void SetUp() override
    {
        PageHost::SetUp();
        components = Adopt(new FakeComponents());
        overlay->Set(IID_KCMComponentManager, components.Get());
        RemoveKey();
    }
    void TearDown() override
    {
        RemoveKey();
        PageHost::TearDown();
    }
    static KDKPtr<KOSRegistry> Applications()
    {
        KDKPtr<KOSRegistry> registry;
        if (!KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry) ||
            !registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u""))
            registry.Release();
        return registry;
    }
    static void RemoveKey()
    {
        if (KDKPtr<KOSRegistry> registry = Applications(); registry.IsValid()) registry->DeleteKey(u"Notebook", true);
    }
    // The stored "Version" bytes; empty when the key or the value is missing.
    static std::vector<uint8_t> Stored()
    {
        KDKPtr<KOSRegistry> registry = Applications();
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        if (!registry.IsValid() || !registry->OpenChild(u"Notebook") || !registry->GetValue(u"Version", &value) ||
            !value.IsValid() || !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
            return {};
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        return std::vector<uint8_t>(bytes, bytes + data->GetSize());
    }
    // Runs Initialize as the loader does and gives the module back.
    void Initialize()
    {
        module = new KOSModuleImpl(overlay.Get());
        ASSERT_TRUE(module->Initialize());
        module->Uninitialize();
        module->Release();
        module = nullptr;
        ASSERT_TRUE(KDKConnectCore(hostCore.root, nullptr));
    }

    static std::vector<uint8_t> Bytes(std::array<uint32_t, 4> parts)
    {
        std::vector<uint8_t> bytes(sizeof parts);
        std::memcpy(bytes.data(), parts.data(), sizeof parts);
        return bytes;
    }

    KDKPtr<FakeComponents> components;
};

// The VERSION text "a,b,c,d" as the component model keeps it: major a, minor b, build d, extra c.
KCM_VERSION Version(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return KCM_VERSION{a, b, d, c}; }

TEST_F(NotebookVersion, TheFirstComponentNamedExactlyAppKavrasuiteWithAMajorPartIsWritten)
{
    struct Entry {
        const char16_t* name; // null: the component has no name
        KCM_VERSION version;
    };
    struct Case {
        const char* what;
        std::vector<Entry> components;
        std::vector<uint8_t> stored;
    } cases[] = {
        {"the suite", {{u"app_kavrasuite", Version(5, 6, 7, 8)}}, Bytes({5, 6, 7, 8})},
        {"after a nameless and another component",
         {{nullptr, Version(9, 9, 9, 9)}, {u"app_notebook", Version(2, 0, 0, 0)}, {u"app_kavrasuite", Version(1, 2, 3, 4)}},
         Bytes({1, 2, 3, 4})},
        {"the first of two", {{u"app_kavrasuite", Version(3, 0, 0, 1)}, {u"app_kavrasuite", Version(4, 0, 0, 0)}},
         Bytes({3, 0, 0, 1})},
        {"no components", {}, {}},
        {"another case", {{u"App_KavraSuite", Version(5, 6, 7, 8)}}, {}},
        {"a longer name", {{u"app_kavrasuite2", Version(5, 6, 7, 8)}}, {}},
        {"a zero first part", {{u"app_kavrasuite", Version(0, 6, 7, 8)}}, {}},
        {"a zero first part stops the search", {{u"app_kavrasuite", Version(0, 1, 0, 0)}, {u"app_kavrasuite", Version(2, 0, 0, 0)}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveKey();
        components->components.clear();
        for (const Entry& e : c.components) components->components.push_back(Adopt(new FakeComponent(e.name, e.version)));
        components->masks.clear();
        Initialize();
        EXPECT_EQ(components->masks, std::vector<uint32_t>{KCM_STATE_INSTALLED});
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(NotebookVersion, WithoutAComponentManagerNothingIsWrittenAndTheModuleStillStarts)
{
    overlay->Set(IID_KCMComponentManager, nullptr);
    Initialize();
    EXPECT_TRUE(Stored().empty());
}

TEST_F(NotebookVersion, AnExistingValueIsReplaced)
{
    components->components.push_back(Adopt(new FakeComponent(u"app_kavrasuite", Version(1, 0, 0, 0))));
    Initialize();
    ASSERT_EQ(Stored(), Bytes({1, 0, 0, 0}));
    components->components[0]->version = Version(2, 1, 0, 3);
    Initialize();
    EXPECT_EQ(Stored(), Bytes({2, 1, 0, 3}));
}

} // namespace
