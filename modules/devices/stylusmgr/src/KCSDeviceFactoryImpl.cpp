#include "KCSDeviceFactoryImpl.h"

#include "KCSDeviceClassImpl.h"
#include "KCSDeviceCoreImpl.h"
#include "KCSDeviceManagerImpl.h"
#include "KCSDeviceParser.h"
#include "KCSModuleState.h"
#include "kdk/KDKCore.h"

uint32_t KCSDeviceFactoryImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KCSDeviceFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KCSDeviceFactory)) return false;
    *out = static_cast<KCSDeviceFactory*>(this);
    AddRef();
    return true;
}

bool KCSDeviceFactoryImpl::CreateVirtualDevice(const char16_t* name, const char16_t* description, KOSShape* shape,
                                               uint32_t deviceId, uint32_t netId, uint32_t style, KCSDevice** out)
{
    *out = nullptr;
    KCSDeviceManagerImpl* manager = KCSModule().deviceManager;
    if (manager == nullptr) return false;
    if (KCSDeviceCoreImpl* found = manager->FindDevice(nullptr, deviceId, netId)) {
        *out = found;
        return true;
    }
    if (deviceId == 0xFFFFFFFF) deviceId = manager->NextVirtualDeviceID();
    *out = KCSDeviceImpl::Create(name, description, shape, deviceId, netId, style);
    return *out != nullptr;
}

bool KCSDeviceFactoryImpl::CreateDevice(uint32_t productId, uint32_t deviceId, uint32_t netId, KCSDevice** out)
{
    *out = nullptr;
    KCSDeviceParser package(productId, netId);
    if (!package.Read()) return false;
    KDKPtr<KCSDeviceClass> deviceClass;
    if (!CreateDeviceClass(productId, package.name.c_str(), package.description.c_str(), package.icon.Get(),
                           package.display.Get(), package.style, package.form.Get(), package.bounds.Get(),
                           package.mountingStyles.Get(), package.pens.Get(), package.defaultMountingStyle,
                           &deviceClass, 1))
        return false;
    const uint32_t style = netId == 0 ? (KCS_STYLE_OFFERED | KCS_STYLE_DIRECT | KCS_STYLE_PERSISTENT)
                                      : (KCS_STYLE_OFFERED | KCS_STYLE_PERSISTENT);
    return CreateSimpleDevice(u"", u"", deviceClass.Get(), deviceId, netId, style, out);
}

bool KCSDeviceFactoryImpl::CreateSimpleDevice(const char16_t* name, const char16_t* description,
                                              KCSDeviceClass* deviceClass, uint32_t deviceId, uint32_t netId,
                                              uint32_t style, KCSDevice** out)
{
    *out = nullptr;
    KCSDeviceManagerImpl* manager = KCSModule().deviceManager;
    if (manager == nullptr || deviceClass == nullptr) return false;
    if (KCSDeviceCoreImpl* found = manager->FindDevice(deviceClass, deviceId, netId)) {
        *out = found;
        return true;
    }
    *out = KCSSimpleDeviceImpl::Create(name, description, deviceClass, deviceId, netId, style);
    return *out != nullptr;
}

bool KCSDeviceFactoryImpl::CreateDeviceClass(uint32_t productId, const char16_t* name, const char16_t* description,
                                             KGSImage* icon, KGSImage* display, uint32_t style, KOSShape* form,
                                             KOSShape* bounds, KOSArray* mountingStyles, KOSArray* pens,
                                             uint32_t defaultMountingStyle, KCSDeviceClass** out, uint32_t)
{
    *out = nullptr;
    KCSDeviceManagerImpl* manager = KCSModule().deviceManager;
    if (manager != nullptr) *out = manager->FindClass(productId);
    if (*out == nullptr)
        *out = KCSSimpleDeviceClassImpl::Create(productId, name, description, icon, display, style, form, bounds,
                                                mountingStyles, pens, defaultMountingStyle);
    return *out != nullptr;
}

bool KCSDeviceFactoryImpl::CreateMountingStyle(const char16_t* name, uint32_t alignment, KOSTransform* transform,
                                               KOSArray* surfaceShapes, int32_t defaultShape, float minimumWidth,
                                               float minimumHeight, float maximumWidth, float maximumHeight,
                                               KCSMountingStyle** out, uint32_t)
{
    *out = KCSMountingStyleImpl::Create(name, alignment, transform, surfaceShapes, defaultShape,
                                        {minimumWidth, minimumHeight}, {maximumWidth, maximumHeight});
    return *out != nullptr;
}
