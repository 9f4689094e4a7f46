// Window arrangement between processes on the X display: a system process hosts the window
// manager's table, and two editor peers on the display register a document window and a side
// window. The document window makes room beside the other process's side window and gets its
// place back when the side window goes; geometry is read back from the X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "EditorPeerDesktop.h"
#include "ShellCommand.h"

namespace {

// "left,top-right,bottom" of the top-level X window named `title`; empty when there is none.
std::string XGeometry(const std::string& title)
{
    const std::string info = RunCommand("xwininfo -name '" + title + "' 2>/dev/null");
    std::smatch m;
    int v[4] = {0, 0, 0, 0};
    const char* labels[4] = {"Absolute upper-left X: +(-?[0-9]+)", "Absolute upper-left Y: +(-?[0-9]+)",
                             "Width: +([0-9]+)", "Height: +([0-9]+)"};
    for (int i = 0; i < 4; ++i) {
        if (!std::regex_search(info, m, std::regex(labels[i]))) return {};
        v[i] = std::stoi(m[1]);
    }
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "-" + std::to_string(v[0] + v[2]) + "," +
           std::to_string(v[1] + v[3]);
}

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

class WindowArrangeX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunCommandStatus("command -v xwininfo"), 0) << "xwininfo is needed";
        std::string folder = ::testing::TempDir() + "editor-windows.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root = folder;
        ASSERT_NO_FATAL_FAILURE(desktop.Prepare(root, "kavra-editor-windows", 52005));
        titleA = "kavra-doc-" + std::to_string(getpid());
        titleB = "kavra-side-" + std::to_string(getpid());
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        host.reset();
        desktop.Release();
        std::filesystem::remove_all(root);
    }

    std::string root, titleA, titleB;
    EditorPeerDesktop desktop;
    std::unique_ptr<BusPeer> host, a, b;
};

} // namespace

TEST_F(WindowArrangeX11, ADocumentWindowMakesRoomBesideAnotherProcesssSideWindowAndGetsItsPlaceBack)
{
    host = desktop.Host();
    a = desktop.Client(true);
    b = desktop.Client(true);

    // The windows lie well inside the screen: a window manager's frame around each fits there
    // without moving them.
    a->Ask("window doc " + titleA + " 100 100 1000 800", "window");
    ASSERT_TRUE(WaitFor([&] { return XGeometry(titleA) == "100,100-1100,900"; })) << XGeometry(titleA);
    ASSERT_TRUE(WaitFor([&] { return a->Ask("table", "table") == "1"; }));

    b->Ask("window side " + titleB + " 800 100 300 800", "window");
    EXPECT_TRUE(WaitFor([&] { return XGeometry(titleA) == "100,100-800,900"; })) << XGeometry(titleA);
    EXPECT_EQ(a->Ask("bounds " + titleA, "bounds"), "100,100-800,900");
    EXPECT_EQ(XGeometry(titleB), "800,100-1100,900") << "a side window is never moved";

    b->Ask("unwindow " + titleB, "unwindow");
    EXPECT_TRUE(WaitFor([&] { return XGeometry(titleA) == "100,100-1100,900"; })) << XGeometry(titleA);
    EXPECT_TRUE(WaitFor([&] { return a->Ask("table", "table") == "1"; }));

    // A side window in the middle leaves two strips of the same area: nothing changes.
    b->Ask("window side " + titleB + " 500 100 200 800", "window");
    ASSERT_TRUE(WaitFor([&] { return a->Ask("table", "table") == "2"; }));
    EXPECT_EQ(a->Ask("bounds " + titleA, "bounds"), "100,100-1100,900");
    EXPECT_EQ(XGeometry(titleA), "100,100-1100,900");
}
