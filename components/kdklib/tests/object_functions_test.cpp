// Cloning and deep copies of core objects and collections, and the device tests.
#include <string>
#include <vector>

#include "FakeDeviceOperations.h"
#include "SdkTest.h"
#include "kdk/KDKObjectFunctions.h"
#include "kos/KOSCollections.h"
#include "kos/KOSMetadata.h"
#include "kos/KOSString.h"

namespace {

template <class T>
KDKPtr<T> As(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> answer;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&answer));
    return answer;
}

// An interface that is not a KOSObject: collections can only share it.
class Plain final : public KOSRefCounted<KOSInterface> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSInterface);
    }
};

class ObjectFunctionsTest : public SdkTest {
protected:
    KDKPtr<KOSString> String(const char16_t* text)
    {
        KDKPtr<KOSString> s;
        EXPECT_TRUE(KDKObjectFactory->CreateString(text, &s));
        return s;
    }
    KDKPtr<KOSObject> Copy(KOSObject* source)
    {
        KOSObject* raw = nullptr;
        EXPECT_TRUE(KDKCloneCollection(source, &raw));
        KDKPtr<KOSObject> copy;
        copy.Attach(raw);
        return copy;
    }
};

TEST_F(ObjectFunctionsTest, CloneObjectFillsTheOutOrEmptiesIt)
{
    KDKPtr<KOSString> source = String(u"pen");
    KDKPtr<KOSObject> out;
    KDKCloneObject(source.Get(), out);
    auto clone = As<KOSString>(out.Get(), IID_KOSString);
    ASSERT_TRUE(clone.IsValid());
    EXPECT_NE(clone.Get(), source.Get());
    EXPECT_TRUE(clone->IsEqual(u"pen"));

    bool destroyed = false;
    out.Attach(new Probe(&destroyed));
    KDKCloneObject(nullptr, out);
    EXPECT_FALSE(out.IsValid());
    EXPECT_TRUE(destroyed);
}

TEST_F(ObjectFunctionsTest, ArraysAndListsAreCopiedDeeplyInOrderSharingPlainInterfaces)
{
    KDKPtr<KOSList> inner;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&inner));
    inner->AddTail(String(u"a").Get());
    inner->AddTail(String(u"b").Get());
    KDKPtr<Plain> plain;
    plain.Attach(new Plain);
    KDKPtr<KOSArray> source;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&source));
    source->Add(inner.Get());
    source->Add(nullptr);
    source->Add(plain.Get());

    KDKPtr<KOSObject> copyObject = Copy(source.Get());
    auto copy = As<KOSArray>(copyObject.Get(), IID_KOSArray);
    ASSERT_TRUE(copy.IsValid());
    ASSERT_NE(copy.Get(), source.Get());
    ASSERT_EQ(copy->GetCount(), 3u);
    KOSInterface* element = nullptr;
    ASSERT_TRUE(copy->GetAt(0, &element));
    auto copiedList = As<KOSList>(element, IID_KOSList);
    ASSERT_TRUE(copiedList.IsValid());
    EXPECT_NE(copiedList.Get(), inner.Get());
    EXPECT_TRUE(copy->GetAt(1, &element) && element == nullptr);
    EXPECT_TRUE(copy->GetAt(2, &element) && element == plain.Get());

    std::vector<std::u16string> texts;
    KDKPtr<KOSEnumeration> items;
    ASSERT_TRUE(copiedList->GetEnumeration(&items));
    KOSInterface* first = nullptr;
    ASSERT_TRUE(copiedList->GetHead(&first));
    while (items->HasMoreElements()) {
        ASSERT_TRUE(items->GetNextElement(&element));
        texts.push_back(As<KOSString>(element, IID_KOSString)->GetBuffer());
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"a", u"b"}));

    // The copy's strings are its own.
    As<KOSString>(first, IID_KOSString)->Set(u"changed");
    KOSInterface* original = nullptr;
    ASSERT_TRUE(inner->GetHead(&original));
    EXPECT_TRUE(As<KOSString>(original, IID_KOSString)->IsEqual(u"a"));
}

TEST_F(ObjectFunctionsTest, MapValuesAreCopiedDeeplyUnderTheSameKeys)
{
    KDKPtr<KOSMap> source;
    ASSERT_TRUE(KDKObjectFactory->CreateMap(&source));
    KDKPtr<KOSString> red = String(u"red");
    KDKPtr<KOSArray> nested;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&nested));
    nested->Add(String(u"x").Get());
    source->SetAt(String(u"colour").Get(), red.Get());
    source->SetAt(String(u"items").Get(), nested.Get());

    KDKPtr<KOSObject> copyObject = Copy(source.Get());
    auto copy = As<KOSMap>(copyObject.Get(), IID_KOSMap);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_EQ(copy->GetCount(), 2u);
    KOSInterface* value = nullptr;
    ASSERT_TRUE(copy->Lookup(String(u"colour").Get(), &value));
    EXPECT_NE(value, red.Get());
    EXPECT_TRUE(As<KOSString>(value, IID_KOSString)->IsEqual(u"red"));
    ASSERT_TRUE(copy->Lookup(String(u"items").Get(), &value));
    auto items = As<KOSArray>(value, IID_KOSArray);
    ASSERT_TRUE(items.IsValid());
    EXPECT_NE(items.Get(), nested.Get());
    EXPECT_EQ(items->GetCount(), 1u);
}

TEST_F(ObjectFunctionsTest, MetadataKeepsItsNamesValuesAndNullValues)
{
    KDKPtr<KOSMetadata> source;
    ASSERT_TRUE(KDKObjectFactory->CreateMetadata(&source));
    KDKPtr<KOSString> title = String(u"Lesson");
    source->SetValue(u"title", title.Get());
    source->SetValue(u"empty", nullptr);

    KDKPtr<KOSObject> copyObject = Copy(source.Get());
    auto copy = As<KOSMetadata>(copyObject.Get(), IID_KOSMetadata);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_NE(copy.Get(), source.Get());
    EXPECT_EQ(copy->GetCount(), 2u);
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(copy->GetValue(u"title", &value));
    EXPECT_EQ(value->Compare(title.Get()), 0);
    ASSERT_TRUE(copy->GetValue(u"empty", &value));
    EXPECT_FALSE(value.IsValid());
    EXPECT_EQ(copyObject->Compare(source.Get()), 0);
}

TEST_F(ObjectFunctionsTest, OtherObjectsAreClonedAndFailuresGiveNothing)
{
    KDKPtr<KOSString> text = String(u"board");
    KDKPtr<KOSObject> clone = Copy(text.Get());
    ASSERT_TRUE(clone.IsValid());
    EXPECT_NE(clone.Get(), static_cast<KOSObject*>(text.Get()));
    EXPECT_EQ(clone->Compare(text.Get()), 0);

    // A Probe cannot be cloned: a collection holding one cannot be copied whole.
    KDKPtr<Probe> probe;
    probe.Attach(new Probe);
    KDKPtr<KOSArray> array;
    KDKPtr<KOSList> list;
    KDKPtr<KOSMap> map;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&array) && KDKObjectFactory->CreateList(&list) &&
                KDKObjectFactory->CreateMap(&map));
    array->Add(String(u"kept").Get());
    array->Add(probe.Get());
    list->AddTail(array.Get());
    map->SetAt(String(u"k").Get(), probe.Get());
    for (KOSObject* source : {static_cast<KOSObject*>(probe.Get()), static_cast<KOSObject*>(array.Get()),
                              static_cast<KOSObject*>(list.Get()), static_cast<KOSObject*>(map.Get()),
                              static_cast<KOSObject*>(nullptr)}) {
        KOSObject* out = reinterpret_cast<KOSObject*>(&out);
        EXPECT_FALSE(KDKCloneCollection(source, &out));
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(probe->Count(), 3); // ours, the array's and the map's: no copy kept one

    KDKObjectFactory.Release();
    KOSObject* out = nullptr;
    EXPECT_FALSE(KDKCloneCollection(array.Get(), &out));
    EXPECT_EQ(out, nullptr);
}

// ---- Devices ------------------------------------------------------------------------------------

class FakeClass final : public KOSRefCounted<UnusedClassOperations> {
public:
    explicit FakeClass(uint32_t style) : m_style(style) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSInterface);
    }
    uint32_t GetStyle() override { return m_style; }

private:
    uint32_t m_style;
};

class FakeDevice final : public KOSRefCounted<UnusedDeviceOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSInterface);
    }
    uint32_t GetStyle() override { return style; }
    bool IsConnected() override { return connected; }
    uint32_t GetRelationship() override { return relationship; }
    bool GetDeviceClass(KCSDeviceClass** out) override
    {
        *out = deviceClass.Get();
        if (*out == nullptr) return false;
        (*out)->AddRef();
        return true;
    }
    bool GetChildren(KOSArray** out, uint32_t flags) override
    {
        childFlags.push_back(flags);
        *out = nullptr;
        if (!KDKObjectFactory->CreateArray(out)) return false;
        for (auto& child : children) (*out)->Add(child.Get());
        return true;
    }

    uint32_t style = 0;
    bool connected = true;
    uint32_t relationship = 0;
    KDKPtr<KCSDeviceClass> deviceClass;
    std::vector<KDKPtr<FakeDevice>> children;
    std::vector<uint32_t> childFlags;
};

KDKPtr<FakeDevice> Device(int classStyle = -1, std::vector<KDKPtr<FakeDevice>> children = {})
{
    KDKPtr<FakeDevice> device;
    device.Attach(new FakeDevice);
    if (classStyle >= 0) device->deviceClass.Attach(new FakeClass(static_cast<uint32_t>(classStyle)));
    device->children = std::move(children);
    return device;
}

TEST(ObjectFunctionsDevice, PassesFilterNeedsStyleBitZeroRelationshipZeroAndConnectionWhenAsked)
{
    struct Case {
        bool connected;
        uint32_t style;
        uint32_t relationship;
        bool requireConnected;
        bool passes;
    } const cases[] = {
        {false, 0x1, 0, false, true},   {false, 0x1, 0, true, false}, {true, 0x1, 0, true, true},
        {true, 0x11, 0, true, true},    {true, 0x10, 0, false, false}, {true, 0x1, 1, false, false},
        {true, 0x1, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connected << " " << c.style << " " << c.relationship << " "
                                        << c.requireConnected);
        KDKPtr<FakeDevice> device = Device();
        device->connected = c.connected;
        device->style = c.style;
        device->relationship = c.relationship;
        EXPECT_EQ(KDKObjectPassesFilter(device.Get(), c.requireConnected), c.passes);
    }
    EXPECT_FALSE(KDKObjectPassesFilter(nullptr, false));
}

TEST_F(ObjectFunctionsTest, TreeHasFlagLooksAtTheClassThenTheChildrenInDepth)
{
    struct Case {
        const char* what;
        KDKPtr<FakeDevice> device;
        bool flagged;
    } const cases[] = {
        {"class with bit 3", Device(0x8), true},
        {"class with other bits, no children", Device(0x7), false},
        {"no class, no children", Device(), false},
        {"no class, second child flagged", Device(-1, {Device(0), Device(0x9)}), true},
        {"unflagged class, child flagged", Device(0x1, {Device(0x8)}), true},
        {"grandchild flagged", Device(-1, {Device(-1, {Device(0x8)})}), true},
        {"no child flagged", Device(-1, {Device(0x1), Device(-1, {Device(0x4)})}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KDKObjectTreeHasFlag(c.device.Get()), c.flagged);
        for (uint32_t flags : c.device->childFlags) EXPECT_EQ(flags, 1u);
    }
    EXPECT_FALSE(KDKObjectTreeHasFlag(nullptr));
}

} // namespace
