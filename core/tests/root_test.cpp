// The root registry: registrations and module activation in dependency order.
#include <string>
#include <vector>

#include "CoreServicesTestEnv.h"
#include "KOSIdList.h"
#include "KOSListImpl.h"
#include "KOSRootImpl.h"
#include "TestObjects.h"

namespace {

constexpr GUID kIdA = kpl::MakeGuid("{00000000-0000-0000-0000-00000000000A}");
constexpr GUID kIdB = kpl::MakeGuid("{00000000-0000-0000-0000-00000000000B}");
constexpr GUID kIdC = kpl::MakeGuid("{00000000-0000-0000-0000-00000000000C}");
constexpr GUID kNobody = kpl::MakeGuid("{00000000-0000-0000-0000-0000000000FF}");

// A module that provides and requires the ids it is given, registers a service under each
// provided id when it initializes, and records the order of initializations.
class FakeModule final : public KOSRefCounted<KOSModule> {
public:
    FakeModule(std::string name, std::vector<GUID> provides, std::vector<GUID> requires_, KOSRoot* root,
               std::vector<std::string>* log, std::vector<GUID> optional = {})
        : m_name(std::move(name)), m_provides(std::move(provides)), m_requires(std::move(requires_)),
          m_optional(std::move(optional)), m_root(root), m_log(log)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSModule, IID_KOSInterface);
    }
    bool Start() override
    {
        m_log->push_back("start " + m_name);
        return true;
    }
    bool Stop() override
    {
        m_log->push_back("stop " + m_name);
        return true;
    }
    bool GetName(KOSString** out) override { return false; }
    bool GetDescription(KOSString** out) override { return false; }
    bool GetRequiredInterfaces(KOSList** out, uint32_t) override { return MakeList(m_requires, out); }
    bool GetOptionalInterfaces(KOSList** out, uint32_t) override { return MakeList(m_optional, out); }
    bool GetProvidedInterfaces(KOSList** out, uint32_t) override { return MakeList(m_provides, out); }
    bool Initialize() override
    {
        m_log->push_back("init " + m_name);
        for (const GUID& id : m_provides) m_root->RegisterService(&id, this);
        return true;
    }
    bool Uninitialize() override
    {
        m_log->push_back("uninit " + m_name);
        for (const GUID& id : m_provides) m_root->UnregisterService(&id);
        return true;
    }
    void SetModuleInfo(KOS_MODULE_INFO*) override {}
    bool GetModuleInfo(KOS_MODULE_INFO** out) override { return false; }
    void Reserved1() override {}
    void Reserved2() override {}
    bool ProvidesAnyOf(KOSList*, uint32_t) override { return false; }
    bool AddRequiredInterfaces(KOSList*, uint32_t) override { return false; }

private:
    static bool MakeList(const std::vector<GUID>& ids, KOSList** out)
    {
        *out = KOSListImpl::Create();
        for (const GUID& id : ids) {
            KOSData* d = KOSMakeIdData(id);
            (*out)->AddTail(d);
            d->Release();
        }
        return true;
    }

    std::string m_name;
    std::vector<GUID> m_provides, m_requires, m_optional;
    KOSRoot* m_root;
    std::vector<std::string>* m_log;
};

class RootTest : public FactoryTest {
protected:
    void SetUp() override
    {
        FactoryTest::SetUp();
        root.reset(KOSRootImpl::Create(0));
    }
    // Activates a list built from `modules` (the list takes the references).
    bool Activate(std::vector<FakeModule*> modules, Held<KOSList>& list)
    {
        EXPECT_TRUE(factory->CreateList(list.out()));
        for (FakeModule* m : modules) {
            list->AddTail(m);
            m->Release();
        }
        return root->ActivateModules(list.get(), 1);
    }

    struct RootHolder {
        KOSRootImpl* p = nullptr;
        void reset(KOSRootImpl* n) { KOSSafeRelease(p); p = n; }
        KOSRootImpl* operator->() const { return p; }
        KOSRootImpl* get() const { return p; }
        ~RootHolder() { reset(nullptr); }
    } root;
    std::vector<std::string> log;
};

TEST_F(RootTest, RegistrationKeepsTheFirstService)
{
    auto* first = new TrackedObject();
    auto* second = new TrackedObject();
    EXPECT_TRUE(root->RegisterService(&kIdA, first));
    EXPECT_FALSE(root->RegisterService(&kIdA, second));
    KOSInterface* out = nullptr;
    ASSERT_TRUE(root->GetService(&kIdA, &out));
    EXPECT_EQ(out, first);
    out->Release();
    EXPECT_EQ(second->Count(), 1);
    EXPECT_TRUE(root->UnregisterService(&kIdA));
    EXPECT_EQ(first->Count(), 1);
    EXPECT_FALSE(root->UnregisterService(&kIdA));
    out = first;
    EXPECT_FALSE(root->GetService(&kIdB, &out));
    EXPECT_EQ(out, nullptr);
    first->Release();
    second->Release();
}

TEST_F(RootTest, ProvidersActivateFirstAndDeactivateLast)
{
    Held<KOSList> list;
    auto* a = new FakeModule("A", {kIdA}, {kIdB}, root.get(), &log);
    auto* b = new FakeModule("B", {kIdB}, {}, root.get(), &log);
    EXPECT_TRUE(Activate({a, b}, list));
    EXPECT_EQ(log, (std::vector<std::string>{"init B", "init A"}));
    EXPECT_TRUE(list->IsEmpty());

    Held<KOSList> active;
    ASSERT_TRUE(root->GetModules(active.out(), 1));
    EXPECT_EQ(active->GetCount(), 2u);
    log.clear();
    EXPECT_TRUE(root->DeactivateModules(active.get(), 1));
    EXPECT_EQ(log, (std::vector<std::string>{"uninit A", "uninit B"}));
}

TEST_F(RootTest, OptionalProvidersComeFirstWhenPresent)
{
    Held<KOSList> list;
    auto* a = new FakeModule("A", {kIdA}, {}, root.get(), &log, {kIdC, kNobody});
    auto* c = new FakeModule("C", {kIdC}, {}, root.get(), &log);
    EXPECT_TRUE(Activate({a, c}, list));
    EXPECT_EQ(log, (std::vector<std::string>{"init C", "init A"}));
}

TEST_F(RootTest, UnprovidedRequirementDropsTheModule)
{
    Held<KOSList> list;
    auto* a = new FakeModule("A", {kIdA}, {kNobody}, root.get(), &log);
    a->AddRef(); // ours, to watch the list's reference go
    EXPECT_TRUE(Activate({a}, list));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(list->IsEmpty()); // dropped, not handed back as a failure
    EXPECT_EQ(a->Release(), 0u);  // the ordering released the list's reference
}

TEST_F(RootTest, ActivationRefusesMissingIdsAndRepeats)
{
    auto* a = new FakeModule("A", {kIdA}, {kIdB}, root.get(), &log);
    EXPECT_FALSE(root->ActivateModule(a)); // B not registered: not initialized
    EXPECT_TRUE(log.empty());
    auto* service = new TrackedObject();
    root->RegisterService(&kIdB, service);
    EXPECT_TRUE(root->ActivateModule(a));
    EXPECT_FALSE(root->ActivateModule(a)); // already active
    EXPECT_EQ(log, (std::vector<std::string>{"init A"}));
    EXPECT_TRUE(root->DeactivateModule(a));
    EXPECT_FALSE(root->DeactivateModule(a));
    a->Release();
    root->UnregisterService(&kIdB);
    service->Release();
}

TEST_F(RootTest, DependencyCycleTerminates)
{
    Held<KOSList> list;
    auto* a = new FakeModule("A", {kIdA}, {kIdB}, root.get(), &log);
    auto* b = new FakeModule("B", {kIdB}, {kIdA}, root.get(), &log);
    // Neither can be initialized (each needs the other's service first); both come back as
    // failures and nothing hangs.
    EXPECT_FALSE(Activate({a, b}, list));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(list->GetCount(), 2u);
}

class RootServicesTest : public CoreServicesTest {};

TEST_F(RootServicesTest, ADeactivatedModuleIsNoLongerStartedWithTheServices)
{
    std::vector<std::string> log;
    KOSRootImpl* root = KOSRootImpl::Create(0);
    ASSERT_NE(root, nullptr);
    auto* a = new FakeModule("A", {kIdA}, {}, root, &log);
    ASSERT_TRUE(root->ActivateModule(a));
    StartServices();
    StopServices();
    EXPECT_EQ(log, (std::vector<std::string>{"init A", "start A", "stop A"}));
    ASSERT_TRUE(root->DeactivateModule(a));
    log.clear();
    StartServices(); // the module's library could be gone by now
    StopServices();
    EXPECT_TRUE(log.empty());
    a->Release();
    root->Release();
}

} // namespace
