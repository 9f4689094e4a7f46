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
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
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
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The benchmark's own connection to the X server: top-level windows as they map and unmap (there
// is no window manager), their titles, pictures, and pointer and key input through XTEST.
class XDesk {
public:
    XDesk()
    {
        m_c = xcb_connect(nullptr, nullptr);
        m_error = xcb_connection_has_error(m_c);
        if (m_error != 0) return;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_netWmName = Atom("_NET_WM_NAME");
        m_utf8 = Atom("UTF8_STRING");
        m_protocols = Atom("WM_PROTOCOLS");
        m_delete = Atom("WM_DELETE_WINDOW");
        m_symbols = xcb_key_symbols_alloc(m_c);
        m_ok = m_symbols != nullptr;
    }
    ~XDesk()
    {
        if (m_symbols != nullptr) xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_c);
    }
    bool Ok() const { return m_ok; }
    int Error() const { return m_error; }

    struct Mapped {
        Clock::time_point at;
        bool popup; // override-redirect: a menu or other popup
    };
    // Reads the pending events into the mapped windows.
    void Pump()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            switch (e->response_type & 0x7F) {
            case XCB_MAP_NOTIFY: {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                m_mapped[map->window] = {Clock::now(), map->override_redirect != 0};
                break;
            }
            case XCB_UNMAP_NOTIFY: m_mapped.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window); break;
            case XCB_DESTROY_NOTIFY: m_mapped.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window); break;
            default: break;
            }
            free(e);
        }
    }
    const std::map<xcb_window_t, Mapped>& MappedWindows() const { return m_mapped; }

    std::string Title(xcb_window_t window)
    {
        for (const auto& [property, type] : {std::pair<xcb_atom_t, xcb_atom_t>{m_netWmName, m_utf8}, {XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
            xcb_get_property_reply_t* reply =
                xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, type, 0, 1024), nullptr);
            if (reply == nullptr) continue;
            std::string title(static_cast<const char*>(xcb_get_property_value(reply)),
                              static_cast<size_t>(xcb_get_property_value_length(reply)));
            free(reply);
            if (!title.empty()) return title;
        }
        return {};
    }
    // A mapped top-level window whose title `matches`, or 0.
    xcb_window_t FindWindow(const std::function<bool(const std::string&)>& matches)
    {
        Pump();
        for (const auto& [window, mapped] : m_mapped)
            if (!mapped.popup && matches(Title(window))) return window;
        return 0;
    }
    // Whether a mapped window, popups included, is titled `title`.
    bool Shows(const std::string& title)
    {
        Pump();
        return std::any_of(m_mapped.begin(), m_mapped.end(),
                           [&](const auto& entry) { return Title(entry.first) == title; });
    }
    // The first popup mapped at or after `since`, or 0.
    xcb_window_t PopupSince(Clock::time_point since, Clock::time_point* at = nullptr)
    {
        Pump();
        for (const auto& [window, mapped] : m_mapped)
            if (mapped.popup && mapped.at >= since) {
                if (at != nullptr) *at = mapped.at;
                return window;
            }
        return 0;
    }
    bool AnyPopup()
    {
        Pump();
        return std::any_of(m_mapped.begin(), m_mapped.end(), [](const auto& entry) { return entry.second.popup; });
    }

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Rect Geometry(xcb_window_t window)
    {
        Rect rect;
        if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr)) {
            rect.width = g->width;
            rect.height = g->height;
            free(g);
        }
        if (xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
                m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr)) {
            rect.x = t->dst_x;
            rect.y = t->dst_y;
            free(t);
        }
        return rect;
    }

    // The window's picture in the server's own pixel format, or empty.
    std::vector<uint8_t> Picture(xcb_window_t window, const Rect& area)
    {
        std::vector<uint8_t> data;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(area.x),
                          static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                          static_cast<uint16_t>(area.height), ~0u),
            nullptr);
        if (image == nullptr) return data;
        const uint8_t* bytes = xcb_get_image_data(image);
        data.assign(bytes, bytes + xcb_get_image_data_length(image));
        free(image);
        return data;
    }
    // The bounding box of the pixels of `colour` (0xRRGGBB) in a 32-bit picture `width` wide.
    Rect BoxOf(const std::vector<uint8_t>& picture, int width, uint32_t colour) const
    {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        const size_t pixels = picture.size() / 4;
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = picture.data() + i * 4;
            const uint32_t value = m_lsbFirst ? (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                                              : (uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            if (value != colour) continue;
            const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
        return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
    }

    void Click(int x, int y)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // Presses the keys (X key symbols) together and lets them go in reverse order.
    void Keys(std::initializer_list<xcb_keysym_t> symbols)
    {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t symbol : symbols) {
            xcb_keycode_t* found = xcb_key_symbols_get_keycode(m_symbols, symbol);
            if (found == nullptr) return;
            codes.push_back(found[0]);
            free(found);
        }
        for (xcb_keycode_t code : codes) xcb_test_fake_input(m_c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // Asks the window to close, as a window manager's close box does.
    void Close(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_delete;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(m_c);
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return atom;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    bool m_lsbFirst = true;
    bool m_ok = false;
    int m_error = 0;
    xcb_atom_t m_netWmName = 0, m_utf8 = 0, m_protocols = 0, m_delete = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::map<xcb_window_t, Mapped> m_mapped;
};

constexpr xcb_keysym_t kEscape = 0xFF1B, kReturn = 0xFF0D, kControl = 0xFFE3, kLetterO = 'o', kLetterQ = 'q';

// Polls `done` every millisecond for up to `seconds`.
bool WaitFor(const std::function<bool()>& done, double seconds)
{
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (MsSince(start) > seconds * 1000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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
    if (!WaitFor([&] { return (running.frame = x.FindWindow(IsUntitledFrame)) != 0; }, 60)) {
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
        menu = WaitFor([&] { return x.PopupSince(clicked, &opened) != 0; }, 1);
        running.clicks = attempt + 1;
    }
    if (!menu) {
        *error = "the File menu does not open";
        return std::nullopt;
    }
    running.inputMs = std::chrono::duration<double, std::milli>(opened - start).count();
    for (int attempt = 0; attempt < 5 && x.AnyPopup(); ++attempt) {
        x.Keys({kEscape});
        WaitFor([&] { return !x.AnyPopup(); }, 2);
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

// clicks: how many clicks each start took to open the menu (more than one: the first was sent before
// the program took input, and each further one a second later).
void ReportStarts(benchmark::State& state, const std::vector<double>& frames, const std::vector<double>& inputs,
                  const std::vector<double>& clicks)
{
    state.counters["clicks_max"] = clicks.empty() ? 0 : *std::max_element(clicks.begin(), clicks.end());
    state.counters["frame_ms"] = Median(frames);
    state.counters["input_ms"] = Median(inputs);
    state.counters["input_max_ms"] = inputs.empty() ? 0 : *std::max_element(inputs.begin(), inputs.end());
}

// The benchmark's connection; a refused connection (the server still taking down the previous
// desktop's clients) is tried again for a few seconds. Null, with the state's error, without one.
std::unique_ptr<XDesk> ConnectDesk(benchmark::State& state)
{
    std::unique_ptr<XDesk> x;
    for (int attempt = 0; attempt < 10 && std::getenv("DISPLAY") != nullptr; ++attempt) {
        if ((x = std::make_unique<XDesk>())->Ok()) return x;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::string error = "needs an X display with XTEST (run under xvfb-run); connection error " +
                              std::to_string(x ? x->Error() : 0);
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
    if (!WaitFor([&] { return !x.Shows("kavra Splash Window"); }, 20)) {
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
    if (!WaitFor(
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
    if (!WaitFor([&] { return (dialog = x.FindWindow([](const std::string& t) { return t == "Open"; })) != 0; }, 20)) {
        *error = "no Open dialog";
        return false;
    }
    RunCommand("timeout 20 xdotool windowfocus --sync " + std::to_string(dialog) + " type --delay 2 '" + path + "'");
    // The typed name drawn: the dialog's picture stays the same for a while.
    const XDesk::Rect dialogArea = {0, 0, x.Geometry(dialog).width, x.Geometry(dialog).height};
    std::vector<uint8_t> last = x.Picture(dialog, dialogArea);
    Clock::time_point still = Clock::now();
    WaitFor(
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
    const bool done = WaitFor(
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
