#include "KOSDataImpl.h"

#include <cstring>
#include <new>

#include "KOSCoreGlobals.h"

bool KOSDataImpl::Create(const void* bytes, uint32_t size, bool readOnly, KOSData** out)
{
    *out = nullptr;
    auto* data = new (std::nothrow) KOSDataImpl(readOnly);
    if (data == nullptr) return false;
    if (size != 0 && !data->Allocate(bytes, size)) {
        data->Release();
        return false;
    }
    *out = data;
    return true;
}

bool KOSDataImpl::Allocate(const void* bytes, uint32_t size)
{
    m_buffer.reset(new (std::nothrow) uint8_t[size]);
    if (!m_buffer) {
        KOS_LOG("KOSDataImpl", 190, "KOSDataImpl::Allocate", KOS_LOG_FAILURE, nullptr,
                u"Failed to allocate memory of size %d", static_cast<int>(size));
        m_size = 0;
        return false;
    }
    if (bytes != nullptr)
        std::memcpy(m_buffer.get(), bytes, size);
    else
        std::memset(m_buffer.get(), 0, size);
    m_size = size;
    return true;
}

bool KOSDataImpl::SetData(const void* bytes, uint32_t size)
{
    if (m_readOnly) return false;
    m_buffer.reset();
    m_size = 0;
    if (size == 0) return false;
    return Allocate(bytes, size);
}

bool KOSDataImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSData, IID_KOSObject, IID_KOSInterface);
}

bool KOSDataImpl::Clone(KOSObject** out)
{
    if (m_readOnly) {
        AddRef();
        *out = this;
        return true;
    }
    KOSData* copy = nullptr;
    bool ok = Create(m_buffer.get(), m_size, false, &copy);
    *out = copy;
    return ok;
}

int32_t KOSDataImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* d = static_cast<KOSData*>(other);
    uint32_t otherSize = d->GetSize();
    if (m_size != otherSize) return static_cast<int32_t>(m_size - otherSize);
    if (m_size == 0) return 0;
    int c = std::memcmp(m_buffer.get(), d->GetBuffer(), m_size);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
