// Two programs of a desktop on a message bus of the test's own: this process is the system
// process, whose core loads the vote module as the bus host; the peer is another program whose
// core loads it as a client. Both open the same gradebook.
#include <chrono>
#include <thread>

#include "BusPeer.h"
#include "VoteTest.h"
#include "kvm/KVMSerializer.h"

namespace {

template <class T>
KDKPtr<T> RootService(KOSRoot* root, const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (root->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

// Waits until the log has seen (group, code) and answers how often, after a further pause for
// any second copy.
int Arrivals(EventLog& log, uint32_t group, uint32_t code)
{
    int seen = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto count = [&] {
        for (const auto& event : log.Take())
            if (event.first == group && event.second == code) ++seen;
    };
    while (seen == 0 && std::chrono::steady_clock::now() < end) {
        count();
        if (seen == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    count();
    return seen;
}

} // namespace

class VoteBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_core = new HeadlessTestCore;
        s_core->Start("pollenginebus", 47900, {"paintkit.so", "pollengine.so"}, KOS_CORE_SYSTEM_PROCESS, {IID_KVMManager});
        ASSERT_NE(s_core->root, nullptr);
        ASSERT_TRUE(KDKConnectCore(s_core->root, nullptr));
    }
    static void TearDownTestSuite()
    {
        KDKDisconnectCore();
        s_core->Stop();
        delete s_core;
        s_core = nullptr;
    }
    void SetUp() override
    {
        manager = RootService<KVMManager>(s_core->root, IID_KVMManager);
        ASSERT_TRUE(manager.IsValid());
        EXPECT_TRUE(RootService<KVMSerializerManager>(s_core->root, IID_KVMSerializerManager).IsValid());
        KDKPtr<KOSEventSource> source;
        ASSERT_TRUE(manager->GetEventSource(&source));
        events.Attach(source.Get());
    }
    void TearDown() override { events.Detach(); }

    static inline HeadlessTestCore* s_core = nullptr;
    KDKPtr<KVMManager> manager;
    EventLog events;
};

TEST_F(VoteBusTest, ChangesReachEveryProgramOnce)
{
    KDKPtr<KVMClass> algebra, biology;
    KDKPtr<KVMStudent> ada;
    KDKPtr<KVMSession> quiz;
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(manager->CreateClass(u"Algebra", false, &algebra));
    ASSERT_TRUE(manager->CreateClass(u"Biology", false, &biology));
    ASSERT_TRUE(manager->CreateStudent(u"Ada", u"", u"L", false, &ada));
    ASSERT_TRUE(algebra->AddStudent(ada.Get()));
    KOS_DATETIME day{};
    day.year = 2012;
    day.month = 3;
    day.day = 7;
    day.hour = 9;
    ASSERT_TRUE(algebra->CreateSession(u"Quiz", 0, day, &quiz));
    ASSERT_TRUE(quiz->CreateQuestion(0, &question));
    ASSERT_TRUE(question->SetResponse(ada.Get(), 1, 3));
    const std::string cid = std::to_string(algebra->GetId()), sid = std::to_string(ada->GetId());

    BusPeer peer(KAVRA_POLLENGINE_PEER, {"client", s_core->install->Install()});
    EXPECT_EQ(peer.Ask("start", "started"), "1");
    EXPECT_EQ(peer.Ask("watch " + cid, "watching"), "1");
    EXPECT_EQ(peer.Ask("response " + cid + " " + sid, "response"), "1 1");
    events.Take();

    // A rename here reaches the peer's manager and the class's own source, once each.
    ASSERT_TRUE(algebra->SetName(u"Geometry"));
    EXPECT_TRUE(peer.Expect("event 1 0"));
    EXPECT_TRUE(peer.Expect("classevent 1 0"));
    EXPECT_TRUE(peer.Collect("event 1 0", std::chrono::milliseconds(300)).empty());
    EXPECT_TRUE(peer.Collect("classevent 1 0", std::chrono::milliseconds(1)).empty());
    EXPECT_EQ(peer.Ask("name " + cid, "name"), "1 Geometry");
    // And a rename there reaches this process once.
    events.Take();
    EXPECT_EQ(peer.Ask("rename " + cid + " Calculus", "renamed"), "1");
    EXPECT_EQ(Arrivals(events, 1, 0), 1);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(algebra->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Calculus");

    // The date of an attendance change arrives as it was given.
    KOS_DATETIME when = day;
    when.minute = 30;
    ASSERT_TRUE(ada->SetAttendance(when, algebra.Get(), KVM_ATTENDANCE_PRESENT));
    EXPECT_EQ(peer.Expect("date").value_or(""), "date 2012 3 7 9 30");

    // A response in either process clears the response caches of both.
    ASSERT_TRUE(question->SetResponse(ada.Get(), 2, 3));
    EXPECT_TRUE(peer.Expect("event 4 7"));
    EXPECT_EQ(peer.Ask("response " + cid + " " + sid, "response"), "1 2");
    int32_t response = 0, time = 0;
    ASSERT_TRUE(question->GetResponse(ada.Get(), &response, &time));
    EXPECT_EQ(response, 2);
    events.Take();
    EXPECT_EQ(peer.Ask("respond " + cid + " " + sid + " 4", "responded"), "1");
    EXPECT_EQ(Arrivals(events, 4, 7), 1);
    ASSERT_TRUE(question->GetResponse(ada.Get(), &response, &time));
    EXPECT_EQ(response, 4);

    // A deleted class arrives as an object of that id whose row is gone.
    const std::string bid = std::to_string(biology->GetId());
    EXPECT_EQ(peer.Ask("name " + bid, "name"), "1 Biology");
    ASSERT_TRUE(manager->DeleteClass(biology.Get()));
    EXPECT_TRUE(peer.Expect("event 0 1 " + bid + " 0"));
    peer.Stop();
}
