// The gradebook over a large gradebook: 30 classes of 30 students, each class with 10 days of a
// 20-question quiz (200 questions, 180,000 responses) and attendance, and one class of 900
// students with a stored score each. Measured on the headless display: the main window from its
// construction to the first grid painted, the first time in the process (cold) and again (warm);
// a class of 900 sorted by last name and by average through the window's compare callback, each
// sort followed by a paint. With an X display (under xvfb-run) also the staged program from its
// start until its grid shows, seen through the X server (three of its pixels read every
// millisecond from when its frame maps): cold on a
// fresh desktop (the program starts the system program) and warm (the system program running),
// with the median, 99th percentile, worst and mean of the single starts (`start_median_ms`, ...).
// And an archive of the 30 classes imported into the running gradebook: the import's time and
// the longest the window thread left a probe, a timer posted every 10 ms, unhandled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "HeadlessTestCore.h"
#include "KVMSerializerManagerImpl.h"
#include "PumpMessages.h"
#include "StagedProgram.h"
#include "WaitTimes.h"
#include "XDesk.h"
#include "KSAGradebookRoutines.h"
#include "KSAGradebookWindow.h"
#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "KVMModel.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kvm/KVMSerializer.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

struct LargeGradebook {
    // Made on first use; stopped at the process's exit.
    static LargeGradebook* Instance()
    {
        static LargeGradebook* large = new LargeGradebook;
        return large;
    }

    LargeGradebook()
    {
        core.Start("gradebookmainbench", 57200, {"framekit.so", "paintkit.so"}, 2,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KGSGraphicsManager});
        if (core.root == nullptr || !KDKConnectCore(core.root, u"app_gradebook.krf") || !KDKConnectGraphics() ||
            !KDKConnectWindowSystem())
            return;
        file = std::filesystem::temp_directory_path() / ("gradebook-bench-" + std::to_string(getpid()) + ".db");
        if (!KVMStartModel(kpl::FromUtf8(file.string()).c_str()) || !KVMManager_->CreateBusObject(true)) abort();
        KSAVoteManager = KVMManager_;
        for (int c = 0; c < 30; ++c) MakeClass(c);
        MakeBigClass();
        KDKEventManager::Startup();
        // At exit the model and the SDK stop, and the process ends without the core's own
        // teardown: the core's caches would be destroyed after the modules they point into.
        std::atexit([] {
            LargeGradebook& large = *Instance();
            large.big.Release();
            KDKEventManager::Shutdown();
            KSAVoteManager.Release();
            KVMStopModel();
            KDKDisconnectWindowSystem();
            KDKDisconnectGraphics();
            for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(large.file.string() + suffix);
            std::error_code error;
            if (large.core.install) std::filesystem::remove_all(large.core.install->Root(), error);
            std::fflush(nullptr);
            std::_Exit(0);
        });
        ok = true;
    }

    void MakeClass(int c)
    {
        KVMLock lock;
        KVMDatabase->BeginWrite();
        KDKPtr<KVMClass> made;
        if (!KVMManager_->CreateClass(kpl::FromUtf8("Class " + std::to_string(c)).c_str(), false, &made)) abort();
        std::vector<KDKPtr<KVMStudent>> students;
        for (int s = 0; s < 30; ++s) {
            KDKPtr<KVMStudent> student;
            const std::u16string last = kpl::FromUtf8("Last" + std::to_string((s * 7919) % 30));
            if (!KVMManager_->CreateStudent(u"First", u"", last.c_str(), false, &student) ||
                !made->AddStudent(student.Get()))
                abort();
            students.push_back(student);
        }
        for (int d = 0; d < 10; ++d) {
            const KOS_DATETIME day{2012, 3, 0, static_cast<uint16_t>(d + 1), 9, 0, 0, 0};
            KDKPtr<KVMSession> session;
            if (!made->CreateSession(u"Quiz", 0, day, &session)) abort();
            for (const auto& student : students) student->SetAttendance(day, made.Get(), 1);
            for (int q = 0; q < 20; ++q) {
                KDKPtr<KVMQuestion> question;
                if (!session->CreateQuestion(2, &question) || !question->SetCorrectAnswer(1 << (q % 4)) ||
                    !question->SetWeight(1))
                    abort();
                for (size_t s = 0; s < students.size(); ++s)
                    question->SetResponse(students[s].Get(), 1 << ((q + s) % 4), 1000);
            }
        }
        KVMDatabase->CommitWrite();
    }

    void MakeBigClass()
    {
        KVMLock lock;
        KVMDatabase->BeginWrite();
        if (!KVMManager_->CreateClass(u"Assembly", false, &big)) abort();
        KDKPtr<KVMSession> test;
        const KOS_DATETIME day{2012, 4, 0, 2, 9, 0, 0, 0};
        if (!big->CreateSession(u"Test", 0, day, &test) || !test->SetPoints(100)) abort();
        uint32_t seed = 12345;
        const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        for (int s = 0; s < 900; ++s) {
            char last[32];
            std::snprintf(last, sizeof last, "%c%c%c%u", 'A' + next() % 26, 'a' + next() % 26, 'a' + next() % 26, s);
            KDKPtr<KVMStudent> student;
            if (!KVMManager_->CreateStudent(u"First", u"", kpl::FromUtf8(last).c_str(), false, &student) ||
                !big->AddStudent(student.Get()) || !test->SetScore(student.Get(), static_cast<float>(next() % 101)))
                abort();
        }
        KVMDatabase->CommitWrite();
    }

    HeadlessTestCore core;
    std::filesystem::path file;
    KDKPtr<KVMClass> big;
    bool ok = false;
};

LargeGradebook& Large()
{
    return *LargeGradebook::Instance();
}

void Paint(KSAGradebookWindow* window) { window->Grid()->GetWindow()->Redraw(KWS_REDRAW_NOW, nullptr); }

double OpenAndPaintMs()
{
    const auto start = std::chrono::steady_clock::now();
    auto* window = new KSAGradebookWindow;
    Paint(window);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    window->Release();
    return ms;
}

void BM_OpenToFirstGridPainted(benchmark::State& state)
{
    if (!Large().ok) {
        state.SkipWithError("no gradebook");
        return;
    }
    static const double cold = OpenAndPaintMs();
    for (auto _ : state) {
        auto* window = new KSAGradebookWindow;
        Paint(window);
        state.PauseTiming();
        window->Release();
        state.ResumeTiming();
    }
    state.counters["cold_ms"] = cold;
    state.counters["classes"] = 31;
}

// The class list's figures, every class's student count and total average score, as the window
// reads them for its class list.
void BM_ClassListFigures(benchmark::State& state)
{
    if (!Large().ok) {
        state.SkipWithError("no gradebook");
        return;
    }
    for (auto _ : state) {
        KSAGradebookWindow::ClassFigureMap figures;
        KSAGradebookWindow::ReadClassFigures(figures);
        benchmark::DoNotOptimize(figures);
    }
    state.counters["classes"] = 31;
}

// The 31 class scores alone: each class's own GetTotalAverageScore (argument 0) against all
// of them at once (argument 1).
void BM_ClassScores(benchmark::State& state)
{
    if (!Large().ok) {
        state.SkipWithError("no gradebook");
        return;
    }
    std::vector<KDKPtr<KVMClass>> classes;
    AnyClass([&](KVMClass* owner) {
        classes.emplace_back(owner);
        return false;
    });
    std::vector<KVM_CLASS_SCORE> scores(classes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < classes.size(); ++i) scores[i] = {classes[i]->GetId(), 0, 0, 0};
        if (state.range(0) == 1) {
            KVMManager_->GetTotalAverageScores(scores.data(), static_cast<uint32_t>(scores.size()));
        } else {
            for (size_t i = 0; i < classes.size(); ++i)
                scores[i].scored = classes[i]->GetTotalAverageScore(&scores[i].score, &scores[i].points);
        }
        benchmark::DoNotOptimize(scores.data());
    }
    state.counters["classes"] = static_cast<double>(classes.size());
}

void SortAndPaint(benchmark::State& state, bool byAverage)
{
    if (!Large().ok) {
        state.SkipWithError("no gradebook");
        return;
    }
    auto* window = new KSAGradebookWindow;
    window->OnRowHeaderDoubleClick(window->Grid()->GetWindow(), window->RowOfClass(Large().big->GetId()));
    const uint16_t column = byAverage ? window->AverageColumn() : window->LastNameColumn();
    bool descending = true;
    for (auto _ : state) {
        window->Grid()->SortByColumn(column, descending);
        Paint(window);
        descending = !descending;
    }
    state.counters["rows"] = window->Grid()->GetRowCount() - 1;
    window->Release();
}

// A desktop of the staged install holding a copy of the large gradebook.
std::unique_ptr<StagedDesktop> DesktopWithGradebook(int number)
{
    auto desktop = std::make_unique<StagedDesktop>("gradebook-bench", 57400, number);
    const std::filesystem::path folder = desktop->Home() + "/data/kavra/vote";
    std::filesystem::create_directories(folder);
    for (const char* suffix : {"", "-wal"})
        if (std::filesystem::exists(Large().file.string() + suffix))
            std::filesystem::copy_file(Large().file.string() + suffix, folder / (std::string("gradebook.db") + suffix));
    return desktop;
}

// Whether the gradebook's frame shows its grid's header and first rows.
bool GridShown(XDesk& x, xcb_window_t frame)
{
    return x.Pixel(frame, 30, 66) == 0xD4D4D4 && x.Pixel(frame, 200, 99) == 0xFFFFFF &&
           x.Pixel(frame, 200, 123) == 0xFFFFFF;
}

// The time from the program's start until its frame shows the grid's header and rows; then the
// program is closed again by a second start. `error` names what went wrong, empty when nothing did.
struct StartResult {
    double ms = -1;
    const char* error = "";
};

// A frame titled "Gradebook" mapped at or after `since` (a frame of an earlier start that is still
// going away is not this start's), or 0.
xcb_window_t FrameSince(XDesk& x, std::chrono::steady_clock::time_point since)
{
    x.Pump();
    for (const auto& [window, mapped] : x.MappedWindows())
        if (!mapped.popup && mapped.at >= since && x.Title(window) == "Gradebook") return window;
    return 0;
}

StartResult StartToGridShown(XDesk& x, StagedDesktop& desktop)
{
    x.Pump();
    const auto start = std::chrono::steady_clock::now();
    StagedProcess gradebook(StagedDesktop::Stage("gradebook"), {}, desktop.Environment());
    xcb_window_t frame = 0;
    StartResult result;
    // A busy machine may take long to start; the limits are far beyond any start worth timing.
    const bool framed = PollUntil([&] { return (frame = FrameSince(x, start)) != 0; }, 120);
    const bool shown = framed && PollUntil([&] { return GridShown(x, frame); }, 120);
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!framed) result.error = gradebook.Ended(0) ? "the gradebook ended without a frame" : "no frame showed";
    else if (!shown) result.error = "the grid did not show";
    StagedProcess closer(StagedDesktop::Stage("gradebook"), {"<CLOSE>"}, desktop.Environment());
    closer.Ended(120);
    // A program that does not end is told apart from one that did not show: the next start would
    // only hand its command line to it.
    if (!gradebook.Ended(120) && *result.error == 0) result.error = "the gradebook did not end when closed";
    return result;
}

void BM_ProgramStartCold(benchmark::State& state)
{
    const std::unique_ptr<XDesk> desk = ConnectXDesk();
    if (!desk || !Large().ok) {
        state.SkipWithError("no X display (run under xvfb-run)");
        return;
    }
    XDesk& x = *desk;
    int number = 0;
    std::vector<double> starts;
    for (auto _ : state) {
        auto desktop = DesktopWithGradebook(++number);
        const StartResult started = StartToGridShown(x, *desktop);
        if (*started.error != 0) {
            state.SkipWithError(started.error);
            return;
        }
        state.SetIterationTime(started.ms / 1000);
        starts.push_back(started.ms);
    }
    ReportWaits(state, "start", starts, "_ms");
}

void BM_ProgramStartWarm(benchmark::State& state)
{
    const std::unique_ptr<XDesk> desk = ConnectXDesk();
    if (!desk || !Large().ok) {
        state.SkipWithError("no X display (run under xvfb-run)");
        return;
    }
    XDesk& x = *desk;
    auto desktop = DesktopWithGradebook(0);
    const StartResult first = StartToGridShown(x, *desktop); // starts the system program, which keeps running
    if (*first.error != 0) {
        state.SkipWithError(first.error);
        return;
    }
    std::vector<double> starts;
    for (auto _ : state) {
        const StartResult started = StartToGridShown(x, *desktop);
        if (*started.error != 0) {
            state.SkipWithError(started.error);
            return;
        }
        state.SetIterationTime(started.ms / 1000);
        starts.push_back(started.ms);
    }
    ReportWaits(state, "start", starts, "_ms");
}

// The probe: the time between two handled ticks of a 10 ms timer, the longest kept.
struct Probe {
    static inline std::chrono::steady_clock::time_point last;
    static inline double longest = 0;
    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
};

void BM_ImportArchiveInRunningGradebook(benchmark::State& state)
{
    if (!Large().ok) {
        state.SkipWithError("no gradebook");
        return;
    }
    // The archive of the 30 classes of 30 students with 200 questions each.
    const std::filesystem::path archive =
        std::filesystem::temp_directory_path() / ("gradebook-bench-" + std::to_string(getpid()) + ".kva");
    KDKPtr<KVMSerializer> serializer;
    KDKPtr<KOSList> classes, items;
    if (!KVMSerializers->GetSerializer(u"kavra/vote-archive-database", &serializer) ||
        !KVMManager_->GetClasses(&classes) || !KDKObjectFactory->CreateList(&items)) {
        state.SkipWithError("no serializer");
        return;
    }
    KDKPtr<KOSEnumeration> all;
    classes->GetEnumeration(&all);
    while (all->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (all->GetNextElement(&item) && static_cast<KVMClass*>(item)->GetId() != Large().big->GetId())
            items->AddTail(item);
    }
    const std::u16string path = kpl::FromUtf8(archive.string());
    if (serializer->Export(path.c_str(), items.Get(), nullptr) != KVM_SERIALIZER_OK) {
        state.SkipWithError("export");
        return;
    }
    KDKRoot->RegisterService(&IID_KVMSerializerManager, static_cast<KVMSerializerManager*>(KVMSerializers));
    auto* window = new KSAGradebookWindow;
    PumpWindowMessages(100);
    double stalls = 0, refill = 0;
    for (auto _ : state) {
        Probe::longest = 0;
        Probe::last = std::chrono::steady_clock::now();
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &Probe::Tick);
        if (!window->ImportArchive(path.c_str())) {
            kpl::KillTimer(nullptr, timer);
            state.SkipWithError("import refused");
            break;
        }
        PumpWindowMessagesUntil([&] { return !window->ImportRunning(); }, 600000);
        Probe::Tick(nullptr, 0, 0, 0);
        kpl::KillTimer(nullptr, timer);
        stalls = std::max(stalls, Probe::longest);
        // What the window thread does once the archive is in: the class list built again.
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        window->FillClassDropDown();
        window->RefreshGrid();
        refill = std::max(refill, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = stalls;
    state.counters["class_list_refill_ms"] = refill;
    window->Release();
    KDKRoot->UnregisterService(&IID_KVMSerializerManager);
    std::filesystem::remove(archive);
}

// A class of `size` students without handsets or scores, made once per size.
KVMClass* PlainClass(int size)
{
    static std::map<int, KDKPtr<KVMClass>> made;
    KDKPtr<KVMClass>& found = made[size];
    if (found.IsValid()) return found.Get();
    KVMLock lock;
    KVMDatabase->BeginWrite();
    if (!KVMManager_->CreateClass(kpl::FromUtf8("Plain " + std::to_string(size)).c_str(), false, &found)) abort();
    for (int s = 0; s < size; ++s) {
        KDKPtr<KVMStudent> student;
        const std::u16string last = kpl::FromUtf8("Last" + std::to_string((s * 7919) % size));
        if (!KVMManager_->CreateStudent(u"First", u"", last.c_str(), false, &student) || !found->AddStudent(student.Get()))
            abort();
    }
    KVMDatabase->CommitWrite();
    return found.Get();
}

// A class opened from the class list to its first painted grid: the class of 900 with its
// scores (argument 900), a class of 10,000 (argument 10000). Every opening is timed: a class
// whose members have no free handset left is opened as fast the second time as the first.
void BM_OpenClassToFirstGridPainted(benchmark::State& state)
{
    if (!Large().ok) {
        state.SkipWithError("no gradebook");
        return;
    }
    const int size = static_cast<int>(state.range(0));
    KVMClass* opened = size == 900 ? Large().big.Get() : PlainClass(size);
    auto* window = new KSAGradebookWindow;
    for (auto _ : state) {
        state.PauseTiming();
        const uint16_t row = window->RowOfClass(opened->GetId());
        state.ResumeTiming();
        window->OnRowHeaderDoubleClick(window->Grid()->GetWindow(), row);
        Paint(window);
        state.PauseTiming();
        window->GoBack();
        PumpWindowMessages(0);
        state.ResumeTiming();
    }
    state.counters["rows"] = size;
    window->Release();
}

// A student list of 10,000 rows imported into an open empty class of the running gradebook: the
// import's time, to the grid built again, and the longest the window thread left the 10 ms probe
// unhandled.
void BM_ImportStudentListInRunningGradebook(benchmark::State& state)
{
    if (!Large().ok) {
        state.SkipWithError("no gradebook");
        return;
    }
    const std::filesystem::path list =
        std::filesystem::temp_directory_path() / ("gradebook-bench-" + std::to_string(getpid()) + ".csv");
    {
        std::FILE* out = std::fopen(list.c_str(), "w");
        if (out == nullptr) {
            state.SkipWithError("no list");
            return;
        }
        std::fputs("LastName,FirstName,StudentID\n", out);
        for (int i = 0; i < 10000; ++i) std::fprintf(out, "Last%d,First%d,%d\n", (i * 7919) % 10000, i, i + 1);
        std::fclose(out);
    }
    KDKRoot->RegisterService(&IID_KVMSerializerManager, static_cast<KVMSerializerManager*>(KVMSerializers));
    auto* window = new KSAGradebookWindow;
    PumpWindowMessages(100);
    double stalls = 0;
    int number = 0;
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KDKPtr<KVMClass> target;
        if (!KVMManager_->CreateClass(kpl::FromUtf8("Imported " + std::to_string(++number)).c_str(), false, &target)) abort();
        PumpWindowMessagesUntil([&] { return window->RowOfClass(target->GetId()) != GRID_NO_ID; }, 10000);
        window->OnRowHeaderDoubleClick(window->Grid()->GetWindow(), window->RowOfClass(target->GetId()));
        Paint(window);
        state.ResumeTiming();
        Probe::longest = 0;
        Probe::last = std::chrono::steady_clock::now();
        const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &Probe::Tick);
        if (!window->ImportStudentList(kpl::FromUtf8(list.string()).c_str(), u"kavra/vote-archive-students-csv")) {
            kpl::KillTimer(nullptr, timer);
            state.SkipWithError("import refused");
            break;
        }
        PumpWindowMessagesUntil([&] { return !window->ImportRunning(); }, 600000);
        Probe::Tick(nullptr, 0, 0, 0);
        kpl::KillTimer(nullptr, timer);
        stalls = std::max(stalls, Probe::longest);
        // To the grid painted with the list.
        Paint(window);
        rows = window->Grid()->GetRowCount() - 1;
    }
    state.counters["longest_stall_ms"] = stalls;
    state.counters["rows"] = static_cast<double>(rows);
    window->Release();
    KDKRoot->UnregisterService(&IID_KVMSerializerManager);
    std::filesystem::remove(list);
}

void BM_SortClassOf900ByLastName(benchmark::State& state) { SortAndPaint(state, false); }
void BM_SortClassOf900ByAverage(benchmark::State& state) { SortAndPaint(state, true); }

} // namespace

BENCHMARK(BM_OpenToFirstGridPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassListFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassScores)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(BM_SortClassOf900ByLastName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortClassOf900ByAverage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportArchiveInRunningGradebook)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProgramStartCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ProgramStartWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
// After the program's starts: the classes they add would change the gradebook they copy.
BENCHMARK(BM_OpenClassToFirstGridPainted)->Unit(benchmark::kMillisecond)->Arg(900)->Arg(10000)->Iterations(3);
BENCHMARK(BM_ImportStudentListInRunningGradebook)->Unit(benchmark::kMillisecond)->Iterations(1);
