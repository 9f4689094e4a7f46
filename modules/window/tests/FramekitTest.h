// The window module's tests run on the headless display with a core loaded from a temporary
// install. The test program's main thread is the GUI thread: it constructs the window factory and
// runs the message loop (Pump) while worker threads call in.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

#include "FramekitHost.h"
#include "KWSWindowEventRaise.h"
#include "TemporaryInstall.h"
#include "kpl/display.h"
#include "kpl/input.h"
#include "kws/KWSWindowEvents.h"

struct Framekit {
    static inline TemporaryInstall* install = nullptr;
    static inline FramekitHost* host = nullptr;
};

class FramekitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless));
        Framekit::install = new TemporaryInstall("framekit", KAVRA_STAGE_DIR);
        Framekit::host = new FramekitHost;
        ASSERT_TRUE(Framekit::host->Start(Framekit::install->Install()));
        Framekit::host->MakeCallTarget();
    }
    void TearDown() override
    {
        if (Framekit::host != nullptr) Framekit::host->Stop();
        delete Framekit::host;
        delete Framekit::install;
    }
};

// One received window event, decoded by its fields.
struct Seen {
    uint32_t family;
    uint32_t code;
    uint32_t key = 0; // key, character or command
    float x = 0;
    float y = 0;
    bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{0x" << std::hex << s.family << std::dec << ", " << s.code << ", key " << s.key << ", " << s.x << ", "
              << s.y << "}";
}

// A listener that records every event it receives; `onEvent` runs first when set.
class EventLog final : public KOSEventListenerCallback {
public:
    EventLog() { KDKEventFactory->CreateEventListener(this, false, &listener); }
    ~EventLog() override = default;

    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        if (onEvent) onEvent(event);
        Seen seen{KOSEventGroupOf(data->code), KOSEventCodeOf(data->code)};
        if (seen.family == KWS_FAMILY_INPUT) {
            if (seen.code == KWS_INPUT_KEY_DOWN || seen.code == KWS_INPUT_KEY_UP) {
                seen.key = static_cast<const KWS_KEY_EVENT_DATA*>(data)->key;
            } else if (seen.code == KWS_INPUT_CHARACTER) {
                seen.key = static_cast<const KWS_CHAR_EVENT_DATA*>(data)->character;
            } else if (seen.code != KWS_INPUT_MOUSE_LEAVE) {
                const auto* input = static_cast<const KWS_INPUT_EVENT*>(data);
                seen.key = input->key;
                seen.x = input->x;
                seen.y = input->y;
            }
        } else if (seen.family == KWS_FAMILY_COMMAND && seen.code == KWS_COMMAND_COMMAND) {
            seen.key = static_cast<const KWS_COMMAND_EVENT_DATA*>(data)->command;
        }
        std::lock_guard lock(m_lock);
        m_seen.push_back(seen);
    }

    std::vector<Seen> Take(uint32_t family)
    {
        std::lock_guard lock(m_lock);
        std::vector<Seen> out;
        for (const Seen& s : m_seen) {
            if (s.family == family) out.push_back(s);
        }
        m_seen.clear();
        return out;
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_seen.clear();
    }

    KDKPtr<KOSEventListener> listener;
    std::function<void(KOSEvent*)> onEvent;

private:
    std::mutex m_lock;
    std::vector<Seen> m_seen;
};

// Injects mouse input at a screen point (absolute, primary monitor of 1920 x 1080).
inline void Mouse(kpl::DWORD flags, int x, int y, kpl::DWORD data = 0)
{
    kpl::INPUT in{};
    in.type = kpl::INPUT_MOUSE;
    in.mi.dx = static_cast<kpl::LONG>(std::lround(x * 65535.0 / 1920));
    in.mi.dy = static_cast<kpl::LONG>(std::lround(y * 65535.0 / 1080));
    in.mi.dwFlags = flags | kpl::MOUSEEVENTF_ABSOLUTE | kpl::MOUSEEVENTF_MOVE;
    in.mi.mouseData = data;
    EXPECT_EQ(kpl::SendInput(1, &in, sizeof(in)), 1u);
}

inline void Key(kpl::WORD vk, bool up = false)
{
    kpl::INPUT in{};
    in.type = kpl::INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? kpl::KEYEVENTF_KEYUP : 0;
    EXPECT_EQ(kpl::SendInput(1, &in, sizeof(in)), 1u);
}

// Dispatches every pending message.
inline void Drain() { FramekitHost::Pump(0); }

// A visible top-level generic window at a known place; released (closed) by the test.
inline KWSWindow* MakeWindow(float x, float y, float w, float h, uint32_t style = KWS_STYLE_VISIBLE,
                             KWSWindow* parent = nullptr)
{
    KWSWindow* window = nullptr;
    EXPECT_TRUE(Framekit::host->Factory()->CreateWindow(u"Test", x, y, w, h, style, 0, parent, &window));
    Drain();
    return window;
}

inline KWSWindowCoreImpl* CoreOf(KWSWindow* window) { return KWSWindowCoreImpl::FromWindow(window); }

// A window's outer rectangle in the client coordinates of a framed owner's frame.
inline kpl::RECT RectInFrame(KWSWindow* owner, kpl::HWND hwnd)
{
    kpl::RECT r{};
    kpl::GetWindowRect(hwnd, &r);
    kpl::MapWindowPoints(nullptr, CoreOf(owner)->GetFrameHandle(), reinterpret_cast<kpl::POINT*>(&r), 2);
    return r;
}
