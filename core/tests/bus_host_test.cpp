// The bus host's service start and stop within one process.
#include <gtest/gtest.h>

#include <future>

#include "CoreServicesTestEnv.h"
#include "KOSBusRendezvous.h"
#include "KOSMessageBusHost.h"
#include "TestEnvironment.h"
#include "kpl/named.h"

namespace {

// The core's thread factory, except that no thread can be made.
class NoThreads final : public KOSRefCounted<KOSThreadFactory, KOSAtomicCount> {
public:
    explicit NoThreads(KOSThreadFactory* real) : m_real(real) {}
    bool QueryInterface(const GUID* id, void** out) override { return m_real->QueryInterface(id, out); }
    bool CreateThread(KOSThreadCallback*, const char16_t*, int32_t, uint32_t, KOSThread** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateThreadSync(KOSThreadSync** out) override { return m_real->CreateThreadSync(out); }
    bool CreateThreadExchange(KOSThreadExchange** out) override { return m_real->CreateThreadExchange(out); }
    bool CreateThreadEvent(bool autoReset, bool initiallySet, KOSThreadEvent** out) override
    {
        return m_real->CreateThreadEvent(autoReset, initiallySet, out);
    }

private:
    KOSThreadFactory* m_real;
};

class BusHostTest : public CoreServicesTest {
protected:
    void SetUp() override
    {
        CoreServicesTest::SetUp();
        rendezvous = "kavra-bus-host-test-" + std::to_string(getpid());
        name.emplace("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port.emplace("KAVRA_BUS_PORT", std::to_string(24000 + (getpid() % 2000) * 10));
    }
    void TearDown() override
    {
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
        CoreServicesTest::TearDown();
    }
    std::string rendezvous;
    std::optional<EnvGuard> name, port;
};

TEST_F(BusHostTest, AStartWithoutItsThreadFailsAndTheStopDoesNotWait)
{
    KOSRef<KOSMessageBusHost> host(KOSMessageBusHost::Create(nullptr));
    ASSERT_TRUE(host);
    KOSRef<NoThreads> noThreads(new NoThreads(threadFactory));
    kcore::g_threadFactory = noThreads.get();
    EXPECT_FALSE(host->Start());
    kcore::g_threadFactory = threadFactory;
    EXPECT_EQ(host->GetPort(), -1);
    EXPECT_EQ(KOSReadBusPort(), -1) << "nothing was published";
    EXPECT_FALSE(host->Send("x", 1, -2, -4, 7)) << "a stopped bus sends nothing";
    auto stopped = std::async(std::launch::async, [&] { return host->Stop(); });
    ASSERT_EQ(stopped.wait_for(kLongWait), std::future_status::ready);
    EXPECT_TRUE(stopped.get());

    // The port it could not serve is free again: a start with a thread takes it and serves.
    ASSERT_TRUE(host->Start());
    EXPECT_GE(host->GetPort(), static_cast<int32_t>(KOSBusBasePort()));
    EXPECT_EQ(KOSReadBusPort(), host->GetPort());
    EXPECT_TRUE(host->Stop());
    EXPECT_EQ(KOSReadBusPort(), -1);
}

} // namespace
