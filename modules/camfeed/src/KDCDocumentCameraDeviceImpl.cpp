#include "KDCDocumentCameraDeviceImpl.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "KDCModuleGlobals.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSApplication.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSRoot.h"
#include "kos/KOSSystem.h"
#include "kpl/handle.h"
#include "kpl/named.h"
#include "kpl/text.h"

namespace {

// Serializes the status reads of every process.
constexpr const char* kStatusMutex = "Global\\{174F78B2-32EF-4e34-95A3-D646F5BCA97F}";
constexpr uint8_t kStatusQuery[4] = {0x02, 0x09, 0x00, 0xFF};

KGSGraphicsFactory* GraphicsFactory()
{
    static KDKPtr<KGSGraphicsFactory> factory;
    static std::once_flag once;
    std::call_once(once, [] {
        KDKPtr<KOSInterface> service;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KGSGraphicsFactory, &service) && service.IsValid())
            service->QueryInterface(&IID_KGSGraphicsFactory, reinterpret_cast<void**>(&factory));
    });
    return factory.Get();
}

std::atomic<uint32_t> g_handOverWaitMs{KDCDocumentCameraDeviceImpl::kHandOverWaitMs};

uint32_t CameraCode(uint32_t group, uint32_t code)
{
    return KOSMakeEventCode(KDCTypes().camera, group, code);
}

} // namespace

void KDCDocumentCameraDeviceImpl::SetHandOverWait(uint32_t milliseconds)
{
    g_handOverWaitMs = milliseconds != 0 ? milliseconds : kHandOverWaitMs;
}

KDCDocumentCameraDeviceImpl* KDCDocumentCameraDeviceImpl::Create(const kpl::CameraNode& node)
{
    auto* camera = new (std::nothrow) KDCDocumentCameraDeviceImpl(node);
    if (camera != nullptr) camera->Setup();
    return camera;
}

KDCDocumentCameraDeviceImpl::KDCDocumentCameraDeviceImpl(const kpl::CameraNode& node)
    : m_node(node), m_key(kpl::FromUtf8(node.key))
{
    m_system = KDKRoot.IsValid() && (KDKRoot->GetFlags() & 1) != 0;
}

void KDCDocumentCameraDeviceImpl::Setup()
{
    if (KDKEventFactory.IsValid()) {
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source);
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_internal);
        KOS_EVENT_DATA tick{};
        tick.size = sizeof tick;
        tick.code = KOSMakeEventCode(KDCTypes().poll, 0, 0);
        KDKPtr<KOSEvent> event;
        KDKEventFactory->CreateEvent(&tick, &event);
        KDKEventFactory->CreateTimerEventSource(nullptr, 100, true, event.Get(), &m_timer);
        KDKEventFactory->CreateEventListener(this, true, &m_listener);
        KDKEventFactory->CreateEventHost(&m_host);
    }
    if (m_host.IsValid() && m_listener.IsValid()) {
        if (m_timer.IsValid()) m_host->AddListener(m_timer.Get(), m_listener.Get());
        if (m_internal.IsValid()) m_host->AddListener(m_internal.Get(), m_listener.Get());
    }
    JoinMessageBus();
    if (m_system) {
        BuildGraph();
        if (IsGraphConnected()) RunGraph();
    }
    if (m_timer.IsValid()) m_timer->Start();
}

void KDCDocumentCameraDeviceImpl::JoinMessageBus()
{
    KDKPtr<KOSMessageObject> messages;
    KDKPtr<KOSEventSource> source;
    if (KDKMessageFactory.IsValid())
        KDKMessageFactory->CreateMessageObject(u"KDCMessageBus",
                                               m_system ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT, this,
                                               nullptr, 0, &messages);
    if (messages.IsValid()) messages->GetEventSource(&source);
    if (m_host.IsValid() && m_listener.IsValid() && source.IsValid()) m_host->AddListener(source.Get(), m_listener.Get());
    KDKPtr<KOSEventSource> oldSource;
    {
        std::lock_guard lock(m_lock);
        oldSource = m_messageSource;
        m_messages = messages;
        m_messageSource = source;
    }
    if (oldSource.IsValid() && m_host.IsValid() && m_listener.IsValid())
        m_host->RemoveListener(oldSource.Get(), m_listener.Get());
}

bool KDCDocumentCameraDeviceImpl::OnMessageBus()
{
    std::lock_guard lock(m_lock);
    return m_messages.IsValid() && m_messages->GetId() != -1;
}

void KDCDocumentCameraDeviceImpl::Shutdown()
{
    m_shutDown = true;
    if (m_timer.IsValid()) m_timer->Stop();
    StopGraph();
    KDKPtr<KOSMessageObject> messages;
    KDKPtr<KOSEventSource> messageSource;
    {
        std::lock_guard lock(m_lock);
        messages = m_messages;
        messageSource = m_messageSource;
        m_messages.Release();
        m_messageSource.Release();
    }
    if (m_host.IsValid() && m_listener.IsValid()) {
        for (KOSEventSource* source : {static_cast<KOSEventSource*>(m_timer.Get()), m_internal.Get(),
                                       messageSource.Get()})
            if (source != nullptr) m_host->RemoveListener(source, m_listener.Get());
    }
    // Off the bus now (the references go here): the camera object that replaces this one takes
    // the same name.
}

KDCDocumentCameraDeviceImpl::~KDCDocumentCameraDeviceImpl()
{
    Shutdown();
    m_host.Release();
    m_listener.Release();
}

uint32_t KDCDocumentCameraDeviceImpl::AddRef()
{
    return ++m_refCount;
}

uint32_t KDCDocumentCameraDeviceImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KDCDocumentCameraDeviceImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KDCDocumentCameraDevice && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KDCDocumentCameraDevice*>(this);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The capture path.

void KDCDocumentCameraDeviceImpl::BuildGraph()
{
    StopGraph();
    std::lock_guard lock(m_lock);
    m_graphConnected = false;
    m_sink.reset();
    m_resolutions.clear();
    m_device = kpl::OpenCameraDevice(m_node);
    if (!m_device) return;
    const std::vector<kpl::CameraFormat> formats = m_device->Formats();
    // The list runs from the last format to the first.
    for (size_t i = 0; i < formats.size(); ++i) {
        KDC_RESOLUTION_DATA entry;
        entry.width = static_cast<float>(formats[i].width);
        entry.height = static_cast<float>(formats[i].height);
        char name[32];
        std::snprintf(name, sizeof name, "%dX%d", formats[i].width, formats[i].height);
        entry.name = name;
        entry.index = static_cast<uint32_t>(i);
        m_resolutions.insert(m_resolutions.begin(), entry);
    }
    // 1600 x 1200 when the camera has it; else the sink's choice among the YUYV sizes.
    std::vector<KDCVideoType> offered;
    int chosen = -1;
    for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i].width == 1600 && formats[i].height == 1200) chosen = static_cast<int>(i);
    if (chosen >= 0) {
        offered.push_back({KDC_FOURCC_YUY2, 1600, 1200});
    } else {
        for (const kpl::CameraFormat& format : formats) offered.push_back({KDC_FOURCC_YUY2, format.width, format.height});
        chosen = KDCFrameSink::BestIndex(offered);
    }
    if (chosen < 0) return;
    m_format = formats[static_cast<size_t>(chosen)];
    // The picture size is the agreed one, whatever the camera offers.
    m_width = static_cast<float>(m_format.width);
    m_height = static_cast<float>(m_format.height);
    m_sink = std::make_shared<KDCFrameSink>(this);
    m_graphConnected =
        m_sink->Connect({KDC_FOURCC_YUY2, m_format.width, m_format.height}, KDCFrameSink::BestRank(offered)) ==
        KDCConnectResult::Ok;
    if (m_graphConnected) ReadBackPercentages();
}

bool KDCDocumentCameraDeviceImpl::RunGraph()
{
    KDCFrameSink* sink = nullptr;
    kpl::CameraFormat format;
    {
        std::lock_guard lock(m_lock);
        if (!m_graphConnected || !m_sink) return false;
        if (m_stream) return true;
        sink = m_sink.get();
        format = m_format;
    }
    sink->Run();
    int error = 0;
    auto stream = kpl::StartCameraStream(
        m_node, format, [sink](const uint8_t* data, size_t size, int, int) { sink->Receive(data, size); }, &error);
    std::lock_guard lock(m_lock);
    if (!stream) {
        sink->Stop();
        return false;
    }
    m_stream = std::move(stream);
    return true;
}

void KDCDocumentCameraDeviceImpl::StopGraph()
{
    std::unique_ptr<kpl::CameraStream> stream;
    {
        std::lock_guard lock(m_lock);
        stream = std::move(m_stream);
        if (m_sink) m_sink->Stop();
        std::lock_guard preview(m_previewLock);
        m_preview.Reset();
    }
    // Outside the lock: the stream's last picture may still be calling back.
    stream.reset();
}

bool KDCDocumentCameraDeviceImpl::IsGraphConnected()
{
    std::lock_guard lock(m_lock);
    return m_graphConnected;
}

std::vector<KDC_RESOLUTION_DATA> KDCDocumentCameraDeviceImpl::Resolutions()
{
    std::lock_guard lock(m_lock);
    return m_resolutions;
}

void KDCDocumentCameraDeviceImpl::OnFrame()
{
    {
        std::lock_guard lock(m_lock);
        // A picture from a stream that has stopped or is stopping (it may come through the event
        // host after Close) neither reopens the camera nor counts as its first picture.
        if (m_closing || !m_stream) return;
        if (!m_firstFrame) {
            SendCommand(kFirstPicture);
            m_firstFrame = true;
            m_open = true;
        }
    }
    if (!m_frozen) CastCamera(KDC_CAMERA_NEW_PICTURE, 2);
}

bool KDCDocumentCameraDeviceImpl::GetFrame(KGSImage** out)
{
    if (out == nullptr) return false;
    KGSGraphicsFactory* graphics = GraphicsFactory();
    if (graphics == nullptr) return true;
    std::lock_guard lock(m_lock);
    if (!m_sink) return true;
    KDKPtr<KGSBitmapImage> image;
    std::vector<uint32_t> rows;
    // The bitmap is made straight from the sink's picture; an odd width's rows are packed first.
    m_sink->UsePicture([&](const uint32_t* pixels, int width, int height, int stride) {
        const uint32_t* from = pixels;
        if (stride != width) {
            rows.resize(static_cast<size_t>(width) * height);
            for (int row = 0; row < height; ++row)
                std::copy_n(pixels + static_cast<ptrdiff_t>(row) * stride, width,
                            rows.begin() + static_cast<ptrdiff_t>(row) * width);
            from = rows.data();
        }
        graphics->CreateBitmapImage(static_cast<uint32_t>(width), static_cast<uint32_t>(height), from, &image);
    });
    if (!image.IsValid()) return true;
    *out = image.Get();
    image.Get()->AddRef();
    return true;
}

void KDCDocumentCameraDeviceImpl::PreviewPicture(KGSImage** out)
{
    KGSGraphicsFactory* graphics = GraphicsFactory();
    std::shared_ptr<KDCFrameSink> sink;
    {
        std::lock_guard lock(m_lock);
        sink = m_sink;
    }
    std::lock_guard lock(m_previewLock);
    KGSBitmapImage* bitmap = nullptr;
    if (sink && m_preview.Update(*sink, graphics, &bitmap)) *out = bitmap;
}

// ---------------------------------------------------------------------------------------------
// Open, close and the hand-over.

bool KDCDocumentCameraDeviceImpl::IsOpen()
{
    std::lock_guard lock(m_lock);
    return m_open;
}

bool KDCDocumentCameraDeviceImpl::Open()
{
    bool running = false;
    if (!m_system) {
        // The request goes again every half second until the camera runs here or the wait ends:
        // a system program whose camera object came with the same arrival may not have been on
        // the bus for the first request, or may have started its capture again since.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_handOverWaitMs.load());
        bool answered = false;
        while (!running && std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(m_handOverLock);
                m_handOver = false;
            }
            // A client made before the system program's camera object was on the bus never
            // meets it: it joins again.
            if (!OnMessageBus()) JoinMessageBus();
            CastHandOver(KDC_HANDOVER_REQUEST);
            {
                std::unique_lock lock(m_handOverLock);
                m_handOverSignal.wait_until(
                    lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(500)),
                    [this] { return m_handOver; });
                answered = m_handOver;
            }
            if (!answered) continue;
            BuildGraph();
            running = RunGraph();
        }
        // Nobody answered in time: the camera is tried all the same.
        if (!running && !answered) {
            BuildGraph();
            running = RunGraph();
        }
    } else {
        BuildGraph();
        running = RunGraph();
    }
    if (running) {
        {
            std::lock_guard lock(m_lock);
            m_open = true;
        }
        SetLights(true);
    }
    const bool open = IsOpen();
    if (!open) CastHandOver(KDC_HANDOVER_RELEASED_BY_CLIENT);
    return open;
}

void KDCDocumentCameraDeviceImpl::Close()
{
    if (m_timer.IsValid()) m_timer->Stop();
    bool running = false;
    {
        std::lock_guard lock(m_lock);
        running = m_open && m_device != nullptr;
        m_closing = true;
    }
    if (running) {
        SetLights(false);
        if (!m_system) {
            std::lock_guard lock(m_lock);
            SendCommand(kClosed);
            m_firstFrame = false;
        }
        StopGraph();
    }
    {
        std::lock_guard lock(m_lock);
        m_open = false;
        m_closing = false;
    }
    CastHandOver(KDC_HANDOVER_RELEASED_BY_CLIENT);
}

bool KDCDocumentCameraDeviceImpl::StopCapture()
{
    StopGraph();
    std::lock_guard lock(m_lock);
    m_firstFrame = false;
    m_open = false;
    return true;
}

void KDCDocumentCameraDeviceImpl::CastHandOver(uint32_t code)
{
    KDKPtr<KOSEventSource> source;
    {
        std::lock_guard lock(m_lock);
        source = m_messageSource;
    }
    if (!source.IsValid()) return;
    KDC_OBJECT_EVENT record{};
    record.size = sizeof record;
    record.code = CameraCode(1, code);
    KDCCast(source.Get(), &record);
}

bool KDCDocumentCameraDeviceImpl::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    *out = nullptr;
    if (event == nullptr || event->GetData() == nullptr || !KDKObjectFactory.IsValid()) return false;
    const uint32_t code = event->GetData()->code;
    if (KOSEventTypeOf(code) != (KDCTypes().camera & 0xFFF) || KOSEventGroupOf(code) != 1) return false;
    const uint32_t c = KOSEventCodeOf(code);
    const bool wanted = m_system ? c == KDC_HANDOVER_RELEASED
                                 : (c == KDC_HANDOVER_RELEASED_BY_CLIENT || c == KDC_HANDOVER_REQUEST);
    if (!wanted) return false;
    // 32-bit size 16, the code word, 8 bytes not used.
    uint8_t record[16] = {};
    const uint32_t size = 16;
    std::memcpy(record, &size, 4);
    std::memcpy(record + 4, &code, 4);
    return KDKObjectFactory->CreateData(record, sizeof record, true, out) && *out != nullptr;
}

bool KDCDocumentCameraDeviceImpl::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    *out = nullptr;
    if (data == nullptr || size < 8 || !KDKEventFactory.IsValid()) return false;
    uint32_t code = 0;
    std::memcpy(&code, static_cast<const uint8_t*>(data) + 4, 4);
    if (KOSEventGroupOf(code) != 1) return false;
    const uint32_t c = KOSEventCodeOf(code);
    const bool wanted = m_system ? (c == KDC_HANDOVER_RELEASED_BY_CLIENT || c == KDC_HANDOVER_REQUEST)
                                 : c == KDC_HANDOVER_RELEASED;
    if (!wanted) return false;
    KDC_OBJECT_EVENT record{};
    record.size = sizeof record;
    record.code = CameraCode(1, c);
    return KDKEventFactory->CreateEvent(&record, out) && *out != nullptr;
}

void KDCDocumentCameraDeviceImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* record = event != nullptr ? event->GetData() : nullptr;
    if (record == nullptr) return;
    const uint32_t type = KOSEventTypeOf(record->code);
    const uint32_t group = KOSEventGroupOf(record->code);
    const uint32_t code = KOSEventCodeOf(record->code);
    const KDCEventTypes& types = KDCTypes();
    if (type == (types.camera & 0xFFF) && group == 1) {
        // A camera removed has left the bus: late hand-over events are its successor's.
        if (m_shutDown) return;
        if (code == KDC_HANDOVER_RELEASED_BY_CLIENT && m_system) {
            if (IsGraphConnected()) RunGraph();
        } else if (code == KDC_HANDOVER_REQUEST && m_system) {
            StopCapture();
            CastHandOver(KDC_HANDOVER_RELEASED);
        } else if (code == KDC_HANDOVER_RELEASED && !m_system) {
            std::lock_guard lock(m_handOverLock);
            m_handOver = true;
            m_handOverSignal.notify_all();
        }
    } else if (type == (types.poll & 0xFFF)) {
        PollStatus();
    } else if (type == (types.failure & 0xFFF) && group == 1) {
        {
            std::lock_guard lock(m_lock);
            m_firstFrame = false;
        }
        CastCamera(KDC_CAMERA_FAILED, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Status and commands.

uint8_t KDCDocumentCameraDeviceImpl::ReadStatus()
{
    std::lock_guard lock(m_lock);
    if (m_broken || !m_device || !m_device->HasExtensionUnit()) return 255;
    kpl::HANDLE mutex = kpl::CreateMutex(kStatusMutex);
    if (mutex != nullptr) kpl::WaitForSingleObject(mutex, kpl::INFINITE);
    uint8_t data[4] = {};
    const bool ok = m_device->ExtensionSet(kStatusQuery) && m_device->ExtensionGet(data);
    if (mutex != nullptr) {
        kpl::ReleaseMutex(mutex);
        kpl::CloseHandle(mutex);
    }
    if (ok) return data[2];
    m_broken = true;
    if (m_internal.IsValid()) {
        KOS_EVENT_DATA failure{};
        failure.size = sizeof failure;
        failure.code = KOSMakeEventCode(KDCTypes().failure, 1, 1);
        KDCCast(m_internal.Get(), &failure);
    }
    return 255;
}

bool KDCDocumentCameraDeviceImpl::SendCommand(uint32_t command)
{
    std::lock_guard lock(m_lock);
    if (m_broken || !m_device || !m_device->HasExtensionUnit()) return false;
    const uint8_t data[4] = {static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8),
                             static_cast<uint8_t>(command >> 16), static_cast<uint8_t>(command >> 24)};
    return m_device->ExtensionSet(data);
}

bool KDCDocumentCameraDeviceImpl::SetLights(bool on)
{
    SendCommand(on ? kLightsOn : kLightsOff);
    return true;
}

bool KDCDocumentCameraDeviceImpl::SetFeature(int32_t value)
{
    if (value == 1) SendCommand(kFeatureOn);
    if (value == 0) SendCommand(kFeatureOff);
    return true;
}

bool KDCDocumentCameraDeviceImpl::AutoFocus()
{
    SendCommand(kAutoFocus);
    std::lock_guard lock(m_lock);
    kpl::CameraControlRange range;
    int32_t value = 0;
    if (m_device && m_device->QueryControl(kpl::CameraControl::Focus, &range) &&
        m_device->GetControl(kpl::CameraControl::Focus, &value))
        m_percent[static_cast<size_t>(kpl::CameraControl::Focus)] = static_cast<float>(value);
    return true;
}

bool KDCDocumentCameraDeviceImpl::PollStatus()
{
    uint8_t current = 255;
    uint8_t kept = 255;
    {
        std::lock_guard lock(m_lock);
        current = m_open ? ReadStatus() : 255;
        if (!m_firstFrame || m_lastStatus == 255) m_lastStatus = current;
        kept = m_lastStatus;
        if (current == kept || current == 255 || (current & 0x80) == 0) return true;
        m_lastStatus = current;
    }
    const uint8_t changed = kept ^ current;
    if ((changed & 0x01) != 0) ToggleViewProgram();
    if ((changed & 0x02) != 0) CastCamera(KDC_CAMERA_BUTTON, KDC_CAMERA_BUTTON_FREEZE);
    if ((changed & 0x08) != 0) CastCamera(KDC_CAMERA_BUTTON, KDC_CAMERA_BUTTON_ROTATE);
    return true;
}

void KDCDocumentCameraDeviceImpl::ToggleViewProgram()
{
    KDKPtr<KOSInterface> service;
    KDKPtr<KOSApplicationManager> manager;
    if (!KDKRoot.IsValid() || !KDKRoot->GetService(&IID_KOSApplicationManager, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KOSApplicationManager, reinterpret_cast<void**>(&manager)) || !manager.IsValid())
        return;
    KDKPtr<KOSApplication> application;
    if (!manager->GetApplication(KDC_VIEW_APP_ID, &application) || !application.IsValid()) return;
    KDKPtr<KOSList> instances;
    KOSInterface* first = nullptr; // borrowed from the list
    if (application->GetInstances(&instances) && instances.IsValid() && instances->GetHead(&first) &&
        first != nullptr) {
        KDKPtr<KOSApplicationInstance> instance;
        if (!first->QueryInterface(&IID_KOSApplicationInstance, reinterpret_cast<void**>(&instance)) ||
            !instance.IsValid())
            return;
        // The view program's own camera: waiting here for its end would hold up that very end.
        const bool self = instance->GetProcessId() == static_cast<uint32_t>(getpid());
        instance->Close(!self);
        return;
    }
    application->Launch(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Properties.

int32_t KDCDocumentCameraDeviceImpl::PercentToValue(float percent, const kpl::CameraControlRange& range)
{
    if (percent >= 100) return range.maximum;
    if (percent <= 0) return range.minimum;
    const double value =
        range.minimum + (static_cast<double>(range.maximum) - range.minimum) / 100.0 * static_cast<double>(percent);
    return static_cast<int32_t>(std::trunc(value));
}

float KDCDocumentCameraDeviceImpl::ValueToPercent(int32_t value, const kpl::CameraControlRange& range)
{
    if (range.maximum == range.minimum) return 0;
    return static_cast<float>((static_cast<double>(value) - range.minimum) *
                              (100.0 / (static_cast<double>(range.maximum) - range.minimum)));
}

bool KDCDocumentCameraDeviceImpl::SetPercent(kpl::CameraControl control, float percent)
{
    std::lock_guard lock(m_lock);
    kpl::CameraControlRange range;
    const bool ok = m_device && m_device->QueryControl(control, &range) &&
                    m_device->SetControl(control, PercentToValue(percent, range));
    m_percent[static_cast<size_t>(control)] = percent;
    return ok;
}

bool KDCDocumentCameraDeviceImpl::SetPercentReadBack(kpl::CameraControl control, float percent, bool useDefault)
{
    std::lock_guard lock(m_lock);
    kpl::CameraControlRange range;
    if (!m_device || !m_device->QueryControl(control, &range)) return false;
    const int32_t value = useDefault ? range.defaultValue : PercentToValue(percent, range);
    const bool ok = m_device->SetControl(control, value);
    int32_t now = 0;
    if (m_device->GetControl(control, &now)) m_percent[static_cast<size_t>(control)] = ValueToPercent(now, range);
    return ok;
}

bool KDCDocumentCameraDeviceImpl::SetBrightness(float percent, bool useDefault)
{
    return SetPercentReadBack(kpl::CameraControl::Brightness, percent, useDefault);
}

bool KDCDocumentCameraDeviceImpl::SetContrast(float percent, bool useDefault)
{
    return SetPercentReadBack(kpl::CameraControl::Contrast, percent, useDefault);
}

void KDCDocumentCameraDeviceImpl::ResetPicture()
{
    SetBrightness(0, true);
    SetContrast(0, true);
}

bool KDCDocumentCameraDeviceImpl::SetFocus(float percent)
{
    return SetPercent(kpl::CameraControl::Focus, percent);
}

float KDCDocumentCameraDeviceImpl::GetFocus()
{
    return Percent(kpl::CameraControl::Focus);
}

float KDCDocumentCameraDeviceImpl::Percent(kpl::CameraControl control)
{
    std::lock_guard lock(m_lock);
    return m_percent[static_cast<size_t>(control)];
}

void KDCDocumentCameraDeviceImpl::ReadBackPercentages()
{
    for (int i = 0; i < kpl::kCameraControlCount; ++i) {
        const auto control = static_cast<kpl::CameraControl>(i);
        kpl::CameraControlRange range;
        int32_t value = 0;
        if (!m_device->QueryControl(control, &range) || !m_device->GetControl(control, &value)) continue;
        // Focus keeps the camera's own value.
        m_percent[static_cast<size_t>(i)] =
            control == kpl::CameraControl::Focus ? static_cast<float>(value) : ValueToPercent(value, range);
    }
}

// ---------------------------------------------------------------------------------------------
// Key, size, rotation, freezing and drawing.

void KDCDocumentCameraDeviceImpl::GetKey(KOSString** out)
{
    if (out == nullptr) return;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(m_key.c_str(), out);
}

void KDCDocumentCameraDeviceImpl::SetKey(const char16_t* key)
{
    std::lock_guard lock(m_lock);
    m_key = key != nullptr ? key : u"";
}

KDC_RESOLUTION KDCDocumentCameraDeviceImpl::GetResolution()
{
    std::lock_guard lock(m_lock);
    return {m_width, m_height};
}

bool KDCDocumentCameraDeviceImpl::SetResolution(float width, float height)
{
    std::lock_guard lock(m_lock);
    m_width = width;
    m_height = height;
    return true;
}

bool KDCDocumentCameraDeviceImpl::SetRotation(int32_t degrees)
{
    int32_t angle = degrees;
    while (angle < 0) angle += 360;
    while (angle >= 360) angle -= 360;
    {
        std::lock_guard lock(m_lock);
        m_rotation = angle;
    }
    if (!m_frozen) CastCamera(KDC_CAMERA_NEW_PICTURE, 2);
    return true;
}

int32_t KDCDocumentCameraDeviceImpl::GetRotation()
{
    std::lock_guard lock(m_lock);
    return m_rotation;
}

bool KDCDocumentCameraDeviceImpl::SetFrozen(bool frozen)
{
    KDKPtr<KGSImage> picture;
    if (frozen) GetFrame(&picture);
    std::lock_guard lock(m_lock);
    m_frozenPicture = picture;
    m_frozen = frozen;
    return true;
}

bool KDCDocumentCameraDeviceImpl::Draw(KGSGraphics* graphics)
{
    if (graphics == nullptr) return false;
    graphics->Save();
    KDKPtr<KGSImage> picture;
    float width = 0, height = 0;
    int32_t rotation = 0;
    bool open = false;
    {
        std::lock_guard lock(m_lock);
        open = m_open;
        width = m_width;
        height = m_height;
        rotation = m_rotation;
        if (m_frozen) picture = m_frozenPicture;
    }
    if (open && !m_frozen) PreviewPicture(&picture);
    if (open && picture.IsValid() && KDKGeometryFactory.IsValid()) {
        graphics->SetSmoothing(false);
        KDKPtr<KOSTransform> turn;
        if (KDKGeometryFactory->CreateRotation(rotation, &turn) && turn.IsValid()) {
            if (rotation == 90) turn->Translate(height, 0);
            if (rotation == 180) turn->Translate(width, height);
            if (rotation == 270) turn->Translate(0, width);
            KDKPtr<KOSTransform> current;
            if (graphics->GetTransform(&current) && current.IsValid()) turn->Multiply(current.Get());
            graphics->SetTransform(turn.Get());
        }
        graphics->DrawImageStretched(picture.Get(), 0, 0, width, height);
    }
    graphics->Restore();
    return true;
}

bool KDCDocumentCameraDeviceImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = KDCHandOut(m_source);
    return *out != nullptr;
}

void KDCDocumentCameraDeviceImpl::CastCamera(uint32_t code, uint32_t value)
{
    if (!m_source.IsValid()) return;
    KDC_VALUE_EVENT record{};
    record.size = sizeof record;
    record.code = CameraCode(1, code);
    record.camera = this;
    record.value = value;
    KDCCast(m_source.Get(), &record);
}
