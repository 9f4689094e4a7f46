// The instant vote end to end over the real vote modules and a vote base unit behind a radio hub
// on the simulated HID bus, in a system-process core on the headless display: the vote tool bar's
// "A to D" sends the question to the unit, four handsets answer and the vote stops, the panel
// offers A to D and C stores the correct-answer mask 4 in the gradebook beside the answers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "HeadlessWindowEnvironment.h"
#include "KSAAskWindow.h"
#include "../VoteWindowChecks.h"
#include "SimVoteHub.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "khd/KHDHub.h"
#include "kms/KMSMultimedia.h"
#include "kpl/hid.h"
#include "kpl/registry.h"
#include "kvd/KVDDevice.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kHubProduct = 0x01010002;
constexpr uint32_t kUnitProduct = 0x01030001;
constexpr uint32_t kUnitRadio = 0x00000888;

// The hub with the unit on the simulated bus, plugged before the core starts and unplugged after
// it stopped; a bound unit polls the hub every so often, as a real one does.
class HubEnvironment : public ::testing::Environment, public SimVoteHub {
public:
    void SetUp() override { Plug(kUnitProduct, kUnitRadio); }
    void TearDown() override { Unplug(); }
};

// Registered first, so that it is torn down after the core has stopped.
HubEnvironment* const g_hub = static_cast<HubEnvironment*>(::testing::AddGlobalTestEnvironment(new HubEnvironment));

HeadlessTestCore hubCore;

const bool kEnvironment = HeadlessWindowEnvironment::Add(
    hubCore,
    [](HeadlessTestCore& core) {
        core.Start("snappoll-hub", 58600,
                   {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so", "pollscreen.so",
                    "stylusmgr.so", "streamfeed.so", "usagelink.so", "basewire.so", "pollwire.so", "basestation.so"},
                   KOS_CORE_SYSTEM_PROCESS,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KMSMultimediaFactory, IID_KMSMultimediaManager, IID_KMSMultimediaSystem, IID_KMSAudioManager,
                    IID_KVMManager, IID_KVDDeviceManager, IID_KHDHubManager, IID_KVMVoteViewFactory},
                   [](TemporaryInstall& install) {
                       EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install.Root() + "/machine.db"),
                                 kpl::ERROR_SUCCESS);
                       std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices", install.Install() + "/devices");
                   });
    },
    u"app_snappoll.krf", true);

// The hub's radio comes up and binds the unit; then the master and the unit are connected.
bool BindUnit()
{
    KDKPtr<KHDHubManager> hubs = Service<KHDHubManager>(IID_KHDHubManager);
    KDKPtr<KVDDeviceManager> votes = Service<KVDDeviceManager>(IID_KVDDeviceManager);
    if (!hubs.IsValid() || !votes.IsValid()) return false;
    KDKPtr<KHDHub> radioHub;
    const bool up = PumpUntil([&] {
        KDKPtr<KOSList> list;
        if (!hubs->GetHubs(&list, 1)) return false;
        for (KOSInterface* item : Items(list.Get()))
            if (static_cast<KHDHub*>(item)->GetProductID() == kHubProduct) radioHub = static_cast<KHDHub*>(item);
        return radioHub.IsValid() && radioHub->IsConnected();
    });
    bool accepted = false;
    const bool bound = up && PumpUntil([&] {
        g_hub->hub->SendBindRequest(g_hub->index);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!accepted) accepted = radioHub->ConnectDevice(kUnitProduct, kUnitRadio);
        return g_hub->hub->GetRadio(g_hub->index).address != 0;
    });
    return bound && PumpUntil([&] {
        KDKPtr<KOSList> list;
        if (!votes->GetDevices(&list, 1) || list->GetCount() != 2) return false;
        bool connected = true;
        for (KOSInterface* item : Items(list.Get())) connected = connected && static_cast<KVDDevice*>(item)->IsConnected();
        return connected;
    });
}

// A handset's answer as the unit sends it: `code` 1 to 5 are A to E, as the unit numbers them.
void Answer(uint32_t handset, uint32_t code)
{
    const auto data = SimVoteUnit::VoterData({{handset, 0, code, 40}});
    g_hub->hub->RadioSend(g_hub->index, data[0], data[1], std::vector<uint8_t>(data.begin() + 3, data.end()));
}

TEST(SnapPollHub, FourAnswerVoteFromTheToolbarThenCStoresMaskFour)
{
    KDKPtr<KVMVoteViewFactory> factory = Service<KVMVoteViewFactory>(IID_KVMVoteViewFactory);
    KDKPtr<KVMManager> model = Service<KVMManager>(IID_KVMManager);
    ASSERT_TRUE(factory.IsValid() && model.IsValid());
    ASSERT_TRUE(BindUnit()) << "the unit behind the hub is not connected";

    auto owned = std::make_unique<KSAAskWindow>(factory.Get());
    KSAAskWindow& window = *owned;
    ASSERT_NE(window.Window(), nullptr);
    ASSERT_NE(window.Toolbar(), nullptr);
    KVMVoteViewManager* manager = window.Manager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));

    // A class of four students on handsets 0 to 3.
    std::vector<KDKPtr<KVMStudent>> students;
    ASSERT_NO_FATAL_FAILURE(SetClassOfFour(model.Get(), manager, students));

    // The start button's "A to D".
    KDKPtr<KWSToolBarWindow> bar;
    uint16_t fourAnswers = KWS_NO_COMMAND_ID;
    ASSERT_NO_FATAL_FAILURE(FindFourAnswers(window, bar, fourAnswers));
    const size_t questionPackets = g_hub->unit->Written(0x03, 0x83).size();
    ASSERT_TRUE(KDKWindowSystem->PostCommand(bar.Get(), fourAnswers));
    ASSERT_TRUE(PumpUntil([&] { return g_hub->unit->Written(0x03, 0x83).size() > questionPackets; }, 20))
        << "the question did not reach the unit";
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 30))
        << "the unit did not start voting";

    // Handsets 0 to 3 answer A to D; the last answer ends the vote and the unit is told to stop.
    for (uint32_t handset = 0; handset < 4; ++handset) Answer(handset, handset + 1);
    ASSERT_TRUE(PumpUntil([&] { return !g_hub->unit->Written(0x03, 0x86).empty(); }, 20)) << "the unit was not stopped";
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 20));
    // The panel offers A to D and its C closes it; the gradebook's question of the session keeps C
    // as its answer, each handset's answer beside it.
    KDKPtr<KVMQuestion> question;
    ASSERT_NO_FATAL_FAILURE(ExpectCStoresMaskFour(window, manager, question));
    for (int i = 0; i < 4; ++i) {
        int32_t bits = 0, time = 0;
        EXPECT_TRUE(question->GetResponse(students[static_cast<size_t>(i)].Get(), &bits, &time)) << i;
        EXPECT_EQ(bits, 1 << i) << "handset " << i;
    }

    manager->SetClass(nullptr);
    // The windows close on this thread: it serves them before the core stops.
    owned.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
}

} // namespace
