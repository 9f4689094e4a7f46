// The instant-vote window over the real vote modules on an X display, driven with the pointer as a
// teacher drives it: a click on the arrow of the vote tool bar's start button opens its menu of
// question types, a click on "A to D" there starts a 4-answer vote on the master device of a
// scripted base unit; the handsets answer, the vote stops, the panel offers A to D, and a click on
// its C stores the correct-answer mask 4 in the gradebook.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestHelpers.h"
#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "HeadlessWindowEnvironment.h"
#include "KSAAskWindow.h"
#include "../../tests/VoteWindowChecks.h"
#include "ShellCommand.h"
#include "XWindowInfo.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kpl/controls.h"
#include "kpl/registry.h"
#include "kpl/window.h"
#include "kvd/KVDDevice.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore voteCore;

const bool kEnvironment = std::getenv("DISPLAY") != nullptr &&
                          HeadlessWindowEnvironment::Add(
                              voteCore,
                              [](HeadlessTestCore& core) {
                                  core.backend = kpl::DisplayBackend::X11;
                                  core.Start("snappoll-xvote", 58500,
                                             {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so",
                                              "pollpads.so", "pollscreen.so"},
                                             KOS_CORE_SYSTEM_PROCESS,
                                             {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem,
                                              IID_KGSGraphicsFactory, IID_KMSMultimediaFactory,
                                              IID_KMSMultimediaManager, IID_KMSMultimediaSystem, IID_KMSAudioManager,
                                              IID_KVMManager, IID_KVDDeviceManager, IID_KVMVoteViewFactory},
                                             [](TemporaryInstall& install) {
                                                 EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE,
                                                                               install.Root() + "/machine.db"),
                                                           kpl::ERROR_SUCCESS);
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
    std::atomic<int> starts = 0, stops = 0;
};

// The screen rectangle of the native tool bar button with the command `id` among the windows
// of `top`; empty when none shows it.
kpl::RECT ButtonOnScreen(kpl::HWND top, uint16_t id)
{
    struct Search {
        uint16_t id;
        kpl::RECT rect{};
    } search{id};
    kpl::EnumChildWindows(
        top,
        [](kpl::HWND child, kpl::LPARAM data) -> kpl::BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            char16_t name[64] = {};
            kpl::GetClassName(child, name, 64);
            if (std::u16string(name) != kpl::TOOLBARCLASSNAME) return 1;
            const auto index = kpl::SendMessage(child, kpl::TB_COMMANDTOINDEX, s->id, 0);
            kpl::RECT r{};
            if (index < 0 || !kpl::SendMessage(child, kpl::TB_GETITEMRECT, static_cast<kpl::WPARAM>(index),
                                               reinterpret_cast<kpl::LPARAM>(&r)))
                return 1;
            kpl::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            kpl::MapWindowPoints(child, nullptr, corners, 2);
            s->rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
            return 0;
        },
        reinterpret_cast<kpl::LPARAM>(&search));
    return search.rect;
}

// The popup menus shown on the display (class "#32768"), as xwininfo lists them.
std::vector<XWindowPlace> Menus()
{
    std::vector<XWindowPlace> menus;
    const std::string text = RunCommand("xwininfo -root -children | grep '\"#32768\"'");
    size_t at = 0;
    while ((at = text.find(")  ", at)) != std::string::npos) {
        XWindowPlace place;
        if (std::sscanf(text.c_str() + at + 3, "%dx%d+%d+%d", &place.width, &place.height, &place.x, &place.y) == 4)
            menus.push_back(place);
        at += 3;
    }
    return menus;
}

void ClickAt(int x, int y)
{
    RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
}

TEST(SnapPollClicks, TheToolbarsDropDownStartsAFourAnswerVoteAndTheClickedCStoresMaskFour)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwininfo"), 0)
        << "xdotool or xwininfo is missing (scripts/deps installs them)";
    KDKPtr<KVMVoteViewFactory> factory = Service<KVMVoteViewFactory>(IID_KVMVoteViewFactory);
    KDKPtr<KVMManager> model = Service<KVMManager>(IID_KVMManager);
    KDKPtr<KVDDeviceManager> devices = Service<KVDDeviceManager>(IID_KVDDeviceManager);
    KDKPtr<KVDDeviceFactory> deviceFactory = Service<KVDDeviceFactory>(IID_KVDDeviceFactory);
    ASSERT_TRUE(factory.IsValid() && model.IsValid() && devices.IsValid() && deviceFactory.IsValid());
    const uint32_t deviceEvents = KDKEventFactory->GetEventType(&KVD_EVENT_TYPE_VOTE_DEVICE);

    auto owned = std::make_unique<KSAAskWindow>(factory.Get());
    KSAAskWindow& window = *owned;
    ASSERT_NE(window.Window(), nullptr);
    KVMVoteViewManager* manager = window.Manager();
    ASSERT_NE(manager, nullptr);

    // A base unit of 4 handsets, whose master device the vote view tracks, and a class of four.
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
    std::vector<KDKPtr<KVMStudent>> students;
    ASSERT_NO_FATAL_FAILURE(SetClassOfFour(model.Get(), manager, students));
    ASSERT_TRUE(manager->StartSession(0));

    // The start button (the parent of "A to D") where the display shows it.
    KDKPtr<KWSToolBarWindow> bar;
    uint16_t fourAnswers = KWS_NO_COMMAND_ID;
    ASSERT_NO_FATAL_FAILURE(FindFourAnswers(window, bar, fourAnswers));
    uint16_t start = KWS_NO_COMMAND_ID, row = 0, rows = 0;
    for (uint16_t i = 0; i < bar->GetItemCount(); ++i) {
        const uint16_t item = bar->GetItemID(i);
        for (uint16_t k = 0; k < bar->GetChildCount(item); ++k)
            if (bar->GetChildItem(item, k) == fourAnswers) start = item, row = k, rows = bar->GetChildCount(item);
    }
    ASSERT_NE(start, KWS_NO_COMMAND_ID);
    kpl::HWND top = kpl::FindWindow(nullptr, u"Instant Vote");
    ASSERT_NE(top, nullptr) << "no window titled Instant Vote";
    kpl::RECT button{};
    ASSERT_TRUE(PumpUntil([&] {
        button = ButtonOnScreen(top, start);
        return button.right > button.left && RunCommand("xwininfo -name 'Instant Vote'").find("IsViewable") !=
                                                 std::string::npos;
    }, 20)) << "the start button does not show";

    // The clicks come from another thread while this one runs the window (and the menu's loop):
    // the arrow at the button's right edge, then "A to D" in the menu when it shows.
    std::atomic<bool> clicked = false;
    std::string problem;
    std::thread pointer([&] {
        ClickAt(button.right - 4, (button.top + button.bottom) / 2);
        std::vector<XWindowPlace> menus;
        if (!WaitUntil([&] { return (menus = Menus()).size() == 1; }, 20)) {
            problem = "the start button's arrow opens no menu";
            clicked = true;
            return;
        }
        // Equal rows inside a 1 px frame.
        const int item = (menus[0].height - 2) / rows;
        ClickAt(menus[0].x + menus[0].width / 2, menus[0].y + 1 + row * item + item / 2);
        clicked = true;
    });
    const bool started = PumpUntil([&] { return unit.starts == 1 && clicked; }, 40);
    pointer.join();
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_TRUE(started) << "the clicked \"A to D\" started no vote";
    ASSERT_NE(window.Question(), nullptr);
    EXPECT_EQ(window.Question()->GetType(), KSA_QUESTION_MULTIPLE_CHOICE);
    EXPECT_TRUE(Menus().empty()) << "the menu stays open";

    // The handsets answer A to D; the last answer stops the vote.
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
    ASSERT_TRUE(PumpUntil([&] { return unit.stops == 1; }, 10));
    report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));

    // The panel offers A to D; a click on its C closes it and stores the mask 4.
    ASSERT_TRUE(PumpUntil([&] { return window.Panel() != nullptr && window.Panel()->IsVisible(); }, 10));
    for (const char16_t* name : {u"BUTTON_A", u"BUTTON_B", u"BUTTON_C", u"BUTTON_D"})
        EXPECT_TRUE(window.Element(name)->IsVisible());
    for (const char16_t* name : {u"BUTTON_E", u"BUTTON_T", u"BUTTON_F"}) EXPECT_FALSE(window.Element(name)->IsVisible());
    float cx = 0, cy = 0, cw = 0, ch = 0, px = 0, py = 0;
    window.Element(u"BUTTON_C")->GetPosition(&cx, &cy);
    window.Element(u"BUTTON_C")->GetSize(&cw, &ch);
    window.Panel()->GetPosition(&px, &py);
    kpl::POINT c{static_cast<int>(px + cx + cw / 2), static_cast<int>(py + cy + ch / 2)};
    kpl::ClientToScreen(top, &c);
    std::thread press([&] { ClickAt(c.x, c.y); });
    const bool closed = PumpUntil([&] { return !window.Panel()->IsVisible(); }, 20);
    press.join();
    ASSERT_TRUE(closed) << "the click on C did not close the panel";
    KDKPtr<KVMSession> session;
    ASSERT_TRUE(manager->GetSession(&session) && session.IsValid());
    KDKPtr<KOSList> questions;
    ASSERT_TRUE(session->GetQuestions(&questions, 0));
    const std::vector<KOSInterface*> stored = Items(questions.Get());
    ASSERT_EQ(stored.size(), 1u);
    int32_t correct = 0;
    ASSERT_TRUE(static_cast<KVMQuestion*>(stored[0])->GetCorrectAnswer(&correct));
    EXPECT_EQ(correct, 4);

    manager->SetClass(nullptr);
    device->Disconnect();
    owned.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
}

} // namespace
