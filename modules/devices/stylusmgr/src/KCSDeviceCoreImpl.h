// KCSDeviceCoreImpl: the body shared by virtual devices (KCSDeviceImpl) and real devices made
// from a device class (KCSSimpleDeviceImpl). A device is the event source on which all input of
// its surface is cast; its filter routes input, commands and notices along the device tree
// (children and parent, mapped through the placement transforms), clips input to the surface
// shape and keeps the last input state, so that a pen leaving the shape ends its stroke.
//
// Every field is guarded by the device manager's one lock, which every device references;
// the ids never change and are read without it. Notices are cast under the lock unless a step
// says otherwise.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "kcs/KCSDevice.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSThread.h"

class KCSDeviceCoreImpl : public KCSSimpleDevice, public KOSEventSourceCallback {
public:
    // KOSInterface. A release that leaves only the module's own references (the manager's list
    // and the event host's queue) saves the device and takes it out of the manager.
    uint32_t AddRef() override;
    int32_t RefCount() const { return m_refCount.load(); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KCSDevice
    bool GetName(KOSString** out) override;
    void SetName(const char16_t* name) override;
    bool GetDescription(KOSString** out) override;
    void SetDescription(const char16_t* description) override;
    uint32_t GetStyle() override;
    bool ModifyStyle(uint32_t remove, uint32_t add) override;
    bool GetDeviceClass(KCSDeviceClass** out) override;
    uint32_t GetUniqueID() override { return m_uniqueId; }
    uint32_t GetDeviceID() override { return m_deviceId; }
    uint32_t GetNetID() override { return m_netId; }
    bool Disconnect() override;
    bool Connect(KOSInterface* extended) override;
    bool IsConnected() override;
    bool QueryDeviceInterface(const GUID* id, void** out) override;
    bool SetShape(KOSShape* shape) override;
    bool GetShape(KOSShape** out) override;
    bool HasParent() override;
    bool GetParent(KCSDevice** out) override;
    bool SetParent(KCSDevice* parent, int32_t relationship, KOSTransform* transform) override;
    uint32_t GetRelationship() override;
    bool SetRelationship(uint32_t relationship) override;
    bool GetTransform(KOSTransform** out) override;
    bool SetTransform(KOSTransform* transform) override;
    uint32_t GetChildCount() override;
    bool GetChildren(KOSArray** out, uint32_t flag) override;
    void Draw(KGSGraphics* graphics, void* context) override;
    bool GetEventSource(KOSEventSource** out) override;
    // KCSSimpleDevice: real devices only.
    bool SetMountingStyle(KCSMountingStyle*) override { return false; }
    bool GetMountingStyle(KCSMountingStyle** out) override;

    // KOSEventSourceCallback: routes and filters every event cast on the device.
    bool FilterEvent(KOSEvent* event) override;

    // The device's settings in the registry store: with style 0x10 its key is written (the
    // parent link too unless suppressed), without it the key is deleted.
    void Save();
    // Registration: event source, shape, stored settings, default name, first save, the
    // manager's list, then the stored parent link. False when the device cannot work.
    bool Register(KOSShape* shape);
    void SetUniqueID(uint32_t id) { m_uniqueId = id; }
    KOSEventSource* Source() const { return m_source.Get(); }
    KCSDeviceClass* Class() const { return m_class.Get(); }
    // Drops the parent link (the device is leaving the manager).
    void Detach() { SetParent(nullptr, 0, nullptr); }
    // "Virtual" or "Simple", and the device's registry key name.
    const std::u16string& KindName() const { return m_kindName; }
    const std::u16string& KeyName() const { return m_keyName; }

protected:
    KCSDeviceCoreImpl(uint32_t deviceId, uint32_t style, uint32_t netId, const char16_t* name,
                      const char16_t* description, KCSDeviceClass* deviceClass);
    ~KCSDeviceCoreImpl() override;

    virtual void SaveSettings(KOSRegistry* key);
    virtual void LoadSettings(KOSRegistry* key);
    virtual bool StoresShape() { return true; }
    // Real devices map the class form into the surface; virtual devices have no such map.
    virtual void UpdateSurfaceTransform() {}
    // The key prefix of a real device ("0x%08X-" of its product id); empty for virtual ones.
    virtual std::u16string KeyPrefix() { return {}; }

    void Notify(uint32_t groupAndCode);
    KOSThreadSync* Lock() const { return m_lock.Get(); }

    KDKPtr<KOSShape> m_shape;
    KDKPtr<KOSTransform> m_surfaceTransform; // null when the identity
    KDKPtr<KCSDeviceClass> m_class;

private:
    struct LastState {
        uint32_t flags = 0;
        float x = 0;
        float y = 0;
    };

    std::u16string RegistryPath() const;
    bool ReadParentLink(KOSRegistry* key, bool force);
    void WriteParentLink(KOSRegistry* key);
    // The connected-state rule; true when the state changed (notices 0 and 3 are then cast).
    bool UpdateConnected();
    bool Accepts(KCSDeviceCoreImpl* parent) const;
    bool HandleInput(KOSEvent* event);
    bool HandleCommand(KOSEvent* event);
    bool HandleNotice(KOSEvent* event);
    // Casts an input or command record from this device on `target`'s source; true when its
    // filter took it.
    bool CastInput(KCSDeviceCoreImpl* target, uint32_t phase, KCSPen* pen, float x, float y, uint32_t flags);
    bool CastCommand(KCSDeviceCoreImpl* target, uint32_t command);

    std::atomic<int32_t> m_refCount{1};
    // The references the module holds on a registered device; 0 while not registered.
    std::atomic<int32_t> m_moduleRefs{0};
    const uint32_t m_deviceId;
    uint32_t m_style;
    const uint32_t m_netId;
    uint32_t m_uniqueId = 0;
    std::u16string m_name;
    std::u16string m_description;
    KCSDeviceCoreImpl* m_parent = nullptr; // counted through the parent's device reference
    std::vector<KCSDeviceCoreImpl*> m_children; // not counted: a child holds its parent
    uint32_t m_relationship = 0;
    KDKPtr<KOSTransform> m_transform;
    std::map<uint32_t, LastState> m_lastState;
    std::u16string m_kindName;
    std::u16string m_keyName;
    int32_t m_connections = 0;
    KDKPtr<KOSInterface> m_extended;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSThreadSync> m_lock;
    bool m_writeParentLink = true;
};

// A virtual device: combines child devices or is a region of a real one.
class KCSDeviceImpl final : public KCSDeviceCoreImpl {
public:
    // Registered; null when it cannot be made.
    static KCSDeviceCoreImpl* Create(const char16_t* name, const char16_t* description, KOSShape* shape,
                                     uint32_t deviceId, uint32_t netId, uint32_t style);

private:
    KCSDeviceImpl(uint32_t deviceId, uint32_t style, uint32_t netId, const char16_t* name, const char16_t* description)
        : KCSDeviceCoreImpl(deviceId, style, netId, name, description, nullptr)
    {
    }
};

// A real device of a device class, placed on its surface by its mounting style.
class KCSSimpleDeviceImpl final : public KCSDeviceCoreImpl {
public:
    static KCSDeviceCoreImpl* Create(const char16_t* name, const char16_t* description, KCSDeviceClass* deviceClass,
                                     uint32_t deviceId, uint32_t netId, uint32_t style);

    bool SetMountingStyle(KCSMountingStyle* style) override;
    bool GetMountingStyle(KCSMountingStyle** out) override;

private:
    KCSSimpleDeviceImpl(uint32_t deviceId, uint32_t style, uint32_t netId, const char16_t* name,
                        const char16_t* description, KCSDeviceClass* deviceClass)
        : KCSDeviceCoreImpl(deviceId, style, netId, name, description, deviceClass)
    {
    }
    void SaveSettings(KOSRegistry* key) override;
    void LoadSettings(KOSRegistry* key) override;
    bool StoresShape() override;
    void UpdateSurfaceTransform() override;
    std::u16string KeyPrefix() override;
    bool StoresMountingStyle();

    KDKPtr<KCSMountingStyle> m_mountingStyle;
};
