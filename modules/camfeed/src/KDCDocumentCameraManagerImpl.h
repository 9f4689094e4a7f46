// KDCDocumentCameraManagerImpl: the camera module's service. Its watch ("View Button Watch", the
// platform's camera watch) rebuilds the camera set whenever a document camera node arrives or
// goes: every camera is removed (an open one is closed first, so that it is handed back), then
// the first camera listed is added again as a new camera object.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KDCDocumentCameraDeviceImpl.h"
#include "kdc/KDCDocumentCamera.h"
#include "kdk/KDKCore.h"
#include "kpl/camera.h"

class KHDDevice;

class KDCDocumentCameraManagerImpl final : public KDCDocumentCameraManager {
public:
    KDCDocumentCameraManagerImpl();

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetDevices(KOSList** out, uint32_t flags) override;
    bool GetEventSource(KOSEventSource** out) override;
    bool Start() override;
    bool Stop() override;

    // Adds the first of `nodes` unless its key is there already; at most one camera a scan.
    void Scan(const std::vector<kpl::CameraNode>& nodes);
    // Removes every camera, casting a removal for each.
    void RemoveAll();
    // The hub devices registered for the cameras.
    size_t HubDeviceCount();

private:
    ~KDCDocumentCameraManagerImpl();
    void Add(const kpl::CameraNode& node);
    void Remove(const std::string& key);
    void Rebuild();

    std::atomic<uint32_t> m_refCount{1};
    KDKPtr<KOSEventSource> m_source;
    std::recursive_mutex m_lock;
    // The cameras by key; the manager holds one reference each.
    std::map<std::string, KDCDocumentCameraDeviceImpl*> m_cameras;
    std::vector<KDKPtr<KHDDevice>> m_hubDevices;
    bool m_started = false;
    std::unique_ptr<kpl::CameraWatch> m_watch;
};
