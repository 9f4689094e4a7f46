#include "KDCDocumentCameraManagerImpl.h"

#include <new>

#include "KDCModuleGlobals.h"
#include "khd/KHDHub.h"
#include "kos/KOSRoot.h"

namespace {

// Holds a removed camera's last reference until every listener is done with the removal.
class KDCRemoveTriggerImpl final : public KOSEventTriggerCallback {
public:
    explicit KDCRemoveTriggerImpl(KDCDocumentCameraDeviceImpl* camera) : m_camera(camera) {}
    void OnTriggered() override
    {
        m_camera->Release();
        delete this;
    }

private:
    KDCDocumentCameraDeviceImpl* m_camera;
};

} // namespace

KDCDocumentCameraManagerImpl::KDCDocumentCameraManagerImpl()
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventSource(this, nullptr, &m_source);
}

KDCDocumentCameraManagerImpl::~KDCDocumentCameraManagerImpl()
{
    m_watch.reset();
    RemoveAll();
}

uint32_t KDCDocumentCameraManagerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KDCDocumentCameraManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KDCDocumentCameraManager && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KDCDocumentCameraManager*>(this);
    return true;
}

bool KDCDocumentCameraManagerImpl::GetDevices(KOSList** out, uint32_t)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list) || !list.IsValid()) return false;
    std::lock_guard lock(m_lock);
    for (const auto& [key, camera] : m_cameras) list->AddTail(static_cast<KDCDocumentCameraDevice*>(camera));
    *out = KDCHandOut(list);
    return true;
}

bool KDCDocumentCameraManagerImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = KDCHandOut(m_source);
    return *out != nullptr;
}

bool KDCDocumentCameraManagerImpl::Start()
{
    {
        std::lock_guard lock(m_lock);
        if (m_started) return true;
        m_started = true;
    }
    m_watch = kpl::WatchDocumentCameras([this] { Rebuild(); });
    Scan(kpl::ListDocumentCameras());
    return true;
}

bool KDCDocumentCameraManagerImpl::Stop()
{
    // The watch ends; the cameras stay until the manager goes.
    m_watch.reset();
    return true;
}

void KDCDocumentCameraManagerImpl::Rebuild()
{
    RemoveAll();
    Scan(kpl::ListDocumentCameras());
}

void KDCDocumentCameraManagerImpl::Scan(const std::vector<kpl::CameraNode>& nodes)
{
    std::lock_guard lock(m_lock);
    for (const kpl::CameraNode& node : nodes) {
        const std::string key = [&] {
            std::string lowered = node.key;
            for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return lowered;
        }();
        if (key.find("vid_08d3") == std::string::npos || key.find("pid_0004") == std::string::npos) continue;
        Add({key, node.devnode});
        return; // one camera a scan
    }
}

void KDCDocumentCameraManagerImpl::Add(const kpl::CameraNode& node)
{
    std::lock_guard lock(m_lock);
    if (m_cameras.count(node.key) != 0) return;
    KDCDocumentCameraDeviceImpl* camera = KDCDocumentCameraDeviceImpl::Create(node);
    if (camera == nullptr) return;
    m_cameras[node.key] = camera;
    KDKPtr<KOSInterface> service;
    KDKPtr<KHDHubFactory> hubs;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KHDHubFactory, &service) && service.IsValid() &&
        service->QueryInterface(&IID_KHDHubFactory, reinterpret_cast<void**>(&hubs)) && hubs.IsValid()) {
        KDKPtr<KHDHub> hub;
        KDKPtr<KHDDevice> device;
        if (hubs->CreateHub(0xFFFFFFFF, 0xFFFFFFFF, nullptr, &hub) && hub.IsValid() &&
            hubs->CreateDevice(hub.Get(), KDC_HUB_PRODUCT_ID, 0xFFFFFFFF, nullptr, &device) && device.IsValid())
            m_hubDevices.push_back(device);
    }
    KDC_OBJECT_EVENT record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(KDCTypes().camera, 0, KDC_MANAGER_CAMERA_ARRIVED);
    record.camera = camera;
    record.cameraAccessor = KOSEventAccessor;
    KDCCast(m_source.Get(), &record);
}

void KDCDocumentCameraManagerImpl::Remove(const std::string& key)
{
    KDCDocumentCameraDeviceImpl* camera = nullptr;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_hubDevices.begin(); it != m_hubDevices.end(); ++it) {
            if ((*it)->GetProductID() == KDC_HUB_PRODUCT_ID && (*it)->GetDeviceID() == 0xFFFFFFFF) {
                m_hubDevices.erase(it);
                break;
            }
        }
        const auto found = m_cameras.find(key);
        if (found == m_cameras.end()) return;
        camera = found->second;
        m_cameras.erase(found);
    }
    // A camera taken over here is handed back before it goes, and its capture ends now rather
    // than when the last listener lets the object go.
    if (camera->IsOpen()) camera->Close();
    camera->Shutdown();
    KDC_OBJECT_EVENT record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(KDCTypes().camera, 0, KDC_MANAGER_CAMERA_REMOVED);
    record.camera = camera;
    record.cameraAccessor = KOSEventAccessor;
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    auto* trigger = new (std::nothrow) KDCRemoveTriggerImpl(camera);
    KDKPtr<KOSEvent> event;
    if (trigger == nullptr) {
        camera->Release();
        return;
    }
    if (!m_source.IsValid() || !KDKEventFactory.IsValid() ||
        !KDKEventFactory->CreateTriggerEvent(&record, trigger, &event) || !event.IsValid()) {
        trigger->OnTriggered();
        return;
    }
    m_source->Cast(event.Get());
}

void KDCDocumentCameraManagerImpl::RemoveAll()
{
    for (;;) {
        std::string key;
        {
            std::lock_guard lock(m_lock);
            if (m_cameras.empty()) return;
            key = m_cameras.begin()->first;
        }
        Remove(key);
    }
}

size_t KDCDocumentCameraManagerImpl::HubDeviceCount()
{
    std::lock_guard lock(m_lock);
    return m_hubDevices.size();
}
