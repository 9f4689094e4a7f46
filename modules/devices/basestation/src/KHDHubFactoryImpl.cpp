#include "KHDHubFactoryImpl.h"

#include "KDKMiniDeviceInfo.h"
#include "KHDHubImpl.h"
#include "kdk/KDKCore.h"

bool KHDHubFactoryImpl::CreateDevice(KHDHub* hub, uint32_t productId, uint32_t deviceId, KOSObject* data,
                                     KHDDevice** out)
{
    KDKPtr<KDKMiniDeviceInfo> info;
    if (!KDKMiniDeviceInfo::Create(KDKRoot.Get(), productId, &info)) return false;
    return CreateDeviceWithInfo(hub, productId, deviceId, data, info->name->GetBuffer(), info->icon.Get(), out);
}

bool KHDHubFactoryImpl::CreateDeviceWithInfo(KHDHub* hub, uint32_t productId, uint32_t deviceId, KOSObject* data,
                                             const char16_t* name, KGSImage* icon, KHDDevice** out)
{
    auto* impl = dynamic_cast<KHDHubImpl*>(hub);
    return out != nullptr && impl != nullptr && impl->FindOrCreateDevice(productId, deviceId, data, name, icon, out);
}

bool KHDHubFactoryImpl::CreateHubFromPackage(uint32_t productId, uint32_t deviceId, KHDHub** out)
{
    KDKPtr<KDKMiniDeviceInfo> info;
    if (!KDKMiniDeviceInfo::Create(KDKRoot.Get(), productId, &info)) return false;
    return CreateHub(productId, deviceId, info->name->GetBuffer(), out);
}

bool KHDHubFactoryImpl::CreateHub(uint32_t productId, uint32_t deviceId, const char16_t* name, KHDHub** out)
{
    return out != nullptr && m_manager.IsValid() && m_manager->FindOrCreateHub(productId, deviceId, name, out);
}
