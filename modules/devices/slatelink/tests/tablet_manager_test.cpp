// The tablet manager: pen reports as mouse input on the primary monitor, the button changes,
// deferring to the desktop's own tablet input, express keys as events, the listener's commands,
// and a report from a tablet on the bus to the mouse.
#include <atomic>

#include "KSATabletEventListener.h"
#include "TabletTestSupport.h"
#include "kce/KCECommandManager.h"

namespace {

// Keeps the express-key events cast on a source, delivered by an event host of its own.
class KeyEventRecorder final : public KOSEventListenerCallback {
public:
    explicit KeyEventRecorder(KOSEventSource* source) : m_source(source)
    {
        KDKEventFactory->CreateEventHost(&m_host);
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        m_host->AddListener(source, m_listener.Get());
    }
    ~KeyEventRecorder() override { m_host->RemoveListener(m_source, m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const auto* data = static_cast<const KSA_TABLET_KEY_EVENT*>(event->GetData());
        std::lock_guard lock(mutex);
        events.push_back(*data);
    }
    std::vector<KSA_TABLET_KEY_EVENT> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    KOSEventSource* m_source;
    KDKPtr<KOSEventHost> m_host;
    KDKPtr<KOSEventListener> m_listener;
    std::mutex mutex;
    std::vector<KSA_TABLET_KEY_EVENT> events;
};

// Records the commands it is asked to run: the name and the element's second attribute.
class RecordingCommands final : public KOSRefCounted<KCECommandManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCECommandManager, IID_KOSInterface);
    }
    bool RegisterCommand(const char16_t*, KCECommandCallback*) override { return false; }
    bool UnregisterCommand(const char16_t*) override { return true; }
    bool GetCommands(KOSList**) override { return false; }
    bool ExecuteCommandFile(const char16_t*) override { return false; }
    bool ExecuteCommand(const char16_t* name, KOSXMLElement* command) override
    {
        KDKPtr<KOSString> tool;
        command->GetAttribute(u"TOOL", &tool);
        std::lock_guard lock(mutex);
        runs.emplace_back(name, tool.IsValid() ? tool->GetBuffer() : u"");
        return true;
    }
    std::vector<std::pair<std::u16string, std::u16string>> Runs()
    {
        std::lock_guard lock(mutex);
        return runs;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<std::u16string, std::u16string>> runs;
};

class TabletManager : public TabletTest {
protected:
    void SetUp() override
    {
        TabletTest::SetUp();
        manager.Attach(KSATabletManagerImpl::Create(&pointer, eventType, [this] { return nativeInput.load(); }, false));
        ASSERT_TRUE(manager.IsValid());
    }
    void Report(const std::vector<uint8_t>& report)
    {
        manager->OnReport(report.data(), static_cast<uint32_t>(report.size()));
    }
    RecordingTabletPointer pointer;
    std::atomic<bool> nativeInput{false};
    KDKPtr<KSATabletManagerImpl> manager;
};

TEST_F(TabletManager, PenPositionsSpanThePrimaryMonitorWithoutClamping)
{
    struct Case {
        KOSRECT monitor;
        uint16_t x, y;
        float screenX, screenY;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 8000, 6000, 960, 540},
        {{0, 0, 1920, 1080}, 16000, 12000, 1920, 1080},
        {{0, 0, 1920, 1080}, 65535, 0, 65535 * 0.12f, 0},
        // A monitor that moved: the transform is rebuilt and its origin added.
        {{1920, 100, 2944, 868}, 8000, 6000, 2432, 484},
    };
    for (const Case& c : cases) {
        pointer.SetMonitor(c.monitor);
        Report(PenReport(0, c.x, c.y));
        const TabletMouseCall last = pointer.Calls().back();
        EXPECT_EQ(last.kind, 'M');
        EXPECT_EQ(last.key, 0);
        EXPECT_FLOAT_EQ(last.x, c.screenX) << c.x;
        EXPECT_FLOAT_EQ(last.y, c.screenY) << c.y;
    }
}

TEST_F(TabletManager, ButtonChangesPressReleaseAndDoubleClick)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> states;
        std::vector<std::pair<char, uint8_t>> calls;
    };
    const Case cases[] = {
        {"tip down, drag, up", {1, 1, 0}, {{'D', 147}, {'M', 147}, {'U', 147}}},
        {"barrel down and up", {2, 0}, {{'D', 148}, {'U', 148}}},
        {"tip straight to barrel", {1, 2}, {{'D', 147}, {'U', 147}, {'D', 148}}},
        {"both from hover: one double click, then nothing",
         {0, 3, 3, 3},
         {{'M', 0}, {'D', 147}, {'U', 147}, {'D', 147}, {'U', 147}}},
        {"both from tip releases the tip first", {1, 3}, {{'D', 147}, {'U', 147}, {'D', 147}, {'U', 147}, {'D', 147}, {'U', 147}}},
    };
    for (const Case& c : cases) {
        KDKPtr<KSATabletManagerImpl> fresh;
        RecordingTabletPointer recorder;
        fresh.Attach(KSATabletManagerImpl::Create(&recorder, eventType, {}, false));
        for (uint8_t state : c.states) {
            const std::vector<uint8_t> report = PenReport(state, 8000, 6000);
            fresh->OnReport(report.data(), 8);
        }
        std::vector<std::pair<char, uint8_t>> seen;
        for (const TabletMouseCall& call : recorder.Calls()) {
            seen.emplace_back(call.kind, call.key);
            EXPECT_EQ(call.x, 960);
            EXPECT_EQ(call.y, 540);
        }
        EXPECT_EQ(seen, c.calls) << c.what;
    }
}

TEST_F(TabletManager, PenReportsAreDroppedWhileTheDesktopsTabletInputRuns)
{
    nativeInput = true;
    Report(PenReport(1, 8000, 6000));
    EXPECT_TRUE(pointer.Calls().empty());
    // The check is asked again for every report, and the earlier one left no button state.
    nativeInput = false;
    Report(PenReport(1, 8000, 6000));
    EXPECT_EQ(pointer.Calls(), (std::vector<TabletMouseCall>{{'D', 147, 960, 540}}));
}

TEST_F(TabletManager, ExpressKeysFireOnTheReleaseOfTheKeyPressedFirst)
{
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(manager->GetEventSource(&source));
    KeyEventRecorder recorder(source.Get());
    // Key 7 down, a release naming key 8: nothing. Key 33 is outside the map: nothing. Then key
    // 7 down, key 9 down (ignored while 7 is held), key 7 up: index 3. Then key 32: index 15.
    for (const auto& report : {KeyReport(true, 7), KeyReport(false, 8), KeyReport(true, 33), KeyReport(false, 33),
                               KeyReport(true, 7), KeyReport(true, 9), KeyReport(false, 7), KeyReport(true, 32),
                               KeyReport(false, 32)})
        Report(report);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events().size() == 2; }));
    const auto events = recorder.Events();
    EXPECT_EQ(events[0].index, 3);
    EXPECT_EQ(events[0].code, KOSMakeEventCode(eventType, KSA_TABLET_GROUP_KEYS, KSA_TABLET_CODE_EXPRESS_KEY));
    EXPECT_EQ(events[0].accessor(events[0].context, 1), source.Get());
    EXPECT_EQ(events[1].index, 15);
    // Reports of other ids and short reports change nothing.
    Report({9, 1, 0, 0, 0, 0, 0, 0});
    const uint8_t shortPen[] = {16, 1, 0};
    manager->OnReport(shortPen, sizeof shortPen);
    EXPECT_TRUE(pointer.Calls().empty());
}

TEST(TabletCommands, KeyCodesSelectSixteenCommands)
{
    EXPECT_EQ(KSATabletManagerImpl::CommandIndexOf(0), -1);
    EXPECT_EQ(KSATabletManagerImpl::CommandIndexOf(1), 0);
    EXPECT_EQ(KSATabletManagerImpl::CommandIndexOf(2), 0);
    EXPECT_EQ(KSATabletManagerImpl::CommandIndexOf(7), 3);
    EXPECT_EQ(KSATabletManagerImpl::CommandIndexOf(31), 15);
    EXPECT_EQ(KSATabletManagerImpl::CommandIndexOf(32), 15);
    EXPECT_EQ(KSATabletManagerImpl::CommandIndexOf(33), -1);
}

TEST_F(TabletManager, TheListenerRunsTheKeysCommandThroughTheCommandManager)
{
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(manager->GetEventSource(&source));
    KDKPtr<KSATabletEventListener> listener;
    listener.Attach(KSATabletEventListener::Create(source.Get(), eventType));
    ASSERT_TRUE(listener.IsValid());

    struct Row {
        uint32_t index;
        const char16_t* name;
        const char16_t* attribute;
        const char16_t* value;
        const char16_t* commandLine;
    };
    const Row rows[] = {
        {0, u"KOM_CHANGE_TOOL", u"TOOL", u"SELECTION", nullptr},
        {3, u"KOM_CHANGE_TOOL", u"TOOL", u"ERASER", nullptr},
        {8, u"KOM_SEND_COMMAND", u"ID", u"SCREEN_CAPTURE", nullptr},
        {10, u"KOS_APPLICATION", u"SYSNAME", KSA_SCRIBEPAD_APP_ID, u"<TOGGLE>"},
        {13, u"KOS_APPLICATION", u"SYSNAME", KSA_NOTEBOOK_APP_ID, nullptr},
        {15, u"KOS_APPLICATION", u"SYSNAME", KSA_RECORDER_APP_ID, u"<TOGGLE>"},
    };
    auto text = [](KOSXMLElement* element, const char16_t* name) {
        KDKPtr<KOSString> value;
        return element->GetAttribute(name, &value) && value.IsValid() ? std::u16string(value->GetBuffer())
                                                                      : std::u16string(u"(none)");
    };
    for (const Row& row : rows) {
        KOSXMLElement* element = listener->CommandOf(row.index);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(text(element, u"NAME"), row.name);
        EXPECT_EQ(text(element, row.attribute), row.value);
        EXPECT_EQ(text(element, u"COMMAND_LINE"), row.commandLine != nullptr ? row.commandLine : u"(none)");
    }
    EXPECT_EQ(listener->CommandOf(16), nullptr);

    // Without a command manager a key does nothing (delivered here at once); with one the
    // key's command runs.
    KSA_TABLET_KEY_EVENT record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(eventType, KSA_TABLET_GROUP_KEYS, KSA_TABLET_CODE_EXPRESS_KEY);
    record.index = 0;
    KDKPtr<KOSEvent> early;
    ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &early));
    listener->OnEvent(early.Get());
    KDKPtr<RecordingCommands> commands;
    commands.Attach(new RecordingCommands);
    ASSERT_TRUE(tabletCore.root->RegisterService(&IID_KCECommandManager, commands.Get()));
    Report(KeyReport(true, 7));
    Report(KeyReport(false, 7));
    const bool ran = WaitUntil([&] { return !commands->Runs().empty(); });
    tabletCore.root->UnregisterService(&IID_KCECommandManager);
    ASSERT_TRUE(ran);
    EXPECT_EQ(commands->Runs(), (std::vector<std::pair<std::u16string, std::u16string>>{{u"KOM_CHANGE_TOOL", u"ERASER"}}));
}

TEST_F(TabletManager, AReportFromATabletOnTheBusMovesTheMouse)
{
    auto tablet = PlugTablet();
    RecordingTabletPointer recorder;
    KDKPtr<KSATabletManagerImpl> reading;
    reading.Attach(KSATabletManagerImpl::Create(&recorder, eventType, {}));
    ASSERT_TRUE(reading.IsValid());
    tablet->Send(PenReport(0, 8000, 6000));
    ASSERT_TRUE(WaitUntil([&] { return !recorder.Calls().empty(); }));
    EXPECT_EQ(recorder.Calls(), (std::vector<TabletMouseCall>{{'M', 0, 960, 540}}));
}

} // namespace
