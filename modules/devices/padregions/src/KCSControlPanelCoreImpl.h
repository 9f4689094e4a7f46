// KCSControlPanelCoreImpl: one control panel. Each placement on a device is an instance: a
// virtual device made for it, child of the device with the relationship region | input |
// exclusive, so pen input on the panel reaches the virtual device in form coordinates. The panel
// listens to its virtual devices on the process event host and hands pen events in its regions
// to its handler (the first region added wins where regions overlap).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "KCSPanelRefCounted.h"
#include "kcs/KCSControlPanel.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"

class KCSControlPanelManagerImpl;

class KCSControlPanelCoreImpl final : public KCSPanelRefCounted<KCSControlPanel>, public KOSEventListenerCallback {
public:
    // Count 0: the factory adds the creator's reference. `manager` (not counted) forgets the panel
    // when it goes; may be null.
    KCSControlPanelCoreImpl(KCSControlPanelManagerImpl* manager, const char16_t* systemName,
                            const char16_t* displayName, uint32_t style, KGSImage* display, KGSImage* icon,
                            KOSShape* form, KCSControlPanelCallback* handler);
    // Whether construction made every member (the copies, the listener, the host).
    bool IsComplete() const;
    // The manager no longer exists: nothing to forget on release.
    void DetachManager();
    const std::u16string& SystemName() const { return m_systemName; }

    bool QueryInterface(const GUID* id, void** out) override;

    bool GetSystemName(KOSString** out) override;
    bool GetName(KOSString** out) override;
    uint32_t GetStyle() override { return m_style; }
    bool GetDisplayImage(KGSImage** out) override;
    bool GetIcon(KGSImage** out) override;
    bool GetFormShape(KOSShape** out) override;
    bool AddRegion(const char16_t* name, KOSShape* shape) override;
    bool RemoveRegion(const char16_t* name) override;
    bool GetRegionShape(const char16_t* name, KOSShape** out) override;
    uint32_t GetRegionCount() override;
    bool GetRegionName(uint32_t index, KOSString** out) override;
    uint32_t PlaceOnDevice(KCSDevice* device, float x1, float y1, float x2, float y2) override;
    bool RestorePlacement(KCSDevice* device) override;
    bool RemoveFromDevice(KCSDevice* device) override;
    bool RemoveInstance(uint32_t instanceId) override;
    uint32_t GetInstanceCount(KCSDevice* device) override;
    uint32_t GetTotalInstanceCount() override { return GetInstanceCount(nullptr); }
    uint32_t GetInstanceId(KCSDevice* device, uint32_t index) override;
    uint32_t GetInstanceIdAt(uint32_t index) override { return GetInstanceId(nullptr, index); }
    bool Reserved23(uint32_t) override { return false; }
    void SetDefaultPlacement(uint32_t productId, float x1, float y1, float x2, float y2) override;
    bool Reserved25(uint32_t) override { return false; }
    bool Reserved26(uint32_t) override { return false; }

    void OnEvent(KOSEvent* event) override;

    // The key of a device's stored placement: product id (0 without a class), net id, device id.
    using DeviceKey = std::tuple<uint32_t, uint32_t, uint32_t>;
    static DeviceKey KeyOf(KCSDevice* device);

private:
    struct Region {
        std::u16string name;
        KDKPtr<KOSShape> shape;
    };

    ~KCSControlPanelCoreImpl() override;
    void OnLastRelease() override;
    // The instance ids on `device` (all when null), in id order; under the lock.
    std::vector<uint32_t> InstancesOn(KCSDevice* device);

    KCSControlPanelManagerImpl* m_manager;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::recursive_mutex m_lock;
    std::u16string m_systemName;
    std::u16string m_displayName;
    uint32_t m_style;
    KDKPtr<KGSImage> m_display;
    KDKPtr<KGSImage> m_icon;
    KDKPtr<KOSShape> m_form;
    KCSControlPanelCallback* m_handler;
    std::vector<Region> m_regions;
    std::map<DeviceKey, KOSRECT> m_placements;
    uint32_t m_nextInstance = 0;
    std::map<uint32_t, KDKPtr<KCSDevice>> m_instances;
    std::map<uint32_t, uint32_t> m_instanceByDevice;
    uint32_t m_deviceEventType = 0;
};
