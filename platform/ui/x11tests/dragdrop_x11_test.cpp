// Drag and drop between two processes on the X display: this process registers a drop target
// (its window becomes XdndAware), a second process started from this test binary drags text
// onto it with injected pointer input, and the text and the effect arrive on both sides over XDND.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "ShellCommand.h"
#include "kpl/display.h"
#include "kpl/dragdrop.h"
#include "kpl/input.h"
#include "kpl/thread.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "../tests/step_queue.h"

extern char** environ;

using namespace kpl;

namespace {

constexpr const char* kChildVariable = "KPL_DND_X11_CHILD";
constexpr UINT_PTR kStepTimer = 91;
std::deque<std::function<void()>> g_steps;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER && w == kStepTimer) {
        uitest::RunNextStep(g_steps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

HWND MakeWindow(const std::string& title, int x, int y)
{
    static const bool registered = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"kpl.x11.dnd";
        return RegisterClassEx(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    const std::u16string title16(title.begin(), title.end());
    return CreateWindowEx(0, u"kpl.x11.dnd", title16.c_str(), WS_POPUP | WS_VISIBLE, x, y, 200, 200, nullptr, nullptr,
                          nullptr, nullptr);
}

// Dispatches messages until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done, uint32_t ms)
{
    const uint64_t end = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return true;
}

void Mouse(DWORD flags, int x, int y)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = x;
    in.mi.dy = y;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof(in));
}

void MoveTo(int x, int y) { SetCursorPos(x, y); }

class TextData final : public DragData {
public:
    std::vector<UINT> Formats() override { return {CF_UNICODETEXT}; }
    HRESULT QueryGetData(UINT format) override { return format == CF_UNICODETEXT ? S_OK : S_FALSE; }
    HRESULT GetData(UINT format, STGMEDIUM* out) override
    {
        if (format != CF_UNICODETEXT) return DV_E_FORMATETC;
        const std::u16string text = u"sent by the\r\nother process";
        HGLOBAL h = GlobalAlloc(GHND, (text.size() + 1) * 2);
        std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * 2);
        GlobalUnlock(h);
        *out = STGMEDIUM{TYMED_HGLOBAL, h};
        return S_OK;
    }
};

class LeftButtonSource final : public DropSource {
public:
    HRESULT QueryContinueDrag(bool escape, DWORD keys) override
    {
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

class RecordingTarget final : public DropTarget {
public:
    HRESULT DragEnter(const std::shared_ptr<DragData>& data, DWORD, POINT, DWORD* effect) override
    {
        calls += 'E';
        offered = data->QueryGetData(CF_UNICODETEXT) == S_OK;
        if (enterDelayMs > 0) Sleep(enterDelayMs); // a busy program: its first answer comes late
        *effect &= refuse ? DROPEFFECT_NONE : DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINT, DWORD* effect) override
    {
        if (calls.back() != 'O') calls += 'O';
        *effect &= refuse ? DROPEFFECT_NONE : DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        calls += 'L';
        return S_OK;
    }
    HRESULT Drop(const std::shared_ptr<DragData>& data, DWORD, POINT point, DWORD* effect) override
    {
        calls += 'D';
        dropPoint = point;
        STGMEDIUM medium{};
        if (data->GetData(CF_UNICODETEXT, &medium) == S_OK) {
            const auto* p = static_cast<const char16_t*>(GlobalLock(static_cast<HGLOBAL>(medium.handle)));
            text.assign(p, GlobalSize(static_cast<HGLOBAL>(medium.handle)) / 2);
            GlobalUnlock(static_cast<HGLOBAL>(medium.handle));
            text.resize(text.find(u'\0'));
            ReleaseStgMedium(&medium);
        }
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    std::string calls;
    DWORD enterDelayMs = 0;
    bool refuse = false;
    bool offered = false;
    std::u16string text;
    POINT dropPoint{};
};

bool UseX11()
{
    SelectDisplayBackend(DisplayBackend::X11);
    return CurrentDisplayBackend() == DisplayBackend::X11;
}

} // namespace

// The dragging side, run in the second process only: exits 0 when its drag ended in a copy.
TEST(DragDropX11, SourceProcess)
{
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs as the second process of TextDropsFromAnotherProcess";
    ASSERT_TRUE(UseX11());
    HWND w = MakeWindow("kpl-dnd-source", 100, 100);
    ASSERT_NE(w, nullptr);
    PumpUntil([] { return false; }, 300);
    MoveTo(150, 150);
    Mouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
    // The press reaches the window: from then on the pointer is grabbed for this process.
    ASSERT_TRUE(PumpUntil([] { return (GetKeyState(VK_LBUTTON) & 0x8000) != 0; }, 5000));
    g_steps = {[] { MoveTo(540, 150); }, [] { MoveTo(560, 170); }, [] { MoveTo(570, 180); },
               [] { Mouse(MOUSEEVENTF_LEFTUP, 0, 0); }};
    SetTimer(w, kStepTimer, 100, nullptr);
    DWORD effect = 0;
    LeftButtonSource source;
    const HRESULT hr = DoDragDrop(std::make_shared<TextData>(), &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    KillTimer(w, kStepTimer);
    std::_Exit(hr == DRAGDROP_S_DROP && effect == DROPEFFECT_COPY ? 0 : 10 + (hr == DRAGDROP_S_DROP ? 1 : 0));
}

namespace {

// Drags text from a second process (this binary, running only SourceProcess) onto a window of
// this one whose drop target is `target`, and checks what arrived on both sides: the text and a
// copy, or (a target that refuses) neither.
void DropFromAnotherProcess(const std::shared_ptr<RecordingTarget>& target)
{
    const std::string title = "kpl-dnd-target-" + std::to_string(getpid());
    HWND w = MakeWindow(title, 500, 100);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(RegisterDragDrop(w, target), S_OK);
    PumpUntil([] { return false; }, 300);
    EXPECT_NE(RunCommand("xprop -f XdndAware 32c -name '" + title + "' XdndAware").find("= 5"), std::string::npos)
        << RunCommand("xprop -f XdndAware 32c -name '" + title + "' XdndAware");

    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    ASSERT_GT(n, 0);
    self.resize(static_cast<size_t>(n));
    std::string filter = "--gtest_filter=DragDropX11.SourceProcess";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = -1;
    const bool ended = PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 30000);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the dragging process did not finish; target calls " << target->calls;
    // The source sends its last message and may end before this process has read it: XdndLeave
    // has no answer to wait for, so the target hears the drag leave only once this thread has
    // pumped that message, after the source's exit. A drop is answered (XdndFinished) before the
    // source ends, so it has arrived already; either way the calls are read once the drag ended.
    PumpUntil([&] { return !target->calls.empty() && (target->calls.back() == 'L' || target->calls.back() == 'D'); },
              5000);
    EXPECT_TRUE(target->offered);
    if (target->refuse) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the source saw its drop taken";
        EXPECT_EQ(target->calls, "EOL");
        EXPECT_EQ(target->text, u"");
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ", calls " << target->calls;
        EXPECT_EQ(target->calls, "EOD");
        EXPECT_EQ(target->text, u"sent by the\r\nother process");
        EXPECT_EQ(target->dropPoint.x, 570);
        EXPECT_EQ(target->dropPoint.y, 180);
    }

    // Revoked: no longer XdndAware.
    EXPECT_EQ(RevokeDragDrop(w), S_OK);
    EXPECT_EQ(RunCommand("xprop -f XdndAware 32c -name '" + title + "' XdndAware").find("= 5"), std::string::npos);
    DestroyWindow(w);
}

} // namespace

TEST(DragDropX11, TextDropsFromAnotherProcess)
{
    if (std::getenv(kChildVariable)) GTEST_SKIP();
    if (!UseX11()) GTEST_SKIP() << "no X display";
    DropFromAnotherProcess(std::make_shared<RecordingTarget>());
}

// A target that answers its first position only after the button came up (a program busy on a
// loaded machine) still gets the drop: the source waits for that answer before it drops or leaves.
TEST(DragDropX11, TheDropWaitsForATargetThatAnswersAfterTheRelease)
{
    if (std::getenv(kChildVariable)) GTEST_SKIP();
    if (!UseX11()) GTEST_SKIP() << "no X display";
    auto target = std::make_shared<RecordingTarget>();
    target->enterDelayMs = 3000;
    DropFromAnotherProcess(target);
}

// A target that refuses, answering late as well, hears the drag leave and gets no drop.
TEST(DragDropX11, ATargetThatRefusesLateGetsNoDrop)
{
    if (std::getenv(kChildVariable)) GTEST_SKIP();
    if (!UseX11()) GTEST_SKIP() << "no X display";
    auto target = std::make_shared<RecordingTarget>();
    target->enterDelayMs = 3000;
    target->refuse = true;
    DropFromAnotherProcess(target);
}
