// The device source: matching links to factories, the order factories are tried in, start and
// stop, and the capture device threads that turn protocol results into device events.
#include "SourceTest.h"

namespace {

// The device events of one source as the process event host delivers them.
class Listener final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t code;
        float x = 0, y = 0;
        uint32_t reason = 0;
    };
    // `call` runs on the event host's thread for every unknown-device event.
    explicit Listener(KOSEventSource* source, std::function<void()> call = nullptr)
        : m_source(source), m_call(std::move(call))
    {
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~Listener() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        Entry entry{event->GetType() & 0xFFFF};
        if (entry.code >= KCS_INPUT_DOWN && entry.code <= KCS_INPUT_MOVE) {
            const auto* r = static_cast<const KCS_INPUT_EVENT_DATA*>(event->GetData());
            entry.x = r->x;
            entry.y = r->y;
        } else if (entry.code == KCS_DEVICE_UNKNOWN) {
            entry.reason = static_cast<const KCS_UNKNOWN_DEVICE_EVENT_DATA*>(event->GetData())->reason;
            if (m_call) m_call();
        }
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    // From the first pen or command event on (the notices of the connection that made the
    // device may still be on their way when the listener is added).
    std::vector<Entry> Entries()
    {
        std::lock_guard lock(m_mutex);
        auto first = std::find_if(m_entries.begin(), m_entries.end(),
                                  [](const Entry& e) { return e.code >= KCS_INPUT_DOWN || e.code < 0x100; });
        return std::vector<Entry>(first, m_entries.end());
    }
    size_t Count(uint32_t code)
    {
        size_t n = 0;
        for (const Entry& e : Entries()) n += e.code == code;
        return n;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    std::function<void()> m_call;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

TEST(DeviceSourceMatch, FactoryAndLinkTypes)
{
    struct Case {
        uint32_t factory, link;
        bool match;
    } const cases[] = {
        {0x2FFFF, 0x20000, true},     {0x2FFFF, 0x20001, true},     {0x20000, 0x20001, false},
        {0x20000, 0x20000, true},     {0x10000, 0x20000, false},    {0xFFFFFFFF, 0x30000, true},
        {0x20000, 0xFFFFFFFF, true},  {0x20002, 0x2FFFF, true},     {0xFFFF0000, 0x40000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KBSDeviceSourceImpl::MatchType(c.factory, c.link), c.match) << std::hex << c.factory << " " << c.link;
}

TEST_F(SourceTest, WhenTheFirstFactoryRefusesTheSecondOfTheTypeGetsTheSameOpenLink)
{
    KDKPtr<ScriptedLink> link;
    link.Attach(new ScriptedLink);
    KDKPtr<ScriptedFactory> first, other, second;
    first.Attach(new ScriptedFactory(KBS_CONNECTION_USB8, SetupPlan{.accept = false}));
    other.Attach(new ScriptedFactory(KBS_CONNECTION_HID, SetupPlan{}));
    second.Attach(new ScriptedFactory(KBS_CONNECTION_USB8, SetupPlan{}));
    ASSERT_TRUE(source->AddProtocolFactory(first.Get()));
    ASSERT_TRUE(source->AddProtocolFactory(other.Get()));
    ASSERT_TRUE(source->AddProtocolFactory(second.Get()));
    ASSERT_TRUE(source->AddConnection(link.Get()));
    ASSERT_TRUE(source->Start());
    EXPECT_FALSE(source->Start()) << "already running";
    ASSERT_TRUE(WaitUntil([&] { return link->inUse.load(); }));
    EXPECT_EQ(first->setups.load(), 1);
    EXPECT_EQ(other->setups.load(), 0) << "another connection type";
    EXPECT_EQ(second->setups.load(), 1);
    EXPECT_EQ(link->opens, 1) << "the refused link was not closed in between";

    EXPECT_FALSE(source->RemoveProtocolFactory(first.Get())) << "refused while running";
    ASSERT_TRUE(source->Stop());
    EXPECT_FALSE(link->inUse.load());
    EXPECT_TRUE(source->RemoveProtocolFactory(first.Get()));
    KDKPtr<ScriptedFactory> stranger;
    stranger.Attach(new ScriptedFactory(KBS_CONNECTION_USB8, SetupPlan{}));
    EXPECT_TRUE(source->RemoveProtocolFactory(stranger.Get())) << "a factory never registered";
    EXPECT_FALSE(source->Stop()) << "not running";
}

TEST_F(SourceTest, StopDuringAWaitingSetupClosesTheLinkAndReturnsWhenNoLinkIsInUse)
{
    KDKPtr<ScriptedLink> link;
    link.Attach(new ScriptedLink);
    KDKPtr<ScriptedFactory> factory;
    factory.Attach(new ScriptedFactory(KBS_CONNECTION_USB8, SetupPlan{.waitForClose = true}));
    source->AddProtocolFactory(factory.Get());
    source->AddConnection(link.Get());
    ASSERT_TRUE(source->Start());
    ASSERT_TRUE(WaitUntil([&] { return factory->setups.load() == 1; }));
    EXPECT_TRUE(source->Stop());
    EXPECT_FALSE(link->IsOpen());
    EXPECT_FALSE(link->inUse.load());
}

TEST_F(SourceTest, AnUnidentifiedDeviceIsAnnouncedOncePerScanAndItsListenersMayCallTheSource)
{
    KDKPtr<ScriptedLink> link, stranger;
    link.Attach(new ScriptedLink);
    stranger.Attach(new ScriptedLink);
    KDKPtr<ScriptedFactory> factory;
    factory.Attach(new ScriptedFactory(KBS_CONNECTION_USB8, SetupPlan{.productId = -1}));
    source->AddProtocolFactory(factory.Get());
    source->AddConnection(link.Get());
    KDKPtr<KOSEventSource> events;
    ASSERT_TRUE(manager->GetEventSource(&events));
    // The listener takes the source's list lock while the scan waits for it.
    Listener unknown(events.Get(), [&] { source->RemoveConnection(stranger.Get()); });
    ASSERT_TRUE(source->Start());
    ASSERT_TRUE(WaitUntil([&] { return unknown.Count(KCS_DEVICE_UNKNOWN) >= 3; }));
    ASSERT_TRUE(source->Stop());
    const auto entries = unknown.Entries();
    for (const auto& e : entries) EXPECT_EQ(e.reason, KCS_UNKNOWN_NOT_IDENTIFIED);
    EXPECT_EQ(static_cast<int>(unknown.Count(KCS_DEVICE_UNKNOWN)), factory->setups.load()) << "one event per scan";
    EXPECT_EQ(link->opens, factory->setups.load());
    EXPECT_FALSE(link->IsOpen()) << "closed each time";
}

class CaptureThreadTest : public SourceTest {
protected:
    // Starts the source on one link whose device is the staged capture bar, and waits until the
    // device is connected; `log` then listens to it.
    KDKPtr<KCSDevice> Attach()
    {
        link.Attach(new ScriptedLink);
        factory.Attach(new ScriptedFactory(KBS_CONNECTION_USB8, SetupPlan{}));
        source->AddProtocolFactory(factory.Get());
        source->AddConnection(link.Get());
        EXPECT_TRUE(source->Start());
        KDKPtr<KCSDevice> device;
        EXPECT_TRUE(WaitUntil([&] {
            KDKPtr<KOSList> devices;
            KOSInterface* head = nullptr;
            if (!manager->GetDevices(KCS_STYLE_CONNECTED, 0, &devices, 1) || !devices->GetHead(&head)) return false;
            device = static_cast<KCSDevice*>(head);
            return true;
        }));
        return device;
    }
    KDKPtr<ScriptedLink> link;
    KDKPtr<ScriptedFactory> factory;
};

TEST_F(CaptureThreadTest, ProtocolResultsBecomePenEventsAndALostLinkIsOfferedAgain)
{
    KDKPtr<KCSDevice> device = Attach();
    ASSERT_TRUE(device.IsValid());
    KDKPtr<KOSEventSource> events;
    device->GetEventSource(&events);
    Listener log(events.Get());
    link->Play({{KBS_EVENT_PEN_MOVE, 0, 0, 10, 10},   // a move without a down starts the stroke
                {KBS_EVENT_PEN_MOVE, 0, 0, 12, 11},
                {KBS_EVENT_PEN_UP, 0, 0, 99, 99},     // the up carries the last point
                {KBS_EVENT_PEN_UP, 0},                // not down: nothing
                {KBS_EVENT_PEN_DOWN, 5, 0, 1, 1},     // no pen 5: ignored
                {KBS_EVENT_LINK_LOST, 5},             // ignored
                {KBS_EVENT_COMMAND, 0x21},
                {KBS_EVENT_LINK_LOST, 0}});
    const bool ended = WaitUntil([&] { return log.Count(KCS_NOTICE_CONNECTION) >= 1; });
    std::vector<uint32_t> codes;
    for (const auto& e : log.Entries())
        if (codes.size() < 6) codes.push_back(e.code); // the link offered again connects it anew
    EXPECT_EQ(codes, (std::vector<uint32_t>{KCS_INPUT_DOWN, KCS_INPUT_MOVE, KCS_INPUT_UP, KCS_INPUT_COMMAND,
                                            KCS_NOTICE_STYLE, KCS_NOTICE_CONNECTION}));
    ASSERT_TRUE(ended);
    const auto entries = log.Entries();
    // The capture bar's surface is 72 wide and its form 30: centred, the form moves right by 21.
    EXPECT_EQ(entries[2].x, entries[1].x);
    EXPECT_EQ(entries[2].y, 11.0f);
    ASSERT_TRUE(WaitUntil([&] { return link->opens >= 2; })) << "the link given back is offered again";
}

TEST_F(CaptureThreadTest, AStrokeCutByALostLinkEndsWithAnUpAtItsLastPoint)
{
    KDKPtr<KCSDevice> device = Attach();
    ASSERT_TRUE(device.IsValid());
    KDKPtr<KOSEventSource> events;
    device->GetEventSource(&events);
    Listener log(events.Get());
    link->Play({{KBS_EVENT_PEN_DOWN, 1, 0, 20, 20}, {KBS_EVENT_PEN_MOVE, 1, 0, 25, 22}, {KBS_EVENT_LINK_LOST, 0}});
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KCS_NOTICE_CONNECTION) >= 1; }));
    const auto entries = log.Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0].code, KCS_INPUT_DOWN);
    EXPECT_EQ(entries[1].code, KCS_INPUT_MOVE);
    EXPECT_EQ(entries[2].code, KCS_INPUT_UP) << "no stroke stays open";
    EXPECT_EQ(entries[2].x, entries[1].x);
    EXPECT_EQ(entries[2].y, entries[1].y);
}

TEST_F(CaptureThreadTest, RemovingALinkInUseReturnsOnceItsDeviceThreadHasEnded)
{
    KDKPtr<KCSDevice> device = Attach();
    ASSERT_TRUE(device.IsValid());
    ASSERT_TRUE(link->inUse.load());
    EXPECT_TRUE(source->RemoveConnection(link.Get()));
    EXPECT_FALSE(link->inUse.load()) << "given back before RemoveConnection returned";
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(link->opens, 1) << "a removed link is not offered again";
}

} // namespace
