#include "KISManagerHost.h"

#include <cmath>

#include "KISApplicationCommandHandler.h"
#include "KISDeviceToMouse.h"
#include "KISExclusiveEventHook.h"
#include "KISManagerHostBus.h"
#include "ui/KISCalibrationWindowImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr const char16_t* kCommandNames[] = {u"KIS_ENABLE_INTERACTIVE", u"KIS_CALIBRATE_INTERACTIVE", u"KIS_COMMAND"};
// A press is stable when its last five move samples lie within 1/6 device unit of their mean.
constexpr float kStableRadius = 0.16666667f;
// Two neighbouring targets pressed closer than this are one spot pressed twice.
constexpr float kMinimumTargetDistance = 3.0f;

float Distance(KOS_POINTF a, KOS_POINTF b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

float Diagonal(const KOSRECT& r)
{
    const float w = r.right - r.left;
    const float h = r.bottom - r.top;
    return std::sqrt(w * w + h * h);
}

bool SameDevice(KCSDevice* a, KCSDevice* b) { return a != nullptr && b != nullptr && a->GetUniqueID() == b->GetUniqueID(); }

bool Calibrating(int32_t state)
{
    return state == KIS_STATE_CALIBRATING || state == KIS_STATE_REQUESTED || state == KIS_STATE_STOP_REQUESTED;
}

} // namespace

// ---- Helpers of the thread and the display notices ----------------------------------------------

class KISManagerHost::ThreadBody final : public KOSThreadCallback {
public:
    explicit ThreadBody(KISManagerHost& host) : m_host(host) {}
    uint32_t Run() override { return m_host.Run(); }

private:
    KISManagerHost& m_host;
};

// The window system's notices come to listeners; the manager's thread reads its queue.
class KISManagerHost::DisplayListener final : public KOSEventListenerCallback {
public:
    explicit DisplayListener(KOSEventQueue* queue) : m_queue(queue) {}
    void OnEvent(KOSEvent* event) override { m_queue->Push(event); }

private:
    KDKPtr<KOSEventQueue> m_queue;
};

KISStateLock::KISStateLock(KISManagerHost& host) : m_host(host)
{
    m_host.m_stateLock.lock();
    if (++m_host.m_stateDepth == 1 && m_host.m_object.IsValid()) {
        m_object = m_host.m_object;
        m_object->Lock();
    }
}

KISStateLock::~KISStateLock()
{
    std::vector<KDKPtr<KISDeviceToMouse>> retired;
    if (m_object.IsValid()) {
        // Changed values travel to the clients as one batch when the object's lock is left.
        if (m_object.Get() == m_host.m_object.Get()) m_host.PublishValues();
        m_object->Unlock();
    }
    if (--m_host.m_stateDepth == 0) retired.swap(m_host.m_retired);
    m_host.m_stateLock.unlock();
    for (auto& d : retired) d->Stop();
}

// ---- Life --------------------------------------------------------------------------------------

KISManagerHost::KISManagerHost() = default;

KISManagerHost* KISManagerHost::Create()
{
    auto* host = new KISManagerHost;
    if (!host->Construct()) {
        host->Release();
        return nullptr;
    }
    return host;
}

bool KISManagerHost::Construct()
{
    if (!KDKEventFactory.IsValid() || !KDKThreadFactory.IsValid() || !KDKObjectFactory.IsValid() ||
        !KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source) ||
        !KDKEventFactory->CreateEventQueue(&m_queue))
        return false;
    m_managerType = KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_MANAGER);
    m_requestType = KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_REQUEST);
    m_deviceType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    m_windowType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_WINDOW);
    m_loading = true;
    RegisterBuiltInCommands();
    LoadDefaultBindings();
    LoadApplicationCommands();
    ReadStyle();
    ReadCommands();
    m_devicePoints = {};
    m_displayDimensions = {};
    m_scale = m_baseScale = 0;
    m_lastDevice = {-1, -1, -1};
    // The window holds the manager only while it is open: the end of the calibration lets it go.
    m_windowOpener = [this] {
        return KISCalibrationWindowImpl::Open([held = KDKPtr<KISManagerHost>(this)] { held->RequestCalibrationStop(); });
    };
    KDKPtr<KOSInterface> service;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KCECommandManager, &service) && service.IsValid() &&
        service->QueryInterface(&IID_KCECommandManager, reinterpret_cast<void**>(&m_commandManager)) &&
        m_commandManager.IsValid())
        for (const char16_t* name : kCommandNames) m_commandManager->RegisterCommand(name, this);
    return true;
}

KISManagerHost::~KISManagerHost()
{
    if (m_thread.IsValid()) Stop();
    StopBus();
    if (m_source.IsValid()) {
        SetEnabled(false);
        RemoveApplicationCommands();
    }
    if (m_commandManager.IsValid())
        for (const char16_t* name : kCommandNames) m_commandManager->UnregisterCommand(name);
    {
        KISStateLock lock(*this);
        for (DeviceEntry& e : m_devices) DetachHook(e);
        m_devices.clear();
        m_window.reset();
    }
}

bool KISManagerHost::Start(KOSMessageFactory* factory)
{
    if (m_thread.IsValid()) return true;
    StartBus(factory);
    m_body = std::make_unique<ThreadBody>(*this);
    if (!KDKThreadFactory->CreateThread(m_body.get(), u"Interactive Manager", 3, 0, &m_thread) || !m_thread->Start()) {
        m_thread.Release();
        return false;
    }
    return true;
}

void KISManagerHost::Stop()
{
    if (!m_thread.IsValid()) return;
    RequestCalibrationStop();
    m_queue->Push(nullptr);
    m_thread->Stop();
    m_thread.Release();
    StopBus();
}

void KISManagerHost::SetCalibrationWindowOpener(KISCalibrationWindowOpener opener)
{
    KISStateLock lock(*this);
    m_windowOpener = std::move(opener);
}

void KISManagerHost::SetSoundPlayer(KISSoundPlayer player)
{
    KISStateLock lock(*this);
    m_soundPlayer = std::move(player);
}

// ---- Events and requests -----------------------------------------------------------------------

void KISManagerHost::Cast(uint32_t groupAndCode)
{
    if (!m_source.IsValid()) return;
    KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(m_managerType, groupAndCode >> 8, groupAndCode & 0xFF),
                          m_source.Get(), KOSEventAccessor};
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_source->Cast(event.Get());
    if ((groupAndCode >> 8) != 1) return;
    // Calibration notices reach the other processes through the message object.
    KDKPtr<KOSEventSource> shared;
    {
        KISStateLock lock(*this);
        shared = m_objectSource;
    }
    if (!shared.IsValid()) return;
    record.context = shared.Get();
    KDKPtr<KOSEvent> notice;
    if (KDKEventFactory->CreateEvent(&record, &notice)) shared->Cast(notice.Get());
}

void KISManagerHost::PushRequest(uint32_t code)
{
    KOS_EVENT_DATA record{sizeof record, KOSMakeEventCode(m_requestType, 0, code), nullptr, KOSEventAccessor};
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_queue->Push(event.Get());
}

bool KISManagerHost::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

// ---- Simple state ------------------------------------------------------------------------------

bool KISManagerHost::GetDevice(KCSDevice** out)
{
    KISStateLock lock(*this);
    *out = m_current.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

int32_t KISManagerHost::GetMonitor()
{
    KISStateLock lock(*this);
    return m_monitor;
}

bool KISManagerHost::IsEnabled()
{
    KISStateLock lock(*this);
    return (m_flags & KIS_FLAG_ENABLED) != 0;
}

uint32_t KISManagerHost::GetFlags()
{
    KISStateLock lock(*this);
    return m_flags;
}

uint8_t KISManagerHost::GetClickCommand()
{
    KISStateLock lock(*this);
    return m_clickCommand;
}

bool KISManagerHost::SetClickCommand(uint8_t command)
{
    if (command != KIS_CLICK_LEFT && command != KIS_CLICK_RIGHT) return false;
    KISStateLock lock(*this);
    if (command != m_clickCommand) {
        m_clickCommand = command;
        Cast(KIS_EVENT_CLICK_COMMAND_CHANGED);
    }
    return true;
}

int32_t KISManagerHost::GetCalibrationState()
{
    KISStateLock lock(*this);
    return m_calibrationState;
}

size_t KISManagerHost::GetDeviceCount()
{
    KISStateLock lock(*this);
    return m_devices.size();
}

float KISManagerHost::GetScale()
{
    KISStateLock lock(*this);
    return m_scale;
}

KISPointSet KISManagerHost::GetDevicePoints()
{
    KISStateLock lock(*this);
    return m_devicePoints;
}

std::array<KOS_POINTF, 5> KISManagerHost::GetSampleRing(uint32_t* count)
{
    KISStateLock lock(*this);
    if (count != nullptr) *count = m_sampleCount;
    return m_samples;
}

bool KISManagerHost::ModifyFlags(uint32_t clear, uint32_t set)
{
    KISStateLock lock(*this);
    bool changed = false;
    for (uint32_t bit : {KIS_FLAG_USE_PREVIOUS, KIS_FLAG_ENABLE_ON_CONNECT}) {
        if ((set & bit) && !(m_flags & bit)) {
            m_flags |= bit;
            changed = true;
        } else if (!(set & bit) && (clear & bit) && (m_flags & bit)) {
            m_flags &= ~bit;
            changed = true;
        }
    }
    if (set & KIS_FLAG_ENABLED)
        SetEnabled(true);
    else if (clear & KIS_FLAG_ENABLED)
        SetEnabled(false);
    if (changed) {
        WriteStyle();
        Cast(KIS_EVENT_FLAGS_CHANGED);
    }
    return true;
}

// ---- Switching the mode --------------------------------------------------------------------------

void KISManagerHost::RememberLastDevice(KCSDevice* device)
{
    m_lastDevice = KISDeviceTriple(device);
}

void KISManagerHost::Apply(KCSDevice* device)
{
    KISStateLock lock(*this);
    m_calibrationState = KIS_STATE_IDLE;
    const bool same = device != nullptr && SameDevice(device, m_current.Get());
    if (m_current.IsValid() && !same) {
        RememberLastDevice(m_current.Get());
        m_current.Release();
    }
    if (device != nullptr) {
        m_flags |= KIS_FLAG_ENABLED;
        SetListening(false);
        if (!same) m_current = device;
        if (m_window) {
            // A calibration has just been completed on this device.
            m_monitor = m_window->GetMonitor();
            const KISPointSet targets = m_window->GetTargets();
            KISCoefficients solved{};
            if (SolveCalibration(targets, m_devicePoints, solved)) m_coefficients = solved;
            m_displayDimensions = KDKWindowSystem.IsValid()
                                      ? KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, m_monitor)
                                      : KOSRECT{};
            ComputeScale(&targets, &m_devicePoints);
            SaveCalibration(m_current.Get(), m_devicePoints, targets);
        }
        WriteLastDevice();
        if (KDKWindowSystem.IsValid()) {
            m_savedDoubleClick = KDKWindowSystem->GetDoubleClickSize();
            KDKWindowSystem->SetDoubleClickSize(10.0f, 10.0f);
        }
        if (m_deviceToMouse.IsValid()) m_retired.push_back(std::move(m_deviceToMouse));
        m_deviceToMouse.Attach(KISDeviceToMouse::Create(this, m_current.Get(), m_coefficients, m_monitor,
                                                        m_displayDimensions, m_queue.Get()));
        m_calibrationState = KIS_STATE_RUNNING;
    } else {
        m_flags &= ~KIS_FLAG_ENABLED;
        SetListening(true);
        // Released after the state lock: its thread may be waiting for that lock.
        if (m_deviceToMouse.IsValid()) m_retired.push_back(std::move(m_deviceToMouse));
        m_deviceToMouse.Release();
        m_monitor = -1;
        if (std::fabs(m_savedDoubleClick.x) >= 0.0001f && std::fabs(m_savedDoubleClick.y) >= 0.0001f) {
            if (KDKWindowSystem.IsValid()) KDKWindowSystem->SetDoubleClickSize(m_savedDoubleClick.x, m_savedDoubleClick.y);
            m_savedDoubleClick = {};
        }
    }
    m_reenablePending = false;
    m_forcedValues |= 1u << KIS_VALUE_FLAGS | 1u << KIS_VALUE_DEVICE | 1u << KIS_VALUE_MONITOR;
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->SetDefaultMonitor(m_monitor == -1 ? KWS_MONITOR_PRIMARY : m_monitor);
    for (uint32_t code : {KIS_EVENT_DEVICE_CHANGED, KIS_EVENT_MONITOR_CHANGED, KIS_EVENT_SCALE_CHANGED,
                          KIS_EVENT_FLAGS_CHANGED})
        Cast(code);
}

bool KISManagerHost::AutoEnable(KCSDevice* device)
{
    if (m_flags & KIS_FLAG_ENABLED) return false;
    if (device != nullptr) {
        if (KISDeviceTriple(device) != m_lastDevice) return false;
    } else if (m_lastDevice[0] == -1 && m_lastDevice[1] == -1 && m_lastDevice[2] == -1) {
        return false;
    }
    if (!SelectStoredLastDevice() || !m_current.IsValid()) return false;
    Apply(m_current.Get());
    return true;
}

bool KISManagerHost::SetEnabled(bool enabled)
{
    KISStateLock lock(*this);
    if (enabled == ((m_flags & KIS_FLAG_ENABLED) != 0)) return true;
    if (!enabled) {
        Apply(nullptr);
        return true;
    }
    if (Calibrating(m_calibrationState)) return true;
    if (AutoEnable(nullptr)) return true;
    if (m_flags & KIS_FLAG_USE_PREVIOUS) {
        if (!SelectStoredLastDevice()) {
            std::vector<KDKPtr<KCSDevice>> devices;
            for (const DeviceEntry& e : m_devices) devices.push_back(e.device);
            for (const auto& d : devices)
                if (LoadCalibration(d.Get())) break;
        }
    }
    if (!m_current.IsValid()) return Calibrate();
    Apply(m_current.Get());
    return true;
}

bool KISManagerHost::Calibrate()
{
    KISStateLock lock(*this);
    if (m_flags & KIS_FLAG_ENABLED) SetEnabled(false);
    switch (m_calibrationState) {
    case KIS_STATE_IDLE:
        if (m_devices.empty()) return false;
        RequestCalibration();
        return true;
    case KIS_STATE_CALIBRATING:
    case KIS_STATE_REQUESTED: return true;
    default: return false;
    }
}

void KISManagerHost::RequestCalibration()
{
    bool push = false;
    {
        KISStateLock lock(*this);
        if (m_calibrationState == KIS_STATE_IDLE) {
            m_calibrationState = KIS_STATE_REQUESTED;
            push = true;
        }
    }
    if (push) PushRequest(KIS_REQUEST_START_CALIBRATION);
}

void KISManagerHost::RequestCalibrationStop()
{
    bool push = false;
    {
        KISStateLock lock(*this);
        if (m_calibrationState == KIS_STATE_CALIBRATING) {
            m_calibrationState = KIS_STATE_STOP_REQUESTED;
            push = true;
        }
    }
    if (push) PushRequest(KIS_REQUEST_STOP_CALIBRATION);
}

void KISManagerHost::ComputeScale(const KISPointSet* display, const KISPointSet* device)
{
    if (display != nullptr && device != nullptr) {
        const float deviceSpan = (Distance((*device)[0], (*device)[4]) + Distance((*device)[2], (*device)[6])) / 2.0f;
        const float displaySpan = (Distance((*display)[0], (*display)[4]) + Distance((*display)[2], (*display)[6])) / 2.0f;
        m_baseScale = deviceSpan != 0.0f ? displaySpan / deviceSpan : 0.0f;
    }
    m_scale = m_baseScale;
    const float now = KDKWindowSystem.IsValid() ? Diagonal(KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, m_monitor)) : 0;
    const float calibrated = Diagonal(m_displayDimensions);
    if (calibrated > 0.0f && std::fabs(calibrated - now) >= 0.0001f) m_scale = now * (m_scale / calibrated);
}

// ---- Devices ----------------------------------------------------------------------------------

int KISManagerHost::FindDevice(KCSDevice* device)
{
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (SameDevice(m_devices[i].device.Get(), device)) return static_cast<int>(i);
    return -1;
}

bool KISManagerHost::IsUsable(KCSDevice* device)
{
    return device->IsConnected() && (device->GetStyle() & KCS_STYLE_OFFERED) != 0 && device->GetRelationship() == 0;
}

bool KISManagerHost::IsRestricted(KCSDevice* device)
{
    KDKPtr<KCSDeviceClass> deviceClass;
    if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid()) return (deviceClass->GetStyle() & 0x8) != 0;
    KDKPtr<KOSArray> children;
    if (!device->GetChildren(&children, 1) || !children.IsValid()) return false;
    for (uint32_t i = 0; i < children->GetCount(); ++i) {
        KOSInterface* child = nullptr;
        if (children->GetAt(i, &child) && child != nullptr && IsRestricted(static_cast<KCSDevice*>(child))) return true;
    }
    return false;
}

uint32_t KISManagerHost::FamilyOf(KCSDevice* device)
{
    KDKPtr<KCSDeviceClass> deviceClass;
    if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid()) return deviceClass->GetProductID() & 0xFF000000;
    KDKPtr<KOSArray> children;
    if (!device->GetChildren(&children, 1) || !children.IsValid() || children->GetCount() == 0) return 0xFFFFFFFF;
    uint32_t family = 0xFFFFFFFF;
    for (uint32_t i = 0; i < children->GetCount(); ++i) {
        KOSInterface* child = nullptr;
        if (!children->GetAt(i, &child) || child == nullptr) return 0xFFFFFFFF;
        const uint32_t f = FamilyOf(static_cast<KCSDevice*>(child));
        if (f == 0xFFFFFFFF || (i > 0 && f != family)) return 0xFFFFFFFF;
        family = f;
    }
    return family;
}

bool KISManagerHost::PassesPenFilter(KCSDevice* device, KCSPen* pen)
{
    if (pen == nullptr) return false;
    const uint32_t kind = pen->GetKind();
    return kind == KCS_PEN_GENERIC || (kind == KCS_PEN_STYLUS && device != nullptr && !IsRestricted(device));
}

void KISManagerHost::SetListening(bool on)
{
    if (m_listening == on) return;
    m_listening = on;
    for (DeviceEntry& e : m_devices) {
        KDKPtr<KOSEventSource> source;
        if (!e.device->GetEventSource(&source) || !source.IsValid()) continue;
        if (on)
            source->AddQueue(m_queue.Get());
        else
            source->RemoveQueue(m_queue.Get());
    }
}

void KISManagerHost::AttachHook(DeviceEntry& entry)
{
    if (entry.hook.IsValid()) return;
    KDKPtr<KOSEventSource> source;
    if (!entry.device->GetEventSource(&source) || !source.IsValid()) return;
    entry.hook.Attach(KISExclusiveEventHook::Create(source.Get(), m_deviceType));
    if (!entry.hook.IsValid()) return;
    entry.hook->Source()->AddQueue(m_queue.Get());
    if ((entry.device->GetStyle() & KCS_STYLE_ANYWHERE) == 0 && entry.device->ModifyStyle(0, KCS_STYLE_ANYWHERE))
        entry.styleSet = true;
}

void KISManagerHost::DetachHook(DeviceEntry& entry)
{
    if (!entry.hook.IsValid()) return;
    entry.hook->Source()->RemoveQueue(m_queue.Get());
    entry.hook->Detach();
    entry.hook.Release();
    if (entry.styleSet) entry.device->ModifyStyle(KCS_STYLE_ANYWHERE, 0);
    entry.styleSet = false;
}

void KISManagerHost::HookAll()
{
    for (DeviceEntry& e : m_devices) AttachHook(e);
    m_hooksOnAll = true;
}

void KISManagerHost::UnhookAllBut(KCSDevice* keep)
{
    for (DeviceEntry& e : m_devices)
        if (!SameDevice(e.device.Get(), keep)) DetachHook(e);
    m_hooksOnAll = false;
}

void KISManagerHost::ExamineDevice(KCSDevice* device, bool removed)
{
    if (device == nullptr) return;
    KISStateLock lock(*this);
    int index = FindDevice(device);
    if (removed || !IsUsable(device)) {
        if (index < 0) return;
        KDKPtr<KCSDevice> gone = m_devices[index].device;
        DetachHook(m_devices[index]);
        if (SameDevice(gone.Get(), m_current.Get()) && (m_flags & KIS_FLAG_ENABLED)) {
            Apply(nullptr);
            m_reenablePending = true;
        } else if (Calibrating(m_calibrationState)) {
            RequestCalibrationStop();
        }
        if (m_listening) {
            KDKPtr<KOSEventSource> source;
            if (gone->GetEventSource(&source) && source.IsValid()) source->RemoveQueue(m_queue.Get());
        }
        index = FindDevice(gone.Get());
        if (index >= 0) m_devices.erase(m_devices.begin() + index);
        return;
    }
    if (index >= 0) return;
    m_devices.push_back(DeviceEntry{device, nullptr, false});
    if (m_listening) {
        KDKPtr<KOSEventSource> source;
        if (device->GetEventSource(&source) && source.IsValid()) source->AddQueue(m_queue.Get());
    }
    if (m_hooksOnAll)
        AttachHook(m_devices.back());
    else if (m_reenablePending)
        AutoEnable(device);
    else if ((m_flags & KIS_FLAG_ENABLE_ON_CONNECT) && !(m_flags & KIS_FLAG_ENABLED) && !Calibrating(m_calibrationState))
        SetEnabled(true);
}

// ---- The thread "Interactive Manager" ----------------------------------------------------------

uint32_t KISManagerHost::Run()
{
    KDKPtr<KOSEventSource> deviceSource;
    if (KDKDeviceManager.IsValid() && KDKDeviceManager->GetEventSource(&deviceSource) && deviceSource.IsValid())
        deviceSource->AddQueue(m_queue.Get());
    KDKPtr<KOSEventCasterControl> caster;
    if (KDKWindowSystem.IsValid() && KDKWindowSystem->GetEventCaster(&caster) && caster.IsValid()) {
        m_displayCallback = std::make_unique<DisplayListener>(m_queue.Get());
        if (KDKEventFactory->CreateEventListener(m_displayCallback.get(), false, &m_displayListener))
            caster->AddListener(m_displayListener.Get());
    }
    KDKPtr<KOSList> devices;
    if (KDKDeviceManager.IsValid() && KDKDeviceManager->GetDevices(0, 0, &devices, 1) && devices.IsValid()) {
        KISStateLock lock(*this);
        KDKPtr<KOSEnumeration> walk;
        KOSInterface* item = nullptr;
        if (devices->GetEnumeration(&walk))
            while (walk->HasMoreElements() && walk->GetNextElement(&item))
                ExamineDevice(static_cast<KCSDevice*>(item), false);
    }
    for (;;) {
        KDKPtr<KOSEvent> event;
        if (!m_queue->WaitPop(&event) || !event.IsValid()) break;
        HandleEvent(event.Get());
    }
    if (deviceSource.IsValid()) deviceSource->RemoveQueue(m_queue.Get());
    if (caster.IsValid() && m_displayListener.IsValid()) caster->RemoveListener(m_displayListener.Get());
    m_displayListener.Release();
    {
        KISStateLock lock(*this);
        std::vector<KDKPtr<KCSDevice>> left;
        for (const DeviceEntry& e : m_devices) left.push_back(e.device);
        for (const auto& d : left) ExamineDevice(d.Get(), true);
    }
    return 0;
}

void KISManagerHost::HandleEvent(KOSEvent* event)
{
    KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return;
    const uint32_t code = event->GetType();
    const uint32_t type = KOSEventTypeOf(code);
    const uint32_t group = KOSEventGroupOf(code);
    const uint32_t c = KOSEventCodeOf(code);
    if (type == (m_deviceType & 0xFFF)) {
        if ((group == 0 && c <= 1) || (group == 1 && (c == 0 || c == 3 || c == 5 || c == 6))) {
            if (data->size >= sizeof(KCS_DEVICE_NOTICE_DATA))
                ExamineDevice(static_cast<KCS_DEVICE_NOTICE_DATA*>(data)->device, group == 0 && c == 1);
        } else if (group == 2 && c <= 2) {
            if (data->size >= sizeof(KCS_INPUT_EVENT_DATA)) HandlePen(data, c);
        } else if (group == 2 && c == 3) {
            if (data->size >= sizeof(KCS_COMMAND_EVENT_DATA)) {
                const auto* record = static_cast<KCS_COMMAND_EVENT_DATA*>(data);
                HandleButton(record->device, record->command);
            }
        }
    } else if (type == (m_requestType & 0xFFF) && group == 0) {
        if (c == KIS_REQUEST_START_CALIBRATION) BeginCalibration();
        if (c == KIS_REQUEST_STOP_CALIBRATION) EndCalibration();
    } else if (type == (m_requestType & 0xFFF) && group == KIS_REQUEST_CLICK_GROUP) {
        SetClickCommand(static_cast<uint8_t>(c));
    } else if (type == (m_windowType & 0xFFF) && group == 16 && c == 0) {
        HandleDisplayChange();
    }
}

void KISManagerHost::HandleDisplayChange()
{
    // The old object ends before the new one hooks the device, outside the state lock.
    KDKPtr<KISDeviceToMouse> old;
    {
        KISStateLock lock(*this);
        if (!(m_flags & KIS_FLAG_ENABLED) || !m_deviceToMouse.IsValid()) return;
        old = std::move(m_deviceToMouse);
        m_deviceToMouse.Release();
    }
    old->Stop();
    old.Release();
    KISStateLock lock(*this);
    if (!(m_flags & KIS_FLAG_ENABLED) || m_deviceToMouse.IsValid() || !m_current.IsValid()) return;
    ComputeScale(nullptr, nullptr);
    m_deviceToMouse.Attach(KISDeviceToMouse::Create(this, m_current.Get(), m_coefficients, m_monitor,
                                                    m_displayDimensions, m_queue.Get()));
}

void KISManagerHost::HandleButton(KCSDevice* device, uint32_t button)
{
    if (button != KIS_INTERACTIVE_BUTTON) return;
    KISStateLock lock(*this);
    if (Calibrating(m_calibrationState)) {
        if (!m_window) return;
        const uint32_t count = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetMonitorCount() : 1;
        const uint32_t primary = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetPrimaryMonitor() : 0;
        const uint32_t next = count == 0 ? 0 : (static_cast<uint32_t>(m_window->GetMonitor()) + 1) % count;
        if (next == primary || m_window->GetTargetIndex() != 0)
            RequestCalibrationStop();
        else
            m_window->NextMonitor();
        return;
    }
    if ((m_flags & KIS_FLAG_ENABLED) && SameDevice(device, m_current.Get())) {
        KDKPtr<KOSString> bound;
        if (!GetFunctionCommand(KIS_INTERACTIVE_BUTTON, &bound)) Calibrate();
        return;
    }
    if (!(m_flags & KIS_FLAG_ENABLED) && !AutoEnable(device)) SetEnabled(true);
}

// ---- The calibration procedure ----------------------------------------------------------------

void KISManagerHost::HandlePen(KOS_EVENT_DATA* data, uint32_t phase)
{
    const auto* record = static_cast<KCS_INPUT_EVENT_DATA*>(data);
    if (!PassesPenFilter(record->device, record->pen)) return;
    KISStateLock lock(*this);
    if (!Calibrating(m_calibrationState)) {
        if (phase == KIS_PHASE_UP && !(m_flags & KIS_FLAG_ENABLED) && record->pen->GetKind() == KCS_PEN_GENERIC)
            SetEnabled(true);
        return;
    }
    const KOS_POINTF point{record->x, record->y};
    if (phase == KIS_PHASE_DOWN) {
        if (!m_calibrating.IsValid() && record->device != nullptr) {
            m_calibrating = record->device;
            UnhookAllBut(record->device);
        }
        m_sampleCount = 0;
        return;
    }
    if (!SameDevice(record->device, m_calibrating.Get())) return;
    if (phase == KIS_PHASE_MOVE) {
        PushCalibrationSample(point);
        return;
    }
    if (m_calibrationState != KIS_STATE_CALIBRATING || !m_window || m_sampleCount < 5 ||
        !IsSampleStable(5, m_samples.data(), kStableRadius))
        return;
    const int32_t i = m_window->GetTargetIndex();
    if (i < 0 || i > 8) return;
    m_devicePoints[i] = point;
    if (i > 0 && Distance(point, m_devicePoints[i - 1]) < kMinimumTargetDistance) return;
    if (m_window->AdvanceTarget())
        CompleteCalibration();
    else if (m_soundPlayer)
        m_soundPlayer(u"SND_SYSTEM_INFORMATION");
}

void KISManagerHost::BeginCalibration()
{
    bool started = false;
    KISCalibrationWindowOpener opener;
    {
        KISStateLock lock(*this);
        if (m_calibrationState != KIS_STATE_REQUESTED) return;
        if (m_devices.empty()) {
            m_calibrationState = KIS_STATE_IDLE;
            return;
        }
        m_calibrationState = KIS_STATE_CALIBRATING;
        m_calibrating.Release();
        m_sampleCount = 0;
        HookAll();
        started = true;
        if (!m_window) opener = m_windowOpener;
    }
    if (started) Cast(KIS_EVENT_CALIBRATION_STARTED);
    if (!opener) return;
    // Opening waits for the GUI thread, whose handlers may wait for the state lock.
    std::shared_ptr<KISCalibrationWindow> window = opener();
    KISStateLock lock(*this);
    if (!m_window && Calibrating(m_calibrationState)) m_window = std::move(window);
}

void KISManagerHost::EndCalibration()
{
    std::shared_ptr<KISCalibrationWindow> window;
    {
        KISStateLock lock(*this);
        if (m_calibrationState != KIS_STATE_STOP_REQUESTED) return;
        m_calibrationState = KIS_STATE_IDLE;
        m_calibrating.Release();
        UnhookAllBut(nullptr);
        window = std::move(m_window);
        m_window.reset();
    }
    Cast(KIS_EVENT_CALIBRATION_ENDED);
}

void KISManagerHost::CompleteCalibration()
{
    KISStateLock lock(*this);
    UnhookAllBut(nullptr);
    KDKPtr<KCSDevice> device = m_calibrating;
    KISCoefficients solved{};
    // Points that do not solve leave the device as it was: the calibration ends without result
    // rather than switching the mode on with an older calibration.
    if (!SolveCalibration(m_window->GetTargets(), m_devicePoints, solved)) {
        m_calibrationState = KIS_STATE_IDLE;
        m_calibrating.Release();
        m_window.reset();
        Cast(KIS_EVENT_CALIBRATION_ENDED);
        return;
    }
    Apply(device.Get());
    m_window.reset();
    m_calibrating.Release();
    Cast(KIS_EVENT_CALIBRATION_COMPLETED);
}
