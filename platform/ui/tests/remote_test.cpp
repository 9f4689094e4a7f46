// Windows of other processes: the test program starts itself as a child that owns a window;
// the parent finds it, posts to it and reads the answers the child posts back.
#include <sys/socket.h>
#include <sys/un.h>

#include <climits>
#include <cstring>
#include <cstdlib>

#include "kpl/atom.h"
#include "kpl/error.h"
#include "kpl/folders.h"
#include "kpl/process.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "TestEnvironment.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

constexpr const char* kChildMode = "KPL_UI_TEST_CHILD";
constexpr const char* kChildClass = "KPL_UI_TEST_CHILD_CLASS";
constexpr const char* kParentClass = "KPL_UI_TEST_PARENT_CLASS";
constexpr const char* kAtomName = "KPL_UI_TEST_ATOM";
constexpr const char* kMessageName = "KPL_UI_TEST_MESSAGE";

std::u16string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? FromUtf8(v) : std::u16string();
}

// The child's window: WM_USER + 5 answers with WM_USER + 6 (wParam + 1, same lParam) and
// WM_USER + 7 (the atom and the registered message as the child sees them); sent WM_USER + 8
// answers wParam * 3, WM_USER + 9 asks the parent (WM_USER + 10) and adds one, WM_USER + 11
// takes 300 ms.
LRESULT ChildProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER + 5) {
        HWND parent = FindWindow(Env(kParentClass).c_str(), nullptr);
        PostMessage(parent, WM_USER + 6, w + 1, l);
        PostMessage(parent, WM_USER + 7, GlobalFindAtom(Env(kAtomName).c_str()),
                    static_cast<LPARAM>(RegisterWindowMessage(Env(kMessageName).c_str())));
        return 0;
    }
    if (m == WM_USER + 8) return static_cast<LRESULT>(w * 3);
    if (m == WM_USER + 9) return SendMessage(FindWindow(Env(kParentClass).c_str(), nullptr), WM_USER + 10, w, 0) + 1;
    if (m == WM_USER + 11) {
        Sleep(300);
        return 1;
    }
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(h, m, w, l);
}

// The parent's window: WM_USER + 10 answers wParam + 100.
LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER + 10) return static_cast<LRESULT>(w + 100);
    return RecordingProc(h, m, w, l);
}

// The child process's side of the tests below; disabled, so that it runs only when a test starts it.
TEST(RemoteChild, DISABLED_Run)
{
    if (!std::getenv(kChildMode)) GTEST_SKIP() << "runs as a child of the cross-process tests";
    const std::u16string className = Env(kChildClass);
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ChildProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = className.c_str();
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND w = CreateWindowEx(0, className.c_str(), u"Child Window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50,
                            nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    SetWindowLongPtr(w, GWLP_USERDATA, 0x5A); // read by the other process
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    EXPECT_FALSE(IsWindow(w));
}

std::string SelfProgram()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

class Remote : public ::testing::Test {
protected:
    void SetUp() override { Log().Clear(); }

    // Starts the child and waits until its window is listed and shown.
    HWND StartChild(const std::u16string& childClass, uint32_t* pid)
    {
        EnvGuard mode(kChildMode, "1");
        EnvGuard cls(kChildClass, ToUtf8(childClass));
        m_child.reset(SpawnProcess(SelfProgram(), {"--gtest_filter=RemoteChild.DISABLED_Run", "--gtest_also_run_disabled_tests"}, {}, pid));
        if (!m_child) return nullptr;
        HWND found = nullptr;
        // Listed from its creation on, the window is shown a moment later.
        PumpUntil([&] {
            found = FindWindow(childClass.c_str(), u"child window");
            return found && IsWindowVisible(found);
        });
        return found;
    }

    UniqueHandle m_child;
};

TEST_F(Remote, FindPostAndAnswerAcrossProcesses)
{
    TestClass parentClass(ParentProc);
    HWND parent = parentClass.Create(u"parent");
    const std::u16string atomName = UniqueName("remote.atom");
    const std::u16string messageName = u"kpl.test.remote.message";
    const ATOM atom = GlobalAddAtom(atomName.c_str());
    const UINT registered = RegisterWindowMessage(messageName.c_str());
    EnvGuard p(kParentClass, ToUtf8(parentClass.Name()));
    EnvGuard a(kAtomName, ToUtf8(atomName));
    EnvGuard m(kMessageName, ToUtf8(messageName));

    const std::u16string childClass = UniqueName("remote.child");
    uint32_t pid = 0;
    HWND child = StartChild(childClass, &pid);
    ASSERT_NE(child, nullptr);

    DWORD ownerPid = 0;
    EXPECT_NE(GetWindowThreadProcessId(child, &ownerPid), 0u);
    EXPECT_EQ(ownerPid, pid);
    EXPECT_TRUE(IsWindow(child));
    EXPECT_TRUE(IsWindowVisible(child));
    char16_t text[64];
    EXPECT_EQ(GetWindowText(child, text, 64), 12);
    EXPECT_EQ(std::u16string(text), u"Child Window");
    EXPECT_EQ(GetClassName(child, text, 64), static_cast<int>(childClass.size()));
    EXPECT_TRUE(GetWindowLongPtr(child, GWL_STYLE) & WS_VISIBLE);
    // Set right after the window was made, which may be after this process found it.
    for (int i = 0; i < 500 && GetWindowLongPtr(child, GWLP_USERDATA) != 0x5A; ++i) Sleep(10);
    EXPECT_EQ(GetWindowLongPtr(child, GWLP_USERDATA), 0x5A);
    EXPECT_EQ(GetWindowLongPtr(child, GWLP_WNDPROC), 0) << "not readable across processes";
    // The enumeration reaches it after this process's own windows.
    struct Seen {
        HWND parent, child;
        int parentAt = -1, childAt = -1, count = 0;
    } seen{parent, child};
    EnumWindows(
        [](HWND h, LPARAM l) {
            auto* s = reinterpret_cast<Seen*>(l);
            if (h == s->parent) s->parentAt = s->count;
            if (h == s->child) s->childAt = s->count;
            ++s->count;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_GE(seen.parentAt, 0);
    EXPECT_GT(seen.childAt, seen.parentAt);

    // Only integers cross; the child answers by posting back.
    ASSERT_TRUE(PostMessage(child, WM_USER + 5, 1234, -5));
    ASSERT_TRUE(PumpUntil([] { return Log().Filter({WM_USER + 7}).size() == 1; }));
    std::vector<Logged> answers;
    for (const Logged& e : Log().Take())
        if (e.message == WM_USER + 6 || e.message == WM_USER + 7) answers.push_back(e);
    EXPECT_EQ(answers, (std::vector<Logged>{{parent, WM_USER + 6, 1235, -5},
                                            {parent, WM_USER + 7, atom, static_cast<LPARAM>(registered)}}));

    // Sent messages return the procedure's result; the sender serves a send back to it meanwhile.
    EXPECT_EQ(SendMessage(child, WM_USER + 8, 5, 0), 15);
    EXPECT_EQ(SendMessage(child, WM_USER + 9, 1, 0), 102);
    uintptr_t r = 7;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeout(child, WM_USER + 11, 0, 0, SMTO_NORMAL, 50, &r), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(SendMessage(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // A text pointer means nothing in another process: refused before it leaves.
    EXPECT_FALSE(PostMessage(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")));
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    // The receiving end refuses it too, and drops a request of the wrong size.
    {
        std::u16string folder;
        ASSERT_TRUE(GetRuntimeFolder(folder));
        const std::string path = ToUtf8(folder) + "/w." + std::to_string(pid);
        auto request = [&](const void* data, size_t size) {
            int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            EXPECT_EQ(send(fd, data, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
            unsigned char answer = 0xEE;
            const ssize_t n = recv(fd, &answer, 1, 0);
            close(fd);
            return n == 1 ? int(answer) : -1;
        };
        struct {
            uint32_t magic, message;
            uint64_t hwnd, wParam;
            int64_t lParam;
        } packet{0x504D574B, WM_SETTEXT, reinterpret_cast<uintptr_t>(child), 0, 0x10};
        EXPECT_EQ(request(&packet, sizeof(packet)), 0);
        EXPECT_EQ(request(&packet, sizeof(packet) - 1), -1);
        EXPECT_TRUE(IsWindow(child)); // and the child lives on
    }

    // Closing it ends the child; its window is gone everywhere.
    ASSERT_TRUE(PostMessage(child, WM_CLOSE, 0, 0));
    ASSERT_EQ(WaitForSingleObject(m_child.get(), 20000), WAIT_OBJECT_0);
    uint32_t code = 1;
    EXPECT_TRUE(GetExitCodeProcess(m_child.get(), &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(FindWindow(childClass.c_str(), nullptr), nullptr);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(PostMessage(child, WM_USER + 5, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    GlobalDeleteAtom(atom);
    DestroyWindow(parent);
}

TEST_F(Remote, WindowOfAnEndedProcessIsNotFound)
{
    const std::u16string childClass = UniqueName("remote.killed");
    uint32_t pid = 0;
    HWND child = StartChild(childClass, &pid);
    ASSERT_NE(child, nullptr);
    // Killed: it never removes its own entry.
    ASSERT_TRUE(TerminateProcess(m_child.get(), 9));
    ASSERT_EQ(WaitForSingleObject(m_child.get(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(FindWindow(childClass.c_str(), nullptr), nullptr);
    EXPECT_FALSE(IsWindow(child));
    DWORD ownerPid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(child, &ownerPid), 0u);
    EXPECT_FALSE(PostMessage(child, WM_USER, 0, 0));
}

} // namespace
