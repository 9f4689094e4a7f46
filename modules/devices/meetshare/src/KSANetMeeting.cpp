#include "KSANetMeeting.h"

#include <cmath>

#include "kdk/KDKCore.h"
#include "kos/KOSRegistry.h"
#include "kpl/format.h"

namespace {

constexpr uint32_t kPollMs = 1000;
constexpr float kPenUnits = 100;
constexpr float kLargeEraserWidth = 3.9f;
constexpr float kFineScaleLimit = 10;
constexpr kpl::WPARAM kLeftButtonDown = 1; // MK_LBUTTON
constexpr char16_t kSettingsKey[] = u"KSA";
constexpr char16_t kSettingsChild[] = u"NetMeeting";

kpl::HWND First(kpl::HWND w) { return w != nullptr ? kpl::GetTopWindow(w) : nullptr; }
kpl::HWND Next(kpl::HWND w, int times = 1)
{
    for (int i = 0; i < times && w != nullptr; ++i) w = kpl::GetWindow(w, kpl::GW_HWNDNEXT);
    return w;
}

kpl::LPARAM PointArgument(KSA_PALETTE_POSITION p)
{
    return static_cast<kpl::LPARAM>(static_cast<uint16_t>(p.x) | static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16);
}

// The settings key, opened (or made, to write).
KDKPtr<KOSRegistry> SettingsKey(bool create)
{
    KDKPtr<KOSRegistry> key;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key) || !key.IsValid())
        return KDKPtr<KOSRegistry>();
    const bool opened = create ? key->Create(KOS_REGISTRY_SECTION_SYSTEM, kSettingsKey) &&
                                     key->CreateChild(kSettingsChild)
                               : key->Open(KOS_REGISTRY_SECTION_SYSTEM, kSettingsKey) && key->OpenChild(kSettingsChild);
    return opened ? key : KDKPtr<KOSRegistry>();
}

bool ReadValue(KOSRegistry* key, const char16_t* name, std::vector<uint8_t>& out)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key->GetValue(name, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    out.assign(bytes, bytes + data->GetSize());
    return true;
}

// A text value: UTF-16 units up to the first zero (or the end of an odd-sized value's whole
// units).
std::u16string ReadText(KOSRegistry* key, const char16_t* name)
{
    std::vector<uint8_t> bytes;
    std::u16string text;
    if (!ReadValue(key, name, bytes)) return text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

void WriteValue(KOSRegistry* key, const char16_t* name, const void* bytes, uint32_t size)
{
    KDKPtr<KOSData> data;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(bytes, size, false, &data))
        key->SetValue(name, data.Get());
}

void WriteText(KOSRegistry* key, const char16_t* name, const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    WriteValue(key, name, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t PenKind(KCSPen* pen) { return pen != nullptr ? pen->GetKind() : KCS_PEN_GENERIC; }

float EraserWidth(KCSPen* pen)
{
    KDKPtr<KCSEraser> eraser;
    if (pen == nullptr || !pen->QueryInterface(&IID_KCSEraser, reinterpret_cast<void**>(&eraser)) || !eraser.IsValid())
        return 0;
    return eraser->GetWidth();
}

uint32_t StylusColor(KCSPen* pen, bool* found)
{
    KDKPtr<KCSStylus> stylus;
    *found = pen != nullptr && pen->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus)) &&
             stylus.IsValid();
    return *found ? stylus->GetColor() : 0;
}

} // namespace

KSANetMeeting* KSANetMeeting::Create(const KSA_NETMEETING_SETUP& setup)
{
    if (!KDKEventFactory.IsValid() || setup.devices == nullptr || setup.hook == nullptr) return nullptr;
    auto* bridge = new KSANetMeeting(setup);
    KSASharedSection().bridge = bridge;
    bridge->LoadSettings();
    bridge->m_layoutKind = setup.layoutProbe ? setup.layoutProbe() : KSA_LAYOUT_KIND_1;
    if (bridge->m_layoutKind != KSA_LAYOUT_KIND_2) bridge->m_layoutKind = KSA_LAYOUT_KIND_1;
    if (!KDKEventFactory->CreateEventHost(&bridge->m_host) ||
        !KDKEventFactory->CreateEventListener(bridge, false, &bridge->m_listener) ||
        !setup.devices->GetEventSource(&bridge->m_deviceManagerSource) ||
        !bridge->m_host->AddListener(bridge->m_deviceManagerSource.Get(), bridge->m_listener.Get())) {
        bridge->Shutdown();
        bridge->Release();
        return nullptr;
    }
    if (setup.interactive != nullptr && setup.interactive->GetEventSource(&bridge->m_interactiveSource) &&
        bridge->m_interactiveSource.IsValid())
        bridge->m_host->AddListener(bridge->m_interactiveSource.Get(), bridge->m_listener.Get());
    bridge->Poll();
    if (setup.pollTimer) {
        KOS_EVENT_DATA tick{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(bridge->m_timerEventType, 0, 0), nullptr, nullptr};
        KDKPtr<KOSEvent> event;
        if (KDKEventFactory->CreateEvent(&tick, &event) &&
            KDKEventFactory->CreateTimerEventSource(bridge, kPollMs, true, event.Get(), &bridge->m_timer)) {
            bridge->m_host->AddListener(bridge->m_timer.Get(), bridge->m_listener.Get());
            bridge->m_timer->Start();
        }
    }
    return bridge;
}

KSANetMeeting::KSANetMeeting(const KSA_NETMEETING_SETUP& setup) : m_setup(setup)
{
    m_deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    m_interactiveEventType = KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_MANAGER);
    m_timerEventType = KDKEventFactory->GetEventType(&KSA_EVENT_TYPE_TIMER);
}

KSANetMeeting::~KSANetMeeting() = default;

void KSANetMeeting::Shutdown()
{
    // The timer and the listening end first, so that no event comes in during the rest.
    if (m_timer.IsValid()) {
        m_timer->Stop();
        if (m_host.IsValid()) m_host->RemoveListener(m_timer.Get(), m_listener.Get());
    }
    if (m_host.IsValid() && m_listener.IsValid()) {
        if (m_deviceManagerSource.IsValid()) m_host->RemoveListener(m_deviceManagerSource.Get(), m_listener.Get());
        if (m_interactiveSource.IsValid()) m_host->RemoveListener(m_interactiveSource.Get(), m_listener.Get());
    }
    {
        std::lock_guard lock(m_lock);
        Detach();
        ForgetWhiteboard();
    }
    m_timer.Release();
    m_deviceManagerSource.Release();
    m_interactiveSource.Release();
    m_listener.Release();
    m_host.Release();
    void* self = this;
    KSASharedSection().bridge.compare_exchange_strong(self, nullptr);
}

bool KSANetMeeting::QueryInterface(const GUID* id, void** out) { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }

void KSANetMeeting::LoadSettings()
{
    KDKPtr<KOSRegistry> key = SettingsKey(false);
    std::vector<uint8_t> enable;
    if (!key.IsValid() || !ReadValue(key.Get(), u"Enable", enable) || enable.empty()) {
        SaveSettings(); // the defaults: on, any device
        return;
    }
    m_enabled = enable[0] != 0;
    m_deviceKey = ReadText(key.Get(), u"Device Unique ID");
    m_deviceName = ReadText(key.Get(), u"Device Display Name");
}

void KSANetMeeting::SaveSettings()
{
    KDKPtr<KOSRegistry> key = SettingsKey(true);
    if (!key.IsValid()) return;
    const uint8_t enable = m_enabled ? 1 : 0;
    WriteValue(key.Get(), u"Enable", &enable, 1);
    WriteText(key.Get(), u"Device Unique ID", m_deviceKey);
    WriteText(key.Get(), u"Device Display Name", m_deviceName);
}

std::u16string KSANetMeeting::DeviceKeyOf(KCSDevice* device)
{
    const std::u16string ids =
        kpl::Format(u"0x%08X-0x%08X", static_cast<unsigned>(device->GetDeviceID()), static_cast<unsigned>(device->GetNetID()));
    KDKPtr<KCSDeviceClass> deviceClass;
    if (!device->GetDeviceClass(&deviceClass) || !deviceClass.IsValid()) return ids;
    return kpl::Format(u"0x%08X-", static_cast<unsigned>(deviceClass->GetProductID())) + ids;
}

void KSANetMeeting::SetEnabled(bool enabled)
{
    std::lock_guard lock(m_lock);
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    SaveSettings();
    if (enabled)
        AttachFirstSuitable();
    else
        Detach();
}

void KSANetMeeting::SetDevice(const KAS_DEVICE_INFO& device)
{
    std::lock_guard lock(m_lock);
    m_deviceKey = device.key;
    m_deviceName = device.name;
    if (m_enabled) {
        SetEnabled(false);
        SetEnabled(true);
    } else {
        SaveSettings();
    }
}

KAS_DEVICE_INFO KSANetMeeting::GetDevice()
{
    std::lock_guard lock(m_lock);
    return {m_deviceKey, m_deviceName};
}

bool KSANetMeeting::IsEnabled()
{
    std::lock_guard lock(m_lock);
    return m_enabled;
}

kpl::HWND KSANetMeeting::MainWindow()
{
    std::lock_guard lock(m_lock);
    return m_main;
}
kpl::HWND KSANetMeeting::DrawingArea() { return KSASharedSection().drawingArea.load(); }
kpl::HWND KSANetMeeting::ToolTarget()
{
    std::lock_guard lock(m_lock);
    return m_toolTarget;
}
kpl::HWND KSANetMeeting::PageWindow()
{
    std::lock_guard lock(m_lock);
    return m_pageWindow;
}
kpl::HWND KSANetMeeting::Palette()
{
    std::lock_guard lock(m_lock);
    return m_palette;
}
KCSDevice* KSANetMeeting::AttachedDevice()
{
    std::lock_guard lock(m_lock);
    return m_device.Get();
}

void KSANetMeeting::ForgetWhiteboard()
{
    m_main = nullptr;
    m_variant = 0;
    m_toolTarget = m_pageWindow = m_intermediate = m_palette = nullptr;
    KSASharedSection().drawingArea = nullptr;
}

void KSANetMeeting::Poll()
{
    std::lock_guard lock(m_lock);
    const kpl::HWND t126 = kpl::FindWindow(KSA_WHITEBOARD_CLASS_T126, nullptr);
    const kpl::HWND wb32 = kpl::FindWindow(KSA_WHITEBOARD_CLASS_WB32, nullptr);
    if (m_main != nullptr && m_main != t126 && m_main != wb32) {
        ForgetWhiteboard();
        Detach();
    }
    if (m_main != nullptr) return;
    uint32_t variant = 0;
    if (t126 != nullptr) {
        m_main = t126;
        variant = 1;
    } else if (wb32 != nullptr) {
        m_main = wb32;
        variant = m_layoutKind == KSA_LAYOUT_KIND_1 ? 2 : 3;
    } else {
        return;
    }
    m_variant = variant;
    kpl::SendMessage(m_main, kpl::WM_GETTEXTLENGTH, 0, 0);
    // A failed location is not tried again while this main window lasts.
    if (LocateChildren(variant)) AttachFirstSuitable();
}

bool KSANetMeeting::LocateChildren(uint32_t variant)
{
    KSA_SHARED_SECTION& shared = KSASharedSection();
    const bool kind2 = m_layoutKind == KSA_LAYOUT_KIND_2;
    const kpl::HWND area = Next(First(m_main));
    shared.drawingArea = area;
    if (area == nullptr) return false;
    m_toolTarget = Next(area);
    if (m_toolTarget == nullptr) return false;
    m_pageWindow = kind2 || variant == 2 ? Next(m_toolTarget, 2) : Next(m_toolTarget);
    if (m_pageWindow == nullptr) return false;
    m_intermediate = Next(First(m_pageWindow), kind2 ? 5 : 3);
    if (m_intermediate == nullptr) return false;
    m_palette = kind2 ? First(Next(m_pageWindow)) : Next(m_intermediate, 3);
    if (m_palette == nullptr) return false;
    m_commands = KSAWhiteboardCommandsOf(m_layoutKind);
    return true;
}

bool KSANetMeeting::IsSuitable(KCSDevice* device)
{
    if (device == nullptr || !device->IsConnected() || device->GetRelationship() != 0) return false;
    if (m_setup.interactive != nullptr) {
        KDKPtr<KCSDevice> interactive;
        if (m_setup.interactive->GetDevice(&interactive) && interactive.IsValid() &&
            interactive->GetUniqueID() == device->GetUniqueID())
            return false;
    }
    return m_deviceKey.empty() || DeviceKeyOf(device) == m_deviceKey;
}

void KSANetMeeting::AttachFirstSuitable()
{
    if (m_device.IsValid()) return;
    KDKPtr<KOSList> devices;
    if (!m_setup.devices->GetDevices(0, 0, &devices, 1) || !devices.IsValid()) return;
    KDKPtr<KOSEnumeration> items;
    if (!devices->GetEnumeration(&items) || !items.IsValid()) return;
    while (items->HasMoreElements()) {
        KOSInterface* element = nullptr; // borrowed from the list
        if (!items->GetNextElement(&element) || element == nullptr) continue;
        KDKPtr<KCSDevice> device;
        if (!element->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&device)) || !device.IsValid()) continue;
        if (!IsSuitable(device.Get())) continue;
        CheckDevice(device.Get());
        return;
    }
}

void KSANetMeeting::CheckDevice(KCSDevice* device)
{
    if (device == nullptr) return;
    if (m_device.IsValid() && m_device.Get() == device) {
        if (!device->IsConnected() || device->GetRelationship() != 0) Detach();
        return;
    }
    if (!m_device.IsValid() && m_main != nullptr && m_enabled && IsSuitable(device)) Attach(device);
}

void KSANetMeeting::Attach(KCSDevice* device)
{
    KDKPtr<KOSEventSource> source;
    if (!device->GetEventSource(&source) || !source.IsValid() || !m_host->AddListener(source.Get(), m_listener.Get()))
        return;
    m_deviceSource = source;
    m_device = device;
}

void KSANetMeeting::Detach()
{
    RemoveHook();
    if (m_deviceSource.IsValid() && m_host.IsValid()) m_host->RemoveListener(m_deviceSource.Get(), m_listener.Get());
    m_deviceSource.Release();
    m_device.Release();
}

void KSANetMeeting::InstallHook()
{
    KSA_SHARED_SECTION& shared = KSASharedSection();
    if (shared.hook.load() != nullptr) return;
    const kpl::HWND area = shared.drawingArea.load();
    if (area != nullptr) shared.hook = m_setup.hook->Install(area);
}

void KSANetMeeting::RemoveHook()
{
    const kpl::HHOOK hook = KSASharedSection().hook.exchange(nullptr);
    if (hook != nullptr) m_setup.hook->Remove(hook);
}

void KSANetMeeting::PostToArea(kpl::UINT message, KSA_AREA_POINT point)
{
    const kpl::HWND area = KSASharedSection().drawingArea.load();
    if (area == nullptr || !m_area.usable) return;
    const auto lParam = static_cast<kpl::LPARAM>(KSAPackPoint(point));
    if (KSASharedSection().hook.load() != nullptr) m_setup.hook->ExpectPost(message, lParam);
    kpl::PostMessage(area, message, kLeftButtonDown, lParam);
}

void KSANetMeeting::OnPenDown(KCSPen* pen, float x, float y)
{
    InstallHook();
    x *= kPenUnits;
    y *= kPenUnits;
    uint16_t tool = m_commands.pen;
    KSA_PALETTE_POSITION palette = KSA_PALETTE_DEFAULT;
    switch (PenKind(pen)) {
    case KCS_PEN_STYLUS: {
        bool stylus = false;
        const uint32_t color = StylusColor(pen, &stylus);
        if (stylus) palette = KSAPalettePositionOf(color);
        break;
    }
    case KCS_PEN_ERASER:
        if (EraserWidth(pen) >= kLargeEraserWidth)
            tool = m_commands.largeEraser;
        else
            tool = m_area.scale <= kFineScaleLimit ? m_commands.eraserB : m_commands.eraserA;
        break;
    default: break;
    }
    kpl::SendMessage(m_toolTarget, kpl::WM_COMMAND, m_commands.toolBar, 0);
    kpl::SendMessage(m_toolTarget, kpl::WM_COMMAND, tool, 0);
    kpl::SendMessage(m_palette, kpl::WM_LBUTTONDOWN, kLeftButtonDown, PointArgument(palette));

    KOSRECT bounds{0, 0, 0, 0};
    KDKPtr<KOSShape> shape;
    if (m_device->GetShape(&shape) && shape.IsValid()) shape->GetBounds(&bounds);
    kpl::RECT client{};
    const kpl::HWND area = KSASharedSection().drawingArea.load();
    if (area == nullptr || !kpl::GetClientRect(area, &client)) client = kpl::RECT{};
    m_area = KSAComputeDrawingScale(bounds.right - bounds.left, bounds.bottom - bounds.top,
                                    client.right - client.left, client.bottom - client.top);
    PostToArea(kpl::WM_LBUTTONDOWN, KSAMapToArea(m_area, x, y));
}

void KSANetMeeting::OnPenMove(KCSPen* pen, float x, float y)
{
    KSA_AREA_POINT point = KSAMapToArea(m_area, x * kPenUnits, y * kPenUnits);
    PostToArea(kpl::WM_MOUSEMOVE, point);
    if (PenKind(pen) != KCS_PEN_ERASER) return;
    const float k = EraserWidth(pen) >= kLargeEraserWidth ? 15.0f : m_area.scale <= kFineScaleLimit ? 1.0f : 2.0f;
    const float d = m_area.scale * 10 * k;
    const float steps[6][2] = {{0, -d}, {-d, d}, {d, d}, {d, -d}, {-d, d}, {0, d}};
    for (const auto& step : steps) {
        point = KSAClampToArea(m_area, {point.x + step[0], point.y + step[1]});
        PostToArea(kpl::WM_MOUSEMOVE, point);
    }
}

void KSANetMeeting::OnPenUp(float x, float y)
{
    PostToArea(kpl::WM_LBUTTONUP, KSAMapToArea(m_area, x * kPenUnits, y * kPenUnits));
    RemoveHook();
}

void KSANetMeeting::OnDeviceCommand(uint32_t command)
{
    const std::optional<KSA_MENU_COMMAND> menu = KSAMenuCommandOf(command);
    if (!menu || m_main == nullptr) return;
    kpl::SendMessage(m_main, kpl::WM_COMMAND, menu->id,
                     menu->pageWindow ? reinterpret_cast<kpl::LPARAM>(m_pageWindow) : 0);
}

void KSANetMeeting::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
    if (data == nullptr) return;
    const uint32_t type = KOSEventTypeOf(data->code);
    const uint32_t what = data->code & 0xFFFF;
    std::lock_guard lock(m_lock);
    if (type == (m_timerEventType & 0xFFF)) {
        Poll();
        return;
    }
    if (type == (m_interactiveEventType & 0xFFF)) {
        if (what != 0) return;
        if (!m_device.IsValid()) {
            AttachFirstSuitable();
        } else if (m_setup.interactive != nullptr) {
            KDKPtr<KCSDevice> interactive;
            if (m_setup.interactive->GetDevice(&interactive) && interactive.IsValid() &&
                interactive->GetUniqueID() == m_device->GetUniqueID())
                Detach();
        }
        return;
    }
    if (type != (m_deviceEventType & 0xFFF)) return;
    switch (what) {
    case KCS_INPUT_DOWN:
    case KCS_INPUT_MOVE:
    case KCS_INPUT_UP: {
        if (data->size < sizeof(KCS_INPUT_EVENT_DATA)) return;
        const auto* input = static_cast<const KCS_INPUT_EVENT_DATA*>(data);
        if (!m_device.IsValid() || input->device != m_device.Get()) return;
        if (what == KCS_INPUT_DOWN)
            OnPenDown(input->pen, input->x, input->y);
        else if (what == KCS_INPUT_MOVE)
            OnPenMove(input->pen, input->x, input->y);
        else
            OnPenUp(input->x, input->y);
        return;
    }
    case KCS_INPUT_COMMAND: {
        if (data->size < sizeof(KCS_COMMAND_EVENT_DATA)) return;
        const auto* command = static_cast<const KCS_COMMAND_EVENT_DATA*>(data);
        if (m_device.IsValid() && command->device == m_device.Get()) OnDeviceCommand(command->command);
        return;
    }
    default:
        // Device notices (added, removed, connection and relationship changes): check the device.
        if (data->size < sizeof(KCS_DEVICE_NOTICE_DATA) || (what >> 8) > 1) return;
        KCSDevice* device = static_cast<const KCS_DEVICE_NOTICE_DATA*>(data)->device;
        // A device that left the manager is not kept, whatever it still says of itself.
        if (what == KCS_DEVICE_REMOVED && m_device.IsValid() && device == m_device.Get())
            Detach();
        else
            CheckDevice(device);
        return;
    }
}
