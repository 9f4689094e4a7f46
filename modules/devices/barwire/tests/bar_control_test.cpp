// The capture bar's direct controls, key values and environmental test against a simulated bar
// on a real USB link.
#include "BarTest.h"
#include "kdk/KDKModule.h"

namespace {

// The environmental test events of a protocol as the process event host delivers them.
class EnvironmentLog final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t groupAndCode = 0;
        int32_t percent = -2;
        int32_t ultrasound = -2;
        int32_t infrared = -2;
        std::u16string text;
    };
    explicit EnvironmentLog(KCSEnvironmentalTest* test)
    {
        test->GetEventSource(&m_source);
        m_type = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_ENVIRONMENTAL_TEST) & 0xFFF;
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~EnvironmentLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* r = event->GetData();
        if (KOSEventTypeOf(r->code) != m_type) return;
        Entry e;
        e.groupAndCode = r->code & 0xFFFF;
        if (e.groupAndCode == KCS_TEST_PROGRESS) e.percent = static_cast<const KCS_TEST_PROGRESS_DATA*>(r)->percent;
        if (e.groupAndCode == KCS_TEST_RESULT) {
            const auto* result = static_cast<const KCS_TEST_RESULT_DATA*>(r);
            e.ultrasound = result->ultrasound;
            e.infrared = result->infrared;
            e.text = result->text;
        }
        std::lock_guard lock(m_mutex);
        m_entries.push_back(e);
        m_changed.notify_all();
    }
    // Waits for `count` events in all and answers them.
    std::vector<Entry> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_entries.size() >= count; });
        return m_entries;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    uint32_t m_type = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

std::vector<uint8_t> ControlPacket(std::vector<uint8_t> p)
{
    p.push_back(KBSCheckByte(p.data(), static_cast<uint32_t>(p.size())));
    return p;
}

// The bar's answer to a test: ultrasound and infrared bytes, then zeros to the frame's 16 bytes.
std::vector<uint8_t> TestAnswer(uint8_t ultrasound, uint8_t infrared)
{
    std::vector<uint8_t> p{0x4E, ultrasound, infrared};
    p.resize(15, 0);
    return p;
}

std::u16string StringOf(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

KDKPtr<KCSTrevik> TrevikOf(KBSProtocolImpl* protocol)
{
    KDKPtr<KCSTrevik> trevik;
    EXPECT_TRUE(protocol->QueryInterface(&IID_KCSTrevik, reinterpret_cast<void**>(&trevik)));
    return trevik;
}

TEST_F(BarTest, ControlsSendTheirPackets)
{
    auto bar = Ready();
    KDKPtr<KCSTrevik> trevik = TrevikOf(protocol.Get());
    ASSERT_TRUE(trevik.IsValid());
    struct Case {
        std::function<void()> call;
        std::vector<uint8_t> packet; // whole, check byte included
    };
    const Case cases[] = {
        {[&] { EXPECT_TRUE(trevik->SetMode(1)); }, {0x91, 0x00, 0x91}},
        {[&] { EXPECT_TRUE(trevik->SetMode(0)); }, {0x91, 0x01, 0x90}},
        {[&] { EXPECT_TRUE(trevik->SetMode(3)); }, {0x91, 0x03, 0x92}},
        {[&] { EXPECT_TRUE(trevik->SetMode(7)); }, {0x91, 0x00, 0x91}},
        {[&] { trevik->SetReportOptions(2, 3, 1, true); }, {0x82, 0x19, 0x0D, 0x96}},
        // Out-of-range options add nothing to the word.
        {[&] { trevik->SetReportOptions(0, 4, -1, false); }, {0x82, 0x10, 0x00, 0x92}},
        {[&] { trevik->StopReporting(); }, {0x41, 0x55, 0x14}},
        {[&] { trevik->StartReporting(); }, {0x31, 0x55, 0x64}},
    };
    for (const Case& c : cases) {
        const size_t before = bar->Received().size();
        c.call();
        const auto received = bar->Received();
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back(), c.packet);
    }
    // The versions the set-up read: DSP 1.10, PM 1.20 (third version byte 20), configuration 1.1.
    EXPECT_EQ(trevik->GetDspVersion(), 0x010A);
    EXPECT_EQ(trevik->GetPmVersion(), 0x0114);
    EXPECT_EQ(trevik->GetScratchpadVersion(), 0x0101);
    EXPECT_EQ(trevik->GetProductId(), 0x010002);
}

TEST_F(BarTest, KeyValuesGoToTheBarAndComeBack)
{
    auto bar = Ready();
    KDKPtr<KCSTrevik> trevik = TrevikOf(protocol.Get());
    StartPump();
    const size_t before = bar->Received().size();
    EXPECT_EQ(trevik->GetKeyValue(2), -1);
    EXPECT_FALSE(trevik->SetKeyValue(-1, 5));
    EXPECT_EQ(bar->Received().size(), before) << "an unknown key sends nothing";

    ASSERT_TRUE(trevik->SetKeyValue(1, 0xA1B2C3D4));
    EXPECT_EQ(bar->Received().back(), ControlPacket({0x25, 0x02, 0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(static_cast<uint32_t>(trevik->GetKeyValue(1)), 0xA1B2C3D4u);
    EXPECT_EQ(bar->Received().back(), ControlPacket({0x81, 0x02}));
    // Key 0 is the bar's key 1, which holds nothing yet: the bar answers 0.
    EXPECT_EQ(trevik->GetKeyValue(0), 0);
    StopPump();
}

TEST_F(BarTest, ABarWithoutKeyValuesRefusesThemAndNothingWorksWithoutALink)
{
    SimCaptureBar::Config config;
    config.dspVersions = {1, 9}; // generation 3 with DSP minor 9
    auto bar = Ready(config);
    KDKPtr<KCSTrevik> trevik = TrevikOf(protocol.Get());
    const size_t before = bar->Received().size();
    EXPECT_EQ(trevik->GetKeyValue(0), -1);
    EXPECT_FALSE(trevik->SetKeyValue(0, 1));
    EXPECT_EQ(bar->Received().size(), before);

    protocol->Close();
    KDKPtr<KCSEnvironmentalTest> test;
    ASSERT_TRUE(protocol->QueryInterface(&IID_KCSEnvironmentalTest, reinterpret_cast<void**>(&test)));
    EXPECT_FALSE(test->StartTest());
    EXPECT_FALSE(trevik->SetMode(1));
    EXPECT_EQ(bar->Received().size(), before);
}

// While the bar measures, pen reports go on as usual: only its 0x4E answer ends the test.
TEST_F(BarTest, TheTestWaitsForTheBarsAnswerAndPenReportsStillArrive)
{
    auto bar = Ready();
    KDKPtr<KCSEnvironmentalTest> test;
    ASSERT_TRUE(protocol->QueryInterface(&IID_KCSEnvironmentalTest, reinterpret_cast<void**>(&test)));
    EXPECT_TRUE(test->IsTestSupported());
    EnvironmentLog log(test.Get());
    ASSERT_TRUE(test->StartTest());
    EXPECT_EQ(bar->Received().back(), ControlPacket({0xE1, 0x55}));
    EXPECT_EQ(test->GetInfraredResult(), KCS_TEST_RUNNING);

    bar->Send({0x22, 0x01, 0x01});
    bar->Send({0x24, 0x0F, 0xA0, 0x07, 0xD0});
    EXPECT_EQ(Next().result, KBS_EVENT_PEN_DOWN);
    EXPECT_EQ(test->GetUltrasoundResult(), KCS_TEST_RUNNING) << "a pen point is not the answer";
    EXPECT_EQ(test->GetInfraredResult(), KCS_TEST_RUNNING);

    bar->Send(TestAnswer(0x10, 0x05));
    Next(3);
    EXPECT_EQ(test->GetUltrasoundResult(), KCS_TEST_PASSED);
    EXPECT_EQ(test->GetInfraredResult(), KCS_TEST_FAILED);
    const auto events = log.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].groupAndCode, KCS_TEST_PROGRESS);
    EXPECT_EQ(events[0].percent, 0);
    EXPECT_EQ(events[1].groupAndCode, KCS_TEST_PROGRESS);
    EXPECT_EQ(events[1].percent, 100);
    EXPECT_EQ(events[2].groupAndCode, KCS_TEST_RESULT);
    EXPECT_EQ(events[2].ultrasound, KCS_TEST_PASSED);
    EXPECT_EQ(events[2].infrared, KCS_TEST_FAILED);
    EXPECT_EQ(events[2].text, StringOf(u"STR_TEST_IR_FAILED"));

    // The test is over: a later 0x4E is not taken again.
    bar->Send(TestAnswer(0x10, 0x10));
    Next(3);
    EXPECT_EQ(test->GetInfraredResult(), KCS_TEST_FAILED);
}

TEST_F(BarTest, ATestWithoutAnAnswerFailsBothPartsAfterTwentyFiveSeconds)
{
    auto bar = Ready();
    KDKPtr<KCSEnvironmentalTest> test;
    ASSERT_TRUE(protocol->QueryInterface(&IID_KCSEnvironmentalTest, reinterpret_cast<void**>(&test)));
    EnvironmentLog log(test.Get());
    ASSERT_TRUE(test->StartTest());
    barClock.now += KBS_TEST_ANSWER_MS - 200;
    Next(1);
    EXPECT_EQ(test->GetInfraredResult(), KCS_TEST_RUNNING) << "still within the wait";
    barClock.now += 200;
    Next(1);
    EXPECT_EQ(test->GetUltrasoundResult(), KCS_TEST_FAILED);
    EXPECT_EQ(test->GetInfraredResult(), KCS_TEST_FAILED);
    const auto events = log.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].text, StringOf(u"STR_TEST_IR_US_FAILED"));

    // Both parts passing.
    ASSERT_TRUE(test->StartTest());
    bar->Send(TestAnswer(0x10, 0x10));
    Next(3);
    EXPECT_EQ(test->GetUltrasoundResult(), KCS_TEST_PASSED);
    EXPECT_EQ(test->GetInfraredResult(), KCS_TEST_PASSED);
    EXPECT_EQ(log.WaitFor(6).back().text, StringOf(u"STR_TEST_PASSED"));
}

} // namespace
