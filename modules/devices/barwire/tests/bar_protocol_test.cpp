// The capture-bar protocol against a simulated bar on a real USB link: packets and results,
// buttons, set-up and restarts, updates, and the local storage.
#include <fstream>

#include "BarTest.h"

namespace {

// The local storage events of a protocol as the process event host delivers them.
class StorageLog final : public KOSEventListenerCallback {
public:
    explicit StorageLog(KCSLocalStorage* storage)
    {
        storage->GetEventSource(&m_source);
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~StorageLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        std::lock_guard lock(m_mutex);
        m_codes.push_back(event->GetType() & 0xFFFF);
        if ((event->GetType() & 0xFFFF) == KCS_STORAGE_STROKE) {
            const auto* r = static_cast<const KCS_STORAGE_STROKE_DATA*>(event->GetData());
            std::vector<KOS_POINTF> points(r->count);
            std::memcpy(points.data(), r->points, sizeof(KOS_POINTF) * r->count);
            m_strokes.push_back(points);
        }
        m_changed.notify_all();
    }
    // Waits until an event of that code has come.
    bool WaitFor(uint32_t code)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end(); });
    }
    // The codes other than progress reports, in order.
    std::vector<uint32_t> Outcomes()
    {
        std::lock_guard lock(m_mutex);
        std::vector<uint32_t> out;
        for (uint32_t c : m_codes)
            if (c != KCS_STORAGE_PROGRESS && c != KCS_STORAGE_DECODE_PROGRESS) out.push_back(c);
        return out;
    }
    std::vector<std::vector<KOS_POINTF>> Strokes()
    {
        std::lock_guard lock(m_mutex);
        return m_strokes;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_codes;
    std::vector<std::vector<KOS_POINTF>> m_strokes;
};

TEST_F(BarTest, PacketsBecomeResults)
{
    struct Step {
        std::vector<uint8_t> packet; // sent with its check byte
        int32_t result, code, flags;
        float x, y;
    };
    const std::vector<std::vector<Step>> cases = {
        {{{0x22, 0x01, 0x01}, 0, 0, 0, 0, 0},
         {{0x24, 0x0F, 0xA0, 0x07, 0xD0}, KBS_EVENT_PEN_DOWN, 1, 0, 40.0f, 20.0f},
         {{0x24, 0x0F, 0xA1, 0x07, 0xD0}, KBS_EVENT_PEN_MOVE, 1, 0, 40.01f, 20.0f},
         {{0x51, 0x00}, KBS_EVENT_PEN_UP, 1, 0, 0, 0}},
        {{{0x22, 0x01, 16}, 0, 0, 0, 0, 0}, {{0x24, 0, 100, 0xFF, 0x9C}, KBS_EVENT_PEN_DOWN, 0, 1, 1.0f, -1.0f}},
        {{{0x22, 0x01, 48}, 0, 0, 0, 0, 0}, {{0x24, 0, 100, 0, 100}, KBS_EVENT_PEN_DOWN, 0, 0, 1.0f, 1.0f}},
        // No pen: the point is dropped, and so is the pen up.
        {{{0x22, 0x01, 25}, 0, 0, 0, 0, 0}, {{0x24, 0, 100, 0, 100}, 0, 0, 0, 0, 0}, {{0x51, 0x00}, 0, 0, 0, 0, 0}},
        {{{0x92, 0x01, 0x00}, KBS_EVENT_COMMAND, KBS_STATUS_ONE, -1, 0, 0}},
    };
    auto bar = Ready();
    for (const auto& steps : cases) {
        for (const Step& s : steps) {
            bar->Send(s.packet);
            const BarEvent e = Next(s.result == 0 ? 1 : 50);
            EXPECT_EQ(e.result, s.result) << std::hex << int(s.packet[0]);
            if (s.result == KBS_EVENT_PEN_DOWN || s.result == KBS_EVENT_PEN_MOVE) {
                EXPECT_EQ(e.code, s.code);
                EXPECT_EQ(e.flags, s.flags);
                EXPECT_NEAR(e.x, s.x, 1e-4);
                EXPECT_NEAR(e.y, s.y, 1e-4);
            } else if (s.result != 0) {
                EXPECT_EQ(e.code, s.code);
            }
        }
    }
}

TEST_F(BarTest, ABrokenCheckByteRestartsTheLinkAfterThreeSeconds)
{
    auto bar = Ready();
    ASSERT_EQ(bar->CountReceived(0x11), 1u);
    bar->SendRaw({0x22, 0x01, 0x01, 0x99});
    EXPECT_EQ(Next(1).result, 0);
    EXPECT_EQ(barClock.Count(3000), 1u);
    // Set up again on the same link, and the bar works on.
    EXPECT_EQ(bar->CountReceived(0x11), 2u);
    bar->Send({0x22, 0x01, 0x01});
    bar->Send({0x24, 0x00, 0x01, 0x00, 0x01});
    EXPECT_EQ(Next().result, KBS_EVENT_PEN_DOWN);
}

TEST_F(BarTest, ButtonsReportTheLowestChangedBitAndAHoldOnce)
{
    SimCaptureBar::Config config;
    config.buttons = {2, 5, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; // 1, hold, 2
    auto bar = Ready(config);
    // Buttons 0 and 2 pressed together: only the lower is handled; releasing both reports it.
    bar->Send({0xB2, 0x00, 0x05});
    EXPECT_EQ(Next(1).result, 0);
    bar->Send({0xB2, 0x00, 0x00});
    BarEvent e = Next();
    EXPECT_EQ(e.result, KBS_EVENT_COMMAND);
    EXPECT_EQ(e.code, 1);

    // The hold button: 0x30001 once after 1.5 s, on an idle call, and nothing on release.
    bar->Send({0xB2, 0x00, 0x02});
    EXPECT_EQ(Next(1).result, 0);
    barClock.now += 2000;
    e = Next(3);
    EXPECT_EQ(e.result, KBS_EVENT_COMMAND);
    EXPECT_EQ(e.code, KBS_BUTTON_HELD);
    EXPECT_EQ(Next(3).result, 0);
    bar->Send({0xB2, 0x00, 0x00});
    EXPECT_EQ(Next(3).result, 0);
    // A short press reports the hold button's own code on release.
    bar->Send({0xB2, 0x00, 0x02});
    bar->Send({0xB2, 0x00, 0x00});
    e = Next();
    EXPECT_EQ(e.code, KBS_BUTTON_HOLD);
}

TEST_F(BarTest, SetupReadsTheBar)
{
    SimCaptureBar::Config config;
    config.receivers = {0, 0, 10000, 0};
    config.versions = {3, 1, 150};
    config.dspVersions = {1, 10};
    config.scratchpadVersion = 7;
    config.silentIdentifies = 2;
    auto bar = Plug(config);
    Attach();
    protocol->StoreKeyValue(0x05, 0x01020304);
    int32_t productId = 0;
    const bool setUp = SetUpBar(&productId);
    ASSERT_TRUE(setUp);
    EXPECT_EQ(productId, 0x010002);
    // The requests in order, the identification on its third attempt.
    std::vector<uint8_t> types;
    for (const auto& p : bar->Received()) types.push_back(p[0]);
    EXPECT_EQ(types, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x53, 0x43, 0x33, 0x13, 0x13, 0x13, 0x13, 0x13, 0xF1, 0x52,
                                           0x25, 0x31}));
    EXPECT_EQ(bar->Received()[13], (std::vector<uint8_t>{0x25, 0x05, 0x01, 0x02, 0x03, 0x04, 0x25 ^ 0x05 ^ 0x01 ^ 0x02 ^ 0x03 ^ 0x04}));
    const auto id = protocol->GetIdentity();
    EXPECT_EQ(id.deviceId, 7);
    EXPECT_EQ(id.pmMajor, 2);
    EXPECT_EQ(id.pmMinor, 51);
    EXPECT_EQ(id.scratchpadMinor, 7);
    EXPECT_TRUE(id.keyValues);
    EXPECT_DOUBLE_EQ(id.boardAngle, 270.0);
    EXPECT_EQ(protocol->GetButtons()[1], 2);
    EXPECT_EQ(protocol->GetCapacity(), 0x68000);
    EXPECT_TRUE(bar->Reporting());
    // Points pass through the board transform: 270 degrees about the first receiver.
    bar->Send({0x22, 0x01, 0x01});
    bar->Send({0x24, 0x03, 0xE8, 0x00, 0x00});
    const BarEvent e = Next();
    EXPECT_NEAR(e.x, 0.0f, 1e-3);
    EXPECT_NEAR(std::abs(e.y), 10.0f, 1e-3);
}

TEST_F(BarTest, SetupFailures)
{
    struct Case {
        const char* what;
        SimCaptureBar::Config config;
        bool ok;
        int32_t productId;
    };
    SimCaptureBar::Config status2, status3, silent, noProduct;
    status2.status = 2;
    status3.status = 3;
    silent.silentIdentifies = 5;
    noProduct.productId = 0xFFFFFF;
    const Case cases[] = {{"status 2", status2, false, -1},
                          {"status 3", status3, false, -1},
                          {"never identifies", silent, false, -1},
                          {"product FF FF FF", noProduct, true, -1}};
    for (const Case& c : cases) {
        auto bar = Plug(c.config);
        Attach();
        int32_t productId = 0;
        EXPECT_EQ(SetUpBar(&productId), c.ok) << c.what;
        EXPECT_EQ(productId, c.productId) << c.what;
        if (c.config.silentIdentifies == 5) {
            EXPECT_EQ(bar->CountReceived(0x11), 5u);
        }
        Detach();
    }
}

TEST_F(BarTest, UnpluggedBarIsReportedLost)
{
    auto bar = Ready();
    bar->Unplug();
    kpl::UsbSimUnplug(plugged.back());
    plugged.pop_back();
    EXPECT_EQ(Next().result, KBS_EVENT_LINK_LOST);
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST_F(BarTest, ConfigurationBlocksAreWrittenAndVerifiedInPieces)
{
    SimCaptureBar::Config config;
    config.productId = 0x0A0B0C;
    config.scratchpadVersion = 2;
    std::string text;
    char line[16];
    for (int i = 0; i < 100; ++i) {
        // Version 0x205 at bytes 94 and 95 (n-6, n-5), above the bar's 0x102.
        const int value = i == 94 ? 2 : i == 95 ? 5 : i;
        std::snprintf(line, sizeof line, "%04X\n", value);
        text += line;
    }
    WriteFile(folder + "/0x000A0B0C.dat", text);
    auto bar = Ready(config);
    EXPECT_TRUE(protocol->IsConfigurationUpdateAvailable());
    StartPump();
    const size_t readsBefore = bar->CountReceived(0x13);
    ASSERT_TRUE(protocol->WriteConfiguration(-1, 0));
    StopPump();
    EXPECT_EQ(bar->CountReceived(0x1B), 13u);
    EXPECT_EQ(bar->CountReceived(0x13) - readsBefore, 13u);
    const std::vector<uint8_t> memory = bar->Memory(0, 100);
    EXPECT_EQ(memory[3], 7);  // the device id replaces bytes 0..3
    EXPECT_EQ(memory[50], 50);
    const uint32_t crc = KBSCrc32(memory.data(), 96);
    EXPECT_EQ(memory[96] << 24 | memory[97] << 16 | memory[98] << 8 | memory[99], static_cast<int>(crc));
    // The closing packets.
    const auto received = bar->Received();
    EXPECT_EQ(received[received.size() - 3][0], 0xB1);
    EXPECT_EQ(received.back()[0], 0x31);
}

TEST_F(BarTest, FirmwareGoesOutBlockByBlock)
{
    std::string text = "{010B}\r\n1388\r\n2000\r\n";
    char line[16];
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(line, sizeof line, "%X\r\n", i & 0xFF);
        text += line;
    }
    WriteFile(folder + "/firmware.dat", text);
    auto bar = Ready();
    EXPECT_TRUE(protocol->IsFirmwareUpdateAvailable()); // DSP 1.10 < 1.11
    StartPump();
    ASSERT_TRUE(protocol->UpdateFirmwareIfNeeded());
    StopPump();
    const auto blocks = bar->CommittedBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    const std::vector<uint8_t>& second = blocks.at(3);
    ASSERT_EQ(second.size(), 4096u);
    EXPECT_EQ(blocks.at(2)[255], 255);
    EXPECT_EQ(second[903], (4999) & 0xFF);
    EXPECT_EQ(second[904], 0xFF);
    EXPECT_EQ(barClock.Count(2500), 1u);
}

// Builds a stored-ink stream: pen 1, an absolute point and steps, end of stroke.
std::vector<uint8_t> TwoStrokes()
{
    // Hand-packed: pen change (31, 2, 0x0001), absolute (28, reset, 1000, 2000), step 24 (+2,+2),
    // end (29), then alignment.
    std::vector<bool> bits;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i & 1) != 0);
    };
    for (int stroke = 0; stroke < 2; ++stroke) {
        put(31, 5), put(2, 5), put(1, 16);
        put(28, 5), put(1, 1), put(1000 + 1000 * stroke, 17), put(2000, 17);
        put(24, 5);
        put(29, 5);
    }
    while (bits.size() % 8 != 0) bits.push_back(false);
    std::vector<uint8_t> bytes(bits.size() / 8);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return bytes;
}

TEST_F(BarTest, DownloadsReportProgressAndOutcome)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> store;
        uint32_t shortfall;
        std::vector<uint32_t> outcomes;
    };
    const Case cases[] = {
        // Without a device of this bar no pen is known: the strokes cast nothing.
        {"two strokes", TwoStrokes(), 0, {KCS_STORAGE_COMPLETE, KCS_STORAGE_DECODED}},
        {"empty store", {}, 0, {KCS_STORAGE_COMPLETE, KCS_STORAGE_DECODED, KCS_STORAGE_FAILED}},
        {"data stops", {1, 2, 3}, 5, {KCS_STORAGE_FAILED}},
        {"beyond the capacity", {}, 0x68001, {KCS_STORAGE_FAILED}},
    };
    for (const Case& c : cases) {
        auto bar = Ready();
        bar->SetStoredInk(c.store);
        bar->SetDownloadShortfall(c.shortfall);
        StorageLog log(protocol.Get());
        ASSERT_TRUE(protocol->StartDownload()) << c.what;
        EXPECT_FALSE(protocol->StartDownload()) << c.what;
        EXPECT_FALSE(protocol->ClearStorage()) << c.what;
        StartPump();
        ASSERT_TRUE(log.WaitFor(c.outcomes.back())) << c.what;
        // Reporting starts again once the download is over.
        ASSERT_TRUE(bar->WaitForPacket(0x31, 2)) << c.what;
        StopPump();
        EXPECT_EQ(log.Outcomes(), c.outcomes) << c.what;
        if (c.shortfall == 0x68001) {
            EXPECT_EQ(bar->CountReceived(0xD1), 1u);
        }
        // Back in step: identification after failures, and reporting again in every case.
        EXPECT_EQ(bar->CountReceived(0x11), c.outcomes.back() == KCS_STORAGE_FAILED ? 2u : 1u) << c.what;
        EXPECT_EQ(bar->Received().back()[0], 0x31) << c.what;
        EXPECT_EQ(protocol->GetDownloadedSize(), c.store.size()) << c.what;
        // The download is over: a new one and a clear are possible again.
        EXPECT_TRUE(protocol->ClearStorage());
        EXPECT_TRUE(bar->WaitForPacket(0x72));
        EXPECT_EQ(bar->Received().back(), (std::vector<uint8_t>{0x72, 0x55, 0x00, 0x27}));
        EXPECT_EQ(protocol->GetStoredSize(), 0u);
        Detach();
    }
}

TEST_F(BarTest, DownloadRateAndCancel)
{
    auto bar = Ready();
    bar->SetStoredInk(std::vector<uint8_t>(64, 0xF0));
    bar->SetDownloadShortfall(1000);
    // This program has no window system: the download dialog cannot be shown.
    EXPECT_FALSE(protocol->ShowDownloadWindow(nullptr));
    ASSERT_TRUE(protocol->StartDownload());
    EXPECT_EQ(protocol->GetDownloadRate(), 1);
    ASSERT_TRUE(protocol->CancelDownload());
    StorageLog log(protocol.Get());
    StartPump();
    ASSERT_TRUE(log.WaitFor(KCS_STORAGE_FAILED));
    ASSERT_TRUE(bar->WaitForPacket(0x31, 2));
    StopPump();
    // Cancel packets went out while data was awaited.
    EXPECT_GE(bar->CountReceived(0xD1), 1u);
}

} // namespace
