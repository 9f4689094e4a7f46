// A poll from another program reaches the open gradebook on the X display: this process is the
// system process, with a vote base unit behind a radio hub on its simulated HID bus and the vote
// model, vote devices and vote view loaded by its core; the staged gradebook (from a copy of the
// staged install whose machine folder is this process's) joins its bus and shows a class of three
// students. Another program (screenpeer) holds a vote view manager that polls the class: its
// session and question are new, three handsets answer on the unit. The gradebook, never
// restarted, shows the session's column and the three answers in its cells.
//
// KAVRA_ROAD_SHOTS names a folder that keeps the screen pictures of the road.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BusPeer.h"
#include "CollectionItems.h"
#include "HeadlessTestCore.h"
#include "ShellCommand.h"
#include "SimHub.h"
#include "SimVoteHub.h"
#include "VoteUnitStage.h"
#include "StagedProgram.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"
#include "kpl/hid.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSWindowFactory.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kUnitProduct = 0x01030001;
constexpr uint32_t kUnitRadio = 0x00000888;
constexpr std::chrono::milliseconds kStart{90000};

template <class T>
KDKPtr<T> Service(KOSRoot* root, const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (root->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

// Places in the gradebook's frame (no window manager runs: the frame covers the screen from 0,0;
// the tool bar row, the grid's rows and its columns' widths are fixed by the resources).
constexpr int kFirstRowHeader[] = {10, 99};
constexpr int kDateDropDown[] = {355, 39};
constexpr int kActivityDropDown[] = {540, 39};
constexpr int kFirstDate[] = {330, 74};
constexpr int kFirstActivity[] = {500, 74};
// The column header band and the three students' rows, inside their lines (top, bottom).
constexpr int kHeader[] = {62, 83};
constexpr int kRows[3][2] = {{87, 109}, {112, 134}, {137, 159}};
// Columns inside their lines (left, right): the class view's average and the day after it; the
// day view's average and the activity after it (its question in the activity view).
constexpr int kClassAverage[] = {338, 464};
constexpr int kDayColumn[] = {468, 624};
constexpr int kDayAverage[] = {442, 567};
constexpr int kActivityColumn[] = {572, 728};

// The dark (text) pixels of a box of a shot, as offsets from the first one's row and the leftmost
// one's column: equal for equal texts wherever they stand; empty for no text.
std::vector<std::pair<int, int>> TextOf(const XWindowShot& shot, const int* columns, const int* rows)
{
    std::vector<std::pair<int, int>> dark;
    for (int y = rows[0]; y <= rows[1]; ++y)
        for (int x = columns[0]; x <= columns[1]; ++x) {
            const uint32_t p = shot.Pixel(x, y);
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128) dark.emplace_back(x, y);
        }
    if (dark.empty()) return dark;
    int left = dark[0].first;
    for (const auto& [x, y] : dark) left = std::min(left, x);
    const int top = dark[0].second;
    for (auto& [x, y] : dark) x -= left, y -= top;
    std::sort(dark.begin(), dark.end());
    return dark;
}

class GradebookPoll : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") == nullptr) return;
        s_vote.Plug(kUnitProduct, kUnitRadio);
        s_hub = s_vote.hub;
        s_unit = s_vote.unit;
        s_index = s_vote.index;
        const std::string stage = KAVRA_STAGE_DIR;
        s_core = new HeadlessTestCore;
        s_core->Start("gradebookpoll", 53500,
                      {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so", "pollscreen.so",
                       "stylusmgr.so", "streamfeed.so", "usagelink.so", "basewire.so", "pollwire.so", "basestation.so"},
                      KOS_CORE_SYSTEM_PROCESS,
                      {IID_KVMManager, IID_KVDDeviceManager, IID_KHDHubManager, IID_KWSWindowFactory,
                       IID_KVMVoteViewFactory},
                      [&stage](TemporaryInstall& install) {
                          fs::copy(stage + "/devices", install.Install() + "/devices");
                          fs::create_directories(install.Install() + "/var");
                          CopyStageBesideThisSystemProgram(install.Root() + "/gradebook", install.Install() + "/var");
                          // The polling program's install: the window, graphics, multimedia, vote
                          // model and vote device modules, with this process's machine folder.
                          const std::string client = install.Root() + "/client";
                          fs::create_directories(client + "/system");
                          fs::create_directory_symlink(install.Install() + "/var", client + "/var");
                          fs::copy_file(stage + "/libkavracore.so", client + "/libkavracore.so");
                          fs::copy(stage + "/resources", client + "/resources");
                          for (const char* module :
                               {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so"})
                              fs::copy_file(stage + "/system/" + module, client + "/system/" + module);
                          // Its manifest, so that this process follows its run.
                          for (const std::string& folder : {install.Install(), client}) {
                              fs::create_directories(folder + "/apps");
                              const std::string command =
                                  std::string(KAVRA_SCREENPEER) + " manifest " + folder + "/apps/screenpeer.kmf";
                              EXPECT_EQ(std::system(command.c_str()), 0) << command;
                          }
                      });
        if (s_core->root == nullptr) return;
        KDKConnectCore(s_core->root, nullptr);
        s_home = s_core->install->Root();
        s_bound = BindVoteUnit(s_core->root, *s_hub, s_index, kUnitProduct, kUnitRadio);
    }
    static void TearDownTestSuite()
    {
        KDKDisconnectCore();
        if (s_core != nullptr) s_core->Stop();
        delete s_core;
        s_core = nullptr;
        s_hub.reset();
        s_unit.reset();
        s_vote.Unplug();
    }

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo"), 0)
            << "xdotool, xwd or xwininfo is missing";
        ASSERT_NE(s_core, nullptr);
        ASSERT_NE(s_core->root, nullptr);
        ASSERT_TRUE(s_bound) << "the base unit is not bound";
    }
    void TearDown() override { KillDesktopPrograms(); }

    // A handset's answer as the unit sends it: `code` 1 to 5 are A to E.
    static void Answer(uint32_t handset, uint32_t code)
    {
        const auto data = SimVoteUnit::VoterData({{handset, 0, code, 40}});
        s_hub->RadioSend(s_index, data[0], data[1], std::vector<uint8_t>(data.begin() + 3, data.end()));
    }

    // The gradebook of the copied install on this desktop, with the user's folders of this test.
    static std::unique_ptr<StagedProcess> Gradebook()
    {
        return std::make_unique<StagedProcess>(
            s_home + "/gradebook/gradebook", std::vector<std::string>{},
            std::map<std::string, std::string>{{"HOME", s_home}, {"XDG_STATE_HOME", s_home + "/state"}});
    }

    // A picture of the window `id`, kept as <KAVRA_ROAD_SHOTS>/<name>.png when that is set.
    static XWindowShot Shot(const std::string& id, const std::string& name)
    {
        if (const char* shots = std::getenv("KAVRA_ROAD_SHOTS")) {
            fs::create_directories(shots);
            RunCommand("xwd -silent -id " + id + " -out '" + s_home + "/shot.xwd' && ffmpeg -loglevel error -y -i '" +
                       s_home + "/shot.xwd' '" + shots + "/gradebook-poll-" + name + ".png'");
        }
        return TakeXWindowShot(id, s_home);
    }

    // Ends what runs on this desktop besides this process.
    static void KillDesktopPrograms()
    {
        const char* rendezvous = std::getenv("KAVRA_BUS_RENDEZVOUS");
        if (rendezvous == nullptr) return;
        const std::string mark = std::string("KAVRA_BUS_RENDEZVOUS=") + rendezvous + '\0';
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
                pid == std::to_string(getpid()))
                continue;
            std::ifstream variables(entry.path() / "environ", std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(variables), {}};
            if (text.find(mark) != std::string::npos) kill(std::atoi(pid.c_str()), SIGKILL);
        }
    }

    static inline HeadlessTestCore* s_core = nullptr;
    static inline std::string s_home;
    static inline bool s_bound = false;
    static inline std::shared_ptr<SimHub> s_hub;
    static inline std::shared_ptr<SimVoteUnit> s_unit;
    static inline size_t s_index = 0;
    static inline SimVoteHub s_vote; // the hub with the unit on its radio, and its polls
};

TEST_F(GradebookPoll, APollFromAnotherProgramAddsItsSessionAndAnswersToTheOpenGradebook)
{
    // The class of three students on handsets 0 to 2, made in this process.
    auto model = Service<KVMManager>(s_core->root, IID_KVMManager);
    ASSERT_TRUE(model.IsValid());
    KDKPtr<KVMClass> math;
    ASSERT_TRUE(model->CreateClass(u"Math", false, &math));
    const char16_t* names[3][2] = {{u"Ann", u"Lee"}, {u"Bob", u"Ray"}, {u"Cy", u"Zed"}};
    std::vector<KDKPtr<KVMStudent>> students(3);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(model->CreateStudent(names[i][0], u"", names[i][1], false, &students[i]));
        ASSERT_TRUE(math->AddStudent(students[i].Get()));
        ASSERT_TRUE(math->SetHandset(students[i].Get(), i));
    }

    auto gradebook = Gradebook();
    ASSERT_TRUE(gradebook->Started());
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = XWindowIdOf("Gradebook")).empty(); }, 60)) << "no gradebook window";
    ASSERT_TRUE(WaitForTheSplashToGo()) << "the splash stays";
    XWindowShot shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = Shot(window, "start")).Valid() && shot.Width() >= 758; }));
    const auto click = [&](const int* at) {
        RunCommand("xdotool mousemove --window " + window + " " + std::to_string(at[0]) + " " +
                   std::to_string(at[1]) + " click 1");
    };

    // Math's class view, by a double-click on its row header: no day column before the poll, every average "--".
    RunCommand("xdotool mousemove --window " + window + " " + std::to_string(kFirstRowHeader[0]) + " " +
               std::to_string(kFirstRowHeader[1]) + " click --repeat 2 --delay 80 1");
    std::vector<std::pair<int, int>> none;
    ASSERT_TRUE(WaitUntil([&] {
        shot = Shot(window, "class");
        none = TextOf(shot, kClassAverage, kRows[2]);
        return shot.Valid() && shot.Count(0x005195) > 100 && !none.empty();
    })) << "Math did not open";
    EXPECT_TRUE(TextOf(shot, kDayColumn, kHeader).empty()) << "a day column before any session";

    // Another program polls Math: its manager starts a session today with a question of four
    // answers. The open gradebook shows the day's column, nobody's score in it yet.
    BusPeer screen(KAVRA_SCREENPEER, {"client", s_home + "/client"});
    screen.Send("start");
    ASSERT_EQ(screen.Expect("started", kStart).value_or(""), "started 1");
    const std::string poll = screen.Ask("poll Math", "poll");
    ASSERT_EQ(poll.substr(0, 2), "1 ");
    const uint32_t questionId = static_cast<uint32_t>(std::stoul(poll.substr(2)));
    ASSERT_TRUE(screen.Expect("activity started", kStart)) << "the unit started voting";
    EXPECT_TRUE(WaitUntil([&] {
        shot = Shot(window, "session");
        bool blank = true;
        for (const auto& row : kRows) blank = blank && TextOf(shot, kDayColumn, row) == none;
        return !TextOf(shot, kDayColumn, kHeader).empty() && blank;
    })) << "no column for the poll's day";
    EXPECT_FALSE(gradebook->Ended(0));

    // Set here, as a teacher would: the three are present that day, and A, worth a point, is the
    // question's right answer (only those present score).
    KDKPtr<KVMSession> session;
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(WaitUntil([&] {
        KDKPtr<KOSList> sessions;
        KOSInterface* head = nullptr;
        if (!math->GetSessions(&sessions, 1) || !sessions->GetHead(&head) || head == nullptr) return false;
        session = static_cast<KVMSession*>(head);
        return session->GetQuestion(questionId, &question);
    })) << "the poll's session is not in the model";
    KOS_DATETIME day{};
    ASSERT_TRUE(session->GetDate(&day));
    for (const auto& student : students)
        ASSERT_TRUE(student->SetAttendance(day, math.Get(), KVM_ATTENDANCE_PRESENT));
    ASSERT_TRUE(question->SetCorrectAnswer(0x1));
    ASSERT_TRUE(question->SetWeight(1.0f));

    // The day from the date drop-down: the poll's activity has a column, nobody's score in it.
    const auto cells = [&](const int* column) {
        std::vector<std::vector<std::pair<int, int>>> texts;
        for (const auto& row : kRows) texts.push_back(TextOf(shot, column, row));
        return texts;
    };
    click(kDateDropDown);
    WaitUntil([] { return false; }, 1);
    click(kFirstDate);
    ASSERT_TRUE(WaitUntil([&] {
        shot = Shot(window, "day");
        const auto scores = cells(kActivityColumn);
        return TextOf(shot, kDayAverage, kRows[0]) == none && !TextOf(shot, kActivityColumn, kHeader).empty() &&
               scores[0] == none && scores[1] == none && scores[2] == none;
    })) << "the day view shows no column for the poll";

    // Three handsets answer A, C and B; each answer shows in its student's cell as it comes.
    const uint32_t codes[] = {1, 3, 2};
    for (uint32_t handset = 0; handset < 3; ++handset) {
        Answer(handset, codes[handset]);
        EXPECT_TRUE(screen.Expect("answers " + std::to_string(handset + 1))) << handset;
        EXPECT_TRUE(WaitUntil([&] {
            shot = Shot(window, "answer" + std::to_string(handset));
            const auto scores = cells(kActivityColumn);
            for (uint32_t i = 0; i < 3; ++i)
                if ((scores[i] == none) != (i > handset)) return false;
            return true;
        })) << "handset " << handset << "'s answer did not show";
    }
    EXPECT_TRUE(screen.Expect("activity ended")) << "every student answered";
    // Lee's right answer scores otherwise than the two wrong ones, which read alike; so do the
    // averages of the day.
    ASSERT_TRUE(WaitUntil([&] {
        shot = Shot(window, "answered");
        const auto scores = cells(kActivityColumn), averages = cells(kDayAverage);
        return scores[0] != scores[1] && scores[1] == scores[2] && averages[0] != averages[1] &&
               averages[1] == averages[2] && averages[1] != none;
    })) << "the scores do not tell the right answer from the wrong ones";

    // The activity from its drop-down: its question's column (a title of its own) holds the three
    // answers, each its own.
    const auto sessionTitle = TextOf(shot, kActivityColumn, kHeader);
    click(kActivityDropDown);
    WaitUntil([] { return false; }, 1);
    click(kFirstActivity);
    EXPECT_TRUE(WaitUntil([&] {
        shot = Shot(window, "activity");
        const auto title = TextOf(shot, kActivityColumn, kHeader);
        const auto answers = cells(kActivityColumn);
        for (const auto& answer : answers)
            if (answer.empty() || answer == none) return false;
        return !title.empty() && title != sessionTitle && answers[0] != answers[1] && answers[1] != answers[2] &&
               answers[0] != answers[2];
    })) << "the activity view does not show the three answers";
    EXPECT_FALSE(gradebook->Ended(0)) << "the gradebook was not restarted";
    screen.Stop();
}

} // namespace
