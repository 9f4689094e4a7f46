// The notebook program of the staged install on an X display (run under xvfb-run), measured from
// outside through the X server:
// - start-up to a frame that takes input: from the start of `notebook` until its frame is mapped
//   (`frame_ms`) and until a click on the File menu's title has opened the menu (the time the
//   benchmark reports), cold (fresh user folders, no system program running: the notebook's bus
//   client starts it) and warm (the system program already running);
// - opening the benchmark notebook (100 pages, 50,000 ink strokes; BenchNotebook.h) in a running
//   notebook through its Open dialog: from the Return that confirms the typed name until page 1
//   is painted (the view's area equals its picture once settled), with the dialog's end
//   (`dialog_ms`), the view's first change (`cleared_ms`) and the end of the document manager's
//   load as the status bar shows it (`loaded_ms`) on the way.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../modules/objectmodel/bench/BenchNotebook.h"
#include "../../../modules/objectmodel/src/serializer/KOMInkSerializerImpl.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XDesk.h"
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

constexpr xcb_keysym_t kEscape = 0xFF1B, kReturn = 0xFF0D, kControl = 0xFFE3, kLetterO = 'o', kLetterQ = 'q';

// Writes the benchmark notebook with the object model and the notebook format linked in.
bool WriteBenchNotebook(const std::string& path)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    KOMResolveEventTypes();
    KDKPtr<KOMObjectFactoryImpl> factory;
    factory.Attach(KOMObjectFactoryImpl::Create());
    KOMModuleFactory = factory.Get();
    KDKPtr<KOMSerializer> serializer;
    serializer.Attach(KOMInkSerializerImpl::Create());
    KDKPtr<KOSList> documents;
    KDKObjectFactory->CreateList(&documents);
    documents->AddTail(MakeBenchNotebook(factory.Get()).Get());
    const bool saved = serializer->Save(documents.Get(), kpl::FromUtf8(path).c_str(), 0, 0, nullptr, nullptr, 1) == 0;
    documents.Release();
    serializer.Release();
    KOMModuleFactory = nullptr;
    factory.Release();
    return saved;
}

// A desktop of the benchmark's own; desktops of one run are numbered.
class BenchDesktop : public StagedDesktop {
public:
    explicit BenchDesktop(int number) : StagedDesktop("notebook-bench", 56000, number) {}
    std::unique_ptr<StagedProcess> Notebook() const { return Start("notebook"); }
};

// One running notebook: its frame, and when it mapped and took input.
struct RunningNotebook {
    std::unique_ptr<StagedProcess> process;
    xcb_window_t frame = 0;
    XDesk::Rect origin;
    double frameMs = 0, inputMs = 0;
    int clicks = 0;
};

bool IsUntitledFrame(const std::string& title) { return title == "Untitled - Notebook"; }

// Starts a notebook and waits until its frame shows and a click on the File menu opens the menu
// (then closed again).
std::optional<RunningNotebook> StartNotebook(XDesk& x, const BenchDesktop& desktop, std::string* error)
{
    RunningNotebook running;
    x.Pump();
    const Clock::time_point start = Clock::now();
    running.process = desktop.Notebook();
    if (!running.process->Started()) {
        *error = "notebook not started";
        return std::nullopt;
    }
    if (!PollUntil([&] { return (running.frame = x.FindWindow(IsUntitledFrame)) != 0; }, 60)) {
        *error = "no notebook frame";
        return std::nullopt;
    }
    running.frameMs = std::chrono::duration<double, std::milli>(x.MappedWindows().at(running.frame).at - start).count();
    running.origin = x.Geometry(running.frame);
    // The File menu's title; a click is sent again should the first one be lost.
    Clock::time_point opened;
    bool menu = false;
    for (int attempt = 0; attempt < 20 && !menu; ++attempt) {
        const Clock::time_point clicked = Clock::now();
        x.Click(running.origin.x + 17, running.origin.y + 9);
        menu = PollUntil([&] { return x.PopupSince(clicked, &opened) != 0; }, 1);
        running.clicks = attempt + 1;
    }
    if (!menu) {
        *error = "the File menu does not open";
        return std::nullopt;
    }
    running.inputMs = std::chrono::duration<double, std::milli>(opened - start).count();
    for (int attempt = 0; attempt < 5 && x.AnyPopup(); ++attempt) {
        x.Keys({kEscape});
        PollUntil([&] { return !x.AnyPopup(); }, 2);
    }
    return running;
}

// Ends the program by File > Exit (its hot key, Ctrl+Q), else by the frame's close box; false
// with the titles of the windows left.
bool StopNotebook(XDesk& x, RunningNotebook& running, std::string* error)
{
    x.Keys({kControl, kLetterQ});
    if (running.process->Ended(20)) return true;
    x.Close(running.frame);
    if (running.process->Ended(20)) return true;
    *error = "the notebook does not end by File > Exit nor its close box; shown:";
    x.Pump();
    for (const auto& [window, mapped] : x.MappedWindows()) *error += " \"" + x.Title(window) + "\"";
    return false;
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// clicks: how many clicks each start took to open the menu (more than one: a click was lost, and each
// further one came a second later).
void ReportStarts(benchmark::State& state, const std::vector<double>& frames, const std::vector<double>& inputs,
                  const std::vector<double>& clicks)
{
    state.counters["clicks_max"] = clicks.empty() ? 0 : *std::max_element(clicks.begin(), clicks.end());
    state.counters["frame_ms"] = Median(frames);
    state.counters["input_ms"] = Median(inputs);
    state.counters["input_max_ms"] = inputs.empty() ? 0 : *std::max_element(inputs.begin(), inputs.end());
}

// The benchmark's connection, or null with the state's error.
std::unique_ptr<XDesk> ConnectDesk(benchmark::State& state)
{
    int code = 0;
    std::unique_ptr<XDesk> x = ConnectXDesk(&code);
    if (x) return x;
    const std::string error =
        "needs an X display with XTEST (run under xvfb-run); connection error " + std::to_string(code);
    state.SkipWithError(error.c_str());
    return nullptr;
}

int g_desktops = 0;

// Each start on a desktop of its own: the notebook's bus client starts the system program too.
void BM_NotebookStartCold(benchmark::State& state)
{
    std::unique_ptr<XDesk> desk = ConnectDesk(state);
    if (!desk) return;
    XDesk& x = *desk;
    std::vector<double> frames, inputs, clicks;
    for (auto _ : state) {
        BenchDesktop desktop(++g_desktops);
        std::string error;
        std::optional<RunningNotebook> running = StartNotebook(x, desktop, &error);
        if (!running) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(running->inputMs / 1000);
        frames.push_back(running->frameMs);
        inputs.push_back(running->inputMs);
        clicks.push_back(running->clicks);
        if (!StopNotebook(x, *running, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    ReportStarts(state, frames, inputs, clicks);
}
BENCHMARK(BM_NotebookStartCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One desktop whose system program a first, unmeasured notebook started.
void BM_NotebookStartWarm(benchmark::State& state)
{
    std::unique_ptr<XDesk> desk = ConnectDesk(state);
    if (!desk) return;
    XDesk& x = *desk;
    BenchDesktop desktop(++g_desktops);
    std::string error;
    std::optional<RunningNotebook> first = StartNotebook(x, desktop, &error);
    if (!first || !StopNotebook(x, *first, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> frames, inputs, clicks;
    for (auto _ : state) {
        std::optional<RunningNotebook> running = StartNotebook(x, desktop, &error);
        if (!running) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(running->inputMs / 1000);
        frames.push_back(running->frameMs);
        inputs.push_back(running->inputMs);
        clicks.push_back(running->clicks);
        if (!StopNotebook(x, *running, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    ReportStarts(state, frames, inputs, clicks);
}
BENCHMARK(BM_NotebookStartWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

struct OpenTimes {
    double dialog = 0, cleared = 0, loaded = 0, painted = 0;
};

// In a fresh notebook of `desktop`: Ctrl+O, the path typed into the Open dialog, then Return.
// Waits until the view's area equals `reference`, or, when it is empty, until the area differs
// from the empty page shown before and has stayed the same for three seconds, and takes that as
// the reference. `cleared` is when the view first showed something new (the dialog gone from
// it, or the page cleared for the load); `loaded` the last change of the status bar's first pane
// ("Loading..." shown at the start and taken away when the document manager's load has ended).
bool OpenThroughTheDialog(XDesk& x, const BenchDesktop& desktop, const std::string& path,
                          std::vector<uint8_t>& reference, OpenTimes* times, std::string* error)
{
    std::optional<RunningNotebook> running = StartNotebook(x, desktop, error);
    if (!running) return false;
    const XDesk::Rect frame = {0, 0, running->origin.width, running->origin.height};
    // The first notebook's splash stands over the view for its first seconds: the empty page is
    // taken once it has gone.
    if (!PollUntil([&] { return !x.Shows("kavra Splash Window"); }, 20)) {
        *error = "the splash stays";
        return false;
    }
    XDesk::Rect view;
    // The view's area: the desk around the empty page, left of the side panel (framed in blue;
    // its lists share the desk's colour), once that panel has taken its place.
    // The frame lays its parts out more than once as it starts: the box counts once it has
    // stayed the same for 300 ms.
    XDesk::Rect seen;
    Clock::time_point since = Clock::now();
    if (!PollUntil(
            [&] {
                const std::vector<uint8_t> picture = x.Picture(running->frame, frame);
                const XDesk::Rect panel = x.BoxOf(picture, frame.width, 0x3573D7);
                if (panel.width == 0 || (view = x.BoxOf(picture, frame.width, 0xF6F8FC)).width == 0) return false;
                view.width = std::min(view.width, panel.x - view.x);
                if (view.x != seen.x || view.y != seen.y || view.width != seen.width || view.height != seen.height) {
                    seen = view;
                    since = Clock::now();
                }
                return view.width > 0 && MsSince(since) > 300;
            },
            20)) {
        *error = "no page view in the frame";
        return false;
    }
    const std::vector<uint8_t> empty = x.Picture(running->frame, view);
    x.Keys({kControl, kLetterO});
    xcb_window_t dialog = 0;
    if (!PollUntil([&] { return (dialog = x.FindWindow([](const std::string& t) { return t == "Open"; })) != 0; }, 20)) {
        *error = "no Open dialog";
        return false;
    }
    RunCommand("timeout 20 xdotool windowfocus --sync " + std::to_string(dialog) + " type --delay 2 '" + path + "'");
    // The typed name drawn: the dialog's picture stays the same for a while.
    const XDesk::Rect dialogArea = {0, 0, x.Geometry(dialog).width, x.Geometry(dialog).height};
    std::vector<uint8_t> last = x.Picture(dialog, dialogArea);
    Clock::time_point still = Clock::now();
    PollUntil(
        [&] {
            std::vector<uint8_t> now = x.Picture(dialog, dialogArea);
            if (now != last) {
                last = std::move(now);
                still = Clock::now();
            }
            return MsSince(still) > 300;
        },
        10);
    const std::vector<uint8_t> covered = x.Picture(running->frame, view);
    const XDesk::Rect status = {0, frame.height - 18, 300, 18};
    std::vector<uint8_t> statusPicture = x.Picture(running->frame, status);

    const Clock::time_point start = Clock::now();
    x.Keys({kReturn});
    bool dialogGone = false, cleared = false, painted = false;
    std::vector<uint8_t> picture;
    Clock::time_point changed = Clock::now();
    const bool done = PollUntil(
        [&] {
            x.Pump();
            if (!dialogGone && x.MappedWindows().count(dialog) == 0) {
                dialogGone = true;
                times->dialog = MsSince(start);
            }
            std::vector<uint8_t> now = x.Picture(running->frame, view);
            const double at = MsSince(start);
            if (now.empty()) return false;
            if (!painted) {
                std::vector<uint8_t> pane = x.Picture(running->frame, status);
                if (pane != statusPicture) {
                    statusPicture = std::move(pane);
                    times->loaded = at;
                }
            }
            if (!cleared && now != covered) {
                cleared = true;
                times->cleared = at;
            }
            if (!reference.empty()) {
                if (!painted && now == reference) {
                    painted = true;
                    times->painted = at;
                }
                return painted;
            }
            if (now != picture) {
                picture = std::move(now);
                changed = Clock::now();
                times->painted = at;
            }
            return picture != empty && picture != covered && MsSince(changed) > 3000;
        },
        120);
    if (!done) {
        *error = reference.empty() ? "page 1 does not show" : "page 1 does not show as it did";
        return false;
    }
    if (reference.empty()) reference = std::move(picture);
    return StopNotebook(x, *running, error);
}

void BM_OpenBenchNotebookToPageOne(benchmark::State& state)
{
    std::unique_ptr<XDesk> desk = ConnectDesk(state);
    if (!desk) return;
    XDesk& x = *desk;
    BenchDesktop desktop(++g_desktops);
    const std::string path = desktop.Home() + "/bench.ink";
    if (!WriteBenchNotebook(path)) {
        state.SkipWithError("cannot write the benchmark notebook");
        return;
    }
    std::vector<uint8_t> reference;
    OpenTimes times;
    std::string error;
    // The first opening also starts the system program and gives the settled picture of page 1.
    if (!OpenThroughTheDialog(x, desktop, path, reference, &times, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> dialogs, cleared, loaded, painted;
    for (auto _ : state) {
        if (!OpenThroughTheDialog(x, desktop, path, reference, &times, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(times.painted / 1000);
        dialogs.push_back(times.dialog);
        cleared.push_back(times.cleared);
        loaded.push_back(times.loaded);
        painted.push_back(times.painted);
    }
    state.counters["dialog_ms"] = Median(dialogs);
    state.counters["cleared_ms"] = Median(cleared);
    state.counters["loaded_ms"] = Median(loaded);
    state.counters["painted_ms"] = Median(painted);
    state.counters["painted_max_ms"] = painted.empty() ? 0 : *std::max_element(painted.begin(), painted.end());
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_OpenBenchNotebookToPageOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace
