#include "KVMSerializerManagerImpl.h"

#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "kdk/KDKCore.h"

KVMSerializerManagerImpl::KVMSerializerManagerImpl()
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventCaster(&m_caster);
}

KVMSerializerManagerImpl::~KVMSerializerManagerImpl() = default;

uint32_t KVMSerializerManagerImpl::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KVMSerializerManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KVMSerializerManager && *id != IID_KOSEventCaster && *id != IID_KOSInterface))
        return false;
    AddRef();
    *out = static_cast<KVMSerializerManager*>(this);
    return true;
}

bool KVMSerializerManagerImpl::AddListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->AddListener(listener);
}

bool KVMSerializerManagerImpl::RemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}

bool KVMSerializerManagerImpl::HasListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->HasListener(listener);
}

namespace {

std::u16string TypeOf(KVMSerializer* serializer)
{
    KDKPtr<KOSString> type;
    if (serializer == nullptr || !serializer->GetType(&type) || !type.IsValid()) return {};
    return type->GetBuffer();
}

} // namespace

bool KVMSerializerManagerImpl::Register(KVMSerializer* serializer)
{
    const std::u16string type = TypeOf(serializer);
    if (type.empty()) return false;
    KVMLock lock;
    m_registry[type] = serializer;
    return true;
}

bool KVMSerializerManagerImpl::Unregister(const char16_t* type)
{
    if (type == nullptr) return true;
    KDKPtr<KVMSerializer> dropped;
    {
        KVMLock lock;
        auto found = m_registry.find(type);
        if (found == m_registry.end()) return true;
        dropped = found->second;
        m_registry.erase(found);
    }
    return true;
}

bool KVMSerializerManagerImpl::GetSerializers(int32_t kind, int32_t modes, KOSList** out)
{
    KVMLock lock;
    if (!KVMNewList(out)) return false;
    for (const auto& [type, serializer] : m_registry)
        if (serializer->GetKind() == kind && (serializer->GetModes() & modes) == modes) (*out)->AddTail(serializer.Get());
    return true;
}

bool KVMSerializerManagerImpl::GetSerializer(const char16_t* type, KVMSerializer** out)
{
    *out = nullptr;
    if (type == nullptr) return false;
    KVMLock lock;
    auto found = m_registry.find(type);
    if (found == m_registry.end()) return false;
    found->second->AddRef();
    *out = found->second.Get();
    return true;
}

bool KVMSerializerManagerImpl::Supports(const char16_t* type, int32_t kind, int32_t modes)
{
    KDKPtr<KVMSerializer> serializer;
    return GetSerializer(type, &serializer) && serializer->GetKind() == kind &&
           (serializer->GetModes() & modes) == modes;
}
