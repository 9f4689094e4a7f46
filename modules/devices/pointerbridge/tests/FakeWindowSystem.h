// A window system for the interactive tests: monitors the test sets, and a record of every
// injected mouse and key event, the double-click size and the default monitor. Display changes
// are cast on its caster as the window module casts them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "KOSRefCounted.h"
#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKCore.h"
#include "kws/KWSWindowSystem.h"

class FakeWindowSystem final : public KOSRefCounted<KWSWindowSystem, KOSAtomicCount> {
public:
    struct Input {
        char kind; // 'D' mouse down, 'U' mouse up, 'M' move, 'k' key down, 'K' key up
        uint8_t key;
        float x;
        float y;
        bool operator==(const Input& o) const { return kind == o.kind && key == o.key && x == o.x && y == o.y; }
        friend void PrintTo(const Input& i, std::ostream* os)
        {
            *os << i.kind << " 0x" << std::hex << int(i.key) << std::dec << " (" << i.x << ", " << i.y << ")";
        }
    };

    FakeWindowSystem() { KDKEventFactory->CreateEventCaster(&m_caster); }

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KWSWindowSystem, IID_KOSInterface);
    }

    void SetMonitors(std::vector<KOSRECT> monitors)
    {
        std::lock_guard lock(m_mutex);
        m_monitors = std::move(monitors);
    }
    // Casts "the display settings changed" as the window module does.
    void CastDisplayChange()
    {
        const uint32_t type = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_WINDOW);
        KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(type, 16, 0), nullptr, KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        KDKEventFactory->CreateEvent(&record, &event);
        m_caster->Cast(event.Get());
    }
    std::vector<Input> Inputs()
    {
        std::lock_guard lock(m_mutex);
        return m_inputs;
    }
    // The events of kinds D and U (moves left out).
    std::vector<Input> Clicks()
    {
        std::vector<Input> out;
        for (const Input& i : Inputs())
            if (i.kind == 'D' || i.kind == 'U') out.push_back(i);
        return out;
    }
    std::vector<Input> Keys()
    {
        std::vector<Input> out;
        for (const Input& i : Inputs())
            if (i.kind == 'k' || i.kind == 'K') out.push_back(i);
        return out;
    }
    void ClearInputs()
    {
        std::lock_guard lock(m_mutex);
        m_inputs.clear();
    }
    // Waits until `count` inputs were recorded since the last ClearInputs (up to 10 s).
    bool WaitForInputs(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_recorded.wait_for(lock, std::chrono::seconds(10), [&] { return m_inputs.size() >= count; });
    }
    KOSPOINT doubleClick{4, 4};
    int32_t defaultMonitor = KWS_MONITOR_PRIMARY;

    uint32_t GetMonitorCount() override
    {
        std::lock_guard lock(m_mutex);
        return static_cast<uint32_t>(m_monitors.size());
    }
    uint32_t GetPrimaryMonitor() override { return 0; }
    uint32_t GetSystemColor(uint32_t) override { return 0xFF000000; }
    KOSPOINT GetSystemSize(uint32_t) override { return {0, 0}; }
    KOSRECT GetMonitorRect(uint32_t, int32_t monitor) override
    {
        std::lock_guard lock(m_mutex);
        if (monitor == KWS_MONITOR_PRIMARY) monitor = 0;
        if (monitor >= 0 && static_cast<size_t>(monitor) < m_monitors.size()) return m_monitors[monitor];
        KOSRECT all{};
        for (const KOSRECT& r : m_monitors) {
            all.right = std::max(all.right, r.right);
            all.bottom = std::max(all.bottom, r.bottom);
        }
        return all;
    }
    bool GetFontFamilies(KOSList** out, uint32_t) override { return *out = nullptr, false; }
    bool GetForegroundWindow(KWSWindow** out) override { return *out = nullptr, false; }
    bool GetSystemWindow(KWSSystemWindow** out) override { return *out = nullptr, false; }
    bool GetClipboard(KWSClipboard** out) override { return *out = nullptr, false; }
    uint16_t AllocateCommandID() override { return 0; }
    void FreeCommandID(uint16_t) override {}
    bool PostCommand(KWSWindow*, uint16_t) override { return false; }
    void SendMouseDown(uint8_t key, float x, float y) override { Record({'D', key, x, y}); }
    void SendMouseMove(uint8_t key, float x, float y) override { Record({'M', key, x, y}); }
    void SendMouseUp(uint8_t key, float x, float y) override { Record({'U', key, x, y}); }
    void SendKeyDown(uint8_t key) override { Record({'k', key, 0, 0}); }
    void SendKeyUp(uint8_t key) override { Record({'K', key, 0, 0}); }
    KOSPOINT GetCursorPosition() override { return {0, 0}; }
    uint32_t GetKeyState(uint8_t) override { return 0; }
    uint32_t GetDoubleClickTime() override { return 500; }
    bool SetDoubleClickTime(uint32_t) override { return true; }
    KOSPOINT GetDoubleClickSize() override { return doubleClick; }
    void SetDoubleClickSize(float width, float height) override
    {
        doubleClick = {static_cast<float>(static_cast<int>(width)), static_cast<float>(static_cast<int>(height))};
    }
    bool CaptureScreenBehindWindows(float, float, float, float, KGSImage** out) override { return *out = nullptr, false; }
    bool CaptureMonitorBehindWindows(int32_t, KGSImage** out) override { return *out = nullptr, false; }
    bool CaptureScreen(float, float, float, float, KGSImage** out) override { return *out = nullptr, false; }
    bool CaptureMonitor(int32_t, KGSImage** out) override { return *out = nullptr, false; }
    bool IsMailAvailable() override { return false; }
    bool SendMail(KOSCollection*, const char16_t*, const char16_t*, KOSCollection*, uint8_t) override { return false; }
    bool OpenDocument(const char16_t*) override { return false; }
    bool OpenDocumentEx(const char16_t*) override { return false; }
    bool ShowCursor(uint8_t) override { return true; }
    uint8_t IsCursorShown() override { return 1; }
    int32_t GetDefaultMonitor() override { return defaultMonitor; }
    bool SetDefaultMonitor(int32_t monitor) override
    {
        defaultMonitor = monitor;
        return true;
    }
    bool SendCommand(KWSWindow*, uint16_t, uint32_t) override { return false; }
    bool GetSystemTrayWindow(KWSSystemTrayWindow** out) override { return *out = nullptr, false; }
    uint32_t GetAsyncKeyState(uint8_t) override { return 0; }
    KOSPOINT ClientToScreen(KWSWindow*, float x, float y) override { return {x, y}; }
    bool GetWindowFont(KWSWindow*, KOSString**, float*) override { return false; }
    bool GetFileIcon(const char16_t*, KGSImage** out) override { return *out = nullptr, false; }
    bool GetEventCaster(KOSEventCasterControl** out) override
    {
        *out = m_caster.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }

private:
    void Record(const Input& input)
    {
        std::lock_guard lock(m_mutex);
        m_inputs.push_back(input);
        m_recorded.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_recorded;
    std::vector<KOSRECT> m_monitors{{0, 0, 1024, 768}};
    std::vector<Input> m_inputs;
    KDKPtr<KOSEventCasterControl> m_caster;
};
