#include "KMSMultimediaFactoryImpl.h"

#include <new>

#include "KMSAudioClipImpl.h"
#include "KMSAudioClipTableImpl.h"
#include "KMSAudioPlayerImpl.h"
#include "KMSModuleGlobals.h"
#include "KMSMultimediaClipImpl.h"
#include "KMSMultimediaPlayerImpl.h"
#include "kos/KOSString.h"

namespace {

std::u16string TextOf(KOSString* string) { return string != nullptr ? std::u16string(string->GetBuffer()) : u""; }

template <class T>
bool Nothing(T** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

} // namespace

uint32_t KMSMultimediaFactoryImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSMultimediaFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KMSMultimediaSystem || *id == IID_KOSInterface) *out = static_cast<KMSMultimediaSystem*>(this);
    else if (*id == IID_KMSMultimediaFactory) *out = static_cast<KMSMultimediaFactory*>(this);
    else if (*id == IID_KMSAudioManager) *out = static_cast<KMSAudioManager*>(this);
    else if (*id == IID_KOSResourcePropertyFactory) *out = static_cast<KOSResourcePropertyFactory*>(this);
    else return false;
    AddRef();
    return true;
}

bool KMSMultimediaFactoryImpl::GetAudioPlayer(KMSAudioPlayer** out)
{
    if (out == nullptr) return false;
    *out = KMSModule().audioPlayer;
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KMSMultimediaFactoryImpl::CreateSystemAudioClip(const char16_t* name, KMSAudioClip** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    auto* clip = new (std::nothrow) KMSSysAudioClipImpl(name);
    if (clip == nullptr) return false;
    if (clip->GetAlias() == nullptr) {
        clip->Release();
        return false;
    }
    *out = clip;
    return true;
}

bool KMSMultimediaFactoryImpl::CreateAudioClip(KOSIO* stream, const char16_t* extension, KMSAudioClip** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (extension == nullptr) return false;
    std::lock_guard lock(m_lock);
    const auto found = m_map2.find(extension);
    return found != m_map2.end() && found->second->CreateClip(stream, out) && *out != nullptr;
}

bool KMSMultimediaFactoryImpl::CreateAudioClipFromFile(const char16_t* path, const char16_t* entry,
                                                       const char16_t* extension, KMSAudioClip** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::u16string wanted;
    if (extension != nullptr) {
        wanted = extension;
    } else {
        const char16_t* name = entry != nullptr ? entry : path;
        if (name == nullptr) return false;
        const std::u16string text(name);
        const size_t dot = text.rfind(u'.');
        if (dot == std::u16string::npos) return false;
        wanted = KMSLower(text.substr(dot + 1));
    }
    std::lock_guard lock(m_lock);
    const auto found = m_map2.find(wanted);
    return found != m_map2.end() && found->second->CreateClipFromFile(path, entry, out) && *out != nullptr;
}

bool KMSMultimediaFactoryImpl::OpenClip(const GUID* id, KMSMultimediaClip** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    auto* clip = new (std::nothrow) KMSMultimediaClipImpl(*id);
    if (clip == nullptr) return false;
    if (clip->GetContentPathForStore().empty()) {
        clip->Release();
        return false;
    }
    *out = clip;
    return true;
}

bool KMSMultimediaFactoryImpl::CreateClip(const char16_t* path, const char16_t* entry, const char16_t* extension,
                                          bool prepareNow, KMSMultimediaClip** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (path == nullptr || extension == nullptr) return false;
    auto* clip = new (std::nothrow) KMSMultimediaClipImpl(path, entry, extension, prepareNow);
    if (clip == nullptr) return false;
    if (!clip->IsValid()) {
        clip->Release();
        return false;
    }
    *out = clip;
    return true;
}

bool KMSMultimediaFactoryImpl::CreatePlayer(KMSMultimediaPlayer** out)
{
    if (out == nullptr) return false;
    *out = new (std::nothrow) KMSMultimediaPlayerImpl();
    return *out != nullptr;
}

bool KMSMultimediaFactoryImpl::RegisterSerializerCallback(KMSAudioSerializerCallback* callback)
{
    if (callback == nullptr) return false;
    KDKPtr<KOSString> extension;
    if (!callback->GetExtension(&extension) || !extension.IsValid()) return false;
    const uint32_t capabilities = callback->GetCapabilities();
    if (capabilities == 0) return false;
    const std::u16string key = TextOf(extension.Get());
    std::lock_guard lock(m_lock);
    bool stored = false;
    if ((capabilities & 0x1) != 0) {
        m_map1[key] = callback;
        stored = true;
    }
    if ((capabilities & 0x2) != 0) {
        m_map2[key] = callback;
        stored = true;
    }
    return stored;
}

bool KMSMultimediaFactoryImpl::UnregisterSerializerCallback(const char16_t* extension)
{
    if (extension == nullptr) return false;
    std::lock_guard lock(m_lock);
    m_map1.erase(extension);
    m_map2.erase(extension);
    return true;
}

bool KMSMultimediaFactoryImpl::GetSerializerExtensions(uint32_t capabilities, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if ((capabilities & 0x3) == 0 || !KDKObjectFactory.IsValid()) return false;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory->CreateList(&list) || !list.IsValid()) return false;
    std::vector<std::u16string> names;
    {
        std::lock_guard lock(m_lock);
        auto collect = [&](const std::map<std::u16string, KMSAudioSerializerCallback*>& map) {
            for (const auto& entry : map)
                if (std::find(names.begin(), names.end(), entry.first) == names.end()) names.push_back(entry.first);
        };
        if ((capabilities & 0x1) != 0) collect(m_map1);
        if ((capabilities & 0x2) != 0) collect(m_map2);
    }
    for (const std::u16string& name : names) {
        KDKPtr<KOSString> text;
        if (!KDKObjectFactory->CreateString(name.c_str(), &text) || !text.IsValid()) return false;
        list->AddTail(text.Get());
    }
    *out = KMSHandOut(list);
    return true;
}

bool KMSMultimediaFactoryImpl::IsSerializerRegistered(const char16_t* extension, uint32_t capabilities)
{
    if (extension == nullptr || (capabilities & 0x3) == 0) return false;
    std::lock_guard lock(m_lock);
    if ((capabilities & 0x1) != 0 && m_map1.count(extension) == 0) return false;
    if ((capabilities & 0x2) != 0 && m_map2.count(extension) == 0) return false;
    return true;
}

bool KMSMultimediaFactoryImpl::CreateProperty(KOSResource* resource, KOSResourceProperty** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (resource == nullptr) return false;
    KDKPtr<KMSAudioClipTableImpl> table;
    table.Attach(new (std::nothrow) KMSAudioClipTableImpl(resource));
    if (!table.IsValid() || !table->Parse()) return false;
    *out = KMSHandOut(table);
    return true;
}

bool KMSMultimediaFactoryImpl::SaveAudioClip(KMSIOAudioClipImpl* clip, const std::u16string& extension,
                                             KOSIO* destination)
{
    std::lock_guard lock(m_lock);
    const auto found = m_map2.find(extension);
    return found != m_map2.end() && found->second->SaveClip(clip, destination);
}

bool KMSCreateAudioClip(KOSIO* stream, const char16_t* extension, KMSAudioClip** out)
{
    if (out != nullptr) *out = nullptr;
    return KMSModule().factory != nullptr && KMSModule().factory->CreateAudioClip(stream, extension, out);
}
