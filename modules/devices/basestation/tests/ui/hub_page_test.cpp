// The classroom devices page in the real settings window of a system-process core on the headless
// display, over hubs of the hub module's own manager and factory; the page's clock and balloons
// are the test's. And the firmware update window it opens, built from the module's package.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "KHDEvents.h"
#include "KHDHubFactoryImpl.h"
#include "KHDHubManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/text.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"
#include "ui/KHDFirmwareUpgradeWindow.h"
#include "ui/KHDHubSettingsWindow.h"

struct KHDHubSettingsWindowTestPeer {
    static const std::map<KHD_DEVICE_DATA, KHD_DEVICE_INFO>& Rows(KHDHubSettingsWindow* p) { return p->m_rows; }
    static KWSGridWindow* Grid(KHDHubSettingsWindow* p) { return p->m_grid.Get(); }
    static KWSWindow* Status(KHDHubSettingsWindow* p) { return p->m_statusText.Get(); }
    static KWSWindow* Connect(KHDHubSettingsWindow* p) { return p->m_connectButton.Get(); }
    static bool TimerRunning(KHDHubSettingsWindow* p) { return p->m_timer.IsValid() && p->m_timer->IsRunning(); }
    static void Tick(KHDHubSettingsWindow* p) { p->OnTimer(); }
    static uint16_t StatusColumn(KHDHubSettingsWindow* p) { return p->m_statusColumn; }
    static size_t Upgrades(KHDHubSettingsWindow* p) { return p->m_upgrades.size(); }
    static KHDFirmwareUpgradeWindow* Upgrade(KHDHubSettingsWindow* p, uint32_t link)
    {
        const auto found = p->m_upgrades.find(link);
        return found != p->m_upgrades.end() ? found->second.get() : nullptr;
    }
};

struct KHDFirmwareUpgradeWindowTestPeer {
    static KWSWindow* Line1(KHDFirmwareUpgradeWindow* w) { return w->m_line1.Get(); }
    static KWSWindow* Line2(KHDFirmwareUpgradeWindow* w) { return w->m_line2.Get(); }
    static KWSRangeWindow* Progress(KHDFirmwareUpgradeWindow* w) { return w->m_progress.Get(); }
    static bool Running(KOSTimerEventSource* timer) { return timer != nullptr && timer->IsRunning(); }
    static bool Waiting(KHDFirmwareUpgradeWindow* w) { return Running(w->m_waitTimer.Get()); }
    static bool Animating(KHDFirmwareUpgradeWindow* w) { return Running(w->m_animationTimer.Get()); }
    static bool Blinking(KHDFirmwareUpgradeWindow* w) { return Running(w->m_blinkTimer.Get()); }
    static bool Prompting(KHDFirmwareUpgradeWindow* w) { return w->m_cyclePrompt; }
    static int32_t LastPercent(KHDFirmwareUpgradeWindow* w) { return w->m_lastPercent; }
    // The wait timer's tick as the window thread receives it.
    static void WaitTick(KHDFirmwareUpgradeWindow* w) { w->OnCommand(w->m_window, w->m_waitCommand); }
};

namespace {

using Page = KHDHubSettingsWindowTestPeer;
using Upgrade = KHDFirmwareUpgradeWindowTestPeer;

HeadlessTestCore pageCore;

class PageCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        pageCore.Start("hubpage", 59900, {"framekit.so", "paintkit.so"}, KOS_CORE_SYSTEM_PROCESS,
                       {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                        IID_KGSGraphicsManager},
                       [](TemporaryInstall& install) {
                           std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices",
                                                 install.Install() + "/devices");
                       });
        ASSERT_NE(pageCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(pageCore.root, u"basestationdevice.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKEventManager::Startup();
        KHDModule().eventType = KDKEventFactory->GetEventType(&KHD_EVENT_TYPE_HUB_DEVICE);
    }
    void TearDown() override
    {
        KDKEventManager::Shutdown();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        pageCore.Stop();
    }
};

const bool kPageEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new PageCoreEnvironment);
    return true;
}();

std::u16string TextOf(KWSWindow* window)
{
    KDKPtr<KOSString> text;
    if (window == nullptr || !window->GetText(&text) || !text.IsValid()) return u"<none>";
    return text->GetBuffer();
}

class RecordingCallback final : public KHDHubCallback {
public:
    bool ConnectDevice(uint32_t productId, uint32_t deviceId) override
    {
        calls.emplace_back(productId, deviceId);
        return true;
    }
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

constexpr uint32_t kPen = 0x01020001;
constexpr uint32_t kHub = 0x01010002;

class HubPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(pageCore.root, nullptr);
        manager = KHDHubManagerImpl::Create();
        ASSERT_NE(manager, nullptr);
        factory.Attach(new KHDHubFactoryImpl(manager));
        hub = MakeHub(0x123456);
        KHDHubSettingsWindow::Hooks hooks;
        hooks.now = [this] { return now; };
        hooks.balloon = [this](const char16_t* text, const char16_t*, uint32_t kind, uint16_t) {
            balloons.emplace_back(text != nullptr ? text : u"");
            EXPECT_EQ(kind, 0x10000u);
        };
        page = std::make_unique<KHDHubSettingsWindow>(manager, hooks);
        ASSERT_TRUE(page->IsCreated());
        PumpUntil([] { return false; }, 0);
    }
    void TearDown() override
    {
        page.reset();
        for (auto& h : hubs) h->Disconnect();
        hubs.clear();
        hub.Release();
        factory.Release();
        PumpUntil([] { return false; }, 0);
        if (manager != nullptr) manager->Release();
    }
    KDKPtr<KHDHub> MakeHub(uint32_t deviceId)
    {
        KDKPtr<KHDHub> made;
        EXPECT_TRUE(factory->CreateHub(kHub, deviceId, u"Hub", &made));
        made->Connect(&callback, nullptr);
        hubs.push_back(made);
        return made;
    }
    // Casts `record`, a device event of `on`, as the hub does.
    template <class Record>
    void CastRecord(KHDHub* on, uint32_t kind, Record& record)
    {
        KDKPtr<KOSEventSource> source;
        ASSERT_TRUE(on->GetEventSource(&source));
        record.hub = on;
        record.hubAccessor = KOSEventAccessor;
        ASSERT_TRUE(KHDCast(source.Get(), &record, sizeof record, KHD_GROUP_DEVICE, kind));
    }
    void Cast(KHDHub* on, uint32_t kind, uint32_t productId, uint32_t deviceId)
    {
        KHD_HUB_REQUEST_EVENT_DATA record{};
        record.productId = productId;
        record.deviceId = deviceId;
        CastRecord(on, kind, record);
    }
    void CastUpgrade(uint32_t kind, uint32_t link, uint32_t percent)
    {
        KHD_HUB_UPGRADE_EVENT_DATA record{};
        record.linkId = link;
        record.productId = kPen;
        record.deviceId = 0x777;
        record.percent = percent;
        CastRecord(hub.Get(), kind, record);
    }
    // The device row of the pen under `parent`, or null.
    const KHD_DEVICE_INFO* PenRow(KHDHub* parent)
    {
        const auto& rows = Page::Rows(page.get());
        const auto found = rows.find({kPen, 0x777, 1, parent->GetProductID(), parent->GetDeviceID()});
        return found != rows.end() ? &found->second : nullptr;
    }
    std::u16string StatusCell(uint32_t row)
    {
        KDKPtr<KOSString> text;
        if (!Page::Grid(page.get())->GetCellText(static_cast<uint16_t>(row), Page::StatusColumn(page.get()), &text))
            return u"<none>";
        return text->GetBuffer();
    }

    KHDHubManagerImpl* manager = nullptr;
    KDKPtr<KHDHubFactory> factory;
    RecordingCallback callback;
    std::vector<KDKPtr<KHDHub>> hubs;
    KDKPtr<KHDHub> hub;
    std::unique_ptr<KHDHubSettingsWindow> page;
    uint32_t now = 100000;
    std::vector<std::u16string> balloons;
};

TEST_F(HubPageTest, RepeatedBindRequestsKeepOneRowAndOneBalloonUntilSixSecondsAfterTheLast)
{
    EXPECT_EQ(TextOf(Page::Status(page.get())), u"Select a device to see its state.") << "the hub is listed";
    uint32_t last = now;
    for (int i = 0; i < 4; ++i) {
        now += 1000;
        last = now;
        Cast(hub.Get(), KHD_DEVICE_BIND_REQUEST, kPen, 0x777);
        ASSERT_TRUE(PumpUntil([&] { return PenRow(hub.Get()) != nullptr && PenRow(hub.Get())->time == last; }, 10));
    }
    const KHD_DEVICE_INFO* row = PenRow(hub.Get());
    EXPECT_EQ(row->status, 0u);
    EXPECT_EQ(Page::Grid(page.get())->GetItemCount(), 1);
    EXPECT_EQ(balloons, std::vector<std::u16string>{u"A device asks to join a hub. Click here to accept it."});
    EXPECT_EQ(StatusCell(row->row), u"Not connected");
    EXPECT_EQ(Page::Grid(page.get())->GetSelectedItem(), row->row) << "a new request is selected";
    EXPECT_EQ(TextOf(Page::Status(page.get())), u"The device asks to join its hub. Press Connect to accept it.");
    EXPECT_TRUE(Page::TimerRunning(page.get()));

    now = last + 6000;
    Page::Tick(page.get());
    EXPECT_NE(PenRow(hub.Get()), nullptr) << "6000 ms after the last request it stays";
    now = last + 6001;
    Page::Tick(page.get());
    EXPECT_EQ(PenRow(hub.Get()), nullptr);
    EXPECT_EQ(Page::Grid(page.get())->GetItemCount(), 0);
    EXPECT_FALSE(Page::TimerRunning(page.get())) << "nothing is pending any more";
    EXPECT_EQ(balloons.size(), 1u);
}

TEST_F(HubPageTest, ConnectAsksTheHubAndTheRowIsConnectedOnlyWhenTheDeviceJoins)
{
    Cast(hub.Get(), KHD_DEVICE_BIND_REQUEST, kPen, 0x777);
    ASSERT_TRUE(PumpUntil([&] { return PenRow(hub.Get()) != nullptr; }, 10));
    // The same device asking under another hub is ignored there.
    KDKPtr<KHDHub> other = MakeHub(0x999);
    Cast(other.Get(), KHD_DEVICE_BIND_REQUEST, kPen, 0x777);
    Cast(hub.Get(), KHD_DEVICE_WIRED_UPGRADE, kPen, 0x778); // a marker behind it
    ASSERT_TRUE(PumpUntil([&] { return Page::Rows(page.get()).size() >= 4; }, 10));
    EXPECT_EQ(PenRow(other.Get()), nullptr);

    const uint16_t connect = KDKWindowTable->GetCommandID(u"BUTTON_CONNECT");
    ASSERT_NE(connect, 0xFFFF);
    ASSERT_TRUE(Page::Grid(page.get())->SetSelectedItem(static_cast<uint16_t>(PenRow(hub.Get())->row)));
    page->OnSelectionChanged(Page::Grid(page.get()));
    EXPECT_TRUE(Page::Connect(page.get())->IsEnabled());
    page->OnCommand(nullptr, connect);
    page->OnCommand(nullptr, connect);
    EXPECT_EQ(callback.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{kPen, 0x777}, {kPen, 0x777}}));
    EXPECT_EQ(PenRow(hub.Get())->status, 0u) << "pending until the device joins";

    // It joins with two firmware items.
    KDKPtr<KOSList> data;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&data));
    const uint32_t first[4] = {1, 2, 3, 0};
    const uint32_t second[4] = {0xA, 0xB, 0xC, 0};
    for (const uint32_t* v : {first, second}) {
        KDKPtr<KOSData> item;
        ASSERT_TRUE(KDKObjectFactory->CreateData(v, 16, false, &item));
        data->AddTail(item.Get());
    }
    KDKPtr<KHDDevice> device;
    ASSERT_TRUE(factory->CreateDevice(hub.Get(), kPen, 0x777, data.Get(), &device));
    ASSERT_TRUE(PumpUntil([&] { return PenRow(hub.Get()) != nullptr && PenRow(hub.Get())->status == 2; }, 10));
    const KHD_DEVICE_INFO* row = PenRow(hub.Get());
    EXPECT_EQ(row->time, 0u);
    EXPECT_EQ(StatusCell(row->row), u"Connected");
    EXPECT_EQ(row->text, u"The device is connected.\nFirmware version: 1.2.3,  A.B.C");
    EXPECT_FALSE(Page::Connect(page.get())->IsEnabled());
    device.Release();
}

TEST_F(HubPageTest, UpgradeEventsOpenFeedAndCloseOneWindowPerLink)
{
    CastUpgrade(KHD_UPGRADE_STARTING, 0x1201, 0);
    ASSERT_TRUE(PumpUntil([&] { return Page::Upgrades(page.get()) == 1; }, 10));
    KHDFirmwareUpgradeWindow* window = Page::Upgrade(page.get(), 0x1201);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(TextOf(Upgrade::Line1(window)), u"The firmware of Second Pen is about to be updated.");
    CastUpgrade(KHD_UPGRADE_PROGRESS, 0x1201, 40);
    ASSERT_TRUE(PumpUntil([&] { return Upgrade::LastPercent(window) == 40; }, 10));
    CastUpgrade(KHD_UPGRADE_ENDED, 0x1201, 100);
    ASSERT_TRUE(PumpUntil([&] { return Page::Upgrades(page.get()) == 0; }, 10));
}

TEST_F(HubPageTest, TheRadioHubListedOnTheSharedHubAndByItselfShowsOnce)
{
    KDKPtr<KHDHub> shared;
    ASSERT_TRUE(factory->CreateHub(0xFFFFFFFF, 0xFFFFFFFF, nullptr, &shared));
    hubs.push_back(shared);
    const auto& rows = Page::Rows(page.get());
    ASSERT_TRUE(PumpUntil([&] { return rows.count({0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF}) == 1; }, 10));
    KDKPtr<KHDDevice> onShared, onItself;
    ASSERT_TRUE(factory->CreateDeviceWithInfo(shared.Get(), kHub, 0x123456, nullptr, u"Radio", nullptr, &onShared));
    ASSERT_TRUE(PumpUntil([&] { return Page::Grid(page.get())->GetItemCount() == 1; }, 10));
    ASSERT_TRUE(factory->CreateDeviceWithInfo(hub.Get(), kHub, 0x123456, nullptr, u"Radio", nullptr, &onItself));
    ASSERT_TRUE(PumpUntil([&] { return rows.count({kHub, 0x123456, 1, kHub, 0x123456}) == 1; }, 10));
    EXPECT_EQ(Page::Grid(page.get())->GetItemCount(), 1);
    const auto hidden = rows.find({kHub, 0x123456, 1, 0xFFFFFFFF, 0xFFFFFFFF});
    ASSERT_NE(hidden, rows.end()) << "kept without a row, so the shared hub's listing does not come back";
    EXPECT_EQ(hidden->second.row, 0xFFFFu);
    onShared.Release();
    onItself.Release();
}

TEST_F(HubPageTest, WithoutHubsTheGridIsDisabledAndSaysThereAreNoDevices)
{
    KHDHubManagerImpl* empty = KHDHubManagerImpl::Create();
    ASSERT_NE(empty, nullptr);
    {
        KHDHubSettingsWindow bare(empty);
        ASSERT_TRUE(bare.IsCreated());
        EXPECT_FALSE(Page::Grid(&bare)->IsEnabled());
        EXPECT_EQ(TextOf(Page::Status(&bare)), u"No classroom devices are connected.");
        EXPECT_FALSE(Page::Connect(&bare)->IsEnabled());
    }
    empty->Release();
    EXPECT_TRUE(Page::Grid(page.get())->IsEnabled()) << "the fixture's page lists its hub";
}

class FirmwareUpgradeWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(pageCore.root, nullptr);
        window = std::make_unique<KHDFirmwareUpgradeWindow>(u"Second Pen");
        ASSERT_TRUE(window->IsCreated());
    }
    void TearDown() override
    {
        window.reset();
        PumpUntil([] { return false; }, 0);
    }
    std::unique_ptr<KHDFirmwareUpgradeWindow> window;
};

TEST_F(FirmwareUpgradeWindowTest, ThePercentIsTwoCharactersWideAndStopsAt100)
{
    EXPECT_FALSE(Upgrade::Animating(window.get())) << "the animation waits for the first progress";
    window->SetProgress(250);
    EXPECT_EQ(TextOf(Upgrade::Line1(window.get())), u"Updating the firmware of Second Pen: 100%");
    EXPECT_EQ(TextOf(Upgrade::Line2(window.get())),
              u"Keep the device switched on and near its hub until the update ends.");
    EXPECT_EQ(Upgrade::Progress(window.get())->GetRangePosition(), 100);
    EXPECT_TRUE(Upgrade::Animating(window.get()));
    window->SetProgress(5);
    EXPECT_EQ(TextOf(Upgrade::Line1(window.get())), u"Updating the firmware of Second Pen:  5%");
    EXPECT_EQ(Upgrade::Progress(window.get())->GetRangePosition(), 5);
}

TEST_F(FirmwareUpgradeWindowTest, NoProgressAsksToCycleTheDeviceAndBlinksByTimerUntilProgressComes)
{
    window->ShowStarting();
    EXPECT_TRUE(Upgrade::Waiting(window.get()));
    // The wait's tick returns at once: the blinking is left to a timer of the window thread.
    Upgrade::WaitTick(window.get());
    EXPECT_TRUE(Upgrade::Prompting(window.get()));
    EXPECT_FALSE(Upgrade::Waiting(window.get()));
    EXPECT_EQ(TextOf(Upgrade::Line1(window.get())), u"Switch Second Pen off and on again to start the update.");
    EXPECT_FALSE(Upgrade::Line1(window.get())->IsVisible()) << "the blink starts hidden";
    EXPECT_TRUE(Upgrade::Blinking(window.get()));
    EXPECT_TRUE(PumpUntil([&] { return Upgrade::Line1(window.get())->IsVisible(); }, 5)) << "shown again 200 ms later";

    window->SetProgress(10);
    EXPECT_FALSE(Upgrade::Prompting(window.get()));
    EXPECT_FALSE(Upgrade::Blinking(window.get()));
    EXPECT_TRUE(Upgrade::Line1(window.get())->IsVisible());
    EXPECT_EQ(TextOf(Upgrade::Line1(window.get())), u"Updating the firmware of Second Pen: 10%");
}

} // namespace
