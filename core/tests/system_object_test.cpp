// The system object: Unicode conversions, byte order, time, the locale of a start, shut-down
// requests and activities, application messages and the user's presence (with a fake cursor).
// Every test runs with private hives, user folders and an install folder of its own.
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "CoreServicesTestEnv.h"
#include "TestEnvironment.h"
#include "KOSRegistryImpl.h"
#include "KOSRootImpl.h"
#include "KOSSystemImpl.h"
#include "KOSZipFileIOImpl.h"
#include "TestObjects.h"
#include "kos/KOSApplication.h"
#include "kos/KOSSystem.h"
#include "kpl/registry.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "kpl/window.h"

namespace fs = std::filesystem;

namespace {

// The fake cursor that headless tests move.
std::atomic<float> g_cursorX{0}, g_cursorY{0};
bool FakeCursor(float* x, float* y)
{
    *x = g_cursorX;
    *y = g_cursorY;
    return true;
}

class SystemObjectTest : public CoreServicesTest {
protected:
    void SetUp() override
    {
        CoreServicesTest::SetUp();
        std::string dir = ::testing::TempDir() + "kossystem.XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
        for (const char* sub : {"config", "data", "runtime", "tmp", "install"}) fs::create_directory(m_dir + "/" + sub);
        m_env.emplace_back(std::make_unique<EnvGuard>("XDG_CONFIG_HOME", m_dir + "/config"));
        m_env.emplace_back(std::make_unique<EnvGuard>("XDG_DATA_HOME", m_dir + "/data"));
        m_env.emplace_back(std::make_unique<EnvGuard>("XDG_RUNTIME_DIR", m_dir + "/runtime"));
        m_env.emplace_back(std::make_unique<EnvGuard>("TMPDIR", m_dir + "/tmp"));
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            m_env.emplace_back(std::make_unique<EnvGuard>(name, std::nullopt));
        UseHives("");
        g_cursorX = 0;
        g_cursorY = 0;
        m_previousCursor = KOSSystemImpl::SetCursorPositionSource(&FakeCursor);
        system.reset(KOSSystemImpl::Create());
        ASSERT_TRUE(system);
    }

    void TearDown() override
    {
        StopServices();
        if (system) serviceManager->RemoveCallback(system.get());
        system.reset();
        KOSSystemImpl::SetCursorPositionSource(m_previousCursor);
        kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, "");
        kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, "");
        m_env.clear();
        fs::remove_all(m_dir);
        CoreServicesTest::TearDown();
    }

    // Fresh hives, told apart by `tag`.
    void UseHives(const std::string& tag)
    {
        ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, m_dir + "/user" + tag + ".db"), kpl::ERROR_SUCCESS);
        ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, m_dir + "/machine" + tag + ".db"), kpl::ERROR_SUCCESS);
    }

    std::u16string Install() const { return kpl::FromUtf8(m_dir + "/install"); }

    static std::u16string Locale(KOSSystem* s)
    {
        Held<KOSString> locale;
        EXPECT_TRUE(s->GetLocale(locale.out()));
        return locale ? std::u16string(locale->GetBuffer()) : u"";
    }

    std::string m_dir;
    KOSRef<KOSSystemImpl> system;

private:
    std::vector<std::unique_ptr<EnvGuard>> m_env;
    KOSSystemImpl::CursorPositionProc m_previousCursor = nullptr;
};

// ---- Unicode conversions -------------------------------------------------------------------------

TEST_F(SystemObjectTest, ToUTF8EncodesEachUnitAndRefusesATrailingHighSurrogate)
{
    struct Case {
        std::u16string text;
        std::string bytes; // empty with count 0 for a refused text
    } cases[] = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\xDC00", "\xED\xB0\x80"},        // a lone low surrogate is taken as it is
        {u"\xD83D" u"A", "\xED\xA0\xBD" "A"}, // so is a high surrogate without its partner
        {u"a\xD83D", ""},                   // a text ending in a high surrogate
        {u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.text));
        EXPECT_EQ(system->ToUTF8(nullptr, c.text.c_str()), c.bytes.size());
        std::string out(c.bytes.size() + 4, '\x7F');
        EXPECT_EQ(system->ToUTF8(out.data(), c.text.c_str()), c.bytes.size());
        EXPECT_EQ(out.substr(0, c.bytes.size() + 1), c.bytes + '\0');
    }
    EXPECT_EQ(system->ToUTF8(nullptr, nullptr), 0u);
}

TEST_F(SystemObjectTest, FromUTF8AcceptsOnlyWellFormedText)
{
    const char* illFormed[] = {
        "\xED\xA0\x80",         // an encoded surrogate
        "\xC0\xAF",             // overlong two-byte forms
        "\xC1\xBF",
        "\xE0\x80\xAF",         // overlong three-byte form
        "\xF0\x80\x80\x80",     // overlong four-byte form
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xF5\x80\x80\x80",     // lead bytes that never start a sequence
        "\xFE",
        "\xFF",
        "\xF8\x88\x80\x80\x80", // five- and six-byte forms
        "\xFC\x84\x80\x80\x80\x80",
        "\x80",                 // a continuation byte alone
        "ab\xC3\x28",           // a lead byte followed by no continuation
        "\xE2\x82",             // cut off by the end of the text
        "ok\xF0\x9F\x98",
    };
    for (const char* bytes : illFormed) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        EXPECT_EQ(system->FromUTF8(nullptr, bytes), 0u);
        char16_t out[8] = {u'x', u'x', u'x'};
        EXPECT_EQ(system->FromUTF8(out, bytes), 0u);
        EXPECT_EQ(out[0], 0);
    }

    struct Case {
        const char* bytes;
        std::u16string text;
    } wellFormed[] = {
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // a surrogate pair: count 2
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a\xC3\xA9z", u"a\u00E9z"},
        {"", u""},
    };
    for (const Case& c : wellFormed) {
        EXPECT_EQ(system->FromUTF8(nullptr, c.bytes), c.text.size());
        std::u16string out(c.text.size() + 1, u'x');
        EXPECT_EQ(system->FromUTF8(out.data(), c.bytes), c.text.size());
        EXPECT_EQ(out, c.text + u'\0');
    }
}

TEST_F(SystemObjectTest, UTF32ConversionsPairSurrogatesAndFollowTheByteOrder)
{
    struct Case {
        std::u16string text;
        int32_t order;
        std::vector<uint32_t> values; // without the terminating 0
    } cases[] = {
        {u"\xD800" u"A", -1, {0xD800, 0x41}}, // an unpaired surrogate stands alone
        {u"\U0001F600!", 1, {0x1F600, 0x21}},
        {u"\U0001F600!", 0, {0x00F60100, 0x21000000}},
        {u"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_EQ(system->ToUTF32(nullptr, c.text.c_str(), c.order), c.values.size());
        std::vector<uint32_t> out(c.values.size() + 1, 0xAAAAAAAA);
        EXPECT_EQ(system->ToUTF32(out.data(), c.text.c_str(), c.order), c.values.size());
        std::vector<uint32_t> expected = c.values;
        expected.push_back(0);
        EXPECT_EQ(out, expected);
    }

    struct Back {
        std::vector<uint32_t> values; // with the terminating 0
        int32_t order;
        std::u16string text;
    } back[] = {
        {{0x1F600, 0}, 1, u"\U0001F600"},
        {{0x00F60100, 0x41000000, 0}, 0, u"\U0001F600A"},
        {{0xD800, 0x110000, 0x42, 0}, -1, u"\uFFFD\uFFFDB"}, // surrogates and values past U+10FFFF
    };
    for (const Back& c : back) {
        EXPECT_EQ(system->FromUTF32(nullptr, c.values.data(), c.order), c.text.size());
        std::u16string out(c.text.size() + 1, u'x');
        EXPECT_EQ(system->FromUTF32(out.data(), c.values.data(), c.order), c.text.size());
        EXPECT_EQ(out, c.text + u'\0');
    }
}

TEST_F(SystemObjectTest, UTF16CopiesFollowTheByteOrderAndUnknownOrdersConvertNothing)
{
    const char16_t text[] = u"AB\u20AC";
    const std::u16string big = {0x4100, 0x4200, 0xAC20, 0};
    struct Case {
        int32_t order;
        std::u16string units;
    } cases[] = {{0, big}, {1, std::u16string(text, 4)}, {-1, std::u16string(text, 4)}};
    for (const Case& c : cases) {
        std::u16string out(4, u'x');
        EXPECT_EQ(system->ToUTF16(out.data(), text, c.order), 3u);
        EXPECT_EQ(out, c.units);
        std::u16string again(4, u'x');
        EXPECT_EQ(system->FromUTF16(again.data(), out.data(), c.order), 3u);
        EXPECT_EQ(again, std::u16string(text, 4));
    }

    for (int32_t order : {2, -2}) {
        char16_t units[4] = {u'x', u'x'};
        uint32_t values[4] = {7, 7};
        EXPECT_EQ(system->ToUTF16(units, text, order), 0u);
        EXPECT_EQ(units[0], 0);
        EXPECT_EQ(system->ToUTF32(values, text, order), 0u);
        EXPECT_EQ(values[0], 0u);
        const uint32_t source[] = {0x41, 0};
        units[0] = u'x';
        EXPECT_EQ(system->FromUTF32(units, source, order), 0u);
        EXPECT_EQ(units[0], 0);
    }
}

// ---- Byte order ----------------------------------------------------------------------------------

TEST_F(SystemObjectTest, ByteOrderHelpersSwapTowardsBigEndianOnly)
{
    ASSERT_EQ(system->GetByteOrder(), 1); // the suite's machines are little-endian
    EXPECT_EQ(system->HostToBigEndianU32(0x11223344u), 0x44332211u);
    EXPECT_EQ(system->BigEndianToHostU32(0x44332211u), 0x11223344u);
    EXPECT_EQ(system->HostToBigEndianU16(0x1122), 0x2211);
    EXPECT_EQ(system->BigEndianToHostU16(0x2211), 0x1122);
    EXPECT_EQ(system->HostToBigEndianI16(int16_t(0x80FF)), int16_t(0xFF80));
    EXPECT_EQ(system->BigEndianToHostI32(int32_t(0x000000FF)), int32_t(0xFF000000));
    EXPECT_EQ(system->HostToBigEndianI32(-2), int32_t(0xFEFFFFFF));
    EXPECT_EQ(system->HostToLittleEndianU32(0x11223344u), 0x11223344u);
    EXPECT_EQ(system->LittleEndianToHostI16(-2), -2);
    EXPECT_EQ(system->HostToLittleEndianU16(0x1122), 0x1122);
    EXPECT_EQ(system->LittleEndianToHostI32(-3), -3);

    const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        uint32_t size, count;
        std::vector<uint8_t> big;
    } cases[] = {
        {1, 12, source},
        {2, 6, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11}},
        {3, 4, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {4, 3, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}},
        {4, 2, {4, 3, 2, 1, 8, 7, 6, 5, 0, 0, 0, 0}}, // only `count` elements are written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> out(source.size(), 0);
        system->HostToBigEndian(out.data(), source.data(), c.size, c.count);
        EXPECT_EQ(out, c.big);
        std::vector<uint8_t> inPlace(c.big);
        system->BigEndianToHost(inPlace.data(), inPlace.data(), c.size, c.count);
        EXPECT_EQ(std::vector<uint8_t>(inPlace.begin(), inPlace.begin() + c.size * c.count),
                  std::vector<uint8_t>(source.begin(), source.begin() + c.size * c.count));
        std::vector<uint8_t> little(source.size(), 0);
        system->HostToLittleEndian(little.data(), source.data(), c.size, c.count);
        EXPECT_EQ(std::vector<uint8_t>(little.begin(), little.begin() + c.size * c.count),
                  std::vector<uint8_t>(source.begin(), source.begin() + c.size * c.count));
    }
}

// ---- Time ----------------------------------------------------------------------------------------

// A time zone for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* zone) : m_guard(std::in_place, "TZ", std::string(zone)) { tzset(); }
    ~TimeZone()
    {
        m_guard.reset();
        tzset();
    }

private:
    std::optional<EnvGuard> m_guard;
};

TEST_F(SystemObjectTest, LocalDatesFollowTheCalendarsDaylightSavingAndIgnoreTheDayOfWeek)
{
    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        KOS_DATETIME local;
        int64_t time;
    } cases[] = {
        {{2024, 2, 0, 29, 12, 0, 0, 0}, 1709204400},   // winter: UTC+1
        {{2024, 2, 6, 29, 12, 0, 0, 999}, 1709204400}, // day of week and milliseconds are ignored
        {{2024, 7, 3, 1, 12, 0, 0, 0}, 1719828000},    // summer: UTC+2
        {{1970, 1, 4, 1, 1, 0, 0, 0}, 0},
        {{2023, 2, 0, 29, 12, 0, 0, 0}, -1}, // no such day
        {{2024, 13, 0, 1, 0, 0, 0, 0}, -1},
        {{2024, 4, 0, 31, 0, 0, 0, 0}, -1},
        {{2024, 4, 0, 30, 24, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(system->DateTimeToTime(&c.local), c.time);
    }

    KOS_DATETIME d{};
    system->TimeToDateTime(1719828000 + 59, &d);
    EXPECT_EQ(std::vector<int>({d.year, d.month, d.dayOfWeek, d.day, d.hour, d.minute, d.second, d.millisecond}),
              std::vector<int>({2024, 7, 1, 1, 12, 0, 59, 0}));
    system->TimeToDateTime(1709204400, &d);
    EXPECT_EQ(std::vector<int>({d.year, d.month, d.dayOfWeek, d.day, d.hour}), std::vector<int>({2024, 2, 4, 29, 12}));

    KOS_DATETIME now{};
    system->GetLocalTime(&now);
    const time_t seconds = time(nullptr);
    EXPECT_LE(std::abs(system->DateTimeToTime(&now) - seconds), 2);
}

TEST_F(SystemObjectTest, OperatingSystemAnswers)
{
    EXPECT_EQ(system->GetPathSeparator(), u'/');
    EXPECT_EQ(system->GetOSFamily(), KOS_OS_FAMILY_NT);
    EXPECT_FALSE(system->IsWow64());
    EXPECT_EQ(system->IsAdministrator(), geteuid() == 0);
    EXPECT_EQ(system->GetProcessId(), static_cast<uint32_t>(getpid()));
    EXPECT_LT(system->GetTickCount(), 10000u); // counted from the object's construction

    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    unsigned major = 0, minor = 0;
    ASSERT_EQ(sscanf(name.release, "%u.%u", &major, &minor), 2);
    KOS_VERSION version{9, 9, 9, 9};
    system->GetOSVersion(&version);
    EXPECT_EQ(version.major, major);
    EXPECT_EQ(version.minor, minor);
    EXPECT_EQ(version.reserved, 0u);

    void* query = nullptr;
    for (const GUID* id : {&IID_KOSSystem, &IID_KOSEventCaster, &IID_KOSInterface}) {
        ASSERT_TRUE(system->QueryInterface(id, &query));
        EXPECT_EQ(query, static_cast<KOSSystem*>(system.get()));
        system->Release();
    }
    EXPECT_FALSE(system->QueryInterface(&IID_KOSEventSource, &query));
}

// ---- Start-up and locale -------------------------------------------------------------------------

TEST_F(SystemObjectTest, SetUpPreparesFoldersAndSettingsOfBothHives)
{
    // Settings left under the former maker's key in both hives.
    for (kpl::HKEY hive : {kpl::HKEY_CURRENT_USER, kpl::HKEY_LOCAL_MACHINE}) {
        kpl::HKEY key = nullptr;
        ASSERT_EQ(kpl::RegCreateKeyEx(hive, u"Software\\Orvane\\Tarnel\\System", 0, kpl::KEY_ALL_ACCESS, &key),
                  kpl::ERROR_SUCCESS);
        const uint8_t byte = 7;
        ASSERT_EQ(kpl::RegSetValueEx(key, u"Old", kpl::REG_BINARY, &byte, 1), kpl::ERROR_SUCCESS);
        kpl::RegCloseKey(key);
    }
    system->SetUp(Install().c_str());

    EXPECT_TRUE(fs::is_directory(m_dir + "/data"));
    EXPECT_TRUE(fs::is_directory(m_dir + "/install/var"));
    for (kpl::HKEY hive : {kpl::HKEY_CURRENT_USER, kpl::HKEY_LOCAL_MACHINE}) {
        kpl::HKEY key = nullptr;
        EXPECT_EQ(kpl::RegOpenKeyEx(hive, u"Software\\kavra\\Tarnel\\System", 0, kpl::KEY_READ, &key),
                  kpl::ERROR_SUCCESS);
        uint8_t byte = 0;
        uint32_t size = 1;
        EXPECT_EQ(kpl::RegQueryValueEx(key, u"Old", nullptr, &byte, &size), kpl::ERROR_SUCCESS);
        EXPECT_EQ(byte, 7);
        kpl::RegCloseKey(key);
    }

    Held<KOSFileSystem> files;
    ASSERT_TRUE(system->GetFileSystem(files.out()));
    Held<KOSString> folder;
    ASSERT_TRUE(files->GetCurrentDirectory(folder.out()));
    EXPECT_EQ(std::u16string(folder->GetBuffer()), Install());
    Held<KOSRegistry> machine;
    ASSERT_TRUE(system->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, machine.out()));
    EXPECT_EQ(machine->GetRoot(), KOS_REGISTRY_ROOT_MACHINE);
    EXPECT_TRUE(machine->Open(KOS_REGISTRY_NO_SECTION, u"")); // the product key exists
}

// Writes the OEM package with the given entries into <install>/resources.
void WritePackage(const std::string& install, const std::vector<std::u16string>& entries)
{
    fs::create_directories(install + "/resources");
    KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
    ASSERT_TRUE(zip->Open(kpl::FromUtf8(install + "/resources/kos_oem.krf").c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
    for (const std::u16string& name : entries) {
        ASSERT_TRUE(zip->OpenEntry(name.c_str()));
        ASSERT_TRUE(zip->Write("<x/>", 1, 4, nullptr));
        ASSERT_TRUE(zip->CloseEntry());
    }
    ASSERT_TRUE(zip->Close());
}

TEST_F(SystemObjectTest, TheLocaleComesFromTheUsersSettingsWhenTheOemPackageKnowsItElseFromTheEnvironment)
{
    enum class Package { None, Knows, DoesNotKnow };
    struct Case {
        const char16_t* stored; // null: nothing stored
        Package package;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::u16string locale;
        bool isDefault;
    } cases[] = {
        {nullptr, Package::None, nullptr, nullptr, "fr_FR.UTF-8", u"fr_fr", true},
        {nullptr, Package::None, "de_AT@euro", nullptr, "fr_FR.UTF-8", u"de_at", true},
        {nullptr, Package::None, "", "pt_BR.ISO-8859-1", "fr_FR", u"pt_br", true}, // an empty variable is unset
        {nullptr, Package::None, nullptr, nullptr, "sr_RS@latin", u"sr_rs", true},
        {nullptr, Package::None, nullptr, nullptr, "es_419.UTF-8", u"es_", true}, // cut before the 2nd non-letter
        {nullptr, Package::None, nullptr, nullptr, "C.UTF-8", u"en_us", true},    // no territory
        {nullptr, Package::None, nullptr, nullptr, "_US", u"en_us", true},        // no language
        {nullptr, Package::None, nullptr, nullptr, nullptr, u"en_us", true},
        {u"en_gb", Package::None, nullptr, nullptr, "fr_FR", u"en_gb", false}, // nothing to check against
        {u"en_gb", Package::Knows, nullptr, nullptr, "fr_FR", u"en_gb", false},
        {u"en_gb", Package::DoesNotKnow, nullptr, nullptr, "fr_FR", u"fr_fr", false},
        {u"", Package::Knows, nullptr, nullptr, "fr_FR", u"fr_fr", true}, // an empty id keeps the default
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const std::string tag = std::to_string(index++);
        UseHives(tag);
        const std::string install = m_dir + "/install" + tag;
        fs::create_directory(install);
        if (c.package == Package::Knows) WritePackage(install, {u"resource.xml", u"resource[en_gb].xml"});
        if (c.package == Package::DoesNotKnow) WritePackage(install, {u"resource.xml", u"resource[de_de].xml"});
        if (c.stored != nullptr) {
            ASSERT_TRUE(system->SetLocale(c.stored));
        }
        EnvGuard all("LC_ALL", c.lcAll ? std::optional<std::string>(c.lcAll) : std::nullopt);
        EnvGuard messages("LC_MESSAGES", c.lcMessages ? std::optional<std::string>(c.lcMessages) : std::nullopt);
        EnvGuard lang("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);

        KOSRef<KOSSystemImpl> started(KOSSystemImpl::Create());
        started->SetUp(kpl::FromUtf8(install).c_str());
        EXPECT_EQ(Locale(started.get()), c.locale);
        EXPECT_EQ(started->IsDefaultLocale(), c.isDefault);
    }
}

TEST_F(SystemObjectTest, SetLocaleStoresOnlyEmptyOrUnderscoredIdsForTheNextStart)
{
    system->SetUp(Install().c_str());
    const std::u16string running = Locale(system.get());
    struct Case {
        const char16_t* id;
        bool stored;
    } cases[] = {
        {u"en", false}, {u"_gb", false}, {u"en_", false}, {nullptr, false},
        {u"en_gb", true}, {u"x_y_z", true}, {u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id ? kpl::ToUtf8(c.id) : "null");
        UseHives(c.id ? kpl::ToUtf8(c.id) + "x" : "null");
        EXPECT_EQ(system->SetLocale(c.id), c.stored);
        KOSRef<KOSRegistryImpl> registry(KOSRegistryImpl::Make(nullptr, KOS_REGISTRY_ROOT_USER));
        const bool present = registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KOS\\Locale");
        EXPECT_EQ(present, c.stored);
        if (!present) continue;
        KOSRef<KOSData> value;
        ASSERT_EQ(registry->ReadValue(u"LocaleID", value.out()), kpl::ERROR_SUCCESS);
        const std::u16string id(c.id);
        ASSERT_EQ(value->GetSize(), (id.size() + 1) * 2);
        EXPECT_EQ(std::memcmp(value->GetBuffer(), id.c_str(), value->GetSize()), 0);
    }
    EXPECT_EQ(Locale(system.get()), running); // the running process keeps its locale
}

// ---- Shut-down, activities and application messages ---------------------------------------------

struct CallbackRecorder {
    struct Call {
        uint32_t kind;
        KOS_APPLICATION_MESSAGE message;
    };
    std::vector<Call> calls;
    bool result = true;
    static bool Callback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
    {
        auto* self = static_cast<CallbackRecorder*>(context);
        self->calls.push_back({kind, *message});
        if (kind == KOS_APP_KIND_APPLICATION_MESSAGE && self->result)
            return reinterpret_cast<KOSApplicationFunction>(message->code)(reinterpret_cast<void*>(message->word1));
        return self->result;
    }
};

// The application manager as far as a shut-down request uses it: it records how it was asked to
// remove its instances, and whether the system events had been cast by then.
class InstanceRemovalRecorder final : public KOSApplicationManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (*id != IID_KOSApplicationManager && *id != IID_KOSInterface) return false;
        *out = static_cast<KOSApplicationManager*>(this);
        return true;
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetApplications(KOSList** out, uint32_t) override { return Nothing(out); }
    bool GetApplication(const char16_t*, KOSApplication** out) override { return Nothing(out); }
    bool GetCurrentApplication(KOSApplicationInstance** out) override { return Nothing(out); }
    bool FindInstance(uint32_t, KOSApplicationInstance** out) override { return Nothing(out); }
    bool RemoveInstances(bool wait) override
    {
        removals.push_back(wait);
        return true;
    }

    std::vector<bool> removals;

private:
    template <class T>
    static bool Nothing(T** out)
    {
        *out = nullptr;
        return false;
    }
};

TEST_F(SystemObjectTest, TheFirstShutdownRequestCastsOneThenTwoAndAsksTheCallback)
{
    struct Case {
        std::optional<uint32_t> rootFlags; // the root's flags; none: no root
        bool withCallback;
        bool callbackResult;
        uint8_t flags;
        uintptr_t quitAll;
        bool result;
        bool removesInstances; // waiting for them: only bit 1 in the system process
    } cases[] = {
        {std::nullopt, true, true, 3, 0, true, false},
        {2u, true, false, 1, 0, false, false}, // quit-all counts in the system process only
        {2u, true, true, 2, 0, true, false},
        {1u, true, true, 1, 1, true, false},
        {1u, true, true, 2, 0, true, true},
        {1u, true, true, 3, 1, true, true},
        {1u, false, true, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Held<KOSRootImpl> root(c.rootFlags ? KOSRootImpl::Create(*c.rootFlags) : nullptr);
        InstanceRemovalRecorder manager;
        if (root) {
            ASSERT_TRUE(root->RegisterService(&IID_KOSApplicationManager, &manager));
        }
        kcore::g_root = root.get();
        KOSRef<KOSSystemImpl> s(KOSSystemImpl::Create());
        CodeListener events;
        ASSERT_TRUE(s->AddListener(events.listener()));
        CallbackRecorder recorder;
        recorder.result = c.callbackResult;
        if (c.withCallback) s->SetApplicationCallback(&CallbackRecorder::Callback, &recorder);

        EXPECT_FALSE(s->IsShuttingDown());
        EXPECT_EQ(s->RequestShutdown(c.flags), c.result);
        EXPECT_TRUE(s->IsShuttingDown());
        EXPECT_EQ(events.CodesOf(kcore::g_systemEventType, 0), (std::vector<uint32_t>{1, 2}));
        ASSERT_EQ(recorder.calls.size(), c.withCallback ? 1u : 0u);
        if (c.withCallback) {
            EXPECT_EQ(recorder.calls[0].kind, KOS_APP_KIND_CORE_NOTIFICATION);
            const KOS_APPLICATION_MESSAGE& m = recorder.calls[0].message;
            EXPECT_EQ(std::vector<uintptr_t>({m.code, m.word1, m.word2, m.word3}),
                      std::vector<uintptr_t>({0x10000, c.quitAll, 0, 0}));
        }
        EXPECT_EQ(manager.removals, c.removesInstances ? std::vector<bool>{true} : std::vector<bool>{});
        // A second request answers at once.
        EXPECT_TRUE(s->RequestShutdown(c.flags));
        EXPECT_EQ(events.codes.Count(), 2u);
        EXPECT_EQ(recorder.calls.size(), c.withCallback ? 1u : 0u);
        EXPECT_EQ(manager.removals.size(), c.removesInstances ? 1u : 0u);
        s->RemoveListener(events.listener());
        if (root) root->UnregisterService(&IID_KOSApplicationManager);
        kcore::g_root = nullptr;
    }
}

TEST_F(SystemObjectTest, ActivitiesCountAndCastUntilAShutdownIsRequested)
{
    CodeListener events;
    ASSERT_TRUE(system->AddListener(events.listener()));
    EXPECT_TRUE(system->HasListener(events.listener()));
    EXPECT_TRUE(system->IsIdle());
    EXPECT_TRUE(system->BeginActivity());
    EXPECT_TRUE(system->BeginActivity());
    system->EndActivity();
    EXPECT_FALSE(system->IsIdle());
    system->EndActivity();
    EXPECT_TRUE(system->IsIdle());
    system->EndActivity(); // an end without a beginning changes nothing
    EXPECT_TRUE(system->IsIdle());
    EXPECT_EQ(events.CodesOf(kcore::g_systemEventType, 0), (std::vector<uint32_t>{0, 0, 0, 0}));
    system->BeginActivity();
    EXPECT_FALSE(system->IsIdle());

    system->RequestShutdown(0);
    system->BeginActivity();
    system->EndActivity();
    EXPECT_FALSE(system->IsIdle());
    EXPECT_EQ(events.CodesOf(kcore::g_systemEventType, 0), (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 2}));
    EXPECT_TRUE(system->RemoveListener(events.listener()));
    EXPECT_FALSE(system->HasListener(events.listener()));
}

TEST_F(SystemObjectTest, ForcedShuttingDownNeedsNoRequest)
{
    system->SetForcedShuttingDown();
    EXPECT_TRUE(system->IsShuttingDown());
    CallbackRecorder recorder;
    system->SetApplicationCallback(&CallbackRecorder::Callback, &recorder);
    EXPECT_TRUE(system->RequestShutdown(0)); // the request itself is still the first
    EXPECT_EQ(recorder.calls.size(), 1u);
}

bool Increment(void* argument)
{
    ++*static_cast<int*>(argument);
    return true;
}

TEST_F(SystemObjectTest, ApplicationMessagesTakeTheApplicationCallback)
{
    int counter = 0;
    CallbackRecorder recorder;
    system->SetApplicationCallback(&CallbackRecorder::Callback, &recorder);
    EXPECT_TRUE(system->SendApplicationMessage(&Increment, &counter));
    EXPECT_EQ(counter, 1);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].kind, KOS_APP_KIND_APPLICATION_MESSAGE);
    EXPECT_EQ(recorder.calls[0].message.code, reinterpret_cast<uintptr_t>(&Increment));
    EXPECT_EQ(recorder.calls[0].message.word1, reinterpret_cast<uintptr_t>(&counter));

    // A callback that does not take it leaves the window route, and this process's main thread
    // has no window.
    recorder.result = false;
    EXPECT_FALSE(system->SendApplicationMessage(&Increment, &counter));
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(recorder.calls.size(), 2u);
    system->SetApplicationCallback(nullptr, nullptr);
}

// Without a callback that takes it, a function goes to the process's main window, whose thread
// (the process's first thread, which runs the tests) runs it while the sender waits.
TEST_F(SystemObjectTest, ApplicationMessagesReachTheMainThreadThroughItsWindow)
{
    ASSERT_EQ(static_cast<pid_t>(kpl::GetCurrentThreadId()), getpid()) << "tests run on the main thread";
    struct Seen {
        std::atomic<uint32_t> thread{0};
        bool answer = true;
    };
    auto record = [](void* argument) -> bool {
        auto* seen = static_cast<Seen*>(argument);
        seen->thread = kpl::GetCurrentThreadId();
        return seen->answer;
    };
    Seen seen;
    EXPECT_FALSE(system->SendApplicationMessage(record, &seen)) << "without a main window";

    kpl::WNDCLASSEX windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &kpl::DefWindowProc;
    windowClass.lpszClassName = u"KOSSystemTestMain";
    ASSERT_NE(kpl::RegisterClassEx(&windowClass), 0);
    kpl::HWND window = kpl::CreateWindowEx(0, u"KOSSystemTestMain", u"main", kpl::WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    // A worker sends; this thread serves its window until the worker says it is done.
    const uint32_t mainThread = kpl::GetCurrentThreadId();
    constexpr kpl::UINT kDone = kpl::WM_USER + 77;
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        seen.thread = 0;
        seen.answer = answer;
        std::atomic<int> result{-1};
        std::thread worker([&] {
            result = system->SendApplicationMessage(record, &seen) ? 1 : 0;
            kpl::PostThreadMessage(mainThread, kDone, 0, 0);
        });
        kpl::MSG msg;
        while (kpl::GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != kDone) kpl::DispatchMessage(&msg);
        worker.join();
        EXPECT_EQ(seen.thread.load(), mainThread);
        EXPECT_EQ(result.load(), answer ? 1 : 0) << "the function's result is the answer";
    }
    EXPECT_NE(kpl::GetWindowLongPtr(window, kpl::GWLP_WNDPROC), reinterpret_cast<kpl::LONG_PTR>(&kpl::DefWindowProc));

    // The system object gives the window its procedure back when it goes.
    StopServices();
    serviceManager->RemoveCallback(system.get());
    system.reset();
    EXPECT_EQ(kpl::GetWindowLongPtr(window, kpl::GWLP_WNDPROC), reinterpret_cast<kpl::LONG_PTR>(&kpl::DefWindowProc));
    kpl::DestroyWindow(window);
    kpl::UnregisterClass(u"KOSSystemTestMain", nullptr);
}

// ---- User presence -------------------------------------------------------------------------------

TEST_F(SystemObjectTest, PresenceFollowsCursorMovesAndLapsesAfterThirtyQuietSamples)
{
    CodeListener events;
    ASSERT_TRUE(system->AddListener(events.listener()));
    auto presenceEvents = [&] { return events.CodesOf(kcore::g_systemEventType, 0).size(); };

    system->SamplePresence(); // still since construction
    EXPECT_FALSE(system->IsUserActive());
    g_cursorX = 0.00005f; // below what counts as a move
    system->SamplePresence();
    EXPECT_FALSE(system->IsUserActive());
    EXPECT_EQ(presenceEvents(), 0u);

    g_cursorX = 10;
    system->SamplePresence();
    EXPECT_TRUE(system->IsUserActive());
    EXPECT_EQ(presenceEvents(), 1u);

    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 29; ++i) system->SamplePresence();
        EXPECT_TRUE(system->IsUserActive());
        if (round == 0) {
            g_cursorY = -3; // a move starts the quiet count again
            system->SamplePresence();
        }
    }
    system->SamplePresence(); // the 30th quiet sample
    EXPECT_FALSE(system->IsUserActive());
    EXPECT_EQ(presenceEvents(), 2u);

    g_cursorY = 4;
    system->SamplePresence();
    EXPECT_TRUE(system->IsUserActive());
    EXPECT_EQ(events.CodesOf(kcore::g_systemEventType, 0), (std::vector<uint32_t>{16, 16, 16}));
    system->RemoveListener(events.listener());
}

TEST_F(SystemObjectTest, WhileTheServicesRunThePresenceTimerSamplesTheCursor)
{
    CodeListener events;
    ASSERT_TRUE(system->AddListener(events.listener()));
    system->SetPresenceInterval(10);
    ASSERT_TRUE(serviceManager->AddCallback(system.get()));
    StartServices();
    g_cursorX = 50;
    ASSERT_TRUE(events.codes.WaitFor(1));
    EXPECT_TRUE(system->IsUserActive());
    EXPECT_EQ(events.codes.Values()[0], KOSMakeEventCode(kcore::g_systemEventType, 0, 16));

    StopServices();
    serviceManager->RemoveCallback(system.get());
    system->RemoveListener(events.listener());
}

} // namespace
