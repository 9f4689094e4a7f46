#include "KOMDeviceManagerImpl.h"

#include <new>

#include "KOMEditorGlobals.h"
#include "KOMMessageManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kcs/KCSDeviceClass.h"
#include "kdk/KDKDeviceDeclarations.h"

KOMDeviceManagerImpl* KOMDeviceManagerImpl::Create()
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* manager = new (std::nothrow) KOMDeviceManagerImpl();
    if (manager == nullptr) return nullptr;
    if (!KDKEventFactory->CreateEventSource(manager, nullptr, &manager->m_source)) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

bool KOMDeviceManagerImpl::IsDeviceInUse(KCSDevice* device)
{
    KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager();
    KOM_DEVICE_ID key{};
    return device != nullptr && manager.IsValid() && KOMGetDeviceKey(device, &key) &&
           manager->IsDeviceAttached(nullptr, key);
}

bool KOMDeviceManagerImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KOMGetDeviceKey(KCSDevice* device, KOM_DEVICE_ID* out)
{
    if (device == nullptr || out == nullptr) return false;
    KDKPtr<KCSDeviceClass> deviceClass;
    out->productId = device->GetDeviceClass(&deviceClass) && deviceClass.IsValid() ? deviceClass->GetProductID() : 0;
    out->deviceId = device->GetDeviceID();
    out->netId = device->GetNetID();
    return true;
}
