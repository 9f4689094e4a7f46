#include "KMSAudioClipImpl.h"

#include <cstring>

#include "KMSMultimediaFactoryImpl.h"
#include "KMSModuleGlobals.h"
#include "kdk/KDKObjectModel.h"

uint32_t KMSAudioClipImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSAudioClipImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSAudioClip && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KMSAudioClip*>(this);
    return true;
}

bool KMSAudioClipImpl::Clone(KOSObject** out)
{
    if (out == nullptr) return false;
    AddRef();
    *out = this;
    return true;
}

namespace {

struct SystemSound {
    const char16_t* name;
    const char16_t* alias;
    const char16_t* entry;
};
constexpr SystemSound kSystemSounds[] = {
    {u"SND_SYSTEM_INFORMATION", u"Asterisk", u"sounds/information.mp3"},
    {u"SND_SYSTEM_QUESTION", u"Question", u"sounds/question.mp3"},
    {u"SND_SYSTEM_WARNING", u"Exclamation", u"sounds/warning.mp3"},
    {u"SND_SYSTEM_ERROR", u"Critical Stop", u"sounds/error.mp3"},
};

// The type ids byte by byte, as unsigned values.
int32_t CompareIds(const GUID* a, const GUID* b)
{
    const int order = std::memcmp(a, b, sizeof(GUID));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

KOSIO* NewMemoryCopy(KOSIO* source)
{
    KDKPtr<KOSIO> memory;
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateMemoryIO(&memory) || !memory.IsValid() ||
        !memory->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE))
        return nullptr;
    const bool copied = KDKCopyIO(source, memory.Get());
    memory->SetPosition(0);
    if (!copied) return nullptr;
    return KMSHandOut(memory);
}

} // namespace

KMSSysAudioClipImpl::KMSSysAudioClipImpl(const char16_t* name) : m_name(name != nullptr ? name : u"")
{
    for (const SystemSound& sound : kSystemSounds)
        if (m_name == sound.name) {
            m_alias = sound.alias;
            m_entry = sound.entry;
        }
}

int32_t KMSSysAudioClipImpl::Compare(KOSObject* other)
{
    if (other == nullptr) return 1;
    if (other == this) return 0;
    if (const int32_t byType = CompareIds(GetTypeId(), other->GetTypeId()); byType != 0) return byType;
    const auto* sound = static_cast<KMSSysAudioClipImpl*>(static_cast<KMSAudioClip*>(other));
    const int order = m_name.compare(sound->m_name);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

KMSIOAudioClipImpl::KMSIOAudioClipImpl(KOSIO* stream, const char16_t* extension)
    : m_extension(extension != nullptr ? extension : u"")
{
    KDKPtr<KOSIO> memory;
    if (KDKIOFactory.IsValid() && KDKIOFactory->CreateMemoryIO(&memory) && memory.IsValid() &&
        memory->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE)) {
        if (stream != nullptr) KDKCopyIO(stream, memory.Get());
        memory->SetPosition(0);
        m_data = memory;
    }
}

KMSIOAudioClipImpl::KMSIOAudioClipImpl(const char16_t* path, const char16_t* entry, const char16_t* extension)
    : m_hasPath(path != nullptr), m_path(path != nullptr ? path : u""), m_hasEntry(entry != nullptr),
      m_entry(entry != nullptr ? entry : u""), m_extension(extension != nullptr ? extension : u"")
{
}

int32_t KMSIOAudioClipImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (other == nullptr || other->GetTypeId() == nullptr || *other->GetTypeId() != KMS_TYPE_IO_AUDIO_CLIP)
        return ByAddress(other);
    auto* clip = static_cast<KMSIOAudioClipImpl*>(static_cast<KMSAudioClip*>(other));
    if (m_data.IsValid() && clip->m_data.IsValid()) return m_data.Get() == clip->m_data.Get() ? 0 : ByAddress(other);
    if (!m_hasPath || !clip->m_hasPath || m_path != clip->m_path) return ByAddress(other);
    if (!m_hasEntry && !clip->m_hasEntry) return 0;
    if (m_hasEntry && clip->m_hasEntry && m_entry == clip->m_entry) return 0;
    return ByAddress(other);
}

KOSIO* KMSIOAudioClipImpl::OpenStream()
{
    if (m_data.IsValid()) {
        m_data->SetPosition(0);
        KOSIO* copy = NewMemoryCopy(m_data.Get());
        m_data->SetPosition(0);
        return copy;
    }
    if (!KDKIOFactory.IsValid() || !m_hasPath) return nullptr;
    if (m_hasEntry) {
        KDKPtr<KOSZipFileIO> zip;
        if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip.IsValid() || !zip->Open(m_path.c_str(), KOS_IO_READ) ||
            !zip->OpenEntry(m_entry.c_str()))
            return nullptr;
        return KMSHandOut(zip);
    }
    KDKPtr<KOSIO> file;
    if (!KDKIOFactory->CreateFileIO(&file) || !file.IsValid() || !file->Open(m_path.c_str(), KOS_IO_READ)) return nullptr;
    return KMSHandOut(file);
}

bool KMSIOAudioClipImpl::SaveTo(KOSIO* destination, const char16_t* extension)
{
    if (extension == nullptr || m_extension != extension || KMSModule().factory == nullptr) return false;
    return KMSModule().factory->SaveAudioClip(this, m_extension, destination);
}
