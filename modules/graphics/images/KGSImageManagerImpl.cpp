#include "KGSImageManagerImpl.h"

#include <atomic>

#include "KGSImageCommon.h"

namespace {
std::atomic<KGSImageManagerImpl*> g_imageManager{nullptr};
} // namespace

KGSImageManagerImpl* KGSGetImageManager() { return g_imageManager.load(); }
void KGSSetImageManager(KGSImageManagerImpl* manager) { g_imageManager.store(manager); }

KGSImageManagerImpl::KGSImageManagerImpl(uint32_t eventType) : m_eventType(eventType)
{
    if (KDKThreadFactory.IsValid()) KDKThreadFactory->CreateThreadSync(&m_lock);
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventCaster(&m_caster);
}

bool KGSImageManagerImpl::QueryInterface(const GUID* id, void** out)
{
    return KGSAnswerQuery(this, id, out, IID_KGSImageManager, IID_KOSEventCaster, IID_KOSInterface);
}

bool KGSImageManagerImpl::AddListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->AddListener(listener);
}

bool KGSImageManagerImpl::RemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}

bool KGSImageManagerImpl::HasListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->HasListener(listener);
}

void KGSImageManagerImpl::CastTypeEvent(uint32_t code, const std::u16string& mimeType)
{
    if (!m_caster.IsValid() || !KDKEventFactory.IsValid()) return;
    KGS_IMAGE_TYPE_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_eventType, 0, code);
    record.mimeType = mimeType.c_str();
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_caster->Cast(event.Get());
}

bool KGSImageManagerImpl::RegisterImageType(const char16_t* mimeType, const char16_t* description,
                                            KOSCollection* extensions, uint32_t flags,
                                            KGSImageSerializerCallback* serializer, uint32_t)
{
    if (mimeType == nullptr) return false;
    const std::u16string key(mimeType);
    {
        KGSImageLock hold(m_lock.Get());
        if (m_types.count(key) != 0) return false;
        m_types.emplace(key, KGS_IMAGE_SERIALIZER_INFO{flags, description != nullptr ? description : u"",
                                                       KGSStringsOf(extensions), serializer});
    }
    CastTypeEvent(KGS_EVENT_IMAGE_TYPE_REGISTERED, key);
    return true;
}

bool KGSImageManagerImpl::UnregisterImageType(const char16_t* mimeType)
{
    if (mimeType == nullptr) return false;
    const std::u16string key(mimeType);
    {
        KGSImageLock hold(m_lock.Get());
        if (m_types.erase(key) == 0) return false;
    }
    CastTypeEvent(KGS_EVENT_IMAGE_TYPE_UNREGISTERED, key);
    return true;
}

bool KGSImageManagerImpl::GetImageTypes(uint32_t flags, KOSList** out, uint32_t)
{
    std::vector<std::u16string> types;
    {
        KGSImageLock hold(m_lock.Get());
        for (const auto& [type, info] : m_types)
            if (flags == 0 || (flags & info.flags) != 0) types.push_back(type);
    }
    *out = KGSNewStringList(types);
    return *out != nullptr;
}

bool KGSImageManagerImpl::GetImageTypeForExtension(const char16_t* extension, KOSString** out)
{
    *out = nullptr;
    if (extension == nullptr) return false;
    KGSImageLock hold(m_lock.Get());
    for (const auto& [type, info] : m_types)
        for (const std::u16string& e : info.extensions)
            if (e == extension) {
                *out = KGSNewString(type.c_str());
                return *out != nullptr;
            }
    return false;
}

bool KGSImageManagerImpl::GetImageTypeDescription(const char16_t* mimeType, KOSString** out)
{
    *out = nullptr;
    if (mimeType == nullptr) return false;
    KGSImageLock hold(m_lock.Get());
    auto it = m_types.find(mimeType);
    if (it == m_types.end()) return false;
    *out = KGSNewString(it->second.description.c_str());
    return *out != nullptr;
}

bool KGSImageManagerImpl::GetImageTypeExtensions(const char16_t* mimeType, KOSList** out, uint32_t)
{
    *out = nullptr;
    if (mimeType == nullptr) return false;
    KGSImageLock hold(m_lock.Get());
    auto it = m_types.find(mimeType);
    if (it == m_types.end()) return false;
    *out = KGSNewStringList(it->second.extensions);
    return *out != nullptr;
}

bool KGSImageManagerImpl::IsImageType(const char16_t* mimeType, uint32_t flags)
{
    if (mimeType == nullptr) return false;
    KGSImageLock hold(m_lock.Get());
    auto it = m_types.find(mimeType);
    return it != m_types.end() && (it->second.flags & flags) == flags;
}

KGSImageSerializerCallback* KGSImageManagerImpl::GetSerializer(const char16_t* mimeType)
{
    if (mimeType == nullptr) return nullptr;
    KGSImageLock hold(m_lock.Get());
    auto it = m_types.find(mimeType);
    return it != m_types.end() ? it->second.serializer : nullptr;
}
