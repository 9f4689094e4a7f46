// Typed settings in the registry through the SDK's system object, and the scoped core lock.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KOSRegistryImpl.h"
#include "KOSSystemImpl.h"
#include "SdkTest.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSString.h"
#include "kpl/registry.h"

namespace {

constexpr const char16_t* kSubKey = u"Canvas\\Tools";

// Each test gets both hives in a fresh folder and the SDK's system object.
class SettingsTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        std::string folder = ::testing::TempDir() + "kdkset.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_dir = folder;
        ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, m_dir + "/user.db"), kpl::ERROR_SUCCESS);
        ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, m_dir + "/machine.db"), kpl::ERROR_SUCCESS);
        KDKSystem.Attach(KOSSystemImpl::Create());
        ASSERT_TRUE(KDKSystem.IsValid());
    }
    void TearDown() override
    {
        KDKSystem.Release();
        kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, "");
        kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, "");
        std::filesystem::remove_all(m_dir);
        SdkTest::TearDown();
    }

    // The raw bytes stored under `name`, read through a registry object of its own.
    static std::vector<uint8_t> StoredBytes(uint32_t kind, const char16_t* name)
    {
        KDKPtr<KOSRegistry> registry;
        registry.Attach(KOSRegistryImpl::Make(nullptr, kind));
        KDKPtr<KOSObject> value;
        if (!registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey) || !registry->GetValue(name, &value))
            return {};
        KDKPtr<KOSData> data;
        value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data));
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        return std::vector<uint8_t>(bytes, bytes + data->GetSize());
    }

    std::string m_dir;
};

TEST_F(SettingsTest, OpenCreatesAMissingKeyInEitherHiveAndFindsItAgain)
{
    for (uint32_t kind : {KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_ROOT_MACHINE}) {
        SCOPED_TRACE(kind);
        KDKPtr<KOSRegistry> probe;
        probe.Attach(KOSRegistryImpl::Make(nullptr, kind));
        ASSERT_FALSE(probe->Open(KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey));

        KDKPtr<KOSRegistry> created = KDKOpenSettings(kind, KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey);
        ASSERT_TRUE(created.IsValid());
        EXPECT_EQ(created->GetRoot(), kind);
        ASSERT_TRUE(KDKSetSettingValue<uint32_t>(created, u"Width", 3));

        EXPECT_TRUE(probe->Open(KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey));
        KDKPtr<KOSRegistry> reopened = KDKOpenSettings(kind, KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey);
        uint32_t width = 0;
        ASSERT_TRUE(KDKGetSettingValue<uint32_t>(reopened, u"Width", width));
        EXPECT_EQ(width, 3u);
    }
}

TEST_F(SettingsTest, OpenFailsWithoutSystemOrWithAnUnknownHive)
{
    EXPECT_FALSE(KDKOpenSettings(0, KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey).IsValid());
    EXPECT_FALSE(KDKOpenSettings(3, KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey).IsValid());
    const std::u16string tooLong(300, u'k');
    EXPECT_FALSE(KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, tooLong.c_str()).IsValid());
    KDKSystem.Release();
    EXPECT_FALSE(KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey).IsValid());
}

TEST_F(SettingsTest, ValuesAreStoredAsTheirBytesInMemoryOrderAndReadBack)
{
    KDKPtr<KOSRegistry> settings = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey);
    ASSERT_TRUE(settings.IsValid());

    ASSERT_TRUE(KDKSetSettingValue<uint32_t>(settings, u"Count", 7));
    EXPECT_EQ(StoredBytes(KOS_REGISTRY_ROOT_USER, u"Count"), (std::vector<uint8_t>{7, 0, 0, 0}));
    ASSERT_TRUE(KDKSetSettingValue<uint32_t>(settings, u"Count", 0xA1B2C3D4u));
    EXPECT_EQ(StoredBytes(KOS_REGISTRY_ROOT_USER, u"Count"), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    uint32_t count = 0;
    ASSERT_TRUE(KDKGetSettingValue<uint32_t>(settings, u"Count", count));
    EXPECT_EQ(count, 0xA1B2C3D4u);

    ASSERT_TRUE(KDKSetSettingValue<float>(settings, u"Zoom", 1.5f)); // 0x3FC00000
    EXPECT_EQ(StoredBytes(KOS_REGISTRY_ROOT_USER, u"Zoom"), (std::vector<uint8_t>{0, 0, 0xC0, 0x3F}));
    float zoom = 0;
    ASSERT_TRUE(KDKGetSettingValue<float>(settings, u"Zoom", zoom));
    EXPECT_EQ(zoom, 1.5f);

    // A longer value gives its first bytes.
    ASSERT_TRUE(KDKSetSettingValue<uint64_t>(settings, u"Wide", 0x0000000500000009ull));
    ASSERT_TRUE(KDKGetSettingValue<uint32_t>(settings, u"Wide", count));
    EXPECT_EQ(count, 9u);
}

TEST_F(SettingsTest, ReadsThatFailLeaveTheValueAlone)
{
    KDKPtr<KOSRegistry> settings = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey);
    ASSERT_TRUE(KDKSetSettingValue<uint16_t>(settings, u"Short", 5));
    KDKPtr<KOSRegistry> none;
    struct Case {
        const char* what;
        const KDKPtr<KOSRegistry>& registry;
        const char16_t* name;
    } const cases[] = {
        {"missing value", settings, u"Absent"},
        {"value shorter than the type", settings, u"Short"},
        {"null name", settings, nullptr},
        {"null registry", none, u"Short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t value = 42;
        EXPECT_FALSE(KDKGetSettingValue<uint32_t>(c.registry, c.name, value));
        EXPECT_EQ(value, 42u);
    }
}

TEST_F(SettingsTest, AWriteThatDoesNotHappenIsReportedAsFailed)
{
    KDKPtr<KOSRegistry> settings = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kSubKey);
    KDKPtr<KOSRegistry> noKeyOpen;
    noKeyOpen.Attach(KOSRegistryImpl::Make(nullptr, KOS_REGISTRY_ROOT_USER));
    KDKPtr<KOSRegistry> none;
    const std::u16string tooLong(KOS_REGISTRY_MAX_NAME + 1, u'n');
    struct Case {
        const char* what;
        const KDKPtr<KOSRegistry>& registry;
        const char16_t* name;
    } const cases[] = {
        {"no key open", noKeyOpen, u"Count"},
        {"name longer than the registry takes", settings, tooLong.c_str()},
        {"null name", settings, nullptr},
        {"null registry", none, u"Count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(KDKSetSettingValue<uint32_t>(c.registry, c.name, 7));
    }
    EXPECT_TRUE(StoredBytes(KOS_REGISTRY_ROOT_USER, tooLong.c_str()).empty());

    KDKObjectFactory.Release();
    EXPECT_FALSE(KDKSetSettingValue<uint32_t>(settings, u"Count", 7));
    EXPECT_TRUE(StoredBytes(KOS_REGISTRY_ROOT_USER, u"Count").empty());
}

// Records Lock and Unlock in order.
class RecordingSync final : public KOSRefCounted<KOSThreadSync> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSInterface);
    }
    void Lock() override { calls += 'L'; }
    void Unlock() override { calls += 'U'; }
    std::string calls;
};

TEST(SettingsThreadSyncLock, HoldsTheLockForTheBlockAndIgnoresNull)
{
    KDKPtr<RecordingSync> sync;
    sync.Attach(new RecordingSync);
    {
        KDKThreadSyncLock outer(sync.Get());
        EXPECT_EQ(sync->calls, "L");
        {
            KDKThreadSyncLock inner(sync.Get());
            KDKThreadSyncLock nothing(nullptr);
            EXPECT_EQ(sync->calls, "LL");
        }
        EXPECT_EQ(sync->calls, "LLU");
    }
    EXPECT_EQ(sync->calls, "LLUU");
}

} // namespace
