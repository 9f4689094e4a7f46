#include "KHDDeviceImpl.h"

#include "KHDHubImpl.h"
#include "kdk/KDKCore.h"

KHDDeviceImpl::KHDDeviceImpl(KHDHubImpl* hub, uint32_t productId, uint32_t deviceId, const char16_t* name,
                             KGSImage* icon, KOSObject* data)
    : m_hub(hub), m_productId(productId), m_deviceId(deviceId)
{
    if (name != nullptr) m_name = name;
    KDKPtr<KOSObject> copy;
    if (icon != nullptr && icon->Clone(&copy) && copy.IsValid())
        copy->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(&m_icon));
    if (data != nullptr) data->Clone(&m_data);
}

uint32_t KHDDeviceImpl::Release()
{
    // Every release goes through the hub's lock: whether the device leaves is decided there.
    KHDHubImpl* hub = m_hub.Get();
    return hub->ReleaseDevice(this);
}

bool KHDDeviceImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KHDHubObject)) return false;
    AddRef();
    *out = static_cast<KHDDevice*>(this);
    return true;
}

bool KHDDeviceImpl::GetHub(KHDHub** out)
{
    *out = m_hub.Get();
    (*out)->AddRef();
    return true;
}

bool KHDDeviceImpl::GetData(KOSObject** out)
{
    *out = nullptr;
    if (!m_data.IsValid()) return false;
    return m_data->Clone(out) && *out != nullptr;
}

bool KHDDeviceImpl::GetName(KOSString** out)
{
    *out = nullptr;
    if (m_name.empty() || !KDKObjectFactory.IsValid()) return false;
    return KDKObjectFactory->CreateString(m_name.c_str(), out) && *out != nullptr;
}

void KHDDeviceImpl::GetIcon(KGSImage** out)
{
    if (m_icon.IsValid()) *out = m_icon.Get();
}
