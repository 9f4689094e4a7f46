// The module object against a core loaded from a temporary install, with stand-ins for the
// graphics module's services.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "KOMPageImage.h"
#include "KOSModuleImpl.h"
#include "KOSRefCounted.h"
#include "TemporaryInstall.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSImageManager.h"
#include "kos/KOSCore.h"
#include "OverlayRoot.h"
#include "kos/KOSRoot.h"

namespace {

class StandIn final : public KOSRefCounted<KOSInterface, KOSAtomicCount> {
public:
    explicit StandIn(const GUID& id) : m_id(id) {}
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, m_id, IID_KOSInterface); }

private:
    GUID m_id;
};

// An image manager that only keeps its listeners, so that a test can cast its events.
class ImageManager final : public KOSRefCounted<KGSImageManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSImageManager, IID_KOSEventCaster, IID_KOSInterface);
    }
    bool AddListener(KOSEventListener* listener) override
    {
        listeners.emplace_back(listener);
        return true;
    }
    bool RemoveListener(KOSEventListener* listener) override
    {
        std::erase_if(listeners, [&](const KDKPtr<KOSEventListener>& l) { return l.Get() == listener; });
        return true;
    }
    bool HasListener(KOSEventListener*) override { return false; }
    bool RegisterImageType(const char16_t*, const char16_t*, KOSCollection*, uint32_t, KGSImageSerializerCallback*,
                           uint32_t) override
    {
        return false;
    }
    bool UnregisterImageType(const char16_t*) override { return false; }
    // The types of `types` with all the flags asked for.
    bool GetImageTypes(uint32_t flags, KOSList** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (auto& [mime, type] : types) {
            KDKPtr<KOSString> name;
            if ((type.first & flags) == flags && KDKObjectFactory->CreateString(mime.c_str(), &name))
                (*out)->AddTail(name.Get());
        }
        return true;
    }
    bool GetImageTypeForExtension(const char16_t*, KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetImageTypeDescription(const char16_t*, KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetImageTypeExtensions(const char16_t* mime, KOSList** out, uint32_t) override
    {
        *out = nullptr;
        auto it = types.find(mime);
        if (it == types.end() || !KDKObjectFactory->CreateList(out)) return false;
        KDKPtr<KOSString> extension;
        if (KDKObjectFactory->CreateString(it->second.second.c_str(), &extension)) (*out)->AddTail(extension.Get());
        return true;
    }
    bool IsImageType(const char16_t* mime, uint32_t flags) override
    {
        auto it = types.find(mime);
        return it != types.end() && (it->second.first & flags) == flags;
    }
    std::vector<KDKPtr<KOSEventListener>> listeners;
    std::map<std::u16string, std::pair<uint32_t, std::u16string>> types; // mime: flags, extension
};

// The core's root with services added or hidden in front of it.
using Root = OverlayRoot;

class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_install = new TemporaryInstall("docmodel", KAVRA_STAGE_DIR);
        s_library = dlopen((s_install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(s_library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        s_core = create(2);
        ASSERT_NE(s_core, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (s_core != nullptr) s_core->Release();
        if (s_library != nullptr) dlclose(s_library);
        delete s_install;
    }

    void SetUp() override
    {
        ASSERT_NE(s_core, nullptr);
        coreRoot.Attach(s_core->GetRoot());
        root.Attach(new Root(coreRoot.Get()));
        for (const GUID& id : {IID_KGSGraphicsFactory, IID_KGSGraphicsManager}) {
            KDKPtr<KOSInterface> standIn;
            standIn.Attach(new StandIn(id));
            root->Set(id, standIn.Get());
        }
        images.Attach(new ImageManager());
        root->Set(IID_KGSImageManager, images.Get());
        module = new KOSModuleImpl(root.Get());
    }
    void TearDown() override
    {
        if (initialized) module->Uninitialize();
        module->Release();
        root.Release();
        coreRoot.Release();
    }
    KDKPtr<KOSInterface> Service(const GUID& id)
    {
        KDKPtr<KOSInterface> service;
        coreRoot->GetService(&id, &service);
        return service;
    }

    static inline TemporaryInstall* s_install = nullptr;
    static inline void* s_library = nullptr;
    static inline KOSCore* s_core = nullptr;
    KDKPtr<KOSRoot> coreRoot;
    KDKPtr<Root> root;
    KDKPtr<ImageManager> images;
    KOSModuleImpl* module = nullptr;
    bool initialized = false;
};

TEST_F(ModuleTest, RegistersTheFactoryUnderThreeIdsAndTakesThemBack)
{
    initialized = module->Initialize();
    ASSERT_TRUE(initialized);
    auto factory = Service(IID_KOMObjectFactory);
    auto serializers = Service(IID_KOMSerializerManager);
    auto recognizers = Service(IID_KOMInkRecognitionManager);
    ASSERT_TRUE(factory.IsValid() && serializers.IsValid() && recognizers.IsValid());
    KDKPtr<KOMSerializerManager> facet;
    ASSERT_TRUE(factory->QueryInterface(&IID_KOMSerializerManager, reinterpret_cast<void**>(&facet)));
    EXPECT_EQ(static_cast<KOSInterface*>(facet.Get()), serializers.Get()) << "one object answers all three";
    EXPECT_EQ(images->listeners.size(), 1u);
    EXPECT_EQ(KOMModuleImageManager, static_cast<KGSImageManager*>(images.Get())) << "page pictures find their types";
    KDKPtr<KOMSerializer> ink;
    EXPECT_TRUE(facet->GetSerializer(u"INK", &ink)) << "the native notebook format is registered";

    KDKPtr<KOMObjectFactory> objects;
    ASSERT_TRUE(factory->QueryInterface(&IID_KOMObjectFactory, reinterpret_cast<void**>(&objects)));
    KDKPtr<KOMDocumentObject> document;
    EXPECT_TRUE(objects->CreateDocument(nullptr, &document));

    EXPECT_TRUE(module->Uninitialize());
    initialized = false;
    EXPECT_FALSE(Service(IID_KOMObjectFactory).IsValid());
    EXPECT_FALSE(Service(IID_KOMSerializerManager).IsValid());
    EXPECT_FALSE(Service(IID_KOMInkRecognitionManager).IsValid());
    EXPECT_TRUE(images->listeners.empty());
    EXPECT_EQ(KOMModuleImageManager, nullptr);
    // Initialize may run again after Uninitialize.
    initialized = module->Initialize();
    EXPECT_TRUE(initialized);
}

// Page image exporters follow the image manager's types: one per type it writes at start, one
// more for a type it registers later, and a type it unregisters takes its exporter along.
TEST_F(ModuleTest, PageImageExportersFollowTheImageTypesRegisteredAndUnregistered)
{
    images->types[u"image/png"] = {KGS_IMAGE_WRITE_BITMAP, u"png"};
    initialized = module->Initialize();
    ASSERT_TRUE(initialized);
    KDKPtr<KOMSerializerManager> manager;
    ASSERT_TRUE(Service(IID_KOMSerializerManager)->QueryInterface(&IID_KOMSerializerManager,
                                                                  reinterpret_cast<void**>(&manager)));
    auto has = [&](const char16_t* extension) {
        KDKPtr<KOMSerializer> found;
        return manager->GetSerializer(extension, &found) && found.IsValid();
    };
    EXPECT_TRUE(has(u"png"));
    EXPECT_FALSE(has(u"svg"));
    auto cast = [&](uint32_t code, const char16_t* mime) {
        KGS_IMAGE_TYPE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KGS_EVENT_TYPE_GRAPHICS), 0, code);
        record.mimeType = mime;
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        module->OnEvent(event.Get());
    };
    images->types[u"image/svg+xml"] = {KGS_IMAGE_WRITE_VECTOR, u"svg"};
    cast(KGS_EVENT_IMAGE_TYPE_REGISTERED, u"image/svg+xml");
    EXPECT_TRUE(has(u"svg")) << "an exporter for the type registered later";
    images->types.erase(u"image/svg+xml");
    cast(KGS_EVENT_IMAGE_TYPE_UNREGISTERED, u"image/svg+xml");
    EXPECT_FALSE(has(u"svg")) << "removed by its own key, the extension";
    EXPECT_TRUE(has(u"png"));
    cast(KGS_EVENT_IMAGE_TYPE_UNREGISTERED, u"image/png");
    EXPECT_FALSE(has(u"png"));
}

TEST_F(ModuleTest, WithoutTheImageManagerInitializeFailsAndRegistersNothing)
{
    root->Set(IID_KGSImageManager, nullptr);
    EXPECT_FALSE(module->Initialize());
    EXPECT_FALSE(Service(IID_KOMObjectFactory).IsValid());
}

TEST_F(ModuleTest, ARefusedRegistrationLeavesTheOtherHoldersServiceInPlace)
{
    KDKPtr<KOSInterface> other;
    other.Attach(new StandIn(IID_KOMInkRecognitionManager));
    ASSERT_TRUE(coreRoot->RegisterService(&IID_KOMInkRecognitionManager, other.Get()));
    EXPECT_FALSE(module->Initialize());
    EXPECT_FALSE(Service(IID_KOMObjectFactory).IsValid());
    EXPECT_FALSE(Service(IID_KOMSerializerManager).IsValid());
    EXPECT_EQ(Service(IID_KOMInkRecognitionManager).Get(), other.Get());
    coreRoot->UnregisterService(&IID_KOMInkRecognitionManager);
}

TEST_F(ModuleTest, InterfaceLists)
{
    KDKPtr<KOSList> provided, wanted;
    ASSERT_TRUE(module->GetProvidedInterfaces(&provided, 0));
    ASSERT_EQ(provided->GetCount(), 3u);
    KOSInterface* first = nullptr;
    provided->GetHead(&first);
    EXPECT_EQ(*static_cast<const GUID*>(static_cast<KOSData*>(static_cast<KOSObject*>(first))->GetBuffer()),
              IID_KOMObjectFactory);
    KDKObjectFactory->CreateList(&wanted);
    EXPECT_TRUE(module->AddRequiredInterfaces(wanted.Get(), 0));
    const uint32_t once = wanted->GetCount();
    EXPECT_TRUE(module->AddRequiredInterfaces(wanted.Get(), 0));
    EXPECT_EQ(wanted->GetCount(), once + 2) << "the serializer and recognizer ids are appended again";
    KDKPtr<KOSString> name;
    ASSERT_TRUE(module->GetName(&name));
    EXPECT_TRUE(name->IsEqual(u"Object Model"));
}

} // namespace
