// The registry of serializers: by type text, by kind and direction.
#include "KVMSerializerManagerImpl.h"
#include "VoteTest.h"
#include "kvm/KVMSerializer.h"

namespace {

class StubSerializer final : public KVMRefCounted<KVMSerializer, IID_KVMSerializer> {
public:
    StubSerializer(const char16_t* type, int32_t kind, int32_t modes) : m_type(type), m_kind(kind), m_modes(modes) {}
    bool GetType(KOSString** out) override { return KDKObjectFactory->CreateString(m_type, out); }
    bool GetDescription(KOSString** out) override { return KDKObjectFactory->CreateString(u"Stub", out); }
    bool GetExtensions(KOSString** out) override { return KDKObjectFactory->CreateString(u"txt", out); }
    int32_t GetKind() override { return m_kind; }
    int32_t GetModes() override { return m_modes; }
    int32_t Import(const char16_t*, KOSInterface*, KOSEventListener*) override { return KVM_SERIALIZER_CANNOT_IMPORT; }
    int32_t Export(const char16_t*, KOSInterface*, KOSEventListener*, const char16_t*) override
    {
        return KVM_SERIALIZER_FAILED;
    }

private:
    const char16_t* m_type;
    int32_t m_kind, m_modes;
};

KDKPtr<KVMSerializer> Stub(const char16_t* type, int32_t kind, int32_t modes)
{
    KDKPtr<KVMSerializer> made;
    made.Attach(new StubSerializer(type, kind, modes));
    return made;
}

std::vector<KVMSerializer*> Listed(KOSList* list)
{
    std::vector<KVMSerializer*> out;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items)) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item)) out.push_back(static_cast<KVMSerializer*>(item));
    }
    return out;
}

} // namespace

using RegistryTest = VoteTest;

TEST_F(RegistryTest, SerializersAreFoundByTypeKindAndModes)
{
    KVMSerializerManager* registry = KVMSerializers;
    ASSERT_NE(registry, nullptr);
    KDKPtr<KVMSerializer> archive = Stub(u"kavra/vote-archive-database", 0x11, 3);
    KDKPtr<KVMSerializer> classText = Stub(u"kavra/vote-archive-class-txt", 0x11, 2);
    KDKPtr<KVMSerializer> students = Stub(u"kavra/vote-archive-students-csv", 0x211, 3);
    for (KVMSerializer* s : {archive.Get(), classText.Get(), students.Get()}) EXPECT_TRUE(registry->Register(s));

    struct Case {
        int32_t kind, modes;
        std::vector<KVMSerializer*> found;
    } cases[] = {
        {0x11, 2, {classText.Get(), archive.Get()}}, // in the order of their type texts
        {0x11, 3, {archive.Get()}},
        {0x11, 1, {archive.Get()}},
        {0x11, 0, {classText.Get(), archive.Get()}},
        {0x211, 1, {students.Get()}},
        {0x10, 2, {}},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSList> list;
        ASSERT_TRUE(registry->GetSerializers(c.kind, c.modes, &list));
        EXPECT_EQ(Listed(list.Get()), c.found) << std::hex << c.kind << " modes " << c.modes;
    }
    EXPECT_TRUE(registry->Supports(u"kavra/vote-archive-database", 0x11, 3));
    EXPECT_FALSE(registry->Supports(u"kavra/vote-archive-class-txt", 0x11, 1));
    EXPECT_FALSE(registry->Supports(u"kavra/vote-archive-class-txt", 0x41, 2));
    EXPECT_FALSE(registry->Supports(u"kavra/none", 0x11, 2));

    // A second serializer of a type replaces the first.
    KDKPtr<KVMSerializer> newer = Stub(u"kavra/vote-archive-class-txt", 0x411, 2);
    EXPECT_TRUE(registry->Register(newer.Get()));
    KDKPtr<KVMSerializer> found;
    ASSERT_TRUE(registry->GetSerializer(u"kavra/vote-archive-class-txt", &found));
    EXPECT_EQ(found.Get(), newer.Get());
    KDKPtr<KOSList> list;
    ASSERT_TRUE(registry->GetSerializers(0x11, 2, &list));
    EXPECT_EQ(Listed(list.Get()), std::vector<KVMSerializer*>{archive.Get()});

    EXPECT_TRUE(registry->Unregister(u"kavra/unknown"));
    EXPECT_TRUE(registry->Unregister(u"kavra/vote-archive-database"));
    EXPECT_FALSE(registry->GetSerializer(u"kavra/vote-archive-database", &found));
    EXPECT_FALSE(found.IsValid());
}
