// The content model's items and factory, the repository manager and the module object over a
// core of this process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentTestCore.h"
#include "KICItemImpl.h"
#include "KICRepositoryManagerImpl.h"
#include "KOSModuleImpl.h"
#include "StagedModule.h"
#include "kpl/text.h"

namespace {

// An image that is only a number: its clone copies the number.
class NumberImage final : public KICRefCounted<KGSImage> {
public:
    explicit NumberImage(int n) : number(n) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KGSImage, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        *out = new NumberImage(number);
        return true;
    }
    int32_t Compare(KOSObject*) override { return 0; }
    const GUID* GetTypeId() override { return &IID_KGSImage; }
    bool Save(KOSIO*, const char16_t*) override { return false; }
    uint32_t GetWidth() override { return static_cast<uint32_t>(number); }
    uint32_t GetHeight() override { return 1; }
    void ModifyFlags(uint32_t, uint32_t) override {}
    uint32_t GetFlags() override { return 0; }
    int number;
};

std::string Text(KOSString* s) { return s != nullptr ? kpl::ToUtf8(s->GetBuffer()) : "<null>"; }

std::vector<std::string> Texts(KOSCollection* c)
{
    std::vector<std::string> out;
    KDKPtr<KOSEnumeration> e;
    if (c == nullptr || !c->GetEnumeration(&e)) return out;
    KOSInterface* item = nullptr;
    while (e->HasMoreElements() && e->GetNextElement(&item)) out.push_back(Text(static_cast<KOSString*>(item)));
    return out;
}

std::vector<KOSInterface*> Items(KOSCollection* c)
{
    std::vector<KOSInterface*> out;
    KDKPtr<KOSEnumeration> e;
    if (c == nullptr || !c->GetEnumeration(&e)) return out;
    KOSInterface* item = nullptr;
    while (e->HasMoreElements() && e->GetNextElement(&item)) out.push_back(item);
    return out;
}

class ContentModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ContentTestCore::Get();
        factory.Attach(new KICItemFactoryImpl());
    }
    KDKPtr<KICItemFactory> factory;
};

TEST_F(ContentModelTest, NamesAreKeptPerKeyAndTheLastSetWins)
{
    KDKPtr<KICItem> entity;
    ASSERT_TRUE(factory->CreateEntity(7, nullptr, &entity));
    EXPECT_EQ(entity->GetId(), 7);
    EXPECT_EQ(entity->GetType(), KIC_ITEM_TYPE_ENTITY);

    // A key never set: false and the out value kept.
    KOSString* marker = reinterpret_cast<KOSString*>(0x1);
    KOSString* out = marker;
    EXPECT_FALSE(entity->GetName(u"KEY", &out));
    EXPECT_EQ(out, marker);

    EXPECT_TRUE(entity->SetName(u"KEY", u"CAT"));
    EXPECT_TRUE(entity->SetName(u"KEY", u"DOG"));
    EXPECT_TRUE(entity->SetPluralName(u"en_us", u"dogs"));
    EXPECT_TRUE(entity->SetName(nullptr, nullptr));
    KDKPtr<KOSString> name;
    ASSERT_TRUE(entity->GetName(u"KEY", &name));
    EXPECT_EQ(Text(name.Get()), "DOG");
    ASSERT_TRUE(entity->GetPluralName(u"en_us", &name));
    EXPECT_EQ(Text(name.Get()), "dogs");
    // The plural map is its own: no singular under en_us.
    EXPECT_FALSE(entity->GetName(u"en_us", &name));
    // A null key is the empty key.
    ASSERT_TRUE(entity->GetName(u"", &name));
    EXPECT_EQ(Text(name.Get()), "");
    // The string handed out is a copy.
    ASSERT_TRUE(entity->GetName(u"KEY", &name));
    name->Set(u"CHANGED");
    ASSERT_TRUE(entity->GetName(u"KEY", &name));
    EXPECT_EQ(Text(name.Get()), "DOG");

    KOSInterface* owner = reinterpret_cast<KOSInterface*>(0x1); // a marker, never used as an object
    EXPECT_FALSE(entity->GetOwner(&owner));
    EXPECT_EQ(owner, nullptr);
}

TEST_F(ContentModelTest, KindsOfTheFactoryAndTheOwnerHeld)
{
    KDKPtr<KICItem> owner;
    ASSERT_TRUE(factory->CreateValue(1, nullptr, &owner));
    KDKPtr<KICItem> attribute, value;
    KDKPtr<KICAssetGroup> group;
    KDKPtr<KICAssetData> data;
    ASSERT_TRUE(factory->CreateAttribute(2, owner.Get(), &attribute));
    ASSERT_TRUE(factory->CreateValue(3, owner.Get(), &value));
    ASSERT_TRUE(factory->CreateAssetGroup(4, owner.Get(), &group));
    ASSERT_TRUE(factory->CreateAssetData(5, KICPackAssetType(1, 1, 2), nullptr, owner.Get(), &data));
    EXPECT_EQ(attribute->GetType(), KIC_ITEM_TYPE_ATTRIBUTE);
    EXPECT_EQ(value->GetType(), KIC_ITEM_TYPE_VALUE);
    EXPECT_EQ(group->GetType(), KIC_ITEM_TYPE_ASSET_GROUP);
    EXPECT_EQ(data->GetType(), KIC_ITEM_TYPE_ASSET_DATA);
    EXPECT_EQ(data->GetAssetType(), 0x010102u);
    KDKPtr<KOSInterface> held;
    ASSERT_TRUE(group->GetOwner(&held));
    EXPECT_EQ(held.Get(), static_cast<KOSInterface*>(owner.Get()));
    // A null data file path reads as the empty text.
    KDKPtr<KOSString> file;
    ASSERT_TRUE(data->GetDataFile(&file));
    EXPECT_EQ(Text(file.Get()), "");
    // Owner held by 5 items and this test: releasing them leaves one reference.
    held.Release();
    attribute.Release();
    value.Release();
    group.Release();
    data.Release();
    EXPECT_EQ(owner->AddRef(), 2u);
    owner->Release();
}

TEST_F(ContentModelTest, TagsAreExactTextsWithoutDuplicates)
{
    KDKPtr<KICAssetData> asset;
    ASSERT_TRUE(factory->CreateAssetData(1, 0, u"/a/b.ink", nullptr, &asset));
    EXPECT_TRUE(asset->AddTag(u"Cat"));
    EXPECT_TRUE(asset->AddTag(u"Cat"));
    EXPECT_TRUE(asset->AddTag(u"cat"));
    EXPECT_TRUE(asset->AddTag(u"Dog"));
    KDKPtr<KOSList> tags;
    ASSERT_TRUE(asset->GetTags(&tags));
    EXPECT_EQ(Texts(tags.Get()), (std::vector<std::string>{"Cat", "cat", "Dog"}));
    // The copy is a list of its own.
    tags->RemoveHead();
    KDKPtr<KOSList> again;
    ASSERT_TRUE(asset->GetTags(&again));
    EXPECT_EQ(again->GetCount(), 3u);
    EXPECT_TRUE(asset->RemoveTag(u"Cat"));
    EXPECT_FALSE(asset->RemoveTag(u"Cat"));
    EXPECT_FALSE(asset->RemoveTag(u"Bird"));
    ASSERT_TRUE(asset->GetTags(&again));
    EXPECT_EQ(Texts(again.Get()), (std::vector<std::string>{"cat", "Dog"}));
}

TEST_F(ContentModelTest, ThumbnailIsAnOwnedCopy)
{
    KDKPtr<KICAssetData> asset;
    ASSERT_TRUE(factory->CreateAssetData(1, 0, u"x", nullptr, &asset));
    KGSImage* marker = reinterpret_cast<KGSImage*>(0x1);
    KGSImage* none = marker;
    EXPECT_FALSE(asset->GetThumbnail(&none));
    EXPECT_EQ(none, nullptr);
    KDKPtr<NumberImage> image;
    image.Attach(new NumberImage(40));
    ASSERT_TRUE(asset->SetThumbnail(image.Get()));
    EXPECT_FALSE(asset->SetThumbnail(nullptr));
    image->number = 99;
    KDKPtr<KGSImage> kept;
    ASSERT_TRUE(asset->GetThumbnail(&kept));
    EXPECT_NE(kept.Get(), static_cast<KGSImage*>(image.Get()));
    EXPECT_EQ(kept->GetWidth(), 40u);
    EXPECT_EQ(image->AddRef(), 2u); // the asset kept no reference to the caller's image
    image->Release();

    EXPECT_TRUE(asset->SetSignature(u"ABCDEFGH"));
    EXPECT_TRUE(asset->SetSource(u"camera"));
    KDKPtr<KOSString> text;
    ASSERT_TRUE(asset->GetSignature(&text));
    EXPECT_EQ(Text(text.Get()), "ABCDEFGH");
    ASSERT_TRUE(asset->GetSource(&text));
    EXPECT_EQ(Text(text.Get()), "camera");
}

TEST_F(ContentModelTest, QueryInterfaceAnswersOnlyTheObjectsOwnIds)
{
    KDKPtr<KICAssetData> asset;
    ASSERT_TRUE(factory->CreateAssetData(1, 0, u"x", nullptr, &asset));
    KDKPtr<KICItem> item;
    struct Case {
        const GUID* id;
        bool answered;
    };
    KDKPtr<KICAssetGroup> group;
    ASSERT_TRUE(factory->CreateAssetGroup(1, nullptr, &group));
    KDKPtr<KICItem> entity;
    ASSERT_TRUE(factory->CreateEntity(1, nullptr, &entity));
    const std::vector<std::pair<KOSInterface*, std::vector<Case>>> table = {
        {asset.Get(), {{&IID_KICAssetData, true}, {&IID_KOSInterface, true}, {&IID_KICItem, false},
                       {&IID_KICAssetGroup, false}}},
        {group.Get(), {{&IID_KICAssetGroup, true}, {&IID_KICItem, false}, {&IID_KICAssetData, false}}},
        {entity.Get(), {{&IID_KICItem, true}, {&IID_KOSInterface, true}, {&IID_KICAssetData, false}}},
        {factory.Get(), {{&IID_KICItemFactory, true}, {&IID_KOSInterface, true}, {&IID_KICItem, false}}},
    };
    for (const auto& [object, cases] : table) {
        for (const Case& c : cases) {
            void* out = reinterpret_cast<void*>(0x1);
            EXPECT_EQ(object->QueryInterface(c.id, &out), c.answered);
            if (c.answered) {
                EXPECT_EQ(out, object);
                object->Release();
            } else {
                EXPECT_EQ(out, nullptr);
            }
        }
    }
}

TEST_F(ContentModelTest, FactHoldsItsItemsAndMayLackOne)
{
    KDKPtr<KICItem> entity, attribute;
    ASSERT_TRUE(factory->CreateEntity(1, nullptr, &entity));
    ASSERT_TRUE(factory->CreateAttribute(2, nullptr, &attribute));
    KDKPtr<KICFact> fact;
    ASSERT_TRUE(factory->CreateFact(9, entity.Get(), attribute.Get(), nullptr, u"SCIENCE", 5, 7, true, nullptr, &fact));
    KDKPtr<KICItem> got;
    ASSERT_TRUE(fact->GetEntity(&got));
    EXPECT_EQ(got.Get(), entity.Get());
    ASSERT_TRUE(fact->GetAttribute(&got));
    EXPECT_EQ(got.Get(), attribute.Get());
    KICItem* none = reinterpret_cast<KICItem*>(0x1);
    EXPECT_FALSE(fact->GetValue(&none));
    EXPECT_EQ(none, nullptr);
    int32_t minimum = 0, maximum = 0;
    EXPECT_TRUE(fact->GetAgeRange(&minimum, &maximum));
    EXPECT_EQ(minimum, 5);
    EXPECT_EQ(maximum, 7);
    EXPECT_TRUE(fact->IsNegated());
    KDKPtr<KOSString> subject;
    ASSERT_TRUE(fact->GetSubject(&subject));
    EXPECT_EQ(Text(subject.Get()), "SCIENCE");
}

TEST_F(ContentModelTest, ManagerListsInOrderAddedDuplicatesIncluded)
{
    KDKPtr<KICRepositoryManagerImpl> manager;
    manager.Attach(new KICRepositoryManagerImpl());
    KDKPtr<KOSList> list;
    ASSERT_TRUE(manager->GetRepositories(&list, 0));
    EXPECT_EQ(list->GetCount(), 0u);

    KDKPtr<KICItem> a, b;
    ASSERT_TRUE(factory->CreateEntity(1, nullptr, &a));
    ASSERT_TRUE(factory->CreateEntity(2, nullptr, &b));
    EXPECT_TRUE(manager->AddRepositoryFactory(a.Get()));
    EXPECT_TRUE(manager->AddRepositoryFactory(a.Get()));
    EXPECT_TRUE(manager->RemoveRepositoryFactory(b.Get())); // never added: still true
    ASSERT_TRUE(manager->GetRepositoryFactories(&list, 0));
    EXPECT_EQ(Items(list.Get()), (std::vector<KOSInterface*>{a.Get(), a.Get()}));

    EXPECT_TRUE(manager->AddRepository(b.Get()));
    EXPECT_TRUE(manager->AddRepository(a.Get()));
    EXPECT_TRUE(manager->AddRepository(b.Get()));
    ASSERT_TRUE(manager->GetRepositories(&list, 1));
    EXPECT_EQ(Items(list.Get()), (std::vector<KOSInterface*>{b.Get(), a.Get(), b.Get()}));
    EXPECT_TRUE(manager->RemoveRepository(a.Get()));
    // The copy handed out before is its own list.
    EXPECT_EQ(list->GetCount(), 3u);
    ASSERT_TRUE(manager->GetRepositories(&list, 0));
    EXPECT_EQ(Items(list.Get()), (std::vector<KOSInterface*>{b.Get(), b.Get()}));
}

// A root that refuses to register one service id.
class RefusingRoot final : public KICRefCounted<KOSRoot> {
public:
    RefusingRoot(KOSRoot* inner, const GUID& refused) : m_inner(inner), m_refused(refused) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KOSRoot, IID_KOSInterface);
    }
    bool GetService(const GUID* id, KOSInterface** out) override { return m_inner->GetService(id, out); }
    bool RegisterService(const GUID* id, KOSInterface* service) override
    {
        return *id != m_refused && m_inner->RegisterService(id, service);
    }
    bool UnregisterService(const GUID* id) override { return m_inner->UnregisterService(id); }
    bool ActivateModule(KOSModule* module) override { return m_inner->ActivateModule(module); }
    bool DeactivateModule(KOSModule* module) override { return m_inner->DeactivateModule(module); }
    bool ActivateModules(KOSList* modules, uint32_t flag) override { return m_inner->ActivateModules(modules, flag); }
    bool DeactivateModules(KOSList* modules, uint32_t flag) override { return m_inner->DeactivateModules(modules, flag); }
    bool GetModules(KOSList** out, uint32_t flag) override { return m_inner->GetModules(out, flag); }
    uint32_t GetFlags() override { return m_inner->GetFlags(); }

private:
    KOSRoot* m_inner;
    GUID m_refused;
};

bool Registered(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    return ContentTestCore::Get().root->GetService(&id, &service);
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ContentTestCore::Get(); }
    // The module object connects the SDK to its root: connect it to the test's root again.
    void TearDown() override { KDKConnectCore(ContentTestCore::Get().root, nullptr); }
};

TEST_F(ModuleTest, RegistersBothServicesAndGivesThemBack)
{
    KDKPtr<KOSModuleImpl> module;
    module.Attach(new KOSModuleImpl(ContentTestCore::Get().root));
    KDKPtr<KOSString> name;
    ASSERT_TRUE(module->GetName(&name));
    EXPECT_EQ(Text(name.Get()), "Content Model");
    KDKPtr<KOSList> list;
    ASSERT_TRUE(module->GetRequiredInterfaces(&list, 0));
    EXPECT_EQ(list->GetCount(), 0u);
    ASSERT_TRUE(module->GetProvidedInterfaces(&list, 0));
    ASSERT_EQ(list->GetCount(), 2u);
    KOSInterface* head = nullptr;
    ASSERT_TRUE(list->GetHead(&head));
    EXPECT_EQ(*static_cast<const GUID*>(static_cast<KOSData*>(head)->GetBuffer()), IID_KICRepositoryManager);

    ASSERT_TRUE(module->Initialize());
    EXPECT_TRUE(Registered(IID_KICRepositoryManager));
    EXPECT_TRUE(Registered(IID_KICItemFactory));
    EXPECT_TRUE(module->Uninitialize());
    EXPECT_FALSE(Registered(IID_KICRepositoryManager));
    EXPECT_FALSE(Registered(IID_KICItemFactory));
}

TEST_F(ModuleTest, RefusedItemFactoryLeavesNeitherServiceRegistered)
{
    KDKPtr<RefusingRoot> root;
    root.Attach(new RefusingRoot(ContentTestCore::Get().root, IID_KICItemFactory));
    KDKPtr<KOSModuleImpl> module;
    module.Attach(new KOSModuleImpl(root.Get()));
    EXPECT_FALSE(module->Initialize());
    EXPECT_FALSE(Registered(IID_KICRepositoryManager));
    EXPECT_FALSE(Registered(IID_KICItemFactory));
}

// The staged library: its export makes the module, which registers both services in the root
// it was given and gives them back.
TEST_F(ModuleTest, StagedLibraryLoadsAndRegisters)
{
    KOSLoadModuleProc load = StagedModuleEntry(KAVRA_STAGE_DIR, "assetmodel.so");
    ASSERT_NE(load, nullptr) << dlerror();
    KOSModule* module = nullptr;
    ASSERT_TRUE(load(ContentTestCore::Get().root, &module));
    ASSERT_TRUE(module->Initialize());
    KDKPtr<KICRepositoryManager> manager;
    ASSERT_TRUE(ContentTestCore::Get().root->GetService(&IID_KICRepositoryManager,
                                                        reinterpret_cast<KOSInterface**>(&manager)));
    KDKPtr<KOSList> list;
    EXPECT_TRUE(manager->GetRepositories(&list, 0));
    manager.Release();
    list.Release();
    EXPECT_TRUE(module->Uninitialize());
    EXPECT_FALSE(Registered(IID_KICRepositoryManager));
    module->Release();
}

} // namespace
