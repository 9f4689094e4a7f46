// Helpers for the window layer's tests: a message log, a recording window class and a bounded
// message pump.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kpl/display.h"
#include "kpl/input.h"
#include "kpl/time.h"
#include "kpl/window.h"

namespace uitest {

// Unit tests always run on the headless display, whatever $DISPLAY says.
inline const bool kHeadlessDisplay = kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless);

struct Logged {
    kpl::HWND hwnd;
    kpl::UINT message;
    kpl::WPARAM wParam;
    kpl::LPARAM lParam;
    bool operator==(const Logged&) const = default;
};

// Messages seen by RecordingProc, in order, from any thread.
class MessageLog {
public:
    void Add(kpl::HWND h, kpl::UINT m, kpl::WPARAM w, kpl::LPARAM l)
    {
        std::lock_guard lk(m_lock);
        m_entries.push_back({h, m, w, l});
    }
    std::vector<Logged> Take()
    {
        std::lock_guard lk(m_lock);
        return std::exchange(m_entries, {});
    }
    // Only the given messages, as (hwnd, message) pairs.
    std::vector<std::pair<kpl::HWND, kpl::UINT>> Filter(std::initializer_list<kpl::UINT> wanted)
    {
        std::lock_guard lk(m_lock);
        std::vector<std::pair<kpl::HWND, kpl::UINT>> out;
        for (const Logged& e : m_entries)
            for (kpl::UINT m : wanted)
                if (e.message == m) out.emplace_back(e.hwnd, e.message);
        return out;
    }
    void Clear() { Take(); }

private:
    std::mutex m_lock;
    std::vector<Logged> m_entries;
};

inline MessageLog& Log()
{
    static MessageLog log;
    return log;
}

// Logs every message, answers WM_USER + n with wParam * 2, and hands the rest to DefWindowProc.
inline kpl::LRESULT RecordingProc(kpl::HWND h, kpl::UINT m, kpl::WPARAM w, kpl::LPARAM l)
{
    Log().Add(h, m, w, l);
    if (m == kpl::WM_USER) return static_cast<kpl::LRESULT>(w * 2);
    return kpl::DefWindowProc(h, m, w, l);
}

// A class name unique to this process and use.
inline std::u16string UniqueName(const char* stem)
{
    static int counter = 0;
    std::string s = std::string(stem) + "." + std::to_string(getpid()) + "." + std::to_string(++counter);
    return std::u16string(s.begin(), s.end());
}

// Registers a class with the given procedure; unregistered on destruction.
class TestClass {
public:
    explicit TestClass(kpl::WNDPROC proc = RecordingProc, const char* stem = "kpl-test")
        : m_name(UniqueName(stem))
    {
        kpl::WNDCLASSEX wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = proc;
        wc.cbWndExtra = 2 * sizeof(kpl::LONG_PTR);
        wc.hInstance = kpl::GetModuleHandle(nullptr);
        wc.lpszClassName = m_name.c_str();
        m_atom = kpl::RegisterClassEx(&wc);
        EXPECT_NE(m_atom, 0);
    }
    ~TestClass() { kpl::UnregisterClass(m_name.c_str(), kpl::GetModuleHandle(nullptr)); }
    TestClass(const TestClass&) = delete;
    TestClass& operator=(const TestClass&) = delete;

    const char16_t* Name() const { return m_name.c_str(); }
    kpl::ATOM Atom() const { return m_atom; }

    kpl::HWND Create(const char16_t* title = u"", kpl::DWORD style = kpl::WS_OVERLAPPEDWINDOW,
                     kpl::HWND parent = nullptr, int id = 0, kpl::RECT r = {10, 20, 110, 70}, kpl::DWORD exStyle = 0)
    {
        return kpl::CreateWindowEx(exStyle, m_name.c_str(), title, style, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, parent,
                                   reinterpret_cast<kpl::HMENU>(static_cast<intptr_t>(id)),
                                   kpl::GetModuleHandle(nullptr), nullptr);
    }

private:
    std::u16string m_name;
    kpl::ATOM m_atom = 0;
};

// Retrieves and dispatches every message waiting now.
inline void Drain()
{
    kpl::MSG msg;
    while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
        kpl::TranslateMessage(&msg);
        kpl::DispatchMessage(&msg);
    }
}

// Injects mouse input at a screen point (absolute, primary monitor of 1920 x 1080).
// `time`, when not 0: when the event happened (GetTickCount clock).
inline void Mouse(kpl::DWORD flags, int x, int y, kpl::DWORD data = 0, kpl::DWORD time = 0)
{
    kpl::INPUT in{};
    in.type = kpl::INPUT_MOUSE;
    in.mi.dx = static_cast<kpl::LONG>(std::lround(x * 65535.0 / 1920));
    in.mi.dy = static_cast<kpl::LONG>(std::lround(y * 65535.0 / 1080));
    in.mi.dwFlags = flags | kpl::MOUSEEVENTF_ABSOLUTE | kpl::MOUSEEVENTF_MOVE;
    in.mi.mouseData = data;
    in.mi.time = time;
    EXPECT_EQ(kpl::SendInput(1, &in, sizeof(in)), 1u);
}

// Injects a key press or release.
inline void Key(kpl::WORD vk, bool up = false)
{
    kpl::INPUT in{};
    in.type = kpl::INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? kpl::KEYEVENTF_KEYUP : 0;
    EXPECT_EQ(kpl::SendInput(1, &in, sizeof(in)), 1u);
}
inline void Tap(kpl::WORD vk)
{
    Key(vk);
    Key(vk, true);
}

// Retrieves and dispatches messages until `done` holds or `timeoutMs` passes; false on time-out.
// `done` is also checked every 10 ms, for conditions that no message announces.
inline bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 10000)
{
    const uint64_t end = kpl::GetTickCount64() + timeoutMs;
    while (!done()) {
        const uint64_t now = kpl::GetTickCount64();
        if (now >= end) return false;
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, static_cast<kpl::DWORD>(std::min<uint64_t>(end - now, 10)),
                                        kpl::QS_ALLINPUT);
        kpl::MSG msg;
        while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
            if (msg.message == kpl::WM_QUIT) return false;
            kpl::TranslateMessage(&msg);
            kpl::DispatchMessage(&msg);
            if (done()) return true;
        }
    }
    return true;
}

} // namespace uitest
