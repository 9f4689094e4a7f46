// The settings registry object and the migration from the former maker's key, over hives in a
// temporary folder.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KOSDataImpl.h"
#include "TestEnvironment.h"
#include "KOSRegistryImpl.h"
#include "KOSRegistryMigration.h"
#include "KOSStringImpl.h"
#include "TestObjects.h"

using namespace kpl;

namespace {

using Bytes = std::vector<uint8_t>;

class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hives.emplace("kosreg");
        m_dir = m_hives->Folder();
    }
    void TearDown() override { m_hives.reset(); }
    std::optional<TemporaryHives> m_hives;

    static Held<KOSRegistryImpl> Make(uint32_t kind = KOS_REGISTRY_ROOT_USER, const char16_t* company = nullptr)
    {
        Held<KOSRegistryImpl> r(KOSRegistryImpl::Make(company, kind));
        EXPECT_TRUE(r);
        return r;
    }

    static Held<KOSData> Data(const Bytes& bytes)
    {
        Held<KOSData> d;
        EXPECT_TRUE(KOSDataImpl::Create(bytes.data(), static_cast<uint32_t>(bytes.size()), false, d.out()));
        return d;
    }

    // The bytes of a binary value, read through the registry object.
    static bool Read(KOSRegistry* r, const char16_t* name, Bytes& out)
    {
        Held<KOSObject> value;
        if (!r->GetValue(name, value.out())) {
            EXPECT_EQ(value.get(), nullptr);
            return false;
        }
        auto* data = static_cast<KOSData*>(value.get());
        EXPECT_TRUE(data->IsReadOnly());
        auto* p = static_cast<const uint8_t*>(data->GetBuffer());
        out.assign(p, p + data->GetSize());
        return true;
    }

    static bool KeyExists(HKEY hive, const char16_t* path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(hive, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    // Writes a value directly, as another program would.
    static void RawSet(HKEY hive, const char16_t* path, const char16_t* name, uint32_t type, const Bytes& bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(hive, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size())), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static bool RawGet(HKEY hive, const char16_t* path, const char16_t* name, uint32_t& type, Bytes& out)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(hive, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        uint32_t size = 0;
        bool ok = RegQueryValueEx(key, name, &type, nullptr, &size) == ERROR_SUCCESS;
        out.resize(size);
        if (ok) ok = RegQueryValueEx(key, name, &type, out.data(), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }

    static std::vector<std::u16string> Texts(KOSList* list)
    {
        std::vector<std::u16string> texts;
        for (KOSInterface* item : static_cast<KOSListImpl*>(list)->Items())
            texts.emplace_back(static_cast<KOSString*>(item)->GetBuffer());
        return texts;
    }

    std::string m_dir;
};

using Names = std::vector<std::u16string>;

TEST_F(RegistryStore, OpenWithoutSubKeyCreatesTheSectionKey)
{
    struct Case {
        uint32_t kind, section;
        HKEY hive;
        const char16_t* path;
    } cases[] = {
        {KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_SYSTEM, HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System"},
        {KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_APPLICATIONS, HKEY_LOCAL_MACHINE,
         u"Software\\kavra\\Tarnel\\Applications"},
        {KOS_REGISTRY_ROOT_MACHINE, 7, HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel"},
    };
    for (const Case& c : cases) {
        auto r = Make(c.kind);
        EXPECT_TRUE(r->Open(c.section, nullptr)) << c.section;
        EXPECT_TRUE(KeyExists(c.hive, c.path)) << c.section;
        EXPECT_TRUE(r->IsEmpty());
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel\\System"));
}

TEST_F(RegistryStore, OpenOfAMissingKeyFailsAndCreatesNothing)
{
    auto r = Make();
    for (const char16_t* sub : {u"X", u"", u"X\\Y"}) {
        EXPECT_FALSE(r->Open(KOS_REGISTRY_SECTION_SYSTEM, sub));
        EXPECT_FALSE(r->Close()); // nothing was opened
    }
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software"));

    ASSERT_TRUE(r->Create(KOS_REGISTRY_SECTION_SYSTEM, u"X\\Y"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\X\\Y"));
    ASSERT_TRUE(r->Close());
    EXPECT_TRUE(r->Open(KOS_REGISTRY_SECTION_SYSTEM, u"x\\y")); // names ignore case
}

TEST_F(RegistryStore, OpenOrCreateWhileAKeyIsOpenFailsAndKeepsIt)
{
    auto r = Make();
    ASSERT_TRUE(r->Create(KOS_REGISTRY_SECTION_SYSTEM, u"A"));
    r->SetValue(u"v", Data({1}).get());
    EXPECT_FALSE(r->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"A"));
    EXPECT_FALSE(r->Open(KOS_REGISTRY_SECTION_APPLICATIONS, nullptr));
    EXPECT_FALSE(r->Create(KOS_REGISTRY_SECTION_APPLICATIONS, u"B"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\Applications"));
    Bytes got;
    EXPECT_TRUE(Read(r.get(), u"v", got)); // still the first key
    EXPECT_EQ(got, Bytes{1});
}

TEST_F(RegistryStore, RootKinds)
{
    auto none = Make(KOS_REGISTRY_ROOT_NONE);
    EXPECT_EQ(none->GetRoot(), KOS_REGISTRY_ROOT_NONE);
    EXPECT_FALSE(none->Open(KOS_REGISTRY_SECTION_SYSTEM, nullptr)); // no hive to open in

    auto r = Make(KOS_REGISTRY_ROOT_MACHINE);
    for (uint32_t bad : {0u, 3u, 5u, 0x80000001u}) {
        EXPECT_FALSE(r->SetRoot(bad)) << bad;
        EXPECT_EQ(r->GetRoot(), KOS_REGISTRY_ROOT_MACHINE);
    }
    EXPECT_TRUE(r->SetRoot(KOS_REGISTRY_ROOT_USER));
    EXPECT_EQ(r->GetRoot(), KOS_REGISTRY_ROOT_USER);
    ASSERT_TRUE(r->Open(KOS_REGISTRY_SECTION_SYSTEM, nullptr));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
}

TEST_F(RegistryStore, ValuesAreBinaryCopies)
{
    auto r = Make();
    ASSERT_TRUE(r->Create(KOS_REGISTRY_SECTION_SYSTEM, u"K"));
    const Bytes bytes = {0, 1, 2, 0, 0xFF};
    auto in = Data(bytes);
    r->SetValue(u"blob", in.get());
    r->SetValue(u"empty", Data({}).get());
    in->SetData("\x07", 1); // the stored value is the registry's own copy

    Bytes got;
    ASSERT_TRUE(Read(r.get(), u"blob", got));
    EXPECT_EQ(got, bytes);
    ASSERT_TRUE(Read(r.get(), u"empty", got));
    EXPECT_TRUE(got.empty());
    uint32_t type = 0;
    ASSERT_TRUE(RawGet(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\K", u"blob", type, got));
    EXPECT_EQ(type, REG_BINARY);

    // Another object on the same key sees the value; rewriting replaces it.
    auto other = Make();
    ASSERT_TRUE(other->Open(KOS_REGISTRY_SECTION_SYSTEM, u"K"));
    other->SetValue(u"blob", Data({9}).get());
    ASSERT_TRUE(Read(r.get(), u"blob", got));
    EXPECT_EQ(got, Bytes{9});

    // Values of another type are absent; so are values never written or removed.
    RawSet(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\K", u"text", REG_SZ, {'a', 0, 0, 0});
    EXPECT_FALSE(Read(r.get(), u"text", got));
    EXPECT_FALSE(Read(r.get(), u"never", got));
    r->RemoveValue(u"empty");
    EXPECT_FALSE(Read(r.get(), u"empty", got));
    EXPECT_EQ(r->GetCount(), 2u); // blob and the string value

    // Only data objects can be written.
    Held<KOSStringImpl> text(KOSStringImpl::Create(u"abc"));
    r->SetValue(u"fromString", text.get());
    r->SetValue(u"fromNull", nullptr);
    EXPECT_EQ(r->GetCount(), 2u);
}

TEST_F(RegistryStore, NamesAndPathsBeyond254CharactersFail)
{
    const std::u16string name254(254, u'n'), name255(255, u'n');
    auto r = Make();
    ASSERT_TRUE(r->Create(KOS_REGISTRY_SECTION_SYSTEM, nullptr));
    auto one = Data({1});

    r->SetValue(name255.c_str(), one.get());
    EXPECT_EQ(r->GetCount(), 0u);
    r->SetValue(name254.c_str(), one.get());
    Bytes got;
    EXPECT_TRUE(Read(r.get(), name254.c_str(), got));
    RawSet(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System", name255.c_str(), REG_BINARY, {2});
    EXPECT_FALSE(Read(r.get(), name255.c_str(), got));
    r->RemoveValue(name255.c_str());
    EXPECT_EQ(r->GetCount(), 2u);

    EXPECT_FALSE(r->CreateChild(name255.c_str()));
    EXPECT_FALSE(r->OpenChild(name255.c_str()));
    EXPECT_TRUE(Read(r.get(), name254.c_str(), got)); // still on the section key
    EXPECT_TRUE(r->CreateChild(name254.c_str()));

    // "Software\kavra\Tarnel\System\" is 29 characters.
    auto p = Make();
    EXPECT_FALSE(p->Create(KOS_REGISTRY_SECTION_SYSTEM, std::u16string(226, u'p').c_str()));
    EXPECT_TRUE(p->Create(KOS_REGISTRY_SECTION_SYSTEM, std::u16string(225, u'p').c_str()));
}

TEST_F(RegistryStore, CollectionOperationsWorkOnTheValues)
{
    auto r = Make();
    // Without an open key.
    EXPECT_FALSE(r->IsEmpty());
    EXPECT_EQ(r->GetCount(), 0u);
    r->Clear();
    Held<KOSEnumeration> e;
    EXPECT_FALSE(r->GetEnumeration(e.out()));
    Held<KOSList> list;
    EXPECT_FALSE(r->GetValueNames(list.out(), 0));
    EXPECT_FALSE(r->GetKeyNames(list.out(), 0));
    EXPECT_FALSE(r->DeleteKey(u"x", false));
    EXPECT_FALSE(r->OpenChild(u""));
    EXPECT_FALSE(r->CreateChild(u"x"));

    ASSERT_TRUE(r->Create(KOS_REGISTRY_SECTION_SYSTEM, u"K"));
    EXPECT_TRUE(r->IsEmpty());
    ASSERT_TRUE(r->GetValueNames(list.out(), 0));
    EXPECT_TRUE(Texts(list.get()).empty());

    // A value whose name is too long for the store is counted and cleared but not listed.
    const std::u16string longName(300, u'l');
    auto one = Data({1});
    r->SetValue(u"b", one.get());
    RawSet(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\K", longName.c_str(), REG_BINARY, {1});
    for (const char16_t* n : {u"a", u"c"}) r->SetValue(n, one.get());
    ASSERT_TRUE(r->CreateChild(u"Zed"));
    ASSERT_TRUE(r->Close());
    ASSERT_TRUE(r->Open(KOS_REGISTRY_SECTION_SYSTEM, u"K"));
    ASSERT_TRUE(r->CreateChild(u"alpha"));
    ASSERT_TRUE(r->Close());
    ASSERT_TRUE(r->Open(KOS_REGISTRY_SECTION_SYSTEM, u"K"));

    EXPECT_FALSE(r->IsEmpty());
    EXPECT_EQ(r->GetCount(), 4u);
    ASSERT_TRUE(r->GetValueNames(list.out(), 0));
    EXPECT_EQ(Texts(list.get()), (Names{u"b", u"a", u"c"}));
    ASSERT_TRUE(r->GetKeyNames(list.out(), 0));
    EXPECT_EQ(Texts(list.get()), (Names{u"alpha", u"Zed"}));

    ASSERT_TRUE(r->GetEnumeration(e.out()));
    Names seen;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        ASSERT_TRUE(e->GetNextElement(&item));
        seen.emplace_back(static_cast<KOSString*>(item)->GetBuffer());
    }
    EXPECT_EQ(seen, (Names{u"b", longName, u"a", u"c"}));
    KOSInterface* past = reinterpret_cast<KOSInterface*>(1);
    EXPECT_FALSE(e->GetNextElement(&past));
    EXPECT_EQ(past, nullptr);

    r->Clear();
    EXPECT_TRUE(r->IsEmpty());
    EXPECT_EQ(r->GetCount(), 0u);
    ASSERT_TRUE(r->GetKeyNames(list.out(), 0));
    EXPECT_EQ(list->GetCount(), 2u); // sub-keys are not values
}

TEST_F(RegistryStore, ChildKeys)
{
    auto r = Make();
    ASSERT_TRUE(r->Create(KOS_REGISTRY_SECTION_APPLICATIONS, nullptr));
    r->SetValue(u"top", Data({1}).get());
    Held<KOSEnumeration> parentNames;
    ASSERT_TRUE(r->GetEnumeration(parentNames.out()));

    EXPECT_FALSE(r->OpenChild(u"App"));
    Bytes got;
    EXPECT_TRUE(Read(r.get(), u"top", got)); // stayed on the section key
    ASSERT_TRUE(r->CreateChild(u"App"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\Applications\\App"));
    EXPECT_FALSE(Read(r.get(), u"top", got)); // now on the child
    r->SetValue(u"inner", Data({2}).get());

    // The enumeration made on the parent still walks the parent.
    KOSInterface* item = nullptr;
    ASSERT_TRUE(parentNames->GetNextElement(&item));
    EXPECT_TRUE(static_cast<KOSString*>(item)->IsEqual(u"top"));
    EXPECT_FALSE(parentNames->HasMoreElements());

    auto again = Make();
    ASSERT_TRUE(again->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u""));
    ASSERT_TRUE(again->OpenChild(u"app"));
    EXPECT_TRUE(Read(again.get(), u"inner", got));
    EXPECT_EQ(got, Bytes{2});
}

TEST_F(RegistryStore, DeleteKey)
{
    const char16_t* parent = u"Software\\kavra\\Tarnel\\System\\P";
    RawSet(HKEY_CURRENT_USER, parent, u"keep", REG_BINARY, {1});
    RawSet(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\P\\C", u"v", REG_BINARY, {2});
    RawSet(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\P\\C\\D\\E", u"w", REG_SZ, {3, 0});
    RawSet(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\P\\C\\F", u"x", REG_BINARY, {4});
    RawSet(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\P\\Leaf", u"y", REG_BINARY, {5});

    auto r = Make();
    ASSERT_TRUE(r->Open(KOS_REGISTRY_SECTION_SYSTEM, u"P"));
    EXPECT_FALSE(r->DeleteKey(u"C", false)); // has sub-keys
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\P\\C\\D\\E"));
    EXPECT_FALSE(r->DeleteKey(u"Missing", true));
    EXPECT_FALSE(r->DeleteKey(nullptr, true));

    EXPECT_TRUE(r->DeleteKey(u"C", true));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\System\\P\\C"));
    EXPECT_TRUE(r->DeleteKey(u"Leaf", false)); // a key with values only
    Held<KOSList> keys;
    ASSERT_TRUE(r->GetKeyNames(keys.out(), 0));
    EXPECT_EQ(keys->GetCount(), 0u);
    Bytes got;
    EXPECT_TRUE(Read(r.get(), u"keep", got)); // the parent and its values stay
    EXPECT_EQ(got, Bytes{1});
}

TEST_F(RegistryStore, EnumerationKeepsTheKeyOpenAfterClose)
{
    auto r = Make();
    ASSERT_TRUE(r->Create(KOS_REGISTRY_SECTION_SYSTEM, nullptr));
    auto one = Data({1});
    r->SetValue(u"a", one.get());
    r->SetValue(u"b", one.get());
    HKEY handle = r->Handle();
    ASSERT_NE(handle, nullptr);

    Held<KOSEnumeration> e;
    ASSERT_TRUE(r->GetEnumeration(e.out()));
    ASSERT_TRUE(r->Close());
    EXPECT_EQ(r->Handle(), nullptr);
    EXPECT_FALSE(r->Close());

    Names seen;
    Held<KOSInterface> kept;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        ASSERT_TRUE(e->GetNextElement(&item));
        if (!kept) {
            item->AddRef();
            *kept.out() = item;
        }
        seen.emplace_back(static_cast<KOSString*>(item)->GetBuffer());
    }
    EXPECT_EQ(seen, (Names{u"a", u"b"}));
    EXPECT_TRUE(static_cast<KOSString*>(kept.get())->IsEqual(u"a"));

    EXPECT_EQ(RegQueryValueEx(handle, u"a", nullptr, nullptr, nullptr), ERROR_SUCCESS);
    e.out(); // releases the enumeration, the last holder of the key
    EXPECT_EQ(RegQueryValueEx(handle, u"a", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStore, CloneSharesTheOpenKey)
{
    auto r = Make(KOS_REGISTRY_ROOT_MACHINE);
    Held<KOSObject> emptyClone;
    ASSERT_TRUE(r->Clone(emptyClone.out()));
    EXPECT_FALSE(static_cast<KOSRegistry*>(emptyClone.get())->Close()); // no key to share

    ASSERT_TRUE(r->Create(KOS_REGISTRY_SECTION_SYSTEM, nullptr));
    Held<KOSObject> object;
    ASSERT_TRUE(r->Clone(object.out()));
    auto* clone = static_cast<KOSRegistryImpl*>(object.get());
    EXPECT_EQ(clone->Handle(), r->Handle());
    EXPECT_EQ(clone->GetRoot(), KOS_REGISTRY_ROOT_NONE);
    HKEY handle = r->Handle();

    ASSERT_TRUE(r->Close());
    clone->SetValue(u"v", Data({7}).get()); // still open through the clone
    Bytes got;
    uint32_t type = 0;
    EXPECT_TRUE(RawGet(HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel\\System", u"v", type, got));
    EXPECT_EQ(got, Bytes{7});
    ASSERT_TRUE(clone->Close());
    EXPECT_EQ(RegQueryValueEx(handle, u"v", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStore, CompareAndQueryInterface)
{
    auto a = Make(), b = Make(), unopened = Make();
    EXPECT_EQ(a->Compare(a.get()), 0);
    EXPECT_EQ(a->Compare(unopened.get()), 0); // neither has a key
    ASSERT_TRUE(a->Create(KOS_REGISTRY_SECTION_SYSTEM, nullptr));
    ASSERT_TRUE(b->Open(KOS_REGISTRY_SECTION_SYSTEM, nullptr));
    Held<KOSObject> clone;
    ASSERT_TRUE(a->Clone(clone.out()));
    EXPECT_EQ(a->Compare(clone.get()), 0);
    EXPECT_EQ(clone->Compare(a.get()), 0);
    // The same key opened twice is two open keys.
    int32_t ab = a->Compare(b.get());
    EXPECT_NE(ab, 0);
    EXPECT_EQ(ab > 0, b->Compare(a.get()) < 0);
    EXPECT_NE(a->Compare(unopened.get()), 0);

    auto data = Data({1});
    int32_t expected = KOSCompareTypeIds(&IID_KOSRegistry, &IID_KOSData);
    EXPECT_EQ(a->Compare(data.get()), expected);
    EXPECT_EQ(data->Compare(a.get()), -expected);
    EXPECT_EQ(*a->GetTypeId(), IID_KOSRegistry);

    for (const GUID& id : {IID_KOSRegistry, IID_KOSMetadata, IID_KOSCollection, IID_KOSObject, IID_KOSInterface}) {
        Held<KOSInterface> got;
        EXPECT_TRUE(a->QueryInterface(&id, reinterpret_cast<void**>(got.out())));
        EXPECT_EQ(got.get(), static_cast<KOSInterface*>(a.get()));
    }
    Held<KOSEnumeration> e;
    ASSERT_TRUE(a->GetEnumeration(e.out()));
    for (const GUID& id : {IID_KOSEnumeration, IID_KOSInterface}) {
        Held<KOSInterface> got;
        EXPECT_TRUE(e->QueryInterface(&id, reinterpret_cast<void**>(got.out())));
    }
    for (const GUID& id : {IID_KOSData, IID_KOSList}) {
        void* got = reinterpret_cast<void*>(1);
        EXPECT_FALSE(a->QueryInterface(&id, &got));
        EXPECT_EQ(got, nullptr);
        EXPECT_FALSE(e->QueryInterface(&id, &got));
    }
}

// ---- migration ----

constexpr const char16_t* kOld = u"Software\\Orvane\\Tarnel";
constexpr const char16_t* kNew = u"Software\\kavra\\Tarnel";

std::u16string Under(const char16_t* base, const char16_t* sub) { return std::u16string(base) + u"\\" + sub; }

TEST_F(RegistryStore, MigrationWithoutTheOldKeyChangesNothing)
{
    RawSet(HKEY_CURRENT_USER, kNew, u"v", REG_BINARY, {1});
    EXPECT_TRUE(KOSMigrateRegistry(KOS_REGISTRY_ROOT_USER));
    EXPECT_TRUE(KOSMigrateRegistry(KOS_REGISTRY_ROOT_MACHINE));
    Bytes got;
    uint32_t type = 0;
    ASSERT_TRUE(RawGet(HKEY_CURRENT_USER, kNew, u"v", type, got));
    EXPECT_EQ(got, Bytes{1});
    auto r = Make();
    ASSERT_TRUE(r->Open(KOS_REGISTRY_NO_SECTION, u""));
    EXPECT_EQ(r->GetCount(), 1u);
    Held<KOSList> keys;
    ASSERT_TRUE(r->GetKeyNames(keys.out(), 0));
    EXPECT_EQ(keys->GetCount(), 0u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Orvane"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
}

TEST_F(RegistryStore, MigrationMovesValuesAndSubKeys)
{
    struct Case {
        uint32_t kind;
        HKEY hive;
        bool otherProduct; // the former maker has another product's key in the hive
    } cases[] = {
        {KOS_REGISTRY_ROOT_MACHINE, HKEY_LOCAL_MACHINE, false},
        {KOS_REGISTRY_ROOT_USER, HKEY_CURRENT_USER, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        RawSet(c.hive, kNew, u"mine", REG_BINARY, {1});
        RawSet(c.hive, kNew, u"shared", REG_BINARY, {1});
        RawSet(c.hive, kOld, u"shared", REG_BINARY, {2});
        RawSet(c.hive, kOld, u"old", REG_BINARY, {3, 3});
        RawSet(c.hive, kOld, u"text", REG_SZ, {'t', 0, 0, 0});
        RawSet(c.hive, Under(kOld, u"System\\KOS\\Locale").c_str(), u"LocaleID", REG_BINARY, {'e', 0, 'n', 0, 0, 0});
        RawSet(c.hive, Under(kOld, u"Applications\\App").c_str(), u"a", REG_BINARY, {4});
        if (c.otherProduct) RawSet(c.hive, u"Software\\Orvane\\Other", u"o", REG_BINARY, {5});
        // Names longer than a registry object can address move as well (the store takes them).
        const std::u16string longName(300, u'n');
        RawSet(c.hive, kOld, longName.c_str(), REG_BINARY, {6});
        RawSet(c.hive, Under(kOld, u"Applications\\App").c_str(), longName.c_str(), REG_BINARY, {7});

        EXPECT_TRUE(KOSMigrateRegistry(c.kind));

        Bytes got;
        uint32_t type = 0;
        struct Expect {
            std::u16string path;
            const char16_t* name;
            uint32_t type;
            Bytes bytes;
        } expected[] = {
            {kNew, u"mine", REG_BINARY, {1}},
            {kNew, u"shared", REG_BINARY, {2}},
            {kNew, u"old", REG_BINARY, {3, 3}},
            {kNew, u"text", REG_SZ, {'t', 0, 0, 0}}, // every kind of value moves as it is
            {Under(kNew, u"System\\KOS\\Locale"), u"LocaleID", REG_BINARY, {'e', 0, 'n', 0, 0, 0}},
            {Under(kNew, u"Applications\\App"), u"a", REG_BINARY, {4}},
            {kNew, longName.c_str(), REG_BINARY, {6}},
            {Under(kNew, u"Applications\\App"), longName.c_str(), REG_BINARY, {7}},
        };
        for (const Expect& e : expected) {
            ASSERT_TRUE(RawGet(c.hive, e.path.c_str(), e.name, type, got));
            EXPECT_EQ(type, e.type);
            EXPECT_EQ(got, e.bytes);
        }
        EXPECT_FALSE(KeyExists(c.hive, kOld));
        EXPECT_EQ(KeyExists(c.hive, u"Software\\Orvane"), c.otherProduct);
        EXPECT_EQ(KeyExists(c.hive, u"Software\\Orvane\\Other"), c.otherProduct);
    }
}

TEST_F(RegistryStore, MigrationKeepsWhatItCannotCopy)
{
    // Below "Software\Orvane\Tarnel\Deep\" a 240-character name makes a path that no registry
    // object can open, so that key stays where it is, and so do its ancestors.
    const std::u16string longName(240, u'd');
    const std::u16string deep = Under(kOld, u"Deep") + u"\\" + longName;
    RawSet(HKEY_CURRENT_USER, deep.c_str(), u"kept", REG_BINARY, {1});
    RawSet(HKEY_CURRENT_USER, Under(kOld, u"Deep").c_str(), u"d", REG_BINARY, {2});
    RawSet(HKEY_CURRENT_USER, Under(kOld, u"Fine").c_str(), u"f", REG_BINARY, {3});
    RawSet(HKEY_CURRENT_USER, kOld, u"top", REG_BINARY, {4});

    EXPECT_FALSE(KOSMigrateRegistry(KOS_REGISTRY_ROOT_USER));

    Bytes got;
    uint32_t type = 0;
    EXPECT_TRUE(RawGet(HKEY_CURRENT_USER, deep.c_str(), u"kept", type, got));
    EXPECT_TRUE(RawGet(HKEY_CURRENT_USER, kOld, u"top", type, got));
    EXPECT_TRUE(RawGet(HKEY_CURRENT_USER, Under(kOld, u"Deep").c_str(), u"d", type, got));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Under(kOld, u"Fine").c_str())); // moved completely
    EXPECT_TRUE(RawGet(HKEY_CURRENT_USER, Under(kNew, u"Fine").c_str(), u"f", type, got));
    EXPECT_EQ(got, Bytes{3});
    EXPECT_TRUE(RawGet(HKEY_CURRENT_USER, Under(kNew, u"Deep").c_str(), u"d", type, got));
    EXPECT_TRUE(RawGet(HKEY_CURRENT_USER, kNew, u"top", type, got));
}

} // namespace
