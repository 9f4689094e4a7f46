// The capture library against FFmpeg's own x11grab on a 1920 x 1080 X display (run it under
// xvfb-run -s "-screen 0 1920x1080x24"): 20 s of the whole screen at 15 frames a second while a
// window moves across it, once with the compact codec (MPEG-4) and once with the lossless one
// (ZMBV), each beside `ffmpeg -f x11grab` with the same codec and settings on one thread. The
// figure is the CPU time (user and system, every thread) per second of video: the library's from
// its start to its complete file, ffmpeg's from its process.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "screencap.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 20, kWidth = 1920, kHeight = 1080;

double CpuSeconds(const rusage& r)
{
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A process of its own that moves a 400 x 300 window over the screen, 60 steps a second, until it
// is killed: the screen changes in every frame, as when a teacher drags a window.
class MovingWindow {
public:
    MovingWindow()
    {
        m_pid = fork();
        if (m_pid != 0) return;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) != 0) _exit(1);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {0x3070C0, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, window);
        for (uint32_t step = 0;; ++step) {
            const uint32_t place[] = {(step * 7) % (kWidth - 400), (step * 5) % (kHeight - 300)};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
            xcb_flush(c);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    ~MovingWindow()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

// The files' folder, removed when the program ends.
std::string Folder()
{
    struct Temporary {
        Temporary()
        {
            std::string root = (fs::temp_directory_path() / "kavra-capture-bench.XXXXXX").string();
            if (mkdtemp(root.data()) != nullptr) path = root;
        }
        ~Temporary()
        {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
        }
        std::string path;
    };
    static const Temporary folder;
    return folder.path;
}

void Library(benchmark::State& state, uint32_t codec)
{
    void* library = dlopen(SCREENCAP_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        state.SkipWithError(dlerror());
        return;
    }
    auto call = [library](const char* name) { return dlsym(library, name); };
    auto create = reinterpret_cast<uint32_t (*)()>(call("CamCreateCaptureW"));
    auto simple = [&](const char* name, uint32_t handle) {
        return reinterpret_cast<int32_t (*)(uint32_t)>(call(name))(handle);
    };
    auto withInt = [&](const char* name, uint32_t handle, int32_t value) {
        return reinterpret_cast<int32_t (*)(uint32_t, int32_t)>(call(name))(handle, value);
    };
    double cpu = 0;
    for (auto _ : state) {
        const uint32_t handle = create();
        const std::u16string path = fs::path(Folder() + "/library.avi").u16string();
        const CAM_RECT region{0, 0, kWidth, kHeight};
        bool ok = handle != 0 &&
                  reinterpret_cast<int32_t (*)(uint32_t, const char16_t*)>(call("CamSetFileNameW"))(handle, path.c_str()) &&
                  withInt("CamSetOptimalCaptureFrameRate", handle, 1) && withInt("CamSetAudioSource", handle, 0) &&
                  reinterpret_cast<int32_t (*)(uint32_t, uint32_t)>(call("CamSetAviVideoCodec"))(handle, codec) &&
                  reinterpret_cast<int32_t (*)(uint32_t, int32_t, int32_t, const CAM_RECT*)>(call("CamSetInput"))(
                      handle, CAM_INPUT_REGION, 0, &region);
        MovingWindow mover;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        ok = ok && simple("CamStartCapture", handle);
        if (ok) std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        ok = ok && simple("CamStopCapture", handle);
        while (ok && simple("CamGetCaptureState", handle) != CAM_STATE_DONE)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        getrusage(RUSAGE_SELF, &after);
        if (handle != 0) simple("CamDestroyCapture", handle);
        if (!ok) {
            state.SkipWithError("the capture did not run");
            break;
        }
        cpu = CpuSeconds(after) - CpuSeconds(before);
    }
    state.counters["cpu_s_per_video_s"] = cpu / kSeconds;
    dlclose(library);
}

void Ffmpeg(benchmark::State& state, const std::vector<std::string>& codec)
{
    const char* display = std::getenv("DISPLAY");
    double cpu = 0;
    for (auto _ : state) {
        std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab",
                                           "-framerate", "15", "-video_size", "1920x1080", "-draw_mouse", "1",
                                           "-i", std::string(display != nullptr ? display : ":0") + "+0,0",
                                           "-t", std::to_string(kSeconds), "-an", "-threads", "1",
                                           "-filter_threads", "1"};
        arguments.insert(arguments.end(), codec.begin(), codec.end());
        arguments.push_back(Folder() + "/ffmpeg.avi");
        MovingWindow mover;
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("ffmpeg", argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        cpu = CpuSeconds(usage);
    }
    state.counters["cpu_s_per_video_s"] = cpu / kSeconds;
}

void LibraryCompact(benchmark::State& state) { Library(state, CAM_CODEC_COMPACT); }
void LibraryLossless(benchmark::State& state) { Library(state, CAM_CODEC_LOSSLESS); }
void FfmpegCompact(benchmark::State& state) { Ffmpeg(state, {"-c:v", "mpeg4", "-q:v", "3", "-g", "150"}); }
void FfmpegLossless(benchmark::State& state) { Ffmpeg(state, {"-c:v", "zmbv", "-me_range", "1", "-g", "150"}); }

BENCHMARK(LibraryCompact)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(FfmpegCompact)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(LibraryLossless)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(FfmpegLossless)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
