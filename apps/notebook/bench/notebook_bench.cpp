// The notebook program of the staged install on an X display (run under xvfb-run), measured from
// outside through the X server:
// - start-up to a frame that takes input: from the start of `notebook` until its frame is mapped
//   (`frame_ms`) and until a click on the File menu's title has opened the menu (the time the
//   benchmark reports), cold (fresh user folders, no system program running: the notebook's bus
//   client starts it) and warm (the system program already running); on the way, until the screen
//   has settled (`settle_ms`: the first moment the whole screen showed what it shows once it has
//   stayed the same for 2.5 s, the File menu closed again) and until the tools palette's window
//   maps (`palette_ms`, the notebook only);
// - opening the benchmark notebook (100 pages, 50,000 ink strokes; BenchNotebook.h) in a running
//   notebook through its Open dialog: from the Return that confirms the typed name until page 1
//   is painted (the view's area equals its picture once settled), with the dialog's end
//   (`dialog_ms`), the view's first change (`cleared_ms`) and the end of the document manager's
//   load as the status bar shows it (`loaded_ms`) on the way;
// - the same starts side by side with another note program, Xournal++ (`xournalpp` on the PATH,
//   Debian's package; skipped without it): one start of each in turn, timed the same way, each
//   cold start on fresh user folders, the warm ones after an unmeasured first start of each on
//   folders of its own. The ratio counters are the notebook's median over the other's (`ratio`
//   to input, `settle_ratio` to the screen settled). KAVRA_SIDE_BY_SIDE_STARTS sets the starts of
//   each program in one run of these benchmarks, KAVRA_SIDE_BY_SIDE_OTHER_FIRST=1 lets the other
//   program start first (start_side_by_side.py runs them so, round after round).
// Starts and opens report the median, the 99th percentile, the worst and the mean of their single
// waits (`input_median_ms`, `input_p99_ms`, ...), since a few stalls of a shared machine make the
// iteration's mean.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
#include "WaitTimes.h"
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

// The whole screen read again and again on a connection of its own, from a thread of its own, so
// that reading it does not hold up the waits for windows and input: each picture's time and a
// hash of its pixels. Settled() gives the first time the screen showed its last picture, once that
// has stayed for `quiet` seconds (or `limit` seconds have passed since the watch began).
class ScreenWatch {
public:
    explicit ScreenWatch(Clock::time_point start) : m_start(start)
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c) != 0) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        m_thread = std::thread([this] { Watch(); });
    }
    ~ScreenWatch()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        xcb_disconnect(m_c);
    }
    // Parks the pointer at (x, y), away from the menus and buttons whose tool tips would change
    // the screen later.
    void MovePointer(int x, int y)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
        xcb_flush(m_c);
    }
    // Milliseconds from the start to the settled screen; negative when the screen could not be read.
    // `meanwhile` is called between the looks (the caller's own connection read, so that the
    // windows that map meanwhile are timed when they map).
    double Settled(const std::function<void()>& meanwhile, double quiet = 2.5, double limit = 20.0)
    {
        PollUntil(
            [&] {
                meanwhile();
                std::lock_guard lock(m_lock);
                const double now = MsSince(m_start);
                return m_failed || now > limit * 1000 || (!m_seen.empty() && now - m_seen.back().at > quiet * 1000);
            },
            limit + quiet + 5);
        std::lock_guard lock(m_lock);
        if (m_failed || m_seen.empty()) return -1;
        const uint64_t last = m_seen.back().hash;
        for (const Seen& seen : m_seen)
            if (seen.hash == last) return seen.at;
        return -1;
    }

private:
    struct Seen {
        double at; // ms from the start to the request of the first picture of a run of the same ones
        uint64_t hash;
    };
    void Watch()
    {
        while (!m_stop) {
            const double at = MsSince(m_start);
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, m_width, m_height, ~0u), nullptr);
            if (image == nullptr) {
                std::lock_guard lock(m_lock);
                m_failed = true;
                return;
            }
            const uint8_t* bytes = xcb_get_image_data(image);
            const size_t length = static_cast<size_t>(xcb_get_image_data_length(image));
            uint64_t hash = 14695981039346656037ull;
            for (size_t i = 0; i + 8 <= length; i += 8) {
                uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                hash = (hash ^ word) * 1099511628211ull;
            }
            free(image);
            std::lock_guard lock(m_lock);
            if (m_seen.empty() || m_seen.back().hash != hash) m_seen.push_back({at, hash});
        }
    }

    Clock::time_point m_start;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    uint16_t m_width = 0, m_height = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Seen> m_seen; // one entry for each run of the same picture
    bool m_failed = false;
};

// A desktop of the benchmark's own; desktops of one run are numbered.
class BenchDesktop : public StagedDesktop {
public:
    explicit BenchDesktop(int number) : StagedDesktop("notebook-bench", 56000, number) {}
    std::unique_ptr<StagedProcess> Notebook() const { return Start("notebook"); }
};

struct RunningNotebook;

// A program whose start is measured: how it is started on a desktop, which of its windows is the
// frame that takes input, the window of its File menu mapped at or after a time (0 while there
// is none; `at` when it mapped) and how the menu is closed again. Both programs have their File
// menu's title at the frame's top left.
struct MeasuredProgram {
    using Clock = std::chrono::steady_clock;
    std::function<std::unique_ptr<StagedProcess>(const BenchDesktop&)> start;
    std::function<bool(const std::string&)> isFrame;
    std::function<xcb_window_t(XDesk&, xcb_window_t frame, Clock::time_point since, Clock::time_point* at)> menuSince;
    std::function<void(XDesk&, const RunningNotebook&, xcb_window_t menu)> closeMenu;
    std::string palette; // the title of a palette window the program starts with it, if any
};

// One running program: its frame, and when it mapped and took input.
struct RunningNotebook {
    std::unique_ptr<StagedProcess> process;
    xcb_window_t frame = 0;
    XDesk::Rect origin;
    double frameMs = 0, inputMs = 0, settleMs = 0, paletteMs = -1;
    int clicks = 0;
};

bool IsUntitledFrame(const std::string& title) { return title == "Untitled - Notebook"; }

// The notebook's menus are popups (override-redirect windows); Escape closes them.
const MeasuredProgram kNotebook{
    [](const BenchDesktop& desktop) { return desktop.Notebook(); }, IsUntitledFrame,
    [](XDesk& x, xcb_window_t, Clock::time_point since, Clock::time_point* at) { return x.PopupSince(since, at); },
    [](XDesk& x, const RunningNotebook&, xcb_window_t) {
        for (int attempt = 0; attempt < 5 && x.AnyPopup(); ++attempt) {
            x.Keys({kEscape});
            PollUntil([&] { return !x.AnyPopup(); }, 2);
        }
    },
    "Tools"};

// Xournal++ from the PATH with the desktop's user folders; empty when it is not installed.
std::string OtherProgramPath()
{
    std::string path = RunCommand("command -v xournalpp 2>/dev/null");
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    return path;
}

// Xournal++'s menu window is not override-redirect when it maps: its menu is the first other
// window that maps after the click (it maps nothing else by itself then), and a second click on
// the title closes it.
const MeasuredProgram kOtherProgram{
    [](const BenchDesktop& desktop) {
        return std::make_unique<StagedProcess>(OtherProgramPath(), std::vector<std::string>{}, desktop.Environment());
    },
    [](const std::string& title) {
        static const std::string suffix = " - Xournal++";
        return title.size() > suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0;
    },
    [](XDesk& x, xcb_window_t frame, Clock::time_point since, Clock::time_point* at) -> xcb_window_t {
        x.Pump();
        for (const auto& [window, mapped] : x.MappedWindows())
            if (window != frame && mapped.at >= since) {
                *at = mapped.at;
                return window;
            }
        return 0;
    },
    [](XDesk& x, const RunningNotebook& running, xcb_window_t menu) {
        for (int attempt = 0; attempt < 5 && x.MappedWindows().count(menu) != 0; ++attempt) {
            x.Click(running.origin.x + 17, running.origin.y + 9);
            PollUntil([&] { return x.Pump(), x.MappedWindows().count(menu) == 0; }, 2);
        }
    },
    {}};

// Starts the program and waits until its frame shows and a click on the File menu opens the menu
// (then closed again), and until the screen has settled.
std::optional<RunningNotebook> StartProgram(XDesk& x, const BenchDesktop& desktop, const MeasuredProgram& program,
                                            std::string* error)
{
    RunningNotebook running;
    x.Pump();
    const Clock::time_point start = Clock::now();
    ScreenWatch screen(start);
    running.process = program.start(desktop);
    if (!running.process->Started()) {
        *error = "program not started";
        return std::nullopt;
    }
    if (!PollUntil([&] { return (running.frame = x.FindWindow(program.isFrame)) != 0; }, 60)) {
        *error = "no frame";
        return std::nullopt;
    }
    running.frameMs = std::chrono::duration<double, std::milli>(x.MappedWindows().at(running.frame).at - start).count();
    running.origin = x.Geometry(running.frame);
    // The File menu's title; a click is sent again should the first one be lost.
    Clock::time_point opened;
    xcb_window_t menu = 0;
    for (int attempt = 0; attempt < 20 && menu == 0; ++attempt) {
        const Clock::time_point clicked = Clock::now();
        x.Click(running.origin.x + 17, running.origin.y + 9);
        PollUntil([&] { return (menu = program.menuSince(x, running.frame, clicked, &opened)) != 0; }, 1);
        running.clicks = attempt + 1;
    }
    if (!menu) {
        *error = "the File menu does not open at " + std::to_string(running.origin.x + 17) + "," +
                 std::to_string(running.origin.y + 9) + "; shown:";
        for (const auto& [window, mapped] : x.MappedWindows())
            *error += " \"" + x.Title(window) + "\"" + (mapped.popup ? " (popup)" : "");
        return std::nullopt;
    }
    running.inputMs = std::chrono::duration<double, std::milli>(opened - start).count();
    program.closeMenu(x, running, menu);
    screen.MovePointer(running.origin.x + running.origin.width / 2, running.origin.y + running.origin.height / 2);
    running.settleMs = screen.Settled([&] { x.Pump(); });
    if (running.settleMs < 0) {
        *error = "the screen cannot be read";
        return std::nullopt;
    }
    if (!program.palette.empty()) {
        x.Pump();
        for (const auto& [window, mapped] : x.MappedWindows())
            if (x.Title(window) == program.palette)
                running.paletteMs = std::chrono::duration<double, std::milli>(mapped.at - start).count();
    }
    return running;
}

std::optional<RunningNotebook> StartNotebook(XDesk& x, const BenchDesktop& desktop, std::string* error)
{
    return StartProgram(x, desktop, kNotebook, error);
}

// Ends the program by File > Exit (its hot key, Ctrl+Q, in both programs), else by the frame's
// close box; false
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

// The starts' single times. clicks: how many clicks each start took to open the menu (more than
// one: a click was lost, and each further one came a second later).
// palettes: how long after the frame the palette mapped (negative: before it), for starts that
// showed one.
struct StartTimes {
    std::vector<double> frames, inputs, settles, palettes, clicks;
    void Add(const RunningNotebook& running)
    {
        frames.push_back(running.frameMs);
        inputs.push_back(running.inputMs);
        settles.push_back(running.settleMs);
        if (running.paletteMs >= 0) palettes.push_back(running.paletteMs - running.frameMs);
        clicks.push_back(running.clicks);
    }
};

void ReportStarts(benchmark::State& state, const StartTimes& times, const std::string& prefix = {})
{
    state.counters[prefix + "clicks_max"] =
        times.clicks.empty() ? 0 : *std::max_element(times.clicks.begin(), times.clicks.end());
    ReportWaits(state, prefix + "frame", times.frames, "_ms");
    ReportWaits(state, prefix + "input", times.inputs, "_ms");
    ReportWaits(state, prefix + "settle", times.settles, "_ms");
    ReportWaits(state, prefix + "palette_after_frame", times.palettes, "_ms");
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
    StartTimes times;
    for (auto _ : state) {
        BenchDesktop desktop(++g_desktops);
        std::string error;
        std::optional<RunningNotebook> running = StartNotebook(x, desktop, &error);
        if (!running) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(running->inputMs / 1000);
        times.Add(*running);
        if (!StopNotebook(x, *running, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    ReportStarts(state, times);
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
    StartTimes times;
    for (auto _ : state) {
        std::optional<RunningNotebook> running = StartNotebook(x, desktop, &error);
        if (!running) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(running->inputMs / 1000);
        times.Add(*running);
        if (!StopNotebook(x, *running, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    ReportStarts(state, times);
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
    state.counters["dialog_ms"] = WaitMedian(dialogs);
    state.counters["cleared_ms"] = WaitMedian(cleared);
    state.counters["loaded_ms"] = WaitMedian(loaded);
    ReportWaits(state, "painted", painted, "_ms");
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_OpenBenchNotebookToPageOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// One start of each program in turn, the order changing every iteration so that neither always
// follows the other; `desktops` gives each start its desktop (the program's index, 0 the
// notebook). The iteration's time is the notebook's start; `ratio` the notebook's median start
// to input over the other program's.
template <class Desktop>
void StartSideBySide(benchmark::State& state, XDesk& x, Desktop desktopFor)
{
    const MeasuredProgram* programs[2] = {&kNotebook, &kOtherProgram};
    StartTimes times[2];
    const char* otherFirst = std::getenv("KAVRA_SIDE_BY_SIDE_OTHER_FIRST");
    int turn = otherFirst != nullptr && std::string(otherFirst) == "1" ? 1 : 0;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            const int which = (turn + step) % 2;
            std::string error;
            const BenchDesktop& desktop = desktopFor(which);
            std::optional<RunningNotebook> running = StartProgram(x, desktop, *programs[which], &error);
            if (!running || !StopNotebook(x, *running, &error)) {
                state.SkipWithError((std::string(which == 0 ? "notebook: " : "xournalpp: ") + error).c_str());
                return;
            }
            if (which == 0) state.SetIterationTime(running->inputMs / 1000);
            times[which].Add(*running);
        }
        turn ^= 1;
    }
    ReportStarts(state, times[0]);
    ReportStarts(state, times[1], "other_");
    const double other = WaitMedian(times[1].inputs), otherSettle = WaitMedian(times[1].settles);
    state.counters["ratio"] = other > 0 ? WaitMedian(times[0].inputs) / other : 0;
    state.counters["settle_ratio"] = otherSettle > 0 ? WaitMedian(times[0].settles) / otherSettle : 0;
}

// The starts of each program in one run of a side-by-side benchmark: `otherwise`, or
// KAVRA_SIDE_BY_SIDE_STARTS when it is set to a number of at least 1.
int SideBySideStarts(int otherwise)
{
    const char* text = std::getenv("KAVRA_SIDE_BY_SIDE_STARTS");
    const int starts = text != nullptr ? std::atoi(text) : 0;
    return starts >= 1 ? starts : otherwise;
}

// Whether the other program is there to compare with; skips the benchmark when it is not.
bool HaveOtherProgram(benchmark::State& state)
{
    if (!OtherProgramPath().empty()) return true;
    state.SkipWithError("xournalpp is not installed (Debian's package xournalpp)");
    return false;
}

void BM_StartSideBySideCold(benchmark::State& state)
{
    if (!HaveOtherProgram(state)) return;
    std::unique_ptr<XDesk> desk = ConnectDesk(state);
    if (!desk) return;
    std::unique_ptr<BenchDesktop> desktop;
    StartSideBySide(state, *desk, [&](int) -> const BenchDesktop& {
        desktop.reset();
        desktop = std::make_unique<BenchDesktop>(++g_desktops);
        return *desktop;
    });
}
BENCHMARK(BM_StartSideBySideCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(SideBySideStarts(6));

void BM_StartSideBySideWarm(benchmark::State& state)
{
    if (!HaveOtherProgram(state)) return;
    std::unique_ptr<XDesk> desk = ConnectDesk(state);
    if (!desk) return;
    XDesk& x = *desk;
    BenchDesktop notebookDesktop(++g_desktops), otherDesktop(++g_desktops);
    // The unmeasured first starts: the notebook's starts its system program, the other's writes
    // its settings.
    using Pairing = std::pair<const MeasuredProgram*, const BenchDesktop*>;
    for (const auto& [program, desktop] : {Pairing{&kNotebook, &notebookDesktop}, Pairing{&kOtherProgram, &otherDesktop}}) {
        std::string error;
        std::optional<RunningNotebook> first = StartProgram(x, *desktop, *program, &error);
        if (!first || !StopNotebook(x, *first, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    StartSideBySide(state, x, [&](int which) -> const BenchDesktop& {
        return which == 0 ? notebookDesktop : otherDesktop;
    });
}
BENCHMARK(BM_StartSideBySideWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(SideBySideStarts(8));

} // namespace
