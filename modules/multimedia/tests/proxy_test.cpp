// The player proxy with a fake real player: calls on "MediaPlayerThread", opening by kind,
// closing, the manager's list and events, and redraw pacing.
#include <atomic>

#include "KMSMultimediaClipImpl.h"
#include "KMSMultimediaPlayerImpl.h"
#include "MediaKitTest.h"
#include "UnusedMultimediaOperations.h"
#include "kos/KOSThread.h"

using namespace mediakit_test;

namespace {

std::string CurrentThreadName()
{
    KDKPtr<KOSThread> thread;
    KDKPtr<KOSString> name;
    if (!KDKThreadManager->GetCurrentThread(&thread) || !thread.IsValid() || !thread->GetName(&name)) return "?";
    return kpl::ToUtf8(name->GetBuffer());
}

// What every fake player did, shared with the test.
struct PlayerLog {
    std::mutex lock;
    std::vector<std::string> calls; // "call@thread"
    std::atomic<int> alive{0};
    std::atomic<uint32_t> drawTicks{0}; // how far each Draw moves the test clock
    void Note(const std::string& call)
    {
        std::lock_guard guard(lock);
        calls.push_back(call + "@" + CurrentThreadName());
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard guard(lock);
        return calls;
    }
};

std::atomic<uint32_t> g_clock{1000};

class FakeRealPlayer final : public CountedTestPlayer {
public:
    FakeRealPlayer(PlayerLog& log, KMSMultimediaPlayerImpl* owner) : m_log(log), m_owner(owner) { ++m_log.alive; }
    ~FakeRealPlayer() override { --m_log.alive; }
    uint32_t Open(KMSMultimediaClip*, const char16_t* parameters) override
    {
        m_log.Note("open " + kpl::ToUtf8(parameters));
        return KMS_OPEN_OK;
    }
    bool Close() override
    {
        m_log.Note("close");
        return true;
    }
    bool Play() override
    {
        m_log.Note("play");
        return true;
    }
    uint32_t GetDuration() override { return 150000; }
    bool ModifyFlags(uint32_t, uint32_t) override { return true; }
    int32_t GetState() override { return 1; }
    KMS_SIZE GetSize() override { return {320, 240}; }
    void Draw(KGSGraphics*) override
    {
        g_clock += m_log.drawTicks.load();
        m_log.Note("draw");
    }
    bool SendCommand(const char16_t*) override
    {
        m_owner->RequestRedraw();
        return true;
    }

private:
    PlayerLog& m_log;
    KMSMultimediaPlayerImpl* m_owner;
};

// A stand-in clip of a given kind.
class KindClip final : public UnusedClipOperations {
public:
    explicit KindClip(int32_t kind) : m_kind(kind) {}
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    bool Clone(KOSObject** out) override { return *out = this, true; }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    int32_t GetKind() override { return m_kind; }

private:
    int32_t m_kind;
};

// The multimedia events of one source, as the process's event host delivers them.
class MediaEventLog final : public KOSEventListenerCallback {
public:
    explicit MediaEventLog(KOSEventSource* source) : m_source(source)
    {
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~MediaEventLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const auto* data = static_cast<const KMS_PLAYER_EVENT_DATA*>(event->GetData());
        std::lock_guard guard(m_lock);
        m_events.emplace_back(KOSEventGroupOf(data->code) << 8 | KOSEventCodeOf(data->code), data->player);
    }
    // (group << 8 | code, player) of every event so far.
    std::vector<std::pair<uint32_t, KMSMultimediaPlayer*>> Events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_lock;
    std::vector<std::pair<uint32_t, KMSMultimediaPlayer*>> m_events;
};

// Draws only once the test lets go of its mutex. Not counted: it lives on the test's stack.
class WedgedPlayer final : public UnusedPlayerOperations {
public:
    explicit WedgedPlayer(std::mutex& stuck) : m_stuck(stuck) {}
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    uint32_t Open(KMSMultimediaClip*, const char16_t*) override { return KMS_OPEN_OK; }
    void Draw(KGSGraphics*) override { std::lock_guard wait(m_stuck); }
    bool Play() override { return true; }

private:
    std::mutex& m_stuck;
};

} // namespace

class ProxyTest : public MediaKitTest {
protected:
    void SetUp() override
    {
        MediaKitTest::SetUp();
        KMSSetRealPlayerMaker([this](int32_t kind, KMSMultimediaPlayerImpl* owner) -> KMSMultimediaPlayer* {
            return kind == 3 ? nullptr : new FakeRealPlayer(log, owner);
        });
        KMSMultimediaPlayerImpl::SetTickSource([] { return g_clock.load(); });
    }
    void TearDown() override
    {
        KMSSetRealPlayerMaker({});
        KMSMultimediaPlayerImpl::SetTickSource({});
        KMSMultimediaPlayerImpl::SetTimeouts(std::chrono::milliseconds(60000), std::chrono::milliseconds(30000));
        MediaKitTest::TearDown();
    }
    KDKPtr<KMSMultimediaPlayer> NewPlayer()
    {
        KDKPtr<KMSMultimediaPlayer> player;
        EXPECT_TRUE(factory->CreatePlayer(&player));
        return player;
    }
    PlayerLog log;
};

TEST_F(ProxyTest, CallsRunOnThePlayerThread)
{
    KDKPtr<KMSMultimediaPlayer> player = NewPlayer();
    KindClip video(KMS_MEDIA_VIDEO);
    EXPECT_EQ(player->GetState(), -1); // never opened: answered here
    ASSERT_EQ(player->Open(&video, u"base"), KMS_OPEN_OK);
    EXPECT_TRUE(player->Play());
    EXPECT_EQ(player->GetDuration(), 150000u);
    EXPECT_EQ(player->GetState(), 1);
    EXPECT_EQ(player->GetSize().width, 320.0f);
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"open base@MediaPlayerThread", "play@MediaPlayerThread"}));
    ASSERT_TRUE(player->ModifyFlags(KMS_PLAYER_LOOP | 1, 1));
    EXPECT_EQ(player->GetFlags(), KMS_PLAYER_LOOP);
}

TEST_F(ProxyTest, OpenAnswersByKindAndLeavesNoThreadWithoutAPlayer)
{
    KDKPtr<KMSMultimediaPlayer> player = NewPlayer();
    KindClip flash(KMS_MEDIA_ANIMATION), odd(3), none(-1);
    EXPECT_EQ(player->Open(&flash, nullptr), KMS_OPEN_NO_PLUGIN);
    EXPECT_EQ(player->Open(&odd, nullptr), KMS_OPEN_FAILED);
    EXPECT_EQ(player->Open(&none, nullptr), KMS_OPEN_FAILED);
    EXPECT_FALSE(player->Play()); // not open: no thread answers
    EXPECT_FALSE(player->Close());
    EXPECT_EQ(log.alive.load(), 0);
}

TEST_F(ProxyTest, ASecondOpenClosesTheFirstPlayer)
{
    KDKPtr<KMSMultimediaPlayer> player = NewPlayer();
    KindClip sound(KMS_MEDIA_SOUND), video(KMS_MEDIA_VIDEO);
    ASSERT_EQ(player->Open(&sound, nullptr), KMS_OPEN_OK);
    ASSERT_EQ(player->Open(&video, nullptr), KMS_OPEN_OK);
    EXPECT_EQ(log.alive.load(), 1);
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"open @MediaPlayerThread", "close@MediaPlayerThread",
                                                     "open @MediaPlayerThread"}));
    EXPECT_TRUE(player->Close());
    EXPECT_EQ(log.alive.load(), 0);
}

TEST_F(ProxyTest, TheLastOutsideReleaseClosesThePlayerAndDropsTheProxy)
{
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(manager->GetEventSource(&source));
    MediaEventLog events(source.Get());
    const int before = KMSMultimediaPlayerImpl::LiveCount();
    KMSMultimediaPlayer* player = nullptr;
    ASSERT_TRUE(factory->CreatePlayer(&player));
    KDKPtr<KOSList> players;
    ASSERT_TRUE(manager->GetPlayers(&players));
    EXPECT_EQ(players->GetCount(), 1u);
    players.Release();
    KindClip video(KMS_MEDIA_VIDEO);
    ASSERT_EQ(player->Open(&video, nullptr), KMS_OPEN_OK);
    player->Release();
    EXPECT_EQ(log.alive.load(), 0);
    ASSERT_TRUE(WaitFor([&] { return KMSMultimediaPlayerImpl::LiveCount() == before; }));
    ASSERT_TRUE(manager->GetPlayers(&players));
    EXPECT_EQ(players->GetCount(), 0u);
    ASSERT_TRUE(WaitFor([&] { return events.Events().size() == 2; }));
    EXPECT_EQ(events.Events(), (std::vector<std::pair<uint32_t, KMSMultimediaPlayer*>>{{0x000, player}, {0x001, player}}));
}

TEST_F(ProxyTest, SlowDrawingArmsATimerOfTwiceItsTimeAndFastDrawingStopsIt)
{
    KDKPtr<KMSMultimediaPlayer> player = NewPlayer();
    auto* proxy = static_cast<KMSMultimediaPlayerImpl*>(player.Get());
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(player->GetEventSource(&source));
    MediaEventLog events(source.Get());
    KindClip video(KMS_MEDIA_VIDEO);
    ASSERT_EQ(player->Open(&video, nullptr), KMS_OPEN_OK);

    // A redraw request right after a drawn frame is cast at once.
    player->SendCommand(u"redraw");
    ASSERT_TRUE(WaitFor([&] { return events.Events().size() == 1; }));
    log.drawTicks = 30;
    player->Draw(nullptr);
    EXPECT_EQ(proxy->GetTimerPeriod(), 60u);
    // A fast frame stops the timer at the next flush (the timer's own, or the next request's).
    log.drawTicks = 10;
    player->Draw(nullptr);
    player->SendCommand(u"redraw");
    EXPECT_EQ(proxy->GetTimerPeriod(), 0u);
    ASSERT_TRUE(WaitFor([&] { return events.Events().size() == 2; }));
    EXPECT_EQ(events.Events()[1].first, 0x200u);
}

TEST_F(ProxyTest, ACallThatTimesOutMarksThePlayerDead)
{
    // A real player stuck in Draw: the call gives up, later calls answer at once.
    std::mutex stuck;
    std::unique_lock hold(stuck);
    WedgedPlayer wedged(stuck);
    KMSSetRealPlayerMaker([&](int32_t, KMSMultimediaPlayerImpl*) -> KMSMultimediaPlayer* { return &wedged; });
    KMSMultimediaPlayerImpl::SetTimeouts(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
    KMSMultimediaPlayer* player = nullptr;
    ASSERT_TRUE(factory->CreatePlayer(&player));
    KindClip video(KMS_MEDIA_VIDEO);
    ASSERT_EQ(player->Open(&video, nullptr), KMS_OPEN_OK);
    player->Draw(nullptr);
    EXPECT_FALSE(player->Play());
    EXPECT_FALSE(player->Close());
    hold.unlock(); // the stuck Draw returns, and the thread ends
    EXPECT_TRUE(WaitFor([&] { return player->Close(); }));
    player->Release();
}
