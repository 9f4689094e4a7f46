// The SDK's connection to the core and the module base, against a real core loaded from a
// temporary install (the staged core library and packages, and the SDK's test modules and test
// packages), as a module library meets it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <clocale>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "KOSRefCounted.h"
#include "RecordingLog.h"
#include "OverlayRoot.h"
#include "TemporaryInstall.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKModule.h"
#include "kos/KOSCore.h"
#include "kpl/format.h"
#include "kpl/registry.h"
#include "kpl/text.h"
#include "modules/KDKTestModule.h"


namespace fs = std::filesystem;

namespace {

const std::string kCoreLibrary = std::string(KAVRA_STAGE_DIR) + "/libkavracore.so";
const std::string kTestModules = std::string(KAVRA_TEST_BINARY_DIR) + "/tests/modules";

std::string Text(const GUID& id) { return kpl::GuidToString(id); }

std::vector<std::string> Texts(const std::vector<GUID>& ids)
{
    std::vector<std::string> texts;
    for (const GUID& id : ids) texts.push_back(Text(id));
    return texts;
}

// The ids of a list of 16-byte data objects.
std::vector<std::string> Ids(KOSList* list)
{
    std::vector<std::string> texts;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items)) return texts;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        auto* data = static_cast<KOSData*>(item);
        texts.push_back(data->GetSize() == sizeof(GUID) ? Text(*static_cast<const GUID*>(data->GetBuffer())) : "?");
    }
    return texts;
}

// Shows the reference count of a test double.
class CountReporter {
public:
    virtual int32_t Count() const = 0;

protected:
    ~CountReporter() = default;
};

int32_t CountOf(KOSInterface* object) { return dynamic_cast<CountReporter&>(*object).Count(); }

// A service that only answers its id, as typed T.
template <class T>
class StandIn final : public KOSRefCounted<T>, public CountReporter {
public:
    explicit StandIn(const GUID& id) : m_id(id) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, m_id, IID_KOSInterface);
    }
    int32_t Count() const override { return this->m_refCount.value; }

private:
    GUID m_id;
};

template <class T>
KOSInterface* MakeStandIn(const GUID& id)
{
    return static_cast<T*>(new StandIn<T>(id));
}

// The multimedia manager as a service that only answers its id; it lists no extensions.
class StandInMultimediaManager final : public KOSRefCounted<UnusedManagerOperations>, public CountReporter {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaManager, IID_KOSInterface);
    }
    int32_t Count() const override { return m_refCount.value; }
};

template <>
KOSInterface* MakeStandIn<KMSMultimediaManager>(const GUID&)
{
    return static_cast<KMSMultimediaManager*>(new StandInMultimediaManager);
}

// The multimedia factory as a service that only answers its id; it makes no clips.
class StandInMultimediaFactory final : public KOSRefCounted<UnusedFactoryOperations>, public CountReporter {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaFactory, IID_KOSInterface);
    }
    int32_t Count() const override { return m_refCount.value; }
};

template <>
KOSInterface* MakeStandIn<KMSMultimediaFactory>(const GUID&)
{
    return static_cast<KMSMultimediaFactory*>(new StandInMultimediaFactory);
}

// The audio player as an object that only answers its id.
class StandInAudioPlayer final : public KOSRefCounted<KMSAudioPlayer> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSAudioPlayer, IID_KOSInterface);
    }
    uint32_t GetVolume() override { return 0; }
    bool IsMuted() override { return false; }
    bool IsEnabled() override { return false; }
    bool SetVolume(uint32_t) override { return false; }
    bool SetMute(bool) override { return false; }
    bool SetEnabled(bool) override { return false; }
    bool PlayClip(KMSAudioClip*, uint32_t) override { return false; }
    bool PlayQueue(uint32_t) override { return false; }
    bool Stop() override { return false; }
    bool Enqueue(KMSAudioClip*) override { return false; }
    bool ClearQueue() override { return false; }
};

// The audio manager as a service that only answers its id.
class StandInAudioManager final : public KOSRefCounted<UnusedAudioManagerOperations>, public CountReporter {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSAudioManager, IID_KOSInterface);
    }
    int32_t Count() const override { return m_refCount.value; }
};

template <>
KOSInterface* MakeStandIn<KMSAudioManager>(const GUID&)
{
    return static_cast<KMSAudioManager*>(new StandInAudioManager);
}

// A clip of the audio table that only answers its id.
class StandInAudioClip final : public KOSRefCounted<UnusedAudioClipOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSAudioClip, IID_KOSInterface);
    }
};

class FakeMultimediaSystem final : public KOSRefCounted<KMSMultimediaSystem>, public CountReporter {
public:
    int32_t Count() const override { return m_refCount.value; }
    explicit FakeMultimediaSystem(bool hasObject) : m_hasObject(hasObject) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaSystem, IID_KOSInterface);
    }
    bool GetAudioPlayer(KMSAudioPlayer** out) override
    {
        *out = m_hasObject ? new StandInAudioPlayer : nullptr;
        return *out != nullptr;
    }
    bool CreateSystemAudioClip(const char16_t*, KMSAudioClip** out) override
    {
        *out = nullptr;
        return false;
    }

private:
    bool m_hasObject;
};

class FakeHelp final : public KOSRefCounted<KDKHelpService> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KDKHelpService, IID_KOSInterface);
    }
    bool ShowTopic(const char16_t* topic) override
    {
        topics.push_back(topic);
        return true;
    }
    std::vector<std::u16string> topics;
};

// An image of no size: the SDK only hands images through.
class FakeImage final : public KOSRefCounted<KGSImage> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KGSImage, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override { return *out = nullptr, false; }
    int32_t Compare(KOSObject* other) override { return KOSCompareIdentity(this, other); }
    const GUID* GetTypeId() override { return &IID_KGSImage; }
    bool Save(KOSIO*, const char16_t*) override { return false; }
    uint32_t GetWidth() override { return 0; }
    uint32_t GetHeight() override { return 0; }
    void ModifyFlags(uint32_t, uint32_t) override {}
    uint32_t GetFlags() override { return 0; }
};

// The image, window and audio tables of a package, made by property factories registered with
// the core for their kinds; each answers one name.
class FakeImageTable final : public KOSRefCounted<KGSImageTable> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    bool GetKind(KOSString** out) override { return *out = nullptr, false; }
    bool GetImage(const char16_t* name, KGSImage** out) override
    {
        *out = std::u16string(name) == u"LOGO" ? new FakeImage() : nullptr;
        return *out != nullptr;
    }
};

class FakeWindowTable final : public KOSRefCounted<KWSWindowTable> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    bool GetKind(KOSString** out) override { return *out = nullptr, false; }
    bool CreateLayoutWindow(const char16_t*, float, float, float, float, uint32_t, uint32_t, KWSWindow*,
                            KWSLayoutWindow** out) override
    {
        return *out = nullptr, false;
    }
    bool CreateDialogWindow(const char16_t*, float, float, float, float, uint32_t, uint32_t, KWSWindow*,
                            KWSDialogWindow** out) override
    {
        return *out = nullptr, false;
    }
    bool CreateModalDialogWindow(const char16_t*, float, float, float, float, uint32_t, uint32_t,
                                 KWSModalDialogWindow** out) override
    {
        return *out = nullptr, false;
    }
    bool CreateMenuWindow(const char16_t*, uint32_t, KWSWindow*, KWSMenuWindow** out) override
    {
        return *out = nullptr, false;
    }
    bool CreateToolBarWindow(const char16_t*, uint32_t, float, float, uint32_t, KWSWindow*, uint32_t,
                             KWSToolBarWindow** out) override
    {
        return *out = nullptr, false;
    }
    bool AddHotKeys(KWSWindow*, const char16_t*) override { return true; }
    uint16_t GetCommandID(const char16_t*) override { return KWS_NO_COMMAND_ID; }
};

class FakeAudioTable final : public KOSRefCounted<KMSAudioClipTable> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    bool GetKind(KOSString** out) override { return *out = nullptr, false; }
    bool GetAudioClip(const char16_t* name, KMSAudioClip** out) override
    {
        *out = std::u16string(name) == u"CHIME" ? new StandInAudioClip : nullptr;
        return *out != nullptr;
    }
};

class TableFactory final : public KOSRefCounted<KOSResourcePropertyFactory> {
public:
    explicit TableFactory(std::function<KOSResourceProperty*()> make) : m_make(std::move(make)) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSResourcePropertyFactory, IID_KOSInterface);
    }
    bool CreateProperty(KOSResource*, KOSResourceProperty** out) override
    {
        *out = m_make();
        return true;
    }

private:
    std::function<KOSResourceProperty*()> m_make;
};

// A root in front of the core's root (tests/support/OverlayRoot.h).
using TestRoot = OverlayRoot;

// The core services the SDK connects to, in the order it fetches them.
struct CoreService {
    const char* name;
    GUID id;
    bool (*connected)();
};

#define KDK_CORE_SERVICE(name, id, pointer) {name, id, [] { return pointer.IsValid(); }}
const CoreService kCoreServices[] = {
    KDK_CORE_SERVICE("object factory", IID_KOSObjectFactory, KDKObjectFactory),
    KDK_CORE_SERVICE("event factory", IID_KOSEventFactory, KDKEventFactory),
    KDK_CORE_SERVICE("thread factory", IID_KOSThreadFactory, KDKThreadFactory),
    KDK_CORE_SERVICE("service factory", IID_KOSServiceFactory, KDKServiceFactory),
    KDK_CORE_SERVICE("stream factory", IID_KOSIOFactory, KDKIOFactory),
    KDK_CORE_SERVICE("resource factory", IID_KOSResourceFactory, KDKResourceFactory),
    KDK_CORE_SERVICE("geometry factory", IID_KOSGeometryFactory, KDKGeometryFactory),
    KDK_CORE_SERVICE("XML factory", IID_KOSXMLFactory, KDKXMLFactory),
    KDK_CORE_SERVICE("socket factory", IID_KOSSocketFactory, KDKSocketFactory),
    KDK_CORE_SERVICE("message factory", IID_KOSMessageFactory, KDKMessageFactory),
    KDK_CORE_SERVICE("system object", IID_KOSSystem, KDKSystem),
    KDK_CORE_SERVICE("thread manager", IID_KOSThreadManager, KDKThreadManager),
    KDK_CORE_SERVICE("service manager", IID_KOSServiceManager, KDKServiceManager),
    KDK_CORE_SERVICE("message bus", IID_KOSMessageBus, KDKMessageBus),
    KDK_CORE_SERVICE("application manager", IID_KOSApplicationManager, KDKApplicationManager),
    KDK_CORE_SERVICE("debug log", IID_KOSDebug, KDKDebug),
};
#undef KDK_CORE_SERVICE

// Core services whose references the tests count through stand-ins (plain interfaces answering
// the service's id; the SDK only holds them); a core root that registers one keeps its own.
struct PendingService {
    GUID id;
    KOSInterface* (*make)(const GUID&);
};
const PendingService kPendingCoreServices[] = {
    {IID_KOSSocketFactory, MakeStandIn<KOSInterface>},
    {IID_KOSMessageFactory, MakeStandIn<KOSInterface>},
    {IID_KOSMessageBus, MakeStandIn<KOSInterface>},
    {IID_KOSApplicationManager, MakeStandIn<KOSInterface>},
};

// The services of the systems a module attaches, in the order of the flag table.
struct SystemService {
    GUID id;
    KOSInterface* (*make)(const GUID&);
};
const SystemService kGraphics[] = {{IID_KGSGraphicsFactory, MakeStandIn<KOSInterface>},
                                   {IID_KGSGraphicsManager, MakeStandIn<KOSInterface>}};
const SystemService kWindow[] = {{IID_KWSWindowFactory, MakeStandIn<KOSInterface>},
                                 {IID_KWSWindowManager, MakeStandIn<KOSInterface>},
                                 {IID_KWSWindowSystem, MakeStandIn<KOSInterface>}};
const SystemService kMultimedia[] = {{IID_KMSMultimediaFactory, MakeStandIn<KMSMultimediaFactory>},
                                     {IID_KMSMultimediaManager, MakeStandIn<KMSMultimediaManager>},
                                     {IID_KMSAudioManager, MakeStandIn<KMSAudioManager>}};
const SystemService kDevice[] = {{IID_KCSDeviceManager, MakeStandIn<KOSInterface>},
                                 {IID_KCSPenManager, MakeStandIn<KOSInterface>}};
const SystemService kDeviceFactories[] = {{IID_KCSDeviceFactory, MakeStandIn<KOSInterface>},
                                          {IID_KCSPenFactory, MakeStandIn<KOSInterface>}};

// Loads the core from an install of the test's own (a copy of the staged core library and
// packages, the SDK's test packages and test modules) with the user's settings and folders in
// temporary folders, and puts a TestRoot in front of its root.
class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        s_temporary = new TemporaryInstall("kdkmodule", KAVRA_STAGE_DIR);
        s_root = s_temporary->Root();
        s_install = s_temporary->Install();
        fs::copy(kTestModules + "/resources", s_install + "/resources", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* module : {"P.so", "U.so"})
            fs::copy_file(kTestModules + "/system/" + module, s_install + "/system/" + module);
    }
    static void TearDownTestSuite()
    {
        delete s_temporary;
        s_temporary = nullptr;
    }

    void SetUp() override
    {
        handle = dlopen((s_install + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto createCore = reinterpret_cast<KOSCreateCoreProc>(dlsym(handle, "CreateCore"));
        ASSERT_NE(createCore, nullptr);
        core = createCore(2);
        ASSERT_NE(core, nullptr);
        coreRoot.Attach(core->GetRoot());
        ASSERT_TRUE(coreRoot.IsValid());
        root.Attach(new TestRoot(coreRoot.Get()));
        root->flags = 2u;
        log.Attach(new RecordingLog());
        root->Set(IID_KOSDebug, log.Get());
        for (const PendingService& pending : kPendingCoreServices) {
            KDKPtr<KOSInterface> registered;
            if (!coreRoot->GetService(&pending.id, &registered)) root->Set(pending.id, Service(pending.id, pending.make));
        }
    }

    void TearDown() override
    {
        // A test that stopped half-way must not leave the SDK holding the core's services.
        KDKDisconnectGraphics();
        KDKDisconnectWindowSystem();
        KDKDisconnectMultimedia();
        KDKDisconnectDevice();
        KDKHelpSystem.Release();
        KDKDisconnectCore();
        for (const char16_t* kind : registeredTables) propertyManager->UnregisterPropertyFactory(kind);
        propertyManager.Release();
        root.Release();
        coreRoot.Release();
        if (core != nullptr) {
            EXPECT_EQ(core->Release(), 0u);
        }
        services.clear();
        if (handle != nullptr) dlclose(handle);
    }

    // A stand-in service made for this test, kept until its end.
    KOSInterface* Service(const GUID& id, KOSInterface* (*make)(const GUID&))
    {
        KDKPtr<KOSInterface>& held = services[Text(id)];
        held.Attach(make(id));
        return held.Get();
    }

    // The count of every stand-in of the test, to compare before and after.
    std::map<std::string, int32_t> Counts()
    {
        std::map<std::string, int32_t> counts;
        for (auto& [id, service] : services) counts[id] = CountOf(service.Get());
        return counts;
    }
    std::map<std::string, int32_t> Raised(std::map<std::string, int32_t> counts)
    {
        for (auto& [id, count] : counts) ++count;
        return counts;
    }

    template <size_t N>
    void Provide(const SystemService (&list)[N])
    {
        for (const SystemService& s : list) root->Set(s.id, Service(s.id, s.make));
    }

    // Registers the three table factories with the core, for the packages opened afterwards.
    void RegisterTables()
    {
        KDKPtr<KOSInterface> service;
        ASSERT_TRUE(coreRoot->GetService(&IID_KOSResourcePropertyManager, &service));
        ASSERT_TRUE(service->QueryInterface(&IID_KOSResourcePropertyManager, reinterpret_cast<void**>(&propertyManager)));
        const std::pair<const char16_t*, std::function<KOSResourceProperty*()>> tables[] = {
            {KOS_RESOURCE_IMAGETABLE, [] { return new FakeImageTable(); }},
            {KOS_RESOURCE_WINDOWTABLE, [] { return new FakeWindowTable(); }},
            {KOS_RESOURCE_AUDIOTABLE, [] { return new FakeAudioTable(); }},
        };
        for (const auto& [kind, make] : tables) {
            KDKPtr<KOSResourcePropertyFactory> factory;
            factory.Attach(new TableFactory(make));
            propertyManager->RegisterPropertyFactory(kind, factory.Get());
            registeredTables.push_back(kind);
        }
    }

    KDKTestModule* MakeModule(KDKTestModuleConfig config) { return new KDKTestModule(root.Get(), std::move(config)); }

    static inline std::string s_root, s_install;
    static inline TemporaryInstall* s_temporary = nullptr;
    void* handle = nullptr;
    KOSCore* core = nullptr;
    KDKPtr<KOSRoot> coreRoot;
    KDKPtr<TestRoot> root;
    KDKPtr<RecordingLog> log;
    std::map<std::string, KDKPtr<KOSInterface>> services;
    KDKPtr<KOSResourcePropertyManager> propertyManager;
    std::vector<const char16_t*> registeredTables;
};

TEST_F(ModuleTest, ConnectingFillsEveryCoreServicePointerAndLeaksNothingWhenRepeated)
{
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // Stand-ins whose references can be counted, whether the core has these services or not.
    for (const PendingService& pending : kPendingCoreServices) root->Set(pending.id, Service(pending.id, pending.make));
    const auto idle = Counts();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(KDKConnectCore(root.Get(), nullptr));
        EXPECT_EQ(KDKRoot.Get(), root.Get());
        for (const CoreService& s : kCoreServices) EXPECT_TRUE(s.connected()) << s.name;
        EXPECT_TRUE(KDKThreadExchange.IsValid());
        // Without a package name there is no package and no string table.
        EXPECT_FALSE(KDKModuleResource.IsValid());
        EXPECT_EQ(KDKGetString(u"GREETING"), nullptr);
        // The SDK holds one reference to each, in every round.
        EXPECT_EQ(Counts(), Raised(idle));
    }
    // The SDK leaves the process's C locale alone.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);

    KDKDisconnectCore();
    EXPECT_FALSE(KDKRoot.IsValid());
    EXPECT_FALSE(KDKThreadExchange.IsValid());
    for (const CoreService& s : kCoreServices) EXPECT_FALSE(s.connected()) << s.name;
    EXPECT_EQ(Counts(), idle);
}

TEST_F(ModuleTest, ConnectingFailsWithoutTheRootInterfaceOrWithoutAnyOneService)
{
    EXPECT_FALSE(KDKConnectCore(nullptr, nullptr));
    root->answersRootId = false;
    EXPECT_FALSE(KDKConnectCore(root.Get(), nullptr));
    EXPECT_FALSE(KDKRoot.IsValid());
    for (const CoreService& s : kCoreServices) EXPECT_FALSE(s.connected()) << s.name;
    root->answersRootId = true;

    for (const CoreService& missing : kCoreServices) {
        SCOPED_TRACE(missing.name);
        KDKPtr<KOSInterface> kept;
        root->GetService(&missing.id, &kept);
        root->Set(missing.id, nullptr);
        EXPECT_FALSE(KDKConnectCore(root.Get(), u"kdk_test_module.krf"));
        for (const CoreService& s : kCoreServices) EXPECT_EQ(s.connected(), &s != &missing) << s.name;
        // Nothing after the services is done: no counter, no package.
        EXPECT_FALSE(KDKThreadExchange.IsValid());
        EXPECT_FALSE(KDKModuleResource.IsValid());
        KDKDisconnectCore();
        root->Set(missing.id, kept.Get());
    }
}

TEST_F(ModuleTest, ConnectingWithAPackageNameOpensThePackageAndItsStringTable)
{
    struct Case {
        const char16_t* package;
        bool connected, opened;
        const char* greeting;
    } cases[] = {
        {u"kdk_test_module.krf", true, true, "Hello from the module"},
        {u"kdk_test_nostrings.krf", false, true, nullptr},
        {u"kdk_test_absent.krf", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.package));
        EXPECT_EQ(KDKConnectCore(root.Get(), c.package), c.connected);
        EXPECT_EQ(KDKModuleResource.IsValid(), c.opened);
        const char16_t* greeting = KDKGetString(u"GREETING");
        EXPECT_EQ(greeting ? std::optional(kpl::ToUtf8(greeting)) : std::nullopt,
                  c.greeting ? std::optional<std::string>(c.greeting) : std::nullopt);
        EXPECT_TRUE(KDKThreadExchange.IsValid()); // the services were all there
        KDKDisconnectCore();
        EXPECT_FALSE(KDKModuleResource.IsValid());
        EXPECT_FALSE(KDKModuleStringTable.IsValid());
    }
}

TEST_F(ModuleTest, TheSystemFlagsGiveTheRequiredAndOptionalInterfaceLists)
{
    const std::vector<GUID> graphics = {IID_KGSGraphicsFactory, IID_KGSGraphicsManager};
    const std::vector<GUID> window = {IID_KWSWindowFactory, IID_KWSWindowManager, IID_KWSWindowSystem};
    const std::vector<GUID> multimedia = {IID_KMSMultimediaFactory, IID_KMSMultimediaSystem, IID_KMSAudioManager};
    const std::vector<GUID> help = {IID_KDKHelpService};
    const std::vector<GUID> device = {IID_KCSDeviceManager, IID_KCSPenManager};
    const std::vector<GUID> systemDevice = {IID_KCSDeviceManager, IID_KCSPenManager, IID_KCSDeviceFactory,
                                            IID_KCSPenFactory};
    auto join = [](std::initializer_list<std::vector<GUID>> parts) {
        std::vector<GUID> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        uint32_t flags;
        uint32_t rootFlags;
        std::vector<GUID> required, optional;
    } cases[] = {
        {0x1C001F, 2, join({graphics, window}), join({multimedia, help, device})},
        {0x1C001F, 1, join({graphics, window}), join({multimedia, help, systemDevice})},
        {0x1F, 2, join({graphics, window, multimedia, help, device}), {}},
        {0x1F001F, 1, {}, join({graphics, window, multimedia, help, systemDevice})},
        {0x80008, 2, {}, help},
        {0x10, 1, systemDevice, {}},
        {0x80000, 2, {}, {}}, // a tolerance bit without its system bit names nothing
        {0, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " in a process with flags " << c.rootFlags);
        root->flags = c.rootFlags;
        KDKTestModule* module = MakeModule({.flags = c.flags});
        KDKPtr<KOSList> required, optional;
        ASSERT_TRUE(module->GetRequiredInterfaces(&required, 1));
        ASSERT_TRUE(module->GetOptionalInterfaces(&optional, 1));
        EXPECT_EQ(Ids(required.Get()), Texts(c.required));
        EXPECT_EQ(Ids(optional.Get()), Texts(c.optional));
        module->Release();
    }
}

TEST_F(ModuleTest, WithoutTheObjectFactoryNoListIsMade)
{
    root->Set(IID_KOSObjectFactory, nullptr);
    KDKTestModule* module = MakeModule({.flags = 0x1F});
    EXPECT_FALSE(module->IsConnected());
    KOSList* list = reinterpret_cast<KOSList*>(&list);
    EXPECT_FALSE(module->KDKModule::GetRequiredInterfaces(&list));
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(module->KDKModule::GetOptionalInterfaces(&list));
    EXPECT_FALSE(module->CreateInterfaceList(&list));
    EXPECT_EQ(list, nullptr);
    module->Release();
}

TEST_F(ModuleTest, TheModuleAnswersItsInterfacesAndDiesWithItsLastReference)
{
    KDKTestModule* module = MakeModule({.name = u"M"});
    void* out = &out;
    EXPECT_FALSE(module->QueryInterface(&IID_KOSRoot, &out));
    EXPECT_EQ(out, nullptr);
    for (const GUID& id : {IID_KOSModule, IID_KOSInterface}) {
        ASSERT_TRUE(module->QueryInterface(&id, &out));
        EXPECT_EQ(out, static_cast<KOSModule*>(module));
    }
    EXPECT_EQ(module->AddRef(), 4u);
    EXPECT_EQ(module->Release(), 3u);
    EXPECT_EQ(module->Release(), 2u);
    EXPECT_EQ(module->Release(), 1u);

    KOS_MODULE_INFO info{};
    KOS_MODULE_INFO* stored = &info;
    EXPECT_FALSE(module->GetModuleInfo(&stored));
    EXPECT_EQ(stored, nullptr);
    module->SetModuleInfo(&info);
    EXPECT_TRUE(module->GetModuleInfo(&stored));
    EXPECT_EQ(stored, &info);

    EXPECT_TRUE(KDKRoot.IsValid());
    EXPECT_EQ(module->Release(), 0u);
    // The destructor disconnected the SDK.
    EXPECT_FALSE(KDKRoot.IsValid());
    EXPECT_FALSE(KDKObjectFactory.IsValid());
}

TEST_F(ModuleTest, AModuleIsSelectedByTheIdsItProvidesOrAsASystemProcessModule)
{
    const GUID x = kKDKTestIdP, y = kKDKTestIdU;
    struct Case {
        uint32_t attributes;
        std::vector<GUID> provides, wanted;
        bool selected;
    } cases[] = {
        {0, {x}, {y, x}, true},
        {0, {x}, {y}, false},
        {0, {x, y}, {}, false},
        {0, {}, {KOS_SYSTEM_PROCESS_MODULE_ID}, false},
        {KDK_MODULE_SYSTEM_PROCESS, {}, {y, KOS_SYSTEM_PROCESS_MODULE_ID}, true},
        {KDK_MODULE_SYSTEM_PROCESS, {x}, {y}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        KDKTestModule* module = MakeModule({.attributes = c.attributes, .provided = c.provides});
        KDKPtr<KOSList> wanted;
        ASSERT_TRUE(KDKObjectFactory->CreateList(&wanted));
        for (const GUID& id : c.wanted) {
            KDKPtr<KOSData> data;
            ASSERT_TRUE(KDKObjectFactory->CreateData(&id, sizeof id, true, &data));
            wanted->AddTail(data.Get());
        }
        EXPECT_EQ(module->ProvidesAnyOf(wanted.Get(), 1), c.selected);
        module->Release();
    }
}

TEST_F(ModuleTest, AddRequiredInterfacesAppendsWhatTheWantedListLacks)
{
    const GUID own = kKDKTestIdP;
    KDKTestModule* module = MakeModule({.flags = 0x80003, .required = {own}});
    KDKPtr<KOSList> wanted;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&wanted));
    KDKPtr<KOSData> window;
    ASSERT_TRUE(KDKObjectFactory->CreateData(&IID_KWSWindowManager, sizeof(GUID), true, &window));
    wanted->AddTail(window.Get());

    EXPECT_TRUE(module->AddRequiredInterfaces(wanted.Get(), 1));
    EXPECT_EQ(Ids(wanted.Get()), Texts({IID_KWSWindowManager, IID_KGSGraphicsFactory, IID_KGSGraphicsManager,
                                        IID_KWSWindowFactory, IID_KWSWindowSystem, own}));
    EXPECT_FALSE(module->AddRequiredInterfaces(wanted.Get(), 1));
    EXPECT_EQ(wanted->GetCount(), 6u);
    module->Release();
}

// Which systems' services a core offers in one case of the test below.
enum Offer : uint32_t {
    kOfferGraphics = 0x1,
    kOfferWindow = 0x2,
    kOfferMultimedia = 0x4,
    kOfferHelp = 0x8,
    kOfferDevice = 0x10,
    kOfferDeviceFactories = 0x20,
    kOfferNoSystemObject = 0x40, // the multimedia system hands out no object
};

TEST_F(ModuleTest, InitializeAttachesTheSystemsOfTheFlagsAndLogsEachMissingRequiredOne)
{
    struct Case {
        const char* name;
        uint32_t flags, rootFlags, offers;
        bool initialized;
        std::vector<uint32_t> loggedLines;
    } cases[] = {
        {"RequiredHelpMissing", 0x8, 2, 0, false, {378}},
        {"ToleratedHelpMissing", 0x80008, 2, 0, true, {}},
        {"RequiredHelpPresent", 0x8, 2, kOfferHelp, true, {}},
        {"EverySystemMissing", 0x1F, 2, 0, false, {330, 346, 362, 378, 394}},
        {"EverySystemPresent", 0x1F, 2, 0x1F, true, {}},
        {"ToleratedSystemsMissing", 0x1C001F, 2, kOfferGraphics | kOfferWindow, true, {}},
        // Graphics attached first is given back with the rest.
        {"WindowMissing", 0x3, 2, kOfferGraphics | kOfferHelp, false, {346}},
        {"NoMultimediaSystemObject", 0x4, 2, kOfferMultimedia | kOfferNoSystemObject, false, {362}},
        {"DeviceFactoriesMissingInTheSystemProcess", 0x10, 1, kOfferDevice, false, {394}},
        {"DeviceFactoriesNotNeededElsewhere", 0x10, 2, kOfferDevice, true, {}},
        {"DeviceInTheSystemProcess", 0x10, 1, kOfferDevice | kOfferDeviceFactories, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root->flags = c.rootFlags;
        services.clear();
        for (const auto& [offer, ids] : std::initializer_list<std::pair<uint32_t, std::vector<SystemService>>>{
                 {kOfferGraphics, {std::begin(kGraphics), std::end(kGraphics)}},
                 {kOfferWindow, {std::begin(kWindow), std::end(kWindow)}},
                 {kOfferMultimedia, {std::begin(kMultimedia), std::end(kMultimedia)}},
                 {kOfferDevice, {std::begin(kDevice), std::end(kDevice)}},
                 {kOfferDeviceFactories, {std::begin(kDeviceFactories), std::end(kDeviceFactories)}}})
            for (const SystemService& s : ids) root->Set(s.id, (c.offers & offer) ? Service(s.id, s.make) : nullptr);
        KDKPtr<FakeMultimediaSystem> multimedia;
        multimedia.Attach(new FakeMultimediaSystem((c.offers & kOfferNoSystemObject) == 0));
        root->Set(IID_KMSMultimediaSystem, (c.offers & kOfferMultimedia) ? multimedia.Get() : nullptr);
        KDKPtr<FakeHelp> help;
        help.Attach(new FakeHelp());
        root->Set(IID_KDKHelpService, (c.offers & kOfferHelp) ? help.Get() : nullptr);
        log->entries.clear();
        const auto idle = Counts();
        const int32_t multimediaIdle = multimedia->Count();

        KDKTestModule* module = MakeModule({.flags = c.flags});
        ASSERT_TRUE(module->IsConnected());
        EXPECT_EQ(module->Initialize(), c.initialized);
        EXPECT_EQ(log->Lines(), c.loggedLines);
        for (const LogEntry& e : log->entries) {
            EXPECT_EQ(e.source, "KDKModule");
            EXPECT_EQ(e.function, "KDKModule::InitializeImpl");
            EXPECT_EQ(std::tie(e.level, e.flags, e.colour, e.object),
                      std::make_tuple(2u, 2u, 0u, static_cast<const void*>(nullptr)));
        }
        if (c.loggedLines == std::vector<uint32_t>{378}) {
            EXPECT_EQ(log->entries[0].text, "Module initialization failed (Failed loading help system)");
        }

        const uint32_t attached = c.initialized ? c.offers & c.flags : 0;
        EXPECT_EQ(KDKGraphicsFactory.IsValid() && KDKGraphicsManager.IsValid(), (attached & 0x1) != 0);
        EXPECT_EQ(KDKWindowFactory.IsValid() && KDKWindowManager.IsValid() && KDKWindowSystem.IsValid(),
                  (attached & 0x2) != 0);
        EXPECT_EQ(KDKMultimediaFactory.IsValid() && KDKMultimediaManager.IsValid() && KDKMultimediaSystem.IsValid() &&
                      KDKAudioManager.IsValid() && KDKMultimediaSystemObject.IsValid(),
                  (attached & 0x4) != 0);
        EXPECT_EQ(KDKHelpSystem.IsValid(), (attached & 0x8) != 0);
        EXPECT_EQ(KDKDeviceManager.IsValid() && KDKPenManager.IsValid(), (attached & 0x10) != 0);
        EXPECT_EQ(KDKDeviceFactory.IsValid() && KDKPenFactory.IsValid(), (attached & 0x10) != 0 && c.rootFlags == 1);
        KDKShowHelp(u"CSH/Select Pages Dialog.htm");
        EXPECT_EQ(help->topics.size(), (attached & 0x8) != 0 ? 1u : 0u);
        // A failed Initialize leaves the module refused.
        EXPECT_EQ(module->IsConnected(), c.initialized);

        if (c.initialized) {
            EXPECT_TRUE(module->Uninitialize());
        }
        EXPECT_FALSE(KDKGraphicsFactory.IsValid() || KDKWindowSystem.IsValid() || KDKMultimediaSystem.IsValid() ||
                     KDKMultimediaSystemObject.IsValid() || KDKHelpSystem.IsValid() || KDKDeviceManager.IsValid() ||
                     KDKPenFactory.IsValid());
        module->Release();
        EXPECT_EQ(Counts(), idle);
        EXPECT_EQ(multimedia->Count(), multimediaIdle);
    }
}

TEST_F(ModuleTest, InitializeOpensTheModulesPackageWithItsTablesAndUninitializeGivesThemBack)
{
    RegisterTables();
    Provide(kGraphics);
    Provide(kWindow);
    Provide(kMultimedia);
    KDKPtr<FakeMultimediaSystem> multimedia;
    multimedia.Attach(new FakeMultimediaSystem(true));
    root->Set(IID_KMSMultimediaSystem, multimedia.Get());

    KDKTestModule* module = MakeModule({.name = u"M", .flags = 0x7, .package = u"kdk_test_module.krf"});
    ASSERT_TRUE(module->Initialize());
    ASSERT_NE(KDKGetString(u"GREETING"), nullptr);
    EXPECT_EQ(std::u16string(KDKGetString(u"GREETING")), u"Hello from the module");
    EXPECT_EQ(std::u16string(KDKGetString(u"FAREWELL")), u"Goodbye for now"); // the localized document
    EXPECT_EQ(KDKGetString(u"NO_SUCH_TEXT"), nullptr);
    EXPECT_TRUE(KDKWindowTable.IsValid());

    KGSImage* image = reinterpret_cast<KGSImage*>(&image);
    EXPECT_TRUE(KDKGetImage(u"LOGO", &image));
    ASSERT_NE(image, nullptr);
    image->Release();
    EXPECT_FALSE(KDKGetImage(u"NONE", &image));
    EXPECT_EQ(image, nullptr);
    KMSAudioClip* clip = nullptr;
    EXPECT_TRUE(KDKGetAudioClip(u"CHIME", &clip));
    ASSERT_NE(clip, nullptr);
    clip->Release();
    EXPECT_FALSE(KDKGetAudioClip(u"NONE", &clip));

    EXPECT_TRUE(module->Uninitialize());
    EXPECT_FALSE(KDKModuleResource.IsValid());
    EXPECT_EQ(KDKGetString(u"GREETING"), nullptr);
    EXPECT_FALSE(KDKImageTable.IsValid() || KDKWindowTable.IsValid() || KDKAudioClipTable.IsValid());
    EXPECT_FALSE(KDKGetImage(u"LOGO", &image));
    EXPECT_FALSE(KDKGetAudioClip(u"CHIME", &clip));
    EXPECT_TRUE(KDKRoot.IsValid()); // the core connection lasts as long as the module object
    module->Release();
    EXPECT_FALSE(KDKRoot.IsValid());
}

TEST_F(ModuleTest, InitializeRefusesWhatItCannotOpenOrDoesNotOwn)
{
    struct Case {
        const char* name;
        const char16_t *constructorPackage, *package;
        uint32_t flags;
        bool withholdBus;
        bool initialized;
        std::vector<uint32_t> loggedLines;
        const char* greeting;
    } cases[] = {
        // The systems are still attempted and logged when the package does not open.
        {"PackageMissing", nullptr, u"kdk_test_absent.krf", 0x8, false, false, {378}, nullptr},
        {"PackageWithoutStrings", nullptr, u"kdk_test_nostrings.krf", 0, false, true, {}, nullptr},
        {"NoPackage", nullptr, nullptr, 0, false, true, {}, nullptr},
        // The constructor opened the package already: a second one is refused.
        {"PackageOpenedByTheConstructor", u"kdk_test_module.krf", u"kdk_test_module.krf", 0, false, false, {},
         "Hello from the module"},
        {"ConstructorPackageOnly", u"kdk_test_module.krf", nullptr, 0, false, true, {}, "Hello from the module"},
        // A core service was missing at construction: refused without a word, even with a
        // required system missing too.
        {"NotConnected", nullptr, u"kdk_test_module.krf", 0x8, true, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDKPtr<KOSInterface> bus;
        if (c.withholdBus) {
            root->GetService(&IID_KOSMessageBus, &bus);
            root->Set(IID_KOSMessageBus, nullptr);
        }
        log->entries.clear();
        KDKTestModule* module = MakeModule(
            {.name = u"M", .flags = c.flags, .constructorPackage = c.constructorPackage, .package = c.package});
        EXPECT_EQ(module->Initialize(), c.initialized);
        EXPECT_EQ(log->Lines(), c.loggedLines);
        const char16_t* greeting = KDKGetString(u"GREETING");
        EXPECT_EQ(greeting ? std::optional(kpl::ToUtf8(greeting)) : std::nullopt,
                  c.greeting ? std::optional<std::string>(c.greeting) : std::nullopt);
        if (c.initialized) module->Uninitialize();
        // A refused module stays refused.
        if (!c.initialized) {
            EXPECT_FALSE(module->Initialize());
        }
        module->Release();
        EXPECT_FALSE(KDKModuleResource.IsValid());
        if (c.withholdBus) root->Set(IID_KOSMessageBus, bus.Get());
    }
}

// The core's module pass over the install's system folder, with P and U built on the SDK: U is
// wanted and requires P's id, so both are loaded and P is activated first. Each library has its
// own SDK, connected to the core through the root the loader hands it.
TEST_F(ModuleTest, TheCoresModulePassActivatesModulesBuiltOnTheSdkInDependencyOrder)
{
    KDKPtr<KOSInterface> calls;
    {
        KDKPtr<KOSInterface> factory;
        ASSERT_TRUE(coreRoot->GetService(&IID_KOSObjectFactory, &factory));
        KDKPtr<KOSList> list;
        ASSERT_TRUE(static_cast<KOSObjectFactory*>(factory.Get())->CreateList(&list));
        calls = list.Get();
    }
    std::vector<GUID> registered = {kKDKTestCallLogId};
    ASSERT_TRUE(coreRoot->RegisterService(&kKDKTestCallLogId, calls.Get()));
    // The modules connect through the core's own root: it must offer what the core lacks.
    for (const PendingService& pending : kPendingCoreServices) {
        auto standIn = services.find(Text(pending.id));
        if (standIn == services.end()) continue;
        ASSERT_TRUE(coreRoot->RegisterService(&pending.id, standIn->second.Get()));
        registered.push_back(pending.id);
    }
    auto callTexts = [&] {
        std::vector<std::string> texts;
        KDKPtr<KOSEnumeration> items;
        static_cast<KOSList*>(calls.Get())->GetEnumeration(&items);
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            items->GetNextElement(&item);
            texts.push_back(kpl::ToUtf8(static_cast<KOSString*>(item)->GetBuffer()));
        }
        return texts;
    };
    auto activeModules = [&] {
        std::vector<std::string> names;
        KDKPtr<KOSList> active;
        EXPECT_TRUE(coreRoot->GetModules(&active, 1));
        KDKPtr<KOSEnumeration> items;
        active->GetEnumeration(&items);
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            items->GetNextElement(&item);
            KDKPtr<KOSString> name;
            names.push_back(static_cast<KOSModule*>(item)->GetName(&name) ? kpl::ToUtf8(name->GetBuffer()) : "?");
        }
        return names;
    };

    ASSERT_TRUE(core->Start(0, nullptr, nullptr, &kKDKTestIdU, 1));
    EXPECT_EQ(activeModules(), (std::vector<std::string>{"P", "U"}));
    // U read its own package; P has none.
    EXPECT_EQ(callTexts(), (std::vector<std::string>{"init P -", "init U Hello from the module"}));
    KDKPtr<KOSInterface> provided;
    EXPECT_TRUE(coreRoot->GetService(&kKDKTestIdU, &provided));
    provided.Release();

    ASSERT_TRUE(core->Stop());
    EXPECT_TRUE(activeModules().empty());
    EXPECT_EQ(callTexts(), (std::vector<std::string>{"init P -", "init U Hello from the module", "uninit U",
                                                     "uninit P"}));
    EXPECT_FALSE(coreRoot->GetService(&kKDKTestIdU, &provided));
    for (const GUID& id : registered) coreRoot->UnregisterService(&id);
}

} // namespace
