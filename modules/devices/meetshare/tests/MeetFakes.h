// The bridge tests' stand-ins: capture devices, pens and a device manager of the tests' own, an
// interactive manager that names one device, a hook installer that records, and a stand-in
// whiteboard: the conferencing program's window classes and child order on a thread of its own,
// recording every message its windows get.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KOSRefCounted.h"
#include "KSANetMeeting.h"
#include "UnusedInteractiveOperations.h"
#include "kdk/KDKCore.h"
#include "kos/KOSRegistry.h"
#include "kpl/thread.h"
#include "kpl/window.h"

// A pen of each kind: plain, stylus with its colour, eraser with its width.
template <class Face>
class MeetPenBase : public KOSRefCounted<Face, KOSAtomicCount> {
public:
    bool GetName(KOSString**) override { return false; }
    bool GetIcon(KGSImage**) override { return false; }
    uint32_t GetStyle() override { return 0; }
    bool ModifyStyle(uint32_t, uint32_t) override { return false; }
    uint32_t GetUniqueID() override { return 1; }
    uint32_t GetPenID() override { return 1; }
    uint32_t GetOwnerID() override { return 0; }
    bool GetEventSource(KOSEventSource**) override { return false; }
};

class MeetPlainPen final : public MeetPenBase<KCSPen> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSPen, IID_KOSInterface);
    }
    uint32_t GetKind() override { return KCS_PEN_GENERIC; }
};

class MeetStylusPen final : public MeetPenBase<KCSStylus> {
public:
    explicit MeetStylusPen(uint32_t color) : m_color(color) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSStylus, IID_KCSPen, IID_KOSInterface);
    }
    uint32_t GetKind() override { return KCS_PEN_STYLUS; }
    uint32_t GetStylusID() override { return 1; }
    uint32_t GetColor() override { return m_color; }
    bool SetColor(uint32_t) override { return false; }
    uint32_t GetDefaultColor() override { return m_color; }
    float GetWidth() override { return 1; }
    bool SetWidth(float) override { return false; }
    float GetDefaultWidth() override { return 1; }
    bool RestoreDefaults() override { return false; }

private:
    uint32_t m_color;
};

class MeetEraserPen final : public MeetPenBase<KCSEraser> {
public:
    explicit MeetEraserPen(float width) : m_width(width) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSEraser, IID_KCSPen, IID_KOSInterface);
    }
    uint32_t GetKind() override { return KCS_PEN_ERASER; }
    float GetWidth() override { return m_width; }

private:
    float m_width;
};

class MeetDevice final : public KOSRefCounted<KCSDevice, KOSAtomicCount> {
public:
    MeetDevice(uint32_t uniqueId, uint32_t deviceId, float width, float height)
        : uniqueId(uniqueId), deviceId(deviceId), m_width(width), m_height(height)
    {
        KDKEventFactory->CreateEventSource(this, nullptr, &source);
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSDevice, IID_KOSInterface);
    }
    bool GetName(KOSString** out) override { return KDKObjectFactory->CreateString(name.c_str(), out); }
    void SetName(const char16_t*) override {}
    bool GetDescription(KOSString**) override { return false; }
    void SetDescription(const char16_t*) override {}
    uint32_t GetStyle() override { return 1; }
    bool ModifyStyle(uint32_t, uint32_t) override { return false; }
    bool GetDeviceClass(KCSDeviceClass**) override { return false; }
    uint32_t GetUniqueID() override { return uniqueId; }
    uint32_t GetDeviceID() override { return deviceId; }
    uint32_t GetNetID() override { return 0; }
    bool Disconnect() override { return connected = false, true; }
    bool Connect(KOSInterface*) override { return connected = true, true; }
    bool IsConnected() override { return connected; }
    bool QueryDeviceInterface(const GUID*, void**) override { return false; }
    bool SetShape(KOSShape*) override { return false; }
    bool GetShape(KOSShape** out) override
    {
        return KDKGeometryFactory->CreateRectShape(0, 0, m_width, m_height, nullptr, out);
    }
    bool HasParent() override { return false; }
    bool GetParent(KCSDevice**) override { return false; }
    bool SetParent(KCSDevice*, int32_t, KOSTransform*) override { return false; }
    uint32_t GetRelationship() override { return relationship; }
    bool SetRelationship(uint32_t r) override { return relationship = r, true; }
    bool GetTransform(KOSTransform**) override { return false; }
    bool SetTransform(KOSTransform*) override { return false; }
    uint32_t GetChildCount() override { return 0; }
    bool GetChildren(KOSArray**, uint32_t) override { return false; }
    void Draw(KGSGraphics*, void*) override {}
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        (*out)->AddRef();
        return true;
    }

    // Casts a pen event (group 2 code 0, 1 or 2) with `pen` at (x, y) device units.
    void Pen(uint32_t what, KCSPen* pen, float x, float y)
    {
        KCS_INPUT_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), what);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = this;
        record.pen = pen;
        record.x = x;
        record.y = y;
        Cast(&record);
    }
    void Command(uint32_t command)
    {
        KCS_COMMAND_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), KCS_INPUT_COMMAND);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = this;
        record.command = command;
        Cast(&record);
    }
    void Cast(const KOS_EVENT_DATA* record)
    {
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(record, &event));
        source->Cast(event.Get());
    }

    uint32_t uniqueId;
    uint32_t deviceId;
    std::u16string name = u"Board " + std::u16string(1, static_cast<char16_t>(u'0' + uniqueId % 10));
    std::atomic<bool> connected{true};
    std::atomic<uint32_t> relationship{0};
    KDKPtr<KOSEventSource> source;

private:
    float m_width;
    float m_height;
};

class MeetDeviceManager final : public KOSRefCounted<KCSDeviceManager, KOSAtomicCount> {
public:
    MeetDeviceManager() { KDKEventFactory->CreateEventSource(this, nullptr, &source); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSDeviceManager, IID_KOSInterface);
    }
    bool GetDevices(uint32_t, uint32_t, KOSList** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        std::lock_guard lock(mutex);
        for (auto& device : devices) (*out)->AddTail(device.Get());
        return true;
    }
    bool IsInitialized() override { return true; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        (*out)->AddRef();
        return true;
    }
    MeetDevice* Add(uint32_t uniqueId, float width = 96, float height = 48)
    {
        KDKPtr<MeetDevice> device;
        device.Attach(new MeetDevice(uniqueId, uniqueId, width, height));
        std::lock_guard lock(mutex);
        devices.push_back(device);
        return device.Get();
    }
    // Casts a device notice (group and code) about `device`.
    void Notice(uint32_t what, MeetDevice* device)
    {
        KCS_DEVICE_NOTICE_DATA record{};
        record.size = sizeof record;
        record.code = KCSEventCode(KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE), what);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = device;
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        source->Cast(event.Get());
    }

    std::mutex mutex;
    std::vector<KDKPtr<MeetDevice>> devices;
    KDKPtr<KOSEventSource> source;
};

class MeetInteractive final : public KOSRefCounted<UnusedInteractiveOperations, KOSAtomicCount> {
public:
    MeetInteractive() { KDKEventFactory->CreateEventSource(this, nullptr, &source); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KISManager, IID_KOSInterface);
    }
    bool SetEnabled(bool) override { return false; }
    bool IsEnabled() override { return device.load() != nullptr; }
    bool GetDevice(KCSDevice** out) override
    {
        *out = device.load();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        (*out)->AddRef();
        return true;
    }
    // Names the interactive device and casts "the interactive device changed".
    void Change(KCSDevice* now)
    {
        device = now;
        KOS_EVENT_DATA record{sizeof record,
                              KOSMakeEventCode(KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_MANAGER), 0, 0),
                              source.Get(), KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        source->Cast(event.Get());
    }
    std::atomic<KCSDevice*> device{nullptr};
    KDKPtr<KOSEventSource> source;
};

class RecordingHook final : public KSAMouseHookInstaller {
public:
    kpl::HHOOK Install(kpl::HWND area) override
    {
        std::lock_guard lock(mutex);
        ++installs;
        hookedArea = area;
        installed = true;
        return reinterpret_cast<kpl::HHOOK>(0x1234);
    }
    void Remove(kpl::HHOOK) override
    {
        std::lock_guard lock(mutex);
        installed = false;
    }
    void ExpectPost(kpl::UINT, kpl::LPARAM) override {}
    bool Installed()
    {
        std::lock_guard lock(mutex);
        return installed;
    }
    std::mutex mutex;
    int installs = 0;
    bool installed = false;
    kpl::HWND hookedArea = nullptr;
};

// One message a stand-in window got.
struct WhiteboardMessage {
    kpl::HWND hwnd;
    kpl::UINT message;
    kpl::WPARAM wParam;
    kpl::LPARAM lParam;
};

// The stand-in whiteboard. The main window has six children and the page-command window seven,
// the sixth child of the main window one: enough for every layout's walk. Roles follow the
// layout table from the order GetTopWindow / GW_HWNDNEXT give.
class StandInWhiteboard {
public:
    // `variant` 1: class T126WBMainWindowClass; 2 or 3: Wb32MainWindowClass. `pageChildren`
    // fewer than 7 makes the walk to the palette fail.
    StandInWhiteboard(int variant, uint32_t layoutKind, int areaWidth = 1005, int areaHeight = 505,
                      int pageChildren = 7)
    {
        std::promise<void> ready;
        m_thread = std::thread([&, variant, layoutKind, areaWidth, areaHeight, pageChildren] {
            Build(variant, layoutKind, areaWidth, areaHeight, pageChildren);
            ready.set_value();
            kpl::MSG msg;
            while (kpl::GetMessage(&msg, nullptr, 0, 0)) kpl::DispatchMessage(&msg);
            kpl::DestroyWindow(main);
        });
        ready.get_future().wait();
    }
    ~StandInWhiteboard() { Close(); }
    // Destroys the windows (the program quit).
    void Close()
    {
        if (!m_thread.joinable()) return;
        kpl::PostThreadMessage(m_threadId, kpl::WM_QUIT, 0, 0);
        m_thread.join();
    }
    std::vector<WhiteboardMessage> Messages(kpl::HWND hwnd, kpl::UINT low = 0, kpl::UINT high = 0xFFFF)
    {
        std::lock_guard lock(Log().mutex);
        std::vector<WhiteboardMessage> out;
        for (const auto& m : Log().messages)
            if (m.hwnd == hwnd && m.message >= low && m.message <= high) out.push_back(m);
        return out;
    }
    void ClearMessages()
    {
        std::lock_guard lock(Log().mutex);
        Log().messages.clear();
    }

    kpl::HWND main = nullptr, area = nullptr, tool = nullptr, page = nullptr, intermediate = nullptr,
              palette = nullptr;
    kpl::DWORD m_threadId = 0;

private:
    struct MessageLog {
        std::mutex mutex;
        std::vector<WhiteboardMessage> messages;
    };
    static MessageLog& Log()
    {
        static MessageLog log;
        return log;
    }
    static kpl::LRESULT Procedure(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam)
    {
        if (message == kpl::WM_COMMAND || (message >= kpl::WM_MOUSEFIRST && message <= kpl::WM_MOUSELAST) ||
            message == kpl::WM_GETTEXTLENGTH) {
            std::lock_guard lock(Log().mutex);
            Log().messages.push_back({hwnd, message, wParam, lParam});
        }
        return kpl::DefWindowProc(hwnd, message, wParam, lParam);
    }
    static std::vector<kpl::HWND> Children(kpl::HWND parent)
    {
        std::vector<kpl::HWND> order;
        for (kpl::HWND w = kpl::GetTopWindow(parent); w != nullptr; w = kpl::GetWindow(w, kpl::GW_HWNDNEXT))
            order.push_back(w);
        return order;
    }
    void Build(int variant, uint32_t kind, int areaWidth, int areaHeight, int pageChildren)
    {
        m_threadId = kpl::GetCurrentThreadId();
        const char16_t* mainClass = variant == 1 ? KSA_WHITEBOARD_CLASS_T126 : KSA_WHITEBOARD_CLASS_WB32;
        for (const char16_t* name : {mainClass, u"StandInWhiteboardChild"}) {
            kpl::WNDCLASS wc{};
            wc.lpfnWndProc = Procedure;
            wc.lpszClassName = name;
            kpl::RegisterClass(&wc); // a second whiteboard finds its classes registered
        }
        main = kpl::CreateWindowEx(0, mainClass, u"Whiteboard", 0, 0, 0, 1200, 700, nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < 6; ++i)
            kpl::CreateWindowEx(0, u"StandInWhiteboardChild", u"", kpl::WS_CHILD, 0, 0, areaWidth, areaHeight, main,
                                nullptr, nullptr, nullptr);
        const std::vector<kpl::HWND> top = Children(main);
        area = top[1];
        tool = top[2];
        const bool kind2 = kind == KSA_LAYOUT_KIND_2;
        page = kind2 || variant == 2 ? top[4] : top[3];
        for (int i = 0; i < pageChildren; ++i)
            kpl::CreateWindowEx(0, u"StandInWhiteboardChild", u"", kpl::WS_CHILD, 0, 0, 10, 10, page, nullptr, nullptr,
                                nullptr);
        const kpl::HWND afterPage = kpl::GetWindow(page, kpl::GW_HWNDNEXT);
        kpl::CreateWindowEx(0, u"StandInWhiteboardChild", u"", kpl::WS_CHILD, 0, 0, 10, 10, afterPage, nullptr, nullptr,
                            nullptr);
        const std::vector<kpl::HWND> inPage = Children(page);
        const size_t at = kind2 ? 5 : 3;
        intermediate = inPage.size() > at ? inPage[at] : nullptr;
        palette = kind2 ? kpl::GetTopWindow(afterPage) : inPage.size() > 6 ? inPage[6] : nullptr;
    }

    std::thread m_thread;
};

// Clears the bridge's settings key so that each test starts from the defaults.
inline void ClearMeetSettings()
{
    KDKPtr<KOSRegistry> key;
    if (KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key) && key.IsValid() &&
        key->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KSA"))
        key->DeleteKey(u"NetMeeting", true);
}
