// One poll round of a full class across two programs of a desktop: this process is the system
// process, whose core loads the vote view module, with a scripted base unit of 300 handsets; the
// other program (screenpeer) mirrors the unit and polls it with a vote view manager over a class
// of 300 students. Timed: from the first of 300 responses cast on the unit to the other program's
// manager having stored all 300 and built the question's result record (the record the results
// window shows), as that program reports it. Then, each round, that program opens the question
// results window with its toolbar's command; the time from the command to the end of the chart's
// first paint, as that program measures it, is the counter results_ms (the mean of the rounds) and
// results_first_ms (the first window of the program). The rounds' single times are reported as
// their median, 99th percentile, worst and mean (`round_median_ms`, ...; `results_median_ms`, ...
// for the window). What the round cost each program, as means of the rounds: the processor time
// of all its threads (`peer_cpu_ms` for the other program, `own_cpu_ms` for this one) and the time
// its threads stood ready to run waiting for a core (`peer_wait_ms`, `own_wait_ms`), from the
// scheduler's per-thread figures (/proc/<pid>/task/<tid>/schedstat).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"
#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "WaitTimes.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"

namespace {

constexpr uint32_t kHandsets = 300;
constexpr std::chrono::milliseconds kWait{60000};

// The scheduler's figures of a process's threads alive now, in milliseconds: time on a core and
// time ready but waiting for one.
struct SchedTimes {
    double run = 0, wait = 0;
};

SchedTimes ThreadSchedTimes(pid_t pid)
{
    SchedTimes times;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        double run = 0, wait = 0;
        if (stat >> run >> wait) times.run += run / 1e6, times.wait += wait / 1e6;
    }
    return times;
}

// The unit's side: what the master asked of it, counted.
class ScriptedUnit final : public KVDDeviceCallback {
public:
    bool SetOption(uint32_t) override { return true; }
    bool Restart() override { return true; }
    bool StartAssessment(KVDAssessment*) override
    {
        ++starts;
        return true;
    }
    bool StopAssessment() override
    {
        ++stops;
        return true;
    }
    bool UpdateFeedback(KOSCollection*, uint32_t) override { return true; }
    std::atomic<int> starts{0}, stops{0};
};

struct Round {
    HeadlessTestCore core;
    ScriptedUnit script;
    KDKPtr<KVDDevice> unit;
    KDKPtr<KVDDeviceFactory> devices;
    KDKPtr<KOSEventFactory> events;
    std::unique_ptr<BusPeer> screen;
    std::vector<KDKPtr<KVDResponse>> responses;
    uint32_t deviceEventType = 0;
    std::string error;

    bool Start()
    {
        namespace fs = std::filesystem;
        const std::string stage = KAVRA_STAGE_DIR;
        core.Start("voteround", 55717,
                   {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so", "pollscreen.so"},
                   KOS_CORE_SYSTEM_PROCESS, {IID_KVMManager, IID_KVDDeviceManager, IID_KVMVoteViewFactory},
                   [&stage](TemporaryInstall& install) {
                       const std::string client = install.Root() + "/client";
                       fs::create_directories(client + "/system");
                       fs::create_directories(install.Install() + "/var");
                       fs::create_directory_symlink(install.Install() + "/var", client + "/var");
                       fs::create_directories(client + "/apps");
                       fs::create_directories(install.Install() + "/apps");
                       fs::copy_file(stage + "/libkavracore.so", client + "/libkavracore.so");
                       fs::copy(stage + "/resources", client + "/resources");
                       for (const char* module :
                            {"framekit.so", "paintkit.so", "mediakit.so", "pollengine.so", "pollpads.so"})
                           fs::copy_file(stage + "/system/" + module, client + "/system/" + module);
                       for (const std::string& folder : {install.Install(), client}) {
                           const std::string command =
                               std::string(KAVRA_SCREENPEER) + " manifest " + folder + "/apps/screenpeer.kmf";
                           if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
                       }
                   });
        if (core.root == nullptr || !KDKConnectCore(core.root, nullptr)) return Fail("the system process's core");
        devices = RootService<KVDDeviceFactory>(core.root, IID_KVDDeviceFactory);
        events = RootService<KOSEventFactory>(core.root, IID_KOSEventFactory);
        KDKPtr<KVMManager> model = RootService<KVMManager>(core.root, IID_KVMManager);
        if (!devices.IsValid() || !events.IsValid() || !model.IsValid()) return Fail("the services");
        deviceEventType = events->GetEventType(&KVD_EVENT_TYPE_VOTE_DEVICE);
        const KVD_DEVICE_INFO info{0x37C67E07, 5, kHandsets};
        if (!devices->CreateDevice(u"unit", 0x01000011, 0x11, &info, &unit) || !unit->Connect(&script, nullptr))
            return Fail("the scripted unit");
        KDKPtr<KVMClass> cls;
        if (!model->CreateClass(u"Round", false, &cls)) return Fail("the class");
        for (uint32_t i = 0; i < kHandsets; ++i) {
            KDKPtr<KVMStudent> student;
            const std::string first = "S" + std::to_string(i);
            if (!model->CreateStudent(std::u16string(first.begin(), first.end()).c_str(), u"", u"Doe", false, &student) ||
                !cls->AddStudent(student.Get()) || !cls->SetHandset(student.Get(), i))
                return Fail("the students");
        }
        screen = std::make_unique<BusPeer>(KAVRA_SCREENPEER,
                                           std::vector<std::string>{"client", core.install->Root() + "/client"});
        screen->Send("start");
        if (screen->Expect("started", kWait).value_or("") != "started 1") return Fail("the other program");
        return true;
    }
    bool Fail(const std::string& what)
    {
        error = what;
        return false;
    }
    void Stop()
    {
        if (screen) screen->Stop();
        screen.reset();
        if (unit.IsValid()) unit->Disconnect();
        unit.Release();
        devices.Release();
        events.Release();
        KDKDisconnectCore();
        core.Stop();
    }

    // The unit reports the start or the stop of its assessment.
    void Report(uint32_t code)
    {
        KVD_DEVICE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(deviceEventType, KVD_GROUP_ASSESSMENT, code);
        record.device = unit.Get();
        record.deviceAccessor = KOSEventAccessor;
        Cast(record);
    }
    // A handset's answer reaches the unit.
    void Answer(uint32_t handset, uint32_t answer, uint32_t questionId)
    {
        KDKPtr<KVDResponse> response;
        if (!devices->CreateResponse(&response)) return;
        response->SetHandset(handset);
        response->SetAnswer(answer);
        response->SetQuestionId(questionId);
        response->SetTime(5 + handset);
        responses.push_back(response); // the event does not hold it
        KVD_RESPONSE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(deviceEventType, KVD_GROUP_ASSESSMENT, KVD_RESPONSE);
        record.device = unit.Get();
        record.deviceAccessor = KOSEventAccessor;
        record.response = response.Get();
        record.responseAccessor = KOSEventAccessor;
        Cast(record);
    }
    template <class Record>
    void Cast(Record& record)
    {
        KDKPtr<KOSEventSource> source;
        if (!unit->GetEventSource(&source)) return;
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        KDKPtr<KOSEvent> event;
        if (events->CreateEvent(&record, &event)) source->Cast(event.Get());
    }
};

void BM_VoteRound300(benchmark::State& state)
{
    Round round;
    if (!round.Start()) {
        state.SkipWithError(("cannot set up: " + round.error).c_str());
        round.Stop();
        return;
    }
    int windows = 0;
    double windowTotal = 0, firstWindow = 0;
    std::vector<double> rounds, shownResults;
    SchedTimes peerCost, ownCost;
    for (auto _ : state) {
        const int starts = round.script.starts, stops = round.script.stops;
        const std::string poll = round.screen->Ask("poll Round", "poll");
        if (poll.rfind("1 ", 0) != 0 || !WaitUntil([&] { return round.script.starts > starts; })) {
            state.SkipWithError("the poll did not start");
            break;
        }
        const uint32_t questionId = static_cast<uint32_t>(std::stoul(poll.substr(2)));
        round.Report(KVD_ASSESSMENT_STARTED);
        if (!round.screen->Expect("activity started", kWait)) {
            state.SkipWithError("the other program's manager did not see the start");
            break;
        }
        const SchedTimes peerBefore = ThreadSchedTimes(round.screen->Pid()), ownBefore = ThreadSchedTimes(::getpid());
        const auto begin = std::chrono::steady_clock::now();
        for (uint32_t handset = 0; handset < kHandsets; ++handset) round.Answer(handset, 1u << (handset % 4), questionId);
        const std::optional<std::string> record = round.screen->Expect("record", kWait);
        const auto end = std::chrono::steady_clock::now();
        const SchedTimes peerAfter = ThreadSchedTimes(round.screen->Pid()), ownAfter = ThreadSchedTimes(::getpid());
        peerCost.run += peerAfter.run - peerBefore.run, peerCost.wait += peerAfter.wait - peerBefore.wait;
        ownCost.run += ownAfter.run - ownBefore.run, ownCost.wait += ownAfter.wait - ownBefore.wait;
        if (record.value_or("") != "record 1") {
            state.SkipWithError("no result record");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        rounds.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        if (!WaitUntil([&] { return round.script.stops > stops; })) {
            state.SkipWithError("the poll did not stop");
            break;
        }
        round.Report(KVD_ASSESSMENT_STOPPED);
        round.responses.clear();
        if (!round.screen->Expect("activity stopped", kWait)) {
            state.SkipWithError("the other program's manager did not see the stop");
            break;
        }
        // The results window of the 300 answers: "1 <microseconds> <answers>".
        const std::string line = round.screen->Ask("results", "results");
        std::istringstream shown(line);
        int painted = 0;
        double microseconds = 0;
        uint32_t answers = 0;
        shown >> painted >> microseconds >> answers;
        if (painted != 1 || answers != kHandsets) {
            state.SkipWithError(("the results window did not show the 300 answers: \"" + line + "\"").c_str());
            break;
        }
        if (windows++ == 0) firstWindow = microseconds / 1000;
        windowTotal += microseconds / 1000;
        shownResults.push_back(microseconds / 1000);
    }
    ReportWaits(state, "round", rounds, "_ms");
    ReportWaits(state, "results", shownResults, "_ms");
    state.counters["responses"] = kHandsets;
    if (!rounds.empty()) {
        const double n = static_cast<double>(rounds.size());
        state.counters["peer_cpu_ms"] = peerCost.run / n;
        state.counters["peer_wait_ms"] = peerCost.wait / n;
        state.counters["own_cpu_ms"] = ownCost.run / n;
        state.counters["own_wait_ms"] = ownCost.wait / n;
    }
    if (windows > 0) {
        state.counters["results_ms"] = windowTotal / windows;
        state.counters["results_first_ms"] = firstWindow;
    }
    round.Stop();
}
BENCHMARK(BM_VoteRound300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
