// KCSDeviceFactoryImpl: makes devices, device classes and mounting styles. It keeps no state:
// the devices and classes it makes are listed by the device manager, which it asks first.
#pragma once

#include <atomic>

#include "kcs/KCSDevice.h"

class KCSDeviceFactoryImpl final : public KCSDeviceFactory {
public:
    KCSDeviceFactoryImpl() = default;

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool CreateVirtualDevice(const char16_t* name, const char16_t* description, KOSShape* shape, uint32_t deviceId,
                             uint32_t netId, uint32_t style, KCSDevice** out) override;
    bool CreateDevice(uint32_t productId, uint32_t deviceId, uint32_t netId, KCSDevice** out) override;
    bool CreateSimpleDevice(const char16_t* name, const char16_t* description, KCSDeviceClass* deviceClass,
                            uint32_t deviceId, uint32_t netId, uint32_t style, KCSDevice** out) override;
    bool CreateDeviceClass(uint32_t productId, const char16_t* name, const char16_t* description, KGSImage* icon,
                           KGSImage* display, uint32_t style, KOSShape* form, KOSShape* bounds,
                           KOSArray* mountingStyles, KOSArray* pens, uint32_t defaultMountingStyle,
                           KCSDeviceClass** out, uint32_t flag) override;
    bool CreateMountingStyle(const char16_t* name, uint32_t alignment, KOSTransform* transform,
                             KOSArray* surfaceShapes, int32_t defaultShape, float minimumWidth, float minimumHeight,
                             float maximumWidth, float maximumHeight, KCSMountingStyle** out, uint32_t flag) override;

private:
    ~KCSDeviceFactoryImpl() = default;
    std::atomic<int32_t> m_refCount{1};
};
