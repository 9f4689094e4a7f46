// Activation against another X client: when the suite gets the focus back from another
// application, its top-most windows are told to come back on top of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "FramekitX11Test.h"
#include "KWSWindowCoreImpl.h"
#include "ShellCommand.h"
#include "XWindowInfo.h"
#include "kpl/input.h"
#include "kpl/window.h"

extern char** environ;

namespace {

class ActivationX11 : public FramekitX11Test<ActivationX11> {
public:
    static constexpr const char* kInstallName = "framekit-activation-x11";
};

// Counts the bring-to-top requests each spied window receives.
std::map<kpl::HWND, int> g_raised;
std::map<kpl::HWND, kpl::WNDPROC> g_previous;

kpl::LRESULT ActivationSpy(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam)
{
    if (message == KWS_MSG_BRING_TO_TOP) ++g_raised[hwnd];
    return kpl::CallWindowProc(g_previous[hwnd], hwnd, message, wParam, lParam);
}

// The X window id xdotool gives for a title, or "" when no such window shows up in time.
std::string XWindowTitled(const std::string& title)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string id = RunCommand("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (!id.empty()) return id;
        FramekitHost::Pump(50);
    }
    return {};
}

// Whether a window manager runs on the display: it names its check window on the root.
bool WindowManagerRuns() { return RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos; }

// Pumps until `done` holds, for at most about five seconds.
template <class Predicate>
bool PumpUntilActivated(Predicate done)
{
    for (int i = 0; i < 100 && !done(); ++i) FramekitHost::Pump(50);
    return done();
}

} // namespace

TEST_F(ActivationX11, TakingTheFocusBackFromAnotherApplicationBringsTheTopMostWindowsBack)
{
    ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing (scripts/deps installs it)";
    ASSERT_EQ(RunCommandStatus("command -v xlogo"), 0) << "xlogo is missing (scripts/deps installs it)";

    KDKPtr<KWSWindow> plain, topA, topB;
    ASSERT_TRUE(host->Factory()->CreateWindow(u"Activation plain", 40, 40, 200, 150, KWS_STYLE_VISIBLE, 0, nullptr,
                                              &plain));
    ASSERT_TRUE(host->Factory()->CreateWindow(u"Activation top A", 300, 40, 120, 90,
                                              KWS_STYLE_VISIBLE | KWS_STYLE_TOPMOST, 0, nullptr, &topA));
    ASSERT_TRUE(host->Factory()->CreateWindow(u"Activation top B", 300, 200, 120, 90,
                                              KWS_STYLE_VISIBLE | KWS_STYLE_TOPMOST, 0, nullptr, &topB));
    plain->BringToForeground();
    const std::string plainId = XWindowTitled("Activation plain");
    ASSERT_FALSE(plainId.empty());
    // The X server's focus settles on the plain window before another client takes it.
    auto xFocus = [] {
        std::string id = RunCommand("xdotool getwindowfocus 2>/dev/null");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    };
    RunCommand("timeout 20 xdotool windowfocus --sync " + plainId);
    ASSERT_TRUE(PumpUntilActivated([&] { return xFocus() == plainId; })) << "focus on " << xFocus();
    FramekitHost::Pump(200);
    ASSERT_EQ(xFocus(), plainId);

    const kpl::HWND a = KWSWindowCoreImpl::FromWindow(topA.Get())->GetHandle();
    const kpl::HWND b = KWSWindowCoreImpl::FromWindow(topB.Get())->GetHandle();
    const kpl::HWND p = KWSWindowCoreImpl::FromWindow(plain.Get())->GetHandle();
    g_raised.clear();
    g_previous.clear();
    for (kpl::HWND h : {a, b, p}) {
        g_previous[h] = reinterpret_cast<kpl::WNDPROC>(kpl::GetWindowLongPtr(h, kpl::GWLP_WNDPROC));
        kpl::SetWindowLongPtr(h, kpl::GWLP_WNDPROC, reinterpret_cast<kpl::LONG_PTR>(&ActivationSpy));
    }

    // Another application, a client of its own on the same display, takes the focus.
    pid_t other = -1;
    const char* argv[] = {"xlogo", "-geometry", "150x150+600+300", "-title", "Activation other", nullptr};
    ASSERT_EQ(posix_spawnp(&other, "xlogo", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const std::string otherId = XWindowTitled("Activation other");
    ASSERT_FALSE(otherId.empty());
    RunCommand("timeout 20 xdotool windowfocus --sync " + otherId);
    EXPECT_TRUE(PumpUntilActivated([] { return kpl::GetForegroundWindow() == nullptr; }))
        << "the suite stayed active after another client took the focus";
    EXPECT_EQ(g_raised[a] + g_raised[b], 0);

    // The suite's plain window takes the focus back: both top-most windows are asked to come
    // up, the plain one is not, and the plain one keeps the keyboard.
    RunCommand("timeout 20 xdotool windowfocus --sync " + plainId);
    EXPECT_TRUE(PumpUntilActivated([&] { return g_raised[a] >= 1 && g_raised[b] >= 1; }));
    FramekitHost::Pump(200);
    EXPECT_EQ(g_raised[a], 1);
    EXPECT_EQ(g_raised[b], 1);
    EXPECT_EQ(g_raised[p], 0);
    EXPECT_EQ(xFocus(), plainId);
    EXPECT_EQ(kpl::GetForegroundWindow(), p);

    kill(other, SIGTERM);
    waitpid(other, nullptr, 0);
    for (const auto& [h, proc] : g_previous) kpl::SetWindowLongPtr(h, kpl::GWLP_WNDPROC, reinterpret_cast<kpl::LONG_PTR>(proc));
    topB.Release();
    topA.Release();
    plain.Release();
    FramekitHost::Pump(100);
}

// A window brought to the foreground at the user's request comes above another client's window
// that covers it and takes the X focus, also when it still is the active window of its program
// (the other client took neither the activation nor the focus from it: there is no window
// manager).
TEST_F(ActivationX11, AWindowBroughtToTheForegroundComesAboveAnotherClientAndTakesTheFocus)
{
    ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xlogo && command -v xwininfo"), 0)
        << "xdotool, xlogo or xwininfo is missing (scripts/deps installs them)";
    KDKPtr<KWSWindow> window;
    // A captioned window, as a program's main window is (a window manager frames and stacks it
    // among the other clients' windows; a window without a caption would bypass it).
    ASSERT_TRUE(host->Factory()->CreateWindow(u"Activation front", 40, 40, 200, 150, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION, 0,
                                              nullptr, &window));
    window->BringToForeground();
    const std::string ownId = XWindowTitled("Activation front");
    ASSERT_FALSE(ownId.empty());
    // Stacked above, as the server stacks the root's children (under a window manager, its frames).
    const auto aboveOf = XStacksAbove;
    auto xFocus = [] {
        std::string id = RunCommand("xdotool getwindowfocus 2>/dev/null");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    };
    ASSERT_TRUE(PumpUntilActivated([&] { return xFocus() == ownId; })) << "focus on " << xFocus();

    pid_t other = -1;
    const char* argv[] = {"xlogo", "-geometry", "400x400+0+0", "-title", "Activation cover", nullptr};
    ASSERT_EQ(posix_spawnp(&other, "xlogo", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const std::string coverId = XWindowTitled("Activation cover");
    ASSERT_FALSE(coverId.empty());
    ASSERT_TRUE(PumpUntilActivated([&] { return aboveOf(coverId, ownId); }))
        << "cover " << XTopLevelOf(coverId) << " own " << XTopLevelOf(ownId) << "\n" << XStacking();
    const kpl::HWND own = KWSWindowCoreImpl::FromWindow(window.Get())->GetHandle();
    // Without a window manager the other client took neither the activation nor the focus (a
    // window manager gives a new window the focus).
    if (!WindowManagerRuns()) {
        ASSERT_EQ(kpl::GetForegroundWindow(), own);
    }

    window->BringToForeground();
    EXPECT_TRUE(PumpUntilActivated([&] { return aboveOf(ownId, coverId); })) << XStacking();
    EXPECT_TRUE(PumpUntilActivated([&] { return xFocus() == ownId; })) << "focus on " << xFocus();

    kill(other, SIGTERM);
    waitpid(other, nullptr, 0);
    window.Release();
    FramekitHost::Pump(100);
}

// Another program's top-most window (a tools palette) stays above the others, kept there by the
// layer where no window manager keeps it: a window brought to the foreground comes above a plain
// window of another client but stays below one that asks to stay above.
TEST_F(ActivationX11, AWindowBroughtToTheForegroundStaysBelowAnotherClientsTopMostWindow)
{
    ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xlogo && command -v xwininfo && command -v xprop"), 0)
        << "xdotool, xlogo, xwininfo or xprop is missing (scripts/deps installs them)";
    KDKPtr<KWSWindow> window;
    ASSERT_TRUE(host->Factory()->CreateWindow(u"Activation under", 40, 40, 200, 150, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION, 0,
                                              nullptr, &window));
    window->BringToForeground();
    const std::string ownId = XWindowTitled("Activation under");
    ASSERT_FALSE(ownId.empty());
    const auto aboveOf = XStacksAbove;
    pid_t cover = -1, palette = -1;
    const char* coverArgs[] = {"xlogo", "-geometry", "400x400+0+0", "-title", "Activation plain cover", nullptr};
    ASSERT_EQ(posix_spawnp(&cover, "xlogo", nullptr, nullptr, const_cast<char**>(coverArgs), environ), 0);
    const std::string coverId = XWindowTitled("Activation plain cover");
    ASSERT_FALSE(coverId.empty());
    const char* paletteArgs[] = {"xlogo", "-geometry", "100x300+0+0", "-title", "Activation palette", nullptr};
    ASSERT_EQ(posix_spawnp(&palette, "xlogo", nullptr, nullptr, const_cast<char**>(paletteArgs), environ), 0);
    const std::string paletteId = XWindowTitled("Activation palette");
    ASSERT_FALSE(paletteId.empty());
    // The palette asks to stay above: a window manager reads the state when the window maps, so
    // the window is taken off the screen, given the state and shown again.
    ASSERT_EQ(RunCommandStatus("xdotool windowunmap --sync " + paletteId), 0);
    ASSERT_EQ(RunCommandStatus("xprop -id " + paletteId + " -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_ABOVE"), 0);
    ASSERT_EQ(RunCommandStatus("xdotool windowmap --sync " + paletteId), 0);
    ASSERT_TRUE(PumpUntilActivated([&] { return aboveOf(paletteId, coverId) && aboveOf(coverId, ownId); }));

    window->BringToForeground();
    EXPECT_TRUE(PumpUntilActivated([&] { return aboveOf(ownId, coverId); })) << XStacking();
    FramekitHost::Pump(200);
    EXPECT_TRUE(aboveOf(paletteId, ownId)) << XStacking();

    for (pid_t child : {cover, palette}) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    window.Release();
    FramekitHost::Pump(100);
}
