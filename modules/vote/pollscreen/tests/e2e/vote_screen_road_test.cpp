// The vote view across the programs of a desktop, through the real core and modules: this process
// is the system process, with a vote base unit behind a radio hub on its simulated HID bus and the
// vote view module loaded by its core; other programs (screenpeer) make a vote view manager that
// polls the mirrored master device, and a vote model program (pollenginepeer) watches the
// gradebook. All of them share one gradebook and one bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "BusPeer.h"
#include "CoreTestHelpers.h"
#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "SimHub.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKSettings.h"
#include "khd/KHDHub.h"
#include "kpl/hid.h"
#include "kpl/registry.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSWindowFactory.h"

namespace {

constexpr uint32_t kUnitProduct = 0x01030001;
constexpr uint32_t kUnitRadio = 0x00000888;
constexpr std::chrono::milliseconds kStart{90000};

class VoteScreenRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        kpl::UseSimulatedHid(true);
        s_hub = std::make_shared<SimHub>();
        s_unit = std::make_shared<SimVoteUnit>();
        SimHub::Radio radio;
        radio.productId = kUnitProduct;
        radio.deviceId = kUnitRadio;
        radio.vote = s_unit;
        s_index = s_hub->AddRadio(radio);
        s_path = kpl::HidSimPlug(s_hub);
        // A bound unit polls the hub every so often, as a real one does.
        s_poller = std::thread([] {
            std::unique_lock lock(s_pollMutex);
            while (!s_pollStop.wait_for(lock, std::chrono::milliseconds(500), [] { return s_stopPolling; }))
                s_hub->PollAll();
        });
        const std::string stage = KAVRA_STAGE_DIR;
        s_core = new HeadlessTestCore;
        s_core->Start("screenroad", 55707,
                      {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so", "pollscreen.so",
                       "stylusmgr.so", "streamfeed.so", "usagelink.so", "basewire.so", "pollwire.so", "basestation.so"},
                      KOS_CORE_SYSTEM_PROCESS,
                      {IID_KVMManager, IID_KVDDeviceManager, IID_KHDHubManager, IID_KWSWindowFactory, IID_KVMVoteViewFactory},
                      [&stage](TemporaryInstall& install) {
                          fs::copy(stage + "/devices", install.Install() + "/devices");
                          // The other programs' install: the window, graphics, multimedia, vote
                          // model and vote device modules, with the machine's settings of the
                          // system program's install (its "var" a link, as a system-wide install's).
                          const std::string client = install.Root() + "/client";
                          fs::create_directories(client + "/system");
                          fs::create_directories(install.Install() + "/var");
                          fs::create_directory_symlink(install.Install() + "/var", client + "/var");
                          fs::copy_file(stage + "/libkavracore.so", client + "/libkavracore.so");
                          fs::copy(stage + "/resources", client + "/resources");
                          for (const char* module :
                               {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so"})
                              fs::copy_file(stage + "/system/" + module, client + "/system/" + module);
                          // The programs' manifest, so that the system process follows their runs.
                          for (const std::string& folder : {install.Install(), client}) {
                              fs::create_directories(folder + "/apps");
                              const std::string command =
                                  std::string(KAVRA_SCREENPEER) + " manifest " + folder + "/apps/screenpeer.kmf";
                              EXPECT_EQ(std::system(command.c_str()), 0) << command;
                          }
                      });
        ASSERT_NE(s_core->root, nullptr);
        ASSERT_TRUE(KDKConnectCore(s_core->root, nullptr));
        s_client = s_core->install->Root() + "/client";
        ASSERT_TRUE(BindUnit());
        // The system program's own vote view: its manager toggles the raised hands and frees the
        // activity of a program that ended.
        KDKPtr<KVMVoteViewFactory> views = RootService<KVMVoteViewFactory>(s_core->root, IID_KVMVoteViewFactory);
        ASSERT_TRUE(views.IsValid());
        KDKPtr<KWSWindowFactory> windows = RootService<KWSWindowFactory>(s_core->root, IID_KWSWindowFactory);
        ASSERT_TRUE(windows.IsValid());
        ASSERT_TRUE(windows->CreateWindow(u"system", 0, 0, 300, 200, 0, 0, nullptr, &s_window));
        ASSERT_TRUE(views->CreateManager(s_window.Get(), &s_host, &s_manager));
    }
    static void TearDownTestSuite()
    {
        s_manager.Release();
        if (s_window.IsValid()) s_window->Close();
        PumpUntil([] { return true; });
        s_window.Release();
        KDKDisconnectCore();
        if (s_core != nullptr) s_core->Stop();
        delete s_core;
        s_core = nullptr;
        if (s_poller.joinable()) {
            {
                std::lock_guard lock(s_pollMutex);
                s_stopPolling = true;
            }
            s_pollStop.notify_all();
            s_poller.join();
        }
        if (!s_path.empty()) kpl::HidSimUnplug(s_path);
        s_hub.reset();
        s_unit.reset();
        kpl::UseSimulatedHid(false);
    }

    // The hub radio comes up and the unit is bound; then the master and the unit are connected.
    static bool BindUnit()
    {
        KDKPtr<KHDHubManager> hubs = RootService<KHDHubManager>(s_core->root, IID_KHDHubManager);
        KDKPtr<KVDDeviceManager> votes = RootService<KVDDeviceManager>(s_core->root, IID_KVDDeviceManager);
        if (!hubs.IsValid() || !votes.IsValid()) return false;
        KDKPtr<KHDHub> radioHub;
        const bool up = WaitUntil([&] {
            KDKPtr<KOSList> list;
            KDKPtr<KOSEnumeration> items;
            if (!hubs->GetHubs(&list, 1) || !list->GetEnumeration(&items)) return false;
            while (items->HasMoreElements()) {
                KOSInterface* item = nullptr;
                if (items->GetNextElement(&item) && item != nullptr &&
                    static_cast<KHDHub*>(item)->GetProductID() == 0x01010002)
                    radioHub = static_cast<KHDHub*>(item);
            }
            return radioHub.IsValid() && radioHub->IsConnected();
        });
        bool accepted = false;
        const bool bound = up && WaitUntil([&] {
            s_hub->SendBindRequest(s_index);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!accepted) accepted = radioHub->ConnectDevice(kUnitProduct, kUnitRadio);
            return s_hub->GetRadio(s_index).address != 0;
        });
        return bound && WaitUntil([&] {
            KDKPtr<KOSList> list;
            if (!votes->GetDevices(&list, 1) || list->GetCount() != 2) return false;
            KDKPtr<KOSEnumeration> items;
            list->GetEnumeration(&items);
            bool connected = true;
            while (items->HasMoreElements()) {
                KOSInterface* item = nullptr;
                if (items->GetNextElement(&item) && item != nullptr)
                    connected = connected && static_cast<KVDDevice*>(item)->IsConnected();
            }
            return connected;
        });
    }

    // A class of `count` students on handsets 0 to count - 1, made in this process.
    static KDKPtr<KVMClass> NewClass(const char16_t* name, int count, std::vector<KDKPtr<KVMStudent>>& students)
    {
        KDKPtr<KVMManager> model = RootService<KVMManager>(s_core->root, IID_KVMManager);
        KDKPtr<KVMClass> cls;
        EXPECT_TRUE(model->CreateClass(name, false, &cls));
        for (int i = 0; i < count; ++i) {
            KDKPtr<KVMStudent> student;
            const std::u16string first = u"S" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            EXPECT_TRUE(model->CreateStudent(first.c_str(), u"", u"Doe", false, &student));
            cls->AddStudent(student.Get());
            cls->SetHandset(student.Get(), static_cast<uint32_t>(i));
            students.push_back(student);
        }
        return cls;
    }

    // A handset's answer as the unit sends it: `code` 1 to 5 are A to E, 11 a raised hand.
    static void Answer(uint32_t handset, uint32_t code)
    {
        const auto data = SimVoteUnit::VoterData({{handset, 0, code, 40}});
        s_hub->RadioSend(s_index, data[0], data[1], std::vector<uint8_t>(data.begin() + 3, data.end()));
    }

    // "Capture Image" as the machine's settings hold it; -1 when it is not there.
    static int StoredCaptureImage()
    {
        KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_SYSTEM, u"KVM");
        bool capture = false;
        if (!key.IsValid() || !KDKGetSettingValue(key, u"Capture Image", capture)) return -1;
        return capture ? 1 : 0;
    }

    // Three handsets answer the current poll's question and the program's manager ends it.
    static void AnswerAll(BusPeer& screen)
    {
        for (uint32_t handset : {0u, 1u, 2u}) {
            Answer(handset, 1 + handset);
            EXPECT_TRUE(screen.Expect("answers " + std::to_string(handset + 1))) << handset;
        }
        EXPECT_TRUE(screen.Expect("activity ended"));
        EXPECT_TRUE(screen.Expect("activity stopped"));
    }

    // A program with a vote view manager on the master device, started.
    static std::unique_ptr<BusPeer> StartScreen()
    {
        auto peer = std::make_unique<BusPeer>(KAVRA_SCREENPEER, std::vector<std::string>{"client", s_client});
        peer->Send("start");
        EXPECT_EQ(peer->Expect("started", kStart).value_or(""), "started 1");
        return peer;
    }

    static inline HeadlessTestCore* s_core = nullptr;
    static inline KVMVoteViewManagerCallback s_host;
    static inline KDKPtr<KWSWindow> s_window;
    static inline KDKPtr<KVMVoteViewManager> s_manager;
    static inline std::string s_client;
    static inline std::shared_ptr<SimHub> s_hub;
    static inline std::shared_ptr<SimVoteUnit> s_unit;
    static inline size_t s_index = 0;
    static inline std::string s_path;
    static inline std::thread s_poller;
    static inline std::mutex s_pollMutex;
    static inline std::condition_variable s_pollStop;
    static inline bool s_stopPolling = false;
};

TEST_F(VoteScreenRoad, AClientsPollReachesTheUnitItsAnswersAreStoredAndSeenElsewhereAndItEndsByItself)
{
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math = NewClass(u"Math", 3, students);
    auto screen = StartScreen();
    ASSERT_FALSE(HasFailure());
    BusPeer watcher(KAVRA_POLLENGINE_PEER, {"client", s_client});
    ASSERT_EQ(watcher.Ask("start", "started"), "1");

    const size_t questionPackets = s_unit->Written(0x03, 0x83).size();
    const std::string poll = screen->Ask("poll Math", "poll");
    ASSERT_EQ(poll.substr(0, 2), "1 ");
    const uint32_t questionId = static_cast<uint32_t>(std::stoul(poll.substr(2)));
    ASSERT_TRUE(WaitUntil([&] { return s_unit->Written(0x03, 0x83).size() > questionPackets; }))
        << "the question reached the unit";
    ASSERT_TRUE(screen->Expect("activity started", kStart)) << "the unit started voting";

    // A raised hand is no answer: the system process marks the handset on the unit.
    Answer(1, 11);
    EXPECT_TRUE(PumpUntil([&] {
        const auto states = s_unit->States();
        return states.size() > 1 && (states[1] & 0x80) != 0;
    })) << "the hand's mark reached the unit";

    // Three handsets answer A, C and B; the third answer ends the poll.
    Answer(0, 1);
    EXPECT_TRUE(screen->Expect("answers 1"));
    Answer(1, 3);
    EXPECT_TRUE(screen->Expect("answers 2"));
    Answer(2, 2);
    EXPECT_TRUE(screen->Expect("answers 3"));
    EXPECT_TRUE(screen->Expect("activity ended")) << "every mapped student answered";
    EXPECT_TRUE(screen->Expect("activity stopped"));
    EXPECT_TRUE(WaitUntil([&] { return !s_unit->Written(0x03, 0x86).empty(); })) << "the unit was told to stop";
    EXPECT_EQ(screen->Ask("state", "state").substr(0, 2), "0 ") << "idle";

    // The other program heard of each answer once.
    std::vector<std::string> changes = watcher.Collect("event 4 7", std::chrono::milliseconds(2000));
    EXPECT_EQ(changes.size(), 3u);

    // The answers are in the gradebook, as this process reads them.
    KDKPtr<KVMSession> session;
    KDKPtr<KOSList> sessions;
    ASSERT_TRUE(math->GetSessions(&sessions, 1));
    KOSInterface* head = nullptr;
    ASSERT_TRUE(sessions->GetHead(&head));
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(static_cast<KVMSession*>(head)->GetQuestion(questionId, &question));
    const int32_t expected[] = {0x1, 0x4, 0x2};
    for (int i = 0; i < 3; ++i) {
        int32_t bits = 0, time = 0;
        EXPECT_TRUE(question->GetResponse(students[static_cast<size_t>(i)].Get(), &bits, &time)) << i;
        EXPECT_EQ(bits, expected[i]) << "handset " << i;
    }
    bool stored = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s_core->install->Root() + "/data"))
        stored = stored || entry.path().filename() == "gradebook.db";
    EXPECT_TRUE(stored) << "the user's gradebook file";
    screen->Stop();
}

TEST_F(VoteScreenRoad, TwoProgramsShareTheSettingsAndOneOwnerAndAKilledOwnersPollIsStopped)
{
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> art = NewClass(u"Art", 3, students);
    auto first = StartScreen();
    auto second = StartScreen();
    ASSERT_FALSE(HasFailure());

    // A setting changed in a program is stored by the system process, in the machine's settings.
    ASSERT_NE(StoredCaptureImage(), 0);
    ASSERT_EQ(first->Ask("capture 0", "capture"), "1");
    EXPECT_TRUE(PumpUntil([] { return StoredCaptureImage() == 0; })) << StoredCaptureImage();
    ASSERT_EQ(second->Ask("capture 1", "capture"), "1");
    EXPECT_TRUE(PumpUntil([] { return StoredCaptureImage() == 1; })) << StoredCaptureImage();

    // One activity at a time: the second program's poll is refused while the first one's runs.
    ASSERT_EQ(first->Ask("poll Art", "poll").substr(0, 2), "1 ");
    ASSERT_TRUE(first->Expect("activity started", kStart));
    const std::string owner = first->Ask("number", "number");
    EXPECT_EQ(second->Ask("owner", "owner"), owner) << "the first program's manager owns the activity";
    EXPECT_EQ(second->Ask("poll Art", "poll").substr(0, 2), "0 ");
    AnswerAll(*first);
    EXPECT_EQ(second->Ask("owner", "owner"), "4294967295 0") << "the ended poll freed the owner";
    ASSERT_EQ(second->Ask("poll Art", "poll").substr(0, 2), "1 ");
    ASSERT_TRUE(second->Expect("activity started", kStart));
    EXPECT_EQ(first->Ask("owner", "owner"), second->Ask("number", "number"));

    // The owner's program is killed mid-poll: the system process frees the owner and stops the pads.
    // The next poll starts at once, while the unit may still be stopping.
    const size_t stops = s_unit->Written(0x03, 0x86).size();
    second->Kill();
    EXPECT_TRUE(PumpUntil([&] { return s_unit->Written(0x03, 0x86).size() > stops; }, 60)) << "the unit was told to stop";
    EXPECT_TRUE(PumpUntil([&] { return first->Ask("owner", "owner") == "4294967295 0"; }, 60)) << "the owner was freed";
    ASSERT_EQ(first->Ask("poll Art", "poll").substr(0, 2), "1 ") << "a new poll starts";
    ASSERT_TRUE(first->Expect("activity started", kStart));
    AnswerAll(*first);
    first->Stop();
}

} // namespace
