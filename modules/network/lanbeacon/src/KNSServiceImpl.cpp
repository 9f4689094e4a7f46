#include "KNSServiceImpl.h"

#include <new>

#include "kdk/KDKCore.h"

KNSServiceImpl* KNSServiceImpl::Create(std::u16string name, const GUID& serviceId, uint32_t instance, uint32_t address,
                                       const void* data, uint32_t dataSize, uint32_t timeStamp)
{
    try {
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::vector<uint8_t> copy(bytes, bytes != nullptr ? bytes + dataSize : bytes);
        return new KNSServiceImpl(std::move(name), serviceId, instance, address, std::move(copy), timeStamp);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

uint32_t KNSServiceImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KNSServiceImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KNSService || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KNSService*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KNSServiceImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out);
}

bool KNSServiceImpl::SameAs(KNSService* other)
{
    return other != nullptr && *other->GetServiceId() == m_serviceId && other->GetInstance() == m_instance &&
           other->GetAddress() == m_address;
}
