#include "kpl/registry.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kpl/text.h"

using namespace kpl;

namespace {

// Closes its handle on destruction.
struct Key {
    HKEY h = nullptr;
    Key() = default;
    Key(Key&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
    Key& operator=(Key&&) = delete;
    ~Key()
    {
        if (h) RegCloseKey(h);
    }
    HKEY* out() { return &h; }
    operator HKEY() const { return h; }
};

Key Create(HKEY parent, const std::u16string& path, uint32_t* disposition = nullptr)
{
    Key key;
    EXPECT_EQ(RegCreateKeyEx(parent, path.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key.out(),
                             disposition),
              ERROR_SUCCESS)
        << ToUtf8(path);
    return key;
}

Key Open(HKEY parent, const std::u16string& path, REGSAM access = KEY_ALL_ACCESS)
{
    Key key;
    EXPECT_EQ(RegOpenKeyEx(parent, path.c_str(), 0, access, key.out()), ERROR_SUCCESS) << ToUtf8(path);
    return key;
}

std::vector<std::u16string> SubKeys(HKEY key)
{
    std::vector<std::u16string> names;
    for (uint32_t i = 0;; ++i) {
        char16_t name[kRegMaxKeyName + 1];
        uint32_t length = kRegMaxKeyName + 1;
        const LSTATUS rc = RegEnumKeyEx(key, i, name, &length);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

std::vector<std::u16string> ValueNames(HKEY key)
{
    std::vector<std::u16string> names;
    std::u16string name(kRegMaxValueName + 1, u'\0');
    for (uint32_t i = 0;; ++i) {
        uint32_t length = kRegMaxValueName + 1;
        const LSTATUS rc = RegEnumValue(key, i, name.data(), &length, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(name.data(), length);
    }
    return names;
}

LSTATUS SetDword(HKEY key, const char16_t* name, uint32_t value)
{
    return RegSetValueEx(key, name, REG_DWORD, &value, sizeof value);
}

uint32_t GetDword(HKEY key, const char16_t* name)
{
    uint32_t value = 0, type = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueEx(key, name, &type, &value, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, sizeof value);
    return value;
}

std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Each test gets hives of its own in a fresh folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hives.emplace("kplreg");
        m_dir = m_hives->Folder();
    }
    void TearDown() override { m_hives.reset(); }
    std::optional<TemporaryHives> m_hives;
    std::string m_dir;
};

using RegistryKeys = RegistryTest;
using RegistryValues = RegistryTest;
using RegistryEnum = RegistryTest;
using RegistryDelete = RegistryTest;
using RegistryHive = RegistryTest;

} // namespace

TEST_F(RegistryKeys, CreateMakesEveryLevelAndReportsDisposition)
{
    uint32_t disposition = 0;
    Key deep = Create(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});
    Key middle = Open(HKEY_CURRENT_USER, u"Software\\kavra");
    EXPECT_EQ(SubKeys(middle), std::vector<std::u16string>{u"Tarnel"});

    Key again = Create(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    Key child = Create(middle, u"Tarnel\\System", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    // Every handle on a key sees the same key; an empty sub-key opens the key itself.
    Key self = Create(deep, u"", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    Key reopened;
    ASSERT_EQ(RegOpenKeyEx(again, nullptr, 0, KEY_READ, reopened.out()), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(self, u"v", 7), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(reopened, u"v"), 7u);
    EXPECT_EQ(GetDword(Open(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel"), u"v"), 7u);
    EXPECT_EQ(SubKeys(reopened), std::vector<std::u16string>{u"System"});

    // The machine hive is a separate tree.
    EXPECT_TRUE(SubKeys(HKEY_LOCAL_MACHINE).empty());
}

TEST_F(RegistryKeys, CloseInvalidatesTheHandleOnly)
{
    Key a = Create(HKEY_CURRENT_USER, u"A");
    HKEY second = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_ALL_ACCESS, &second), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(second), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(second), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(second, u"x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(a, u"x", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), std::vector<std::u16string>{u"A"});

    HKEY out = reinterpret_cast<HKEY>(uintptr_t{1});
    EXPECT_EQ(RegOpenKeyEx(nullptr, u"A", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RegOpenKeyEx(reinterpret_cast<HKEY>(uintptr_t{0x1234}), u"A", 0, KEY_READ, &out),
              ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeys, OpenOfAMissingPathFailsAndCreatesNothing)
{
    Key a = Create(HKEY_CURRENT_USER, u"A");
    for (const char16_t* path : {u"B", u"A\\B", u"A\\B\\C", u"B\\A"}) {
        HKEY out = reinterpret_cast<HKEY>(uintptr_t{1});
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND)
            << ToUtf8(path);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), std::vector<std::u16string>{u"A"});
    EXPECT_TRUE(SubKeys(a).empty());
}

TEST_F(RegistryKeys, PathRules)
{
    const std::u16string longest(kRegMaxKeyName, u'k');
    struct Case {
        std::u16string path;
        LSTATUS result;
    };
    const Case cases[] = {
        {u"\\A", ERROR_BAD_PATHNAME},
        {u"\\", ERROR_BAD_PATHNAME},
        {u"A\\\\B", ERROR_BAD_PATHNAME},
        {u"A\\B\\\\", ERROR_BAD_PATHNAME},
        {u"A\\" + longest + u"k", ERROR_INVALID_PARAMETER},
        {u"A\\" + longest, ERROR_SUCCESS},
        {u"A\\Trailing\\", ERROR_SUCCESS},
        {u"A\\name with spaces.and/slash", ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        for (bool create : {true, false}) {
            Key key;
            const LSTATUS rc = create ? RegCreateKeyEx(HKEY_CURRENT_USER, c.path.c_str(), 0, KEY_ALL_ACCESS,
                                                       key.out(), nullptr)
                                      : RegOpenKeyEx(HKEY_CURRENT_USER, c.path.c_str(), 0, KEY_READ, key.out());
            EXPECT_EQ(rc, c.result) << ToUtf8(c.path) << (create ? " create" : " open");
            EXPECT_EQ(key.h != nullptr, rc == ERROR_SUCCESS);
        }
    }
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), std::vector<std::u16string>{u"A"});
    Key a = Open(HKEY_CURRENT_USER, u"A");
    EXPECT_EQ(SubKeys(a), (std::vector<std::u16string>{longest, u"name with spaces.and/slash", u"Trailing"}));

    Key out;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, nullptr, 0, KEY_ALL_ACCESS, out.out(), nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeys, AccessRightsLimitTheHandle)
{
    Create(HKEY_CURRENT_USER, u"K\\Existing");
    ASSERT_EQ(SetDword(Open(HKEY_CURRENT_USER, u"K"), u"v", 1), ERROR_SUCCESS);
    uint32_t value = 0, size = sizeof value;
    char16_t name[256];
    uint32_t length = 256;
    struct Case {
        REGSAM access;
        LSTATUS set, query, enumValues, enumKeys, createNew, openExisting;
    };
    const Case cases[] = {
        {KEY_READ, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_ACCESS_DENIED,
         ERROR_SUCCESS},
        {KEY_WRITE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
         ERROR_SUCCESS, ERROR_SUCCESS},
        {KEY_QUERY_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_ACCESS_DENIED,
         ERROR_ACCESS_DENIED, ERROR_SUCCESS},
        {MAXIMUM_ALLOWED, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS,
         ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        Key k = Open(HKEY_CURRENT_USER, u"K", c.access);
        EXPECT_EQ(SetDword(k, u"v", 2), c.set);
        EXPECT_EQ(RegQueryValueEx(k, u"v", nullptr, &value, &size), c.query);
        EXPECT_EQ(RegDeleteValue(k, u"missing"), c.set == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : c.set);
        length = 256;
        EXPECT_EQ(RegEnumValue(k, 0, name, &length, nullptr, nullptr, nullptr), c.enumValues);
        length = 256;
        EXPECT_EQ(RegEnumKeyEx(k, 0, name, &length), c.enumKeys);
        Key created, opened;
        EXPECT_EQ(RegCreateKeyEx(k, u"New", 0, KEY_READ, created.out(), nullptr), c.createNew);
        EXPECT_EQ(RegCreateKeyEx(k, u"Existing", 0, KEY_READ, opened.out(), nullptr), c.openExisting);
        if (created.h) {
            EXPECT_EQ(RegDeleteKey(k, u"New"), ERROR_SUCCESS);
        }
    }
}

TEST_F(RegistryValues, RoundTripPerType)
{
    const char16_t text[] = u"h\u00e9llo";
    const uint32_t dword = 0xA1B2C3D4;
    std::vector<uint8_t> large(100000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
    struct Case {
        std::u16string name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {u"Binary", REG_BINARY, {0, 1, 0, 255, 0}},
        {u"Empty", REG_BINARY, {}},
        {u"Text", REG_SZ, Bytes(text, sizeof text)},
        {u"Number", REG_DWORD, Bytes(&dword, sizeof dword)},
        {u"Odd type", 0x12345678, {9, 8, 7}},
        {u"Large", REG_BINARY, large},
        {u"", REG_SZ, Bytes(u"default", 16)},
        {std::u16string(kRegMaxValueName, u'v'), REG_BINARY, {42}},
    };
    {
        Key key = Create(HKEY_LOCAL_MACHINE, u"Values");
        for (const Case& c : cases)
            ASSERT_EQ(RegSetValueEx(key, c.name.c_str(), c.type, c.data.data(), static_cast<uint32_t>(c.data.size())),
                      ERROR_SUCCESS);
    }
    // Read back through a fresh connection, so that the bytes came from the file.
    ASSERT_EQ(RegSetHivePath(HKEY_LOCAL_MACHINE, m_dir + "/machine.db"), ERROR_SUCCESS);
    Key key = Open(HKEY_LOCAL_MACHINE, u"Values", KEY_READ);
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name.substr(0, 20)));
        const auto size = static_cast<uint32_t>(c.data.size());
        uint32_t type = 0, got = 0;
        EXPECT_EQ(RegQueryValueEx(key, c.name.c_str(), &type, nullptr, &got), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(got, size);

        std::vector<uint8_t> buffer(c.data.size() + 4, 0xEE);
        got = static_cast<uint32_t>(buffer.size());
        EXPECT_EQ(RegQueryValueEx(key, c.name.c_str(), &type, buffer.data(), &got), ERROR_SUCCESS);
        EXPECT_EQ(got, size);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), c.data);
        EXPECT_EQ(buffer[size], 0xEE);

        if (size == 0) continue;
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        got = size - 1;
        type = 0;
        EXPECT_EQ(RegQueryValueEx(key, c.name.c_str(), &type, buffer.data(), &got), ERROR_MORE_DATA);
        EXPECT_EQ(got, size);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(buffer[0], 0xEE);
    }
    // A null name is the default value, as an empty one.
    char16_t def[16] = {};
    uint32_t defSize = sizeof def;
    EXPECT_EQ(RegQueryValueEx(key, nullptr, nullptr, def, &defSize), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(def), u"default");
}

TEST_F(RegistryValues, RewriteReplacesTypeAndKeepsNameAndPlace)
{
    Key key = Create(HKEY_CURRENT_USER, u"K");
    ASSERT_EQ(RegSetValueEx(key, u"Alpha", REG_SZ, u"x", 4), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"Beta", 2), ERROR_SUCCESS);
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(RegSetValueEx(key, u"ALPHA", REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);

    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
    uint32_t type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(key, u"alpha", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, sizeof bytes);
}

TEST_F(RegistryValues, ArgumentAndLookupErrors)
{
    Key key = Create(HKEY_CURRENT_USER, u"K");
    const std::u16string tooLong(kRegMaxValueName + 1, u'v');
    uint32_t value = 1, size = sizeof value;
    EXPECT_EQ(RegSetValueEx(key, tooLong.c_str(), REG_DWORD, &value, size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, u"v", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, u"none", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key, u"missing", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueEx(key, u"none", nullptr, &value, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(key, tooLong.c_str(), nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteValue(key, u"missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(key, u"NONE"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key, u"none", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(ValueNames(key).empty());
}

TEST_F(RegistryValues, ABatchWritesEveryValueOrNone)
{
    Key key = Create(HKEY_CURRENT_USER, u"K");
    ASSERT_EQ(SetDword(key, u"Kept", 7), ERROR_SUCCESS);
    const uint8_t one[] = {1}, two[] = {2, 2};
    const RegValueWrite batch[] = {{u"First", REG_BINARY, one, 1}, {u"kept", REG_BINARY, two, 2}, {u"Last", REG_NONE, nullptr, 0}};
    ASSERT_EQ(RegSetValues(key, batch, 3), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Kept", u"First", u"Last"}));
    uint32_t type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(key, u"Kept", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 2u);

    // One bad entry fails the whole batch before anything is written.
    const std::u16string tooLong(kRegMaxValueName + 1, u'v');
    const RegValueWrite bad[] = {{u"New", REG_BINARY, one, 1}, {tooLong.c_str(), REG_BINARY, one, 1}};
    EXPECT_EQ(RegSetValues(key, bad, 2), ERROR_INVALID_PARAMETER);
    const RegValueWrite noData[] = {{u"New", REG_BINARY, one, 1}, {u"Other", REG_BINARY, nullptr, 3}};
    EXPECT_EQ(RegSetValues(key, noData, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(key, u"New", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegSetValues(key, nullptr, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValues(key, nullptr, 0), ERROR_SUCCESS);
}

TEST_F(RegistryEnum, OrderEndAndSmallBuffers)
{
    Key key = Create(HKEY_CURRENT_USER, u"K");
    for (const char16_t* name : {u"b", u"C", u"a", u"_x", u"B2"}) Create(key, name);
    // Sub-keys by case-insensitive name ('_' sorts before letters once they are lower-cased).
    EXPECT_EQ(SubKeys(key), (std::vector<std::u16string>{u"_x", u"a", u"b", u"B2", u"C"}));
    // Values in the order they were first written.
    for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));

    char16_t name[8];
    uint32_t length = 8;
    EXPECT_EQ(RegEnumKeyEx(key, 5, name, &length), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValue(key, 3, name, &length, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // The name needs its length plus the NUL; a short buffer leaves the length unchanged.
    length = 4;
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 4u);
    length = 5;
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::u16string(name), u"zeta");
    length = 2;
    EXPECT_EQ(RegEnumKeyEx(key, 3, name, &length), ERROR_MORE_DATA);
    length = 3;
    EXPECT_EQ(RegEnumKeyEx(key, 3, name, &length), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"B2");

    // Data as RegQueryValueEx: a short buffer reports the size needed.
    uint32_t type = 0, data = 0, size = 2;
    length = 8;
    EXPECT_EQ(RegEnumValue(key, 1, name, &length, &type, &data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    size = 4;
    length = 8;
    EXPECT_EQ(RegEnumValue(key, 1, name, &length, &type, &data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"Alpha");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, 1u);
}

TEST_F(RegistryKeys, NamesCompareWithoutCaseAndKeepTheirCase)
{
    struct Case {
        std::u16string created, lookedUp;
    };
    const Case cases[] = {
        {u"MixedCase", u"mIXEDcASE"},
        {u"\u00c4rger", u"\u00e4RGER"},
        {u"\u041f\u0440\u0438\u0432\u0435\u0442", u"\u043f\u0420\u0418\u0412\u0415\u0422"},
        {u"\u03a3\u03bf\u03c6\u03af\u03b1", u"\u03c3\u039f\u03a6\u038a\u0391"},
    };
    Key root = Create(HKEY_CURRENT_USER, u"Names");
    std::vector<std::u16string> created;
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.created));
        Key k = Create(root, c.created);
        ASSERT_EQ(SetDword(k, c.created.c_str(), 5), ERROR_SUCCESS);
        uint32_t disposition = 0;
        Key same = Create(root, c.lookedUp, &disposition);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
        EXPECT_EQ(GetDword(same, c.lookedUp.c_str()), 5u);
        ASSERT_EQ(SetDword(same, c.lookedUp.c_str(), 6), ERROR_SUCCESS);
        EXPECT_EQ(ValueNames(k), std::vector<std::u16string>{c.created});
        EXPECT_EQ(GetDword(k, c.created.c_str()), 6u);
        created.push_back(c.created);
    }
    auto names = SubKeys(root);
    std::sort(names.begin(), names.end());
    std::sort(created.begin(), created.end());
    EXPECT_EQ(names, created);
}

TEST_F(RegistryDelete, RefusesKeysWithSubKeysAndSparesTheParent)
{
    Key parent = Create(HKEY_CURRENT_USER, u"P");
    ASSERT_EQ(SetDword(parent, u"keep", 3), ERROR_SUCCESS);
    Create(parent, u"Child\\Grand");
    ASSERT_EQ(SetDword(Open(parent, u"Child"), u"v", 1), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKey(parent, u"Child"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SubKeys(parent), std::vector<std::u16string>{u"Child"});
    EXPECT_EQ(RegDeleteKey(parent, u"CHILD\\grand"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(parent, u"Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(parent, u"Child"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(SubKeys(parent).empty());
    EXPECT_EQ(GetDword(parent, u"keep"), 3u);

    // A key made again under the old name starts empty: the values went with the key.
    Key fresh = Create(parent, u"Child");
    EXPECT_TRUE(ValueNames(fresh).empty());

    EXPECT_EQ(RegDeleteKey(parent, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(fresh, u""), ERROR_SUCCESS);
    EXPECT_TRUE(SubKeys(parent).empty());
}

TEST_F(RegistryDelete, HandleToADeletedKeyFails)
{
    Key key = Create(HKEY_CURRENT_USER, u"A\\B");
    ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"a\\b"), ERROR_SUCCESS);
    // The same path made again is another key.
    Create(HKEY_CURRENT_USER, u"A\\B");

    uint32_t value = 0, size = sizeof value;
    char16_t name[16];
    uint32_t length = 16;
    Key child;
    EXPECT_EQ(SetDword(key, u"v", 2), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, &value, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValue(key, u"v"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyEx(key, u"C", 0, KEY_ALL_ACCESS, child.out(), nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyEx(key, u"", 0, KEY_READ, child.out()), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKey(key, u""), ERROR_KEY_DELETED);
    EXPECT_EQ(child.h, nullptr);
    EXPECT_EQ(RegCloseKey(key.h), ERROR_SUCCESS);
    key.h = nullptr;
    EXPECT_TRUE(ValueNames(Open(HKEY_CURRENT_USER, u"A\\B")).empty());
}

TEST_F(RegistryHive, FileAndFolderModes)
{
    struct Case {
        HKEY root;
        mode_t umaskValue;
        mode_t folderMode, fileMode;
    };
    const Case cases[] = {
        {HKEY_CURRENT_USER, 0, 0700, 0600},
        {HKEY_CURRENT_USER, 077, 0700, 0600},
        {HKEY_LOCAL_MACHINE, 0, 0755, 0644},
        {HKEY_LOCAL_MACHINE, 077, 0755, 0644},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = m_dir + "/case" + std::to_string(n++) + "/var";
        ASSERT_EQ(RegSetHivePath(c.root, folder + "/hive.db"), ERROR_SUCCESS);
        const mode_t old = umask(c.umaskValue);
        Key k = Create(c.root, u"K");
        umask(old);
        EXPECT_EQ(ModeOf(folder), c.folderMode);
        EXPECT_EQ(ModeOf(folder + "/.."), c.folderMode);
        EXPECT_EQ(ModeOf(folder + "/hive.db"), c.fileMode);
    }
}

TEST_F(RegistryHive, DefaultUserHiveFollowsXdgConfigHome)
{
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
    struct Case {
        std::string xdg, home, expected;
    };
    const Case cases[] = {
        {m_dir + "/cfg", m_dir + "/home1", m_dir + "/cfg/kavra/registry.db"},
        {"relative/cfg", m_dir + "/home2", m_dir + "/home2/.config/kavra/registry.db"},
        {"", m_dir + "/home3", m_dir + "/home3/.config/kavra/registry.db"},
    };
    for (const Case& c : cases) {
        setenv("XDG_CONFIG_HOME", c.xdg.c_str(), 1);
        setenv("HOME", c.home.c_str(), 1);
        ASSERT_EQ(RegSetHivePath(HKEY_CURRENT_USER, ""), ERROR_SUCCESS);
        Create(HKEY_CURRENT_USER, u"K");
        EXPECT_EQ(ModeOf(c.expected), 0600u) << c.expected;
        EXPECT_EQ(ModeOf(std::filesystem::path(c.expected).parent_path()), 0700u);
    }
    savedXdg ? setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

TEST_F(RegistryHive, RefusesLinksForeignFilesAndBadPaths)
{
    // A link planted at the hive path is not followed and its target is left alone.
    const std::string target = m_dir + "/target";
    { std::ofstream(target) << "precious"; }
    ASSERT_EQ(symlink(target.c_str(), (m_dir + "/link.db").c_str()), 0);
    ASSERT_EQ(mkdir((m_dir + "/dir.db").c_str(), 0700), 0);
    static const char kText[] = "this is not a registry hive, only some text of some length";
    { std::ofstream(m_dir + "/text.db") << kText; }
    struct Case {
        std::string file;
        LSTATUS result;
    };
    const Case cases[] = {
        {"link.db", ERROR_ACCESS_DENIED},
        {"dir.db", ERROR_CANTOPEN},
        {"text.db", ERROR_BADDB},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RegSetHivePath(HKEY_CURRENT_USER, m_dir + "/" + c.file), ERROR_SUCCESS);
        Key k;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"K", 0, KEY_ALL_ACCESS, k.out(), nullptr), c.result) << c.file;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"", 0, KEY_READ, k.out()), c.result) << c.file;
    }
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir + "/link.db"));
    EXPECT_EQ(std::filesystem::file_size(m_dir + "/text.db"), sizeof kText - 1);

    // The machine hive has no default location.
    ASSERT_EQ(RegSetHivePath(HKEY_LOCAL_MACHINE, ""), ERROR_SUCCESS);
    Key k;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"K", 0, KEY_ALL_ACCESS, k.out(), nullptr), ERROR_CANTOPEN);
    EXPECT_EQ(RegSetHivePath(HKEY_LOCAL_MACHINE, "relative/hive.db"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetHivePath(reinterpret_cast<HKEY>(uintptr_t{0x80000003}), m_dir + "/x.db"), ERROR_INVALID_HANDLE);
}

// Several processes write into one hive at once, through a handle opened before they were forked,
// while the parent keeps reading: every write lands and none fails on a locked database.
TEST_F(RegistryHive, ProcessesWriteAtOnce)
{
    constexpr int kChildren = 4;
    constexpr uint32_t kWrites = 40;
    Key shared = Create(HKEY_CURRENT_USER, u"Shared");
    ASSERT_EQ(SetDword(shared, u"before", 1), ERROR_SUCCESS);

    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char byte;
            if (read(gate[0], &byte, 1) != 0) _exit(100);
            LSTATUS failure = ERROR_SUCCESS;
            for (uint32_t i = 0; i < kWrites && failure == ERROR_SUCCESS; ++i) {
                const std::u16string name = FromUtf8("p" + std::to_string(c) + "-" + std::to_string(i));
                failure = SetDword(shared, name.c_str(), static_cast<uint32_t>(c * 1000 + i));
                HKEY k = nullptr;
                // Every child makes the same keys at once too.
                if (failure == ERROR_SUCCESS)
                    failure = RegCreateKeyEx(HKEY_CURRENT_USER, u"Common\\Deep", 0, KEY_ALL_ACCESS, &k, nullptr);
                if (k) RegCloseKey(k);
            }
            _exit(failure == ERROR_SUCCESS ? 0 : 1 + static_cast<int>(failure % 99));
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]); // opens the gate: every child's read returns 0

    std::vector<int> statuses(kChildren, -1);
    for (size_t running = children.size(); running > 0;) {
        char16_t name[32];
        uint32_t length = 32;
        EXPECT_EQ(RegEnumValue(shared, 0, name, &length, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        for (int c = 0; c < kChildren; ++c) {
            if (statuses[c] != -1) continue;
            const pid_t done = waitpid(children[c], &statuses[c], WNOHANG);
            ASSERT_GE(done, 0);
            if (done == 0) statuses[c] = -1;
            else --running;
        }
        if (running > 0) usleep(1000);
    }
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    EXPECT_EQ(ValueNames(shared).size(), 1u + kChildren * kWrites);
    for (int c = 0; c < kChildren; ++c) {
        for (uint32_t i = 0; i < kWrites; ++i) {
            const std::u16string name = FromUtf8("p" + std::to_string(c) + "-" + std::to_string(i));
            EXPECT_EQ(GetDword(shared, name.c_str()), static_cast<uint32_t>(c * 1000 + i));
        }
    }
    EXPECT_EQ(SubKeys(Open(HKEY_CURRENT_USER, u"Common")), std::vector<std::u16string>{u"Deep"});
}
