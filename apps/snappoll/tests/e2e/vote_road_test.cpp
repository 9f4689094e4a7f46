// The instant-vote window over the real vote modules, loaded by a system-process core on the
// headless display as the program's core loads them: the vote tool bar's "A to D" starts a
// 4-answer vote on the master device of a scripted base unit, the handsets answer, the vote
// stops, the panel offers A to D and C stores the correct-answer mask 4 in the gradebook.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "HeadlessWindowEnvironment.h"
#include "KSAAskWindow.h"
#include "../VoteWindowChecks.h"
#include "KSAToolsTables.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kos/KOSApplication.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kpl/registry.h"
#include "kvd/KVDDevice.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore voteCore;

const bool kEnvironment = HeadlessWindowEnvironment::Add(
    voteCore,
    [](HeadlessTestCore& core) {
        core.Start("snappoll-vote", 58700,
                   {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so", "pollscreen.so"},
                   KOS_CORE_SYSTEM_PROCESS,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KMSMultimediaFactory, IID_KMSMultimediaManager, IID_KMSMultimediaSystem,
                    IID_KMSAudioManager, IID_KVMManager, IID_KVDDeviceManager, IID_KVMVoteViewFactory},
                   [](TemporaryInstall& install) {
                       EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install.Root() + "/machine.db"),
                                 kpl::ERROR_SUCCESS);
                       // The program's packed manifest, as the install holds it.
                       std::filesystem::create_directories(install.Install() + "/apps");
                       std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/apps/snappoll.kmf",
                                                  install.Install() + "/apps/snappoll.kmf");
                   });
    },
    u"app_snappoll.krf", true);

// The base unit's side: it takes every request.
class Unit final : public KVDDeviceCallback {
public:
    bool SetOption(uint32_t) override { return true; }
    bool Restart() override { return true; }
    bool StartAssessment(KVDAssessment*) override { return ++starts, true; }
    bool StopAssessment() override { return ++stops, true; }
    bool UpdateFeedback(KOSCollection*, uint32_t) override { return true; }
    int starts = 0, stops = 0;
};

TEST(SnapPollVote, FourAnswerVoteThenCStoresMaskFour)
{
    KDKPtr<KVMVoteViewFactory> factory = Service<KVMVoteViewFactory>(IID_KVMVoteViewFactory);
    KDKPtr<KVMManager> model = Service<KVMManager>(IID_KVMManager);
    KDKPtr<KVDDeviceManager> devices = Service<KVDDeviceManager>(IID_KVDDeviceManager);
    KDKPtr<KVDDeviceFactory> deviceFactory = Service<KVDDeviceFactory>(IID_KVDDeviceFactory);
    ASSERT_TRUE(factory.IsValid() && model.IsValid() && devices.IsValid() && deviceFactory.IsValid());
    const uint32_t deviceEvents = KDKEventFactory->GetEventType(&KVD_EVENT_TYPE_VOTE_DEVICE);

    auto owned = std::make_unique<KSAAskWindow>(factory.Get());
    KSAAskWindow& window = *owned;
    ASSERT_NE(window.Window(), nullptr);
    ASSERT_NE(window.Manager(), nullptr);
    ASSERT_NE(window.Toolbar(), nullptr);
    KVMVoteViewManager* manager = window.Manager();

    // A base unit of 4 handsets; its master device is the one the vote view tracks.
    Unit unit;
    KDKPtr<KVDDevice> device, master;
    const KVD_DEVICE_INFO info{0x37C67E07, 5, 4};
    ASSERT_TRUE(deviceFactory->CreateDevice(u"unit", 0x01000011, 0x11, &info, &device));
    ASSERT_TRUE(device->Connect(&unit, nullptr));
    KDKPtr<KOSList> found;
    devices->GetDevices(&found, 1);
    for (KOSInterface* item : Items(found.Get()))
        if (static_cast<KVDDevice*>(item)->GetUnitCode() == KVD_MASTER_ID) master = KDKPtr<KVDDevice>(static_cast<KVDDevice*>(item));
    ASSERT_TRUE(master.IsValid());
    ASSERT_TRUE(PumpUntil([&] { return manager->IsDeviceConnected(); }, 10));
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(master->GetEventSource(&source));
    auto cast = [&](auto& record) {
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = master.Get();
        record.deviceAccessor = KOSEventAccessor;
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        source->Cast(event.Get());
    };
    auto report = [&](uint32_t code) {
        KVD_DEVICE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(deviceEvents, KVD_GROUP_ASSESSMENT, code);
        cast(record);
    };

    // A class of four students on handsets 0 to 3, and its session.
    std::vector<KDKPtr<KVMStudent>> students;
    ASSERT_NO_FATAL_FAILURE(SetClassOfFour(model.Get(), manager, students));
    ASSERT_TRUE(manager->StartSession(0));

    // The tool bar's start button offers the question types; its "A to D" asks the host for a
    // 4-answer multiple-choice question, which the vote then polls.
    KDKPtr<KWSToolBarWindow> bar;
    uint16_t fourAnswers = KWS_NO_COMMAND_ID;
    ASSERT_NO_FATAL_FAILURE(FindFourAnswers(window, bar, fourAnswers));
    ASSERT_TRUE(KDKWindowSystem->PostCommand(bar.Get(), fourAnswers));
    ASSERT_TRUE(PumpUntil([&] { return unit.starts == 1; }, 10)) << "the tool bar's \"A to D\" started no vote";
    ASSERT_NE(window.Question(), nullptr);
    EXPECT_EQ(window.Question()->GetType(), KSA_QUESTION_MULTIPLE_CHOICE);
    report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    std::vector<KDKPtr<KVDResponse>> responses;
    for (uint32_t handset = 0; handset < 4; ++handset) {
        KDKPtr<KVDResponse> response;
        ASSERT_TRUE(deviceFactory->CreateResponse(&response));
        response->SetHandset(handset);
        response->SetAnswer(1u << handset);
        response->SetQuestionId(0);
        response->SetTime(5);
        responses.push_back(response);
        KVD_RESPONSE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(deviceEvents, KVD_GROUP_ASSESSMENT, KVD_RESPONSE);
        record.response = response.Get();
        record.responseAccessor = KOSEventAccessor;
        cast(record);
    }
    // The last answer stops the vote; the unit reports the stop.
    ASSERT_TRUE(PumpUntil([&] { return unit.stops == 1; }, 10));
    report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));
    // The panel offers A to D and its C closes it; the gradebook's question of the session keeps C
    // as its answer.
    KDKPtr<KVMQuestion> question;
    ASSERT_NO_FATAL_FAILURE(ExpectCStoresMaskFour(window, manager, question));

    manager->SetClass(nullptr);
    device->Disconnect();
    // The windows close on this thread: it serves them before the core stops.
    owned.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
}

// The install's packed manifest makes the program an application of the core's application
// manager: single instance, named "Instant Vote", and its TOOL_MENU value, read by the tools
// palette's own rule, lists it in the palette's more-tools submenu (positions from 2) without a
// command.
TEST(SnapPollManifest, TheApplicationIsListedInThePalettesMoreToolsMenu)
{
    KDKPtr<KOSApplicationManager> applications = Service<KOSApplicationManager>(IID_KOSApplicationManager);
    ASSERT_TRUE(applications.IsValid());
    KDKPtr<KOSApplication> application;
    ASSERT_TRUE(applications->GetApplication(u"KavraSnapPoll", &application) && application.IsValid());
    const auto text = [](KOSString* s) { return s != nullptr && s->GetBuffer() != nullptr ? std::u16string(s->GetBuffer()) : std::u16string(); };
    KDKPtr<KOSString> name, menu, program;
    ASSERT_TRUE(application->GetName(&name));
    EXPECT_EQ(text(name.Get()), u"Instant Vote");
    EXPECT_NE(application->GetFlags() & 2u, 0u) << "not a single-instance program";
    ASSERT_TRUE(application->GetTarget(&program));
    EXPECT_TRUE(text(program.Get()).ends_with(u"/snappoll"));
    ASSERT_TRUE(application->GetAttribute(u"TOOL_MENU", &menu));
    const std::optional<KSA_TOOL_MENU_ENTRY> entry = KSAParseToolMenu(text(menu.Get()));
    ASSERT_TRUE(entry.has_value()) << "the palette does not list the value";
    EXPECT_EQ(entry->position, 0x10u);
    EXPECT_GE(entry->position, 2u);
    EXPECT_TRUE(entry->arguments.empty());
}

} // namespace
