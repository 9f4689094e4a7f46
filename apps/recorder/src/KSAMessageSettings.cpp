#include "KSAMessageSettings.h"

#include <cstring>

#include "kdk/KDKCore.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSRegistry.h"

namespace {

constexpr const char16_t* kRegistryNames[3] = {u"Audio Quality", u"Video Quality", u"Video Format"};
constexpr uint32_t kIds[4] = {RECORDER_SETTING_AUDIO_QUALITY, RECORDER_SETTING_VIDEO_QUALITY,
                              RECORDER_SETTING_VIDEO_FORMAT, RECORDER_SETTING_EDITABLE};

} // namespace

KSAMessageSettings::KSAMessageSettings(uint32_t kind) : m_host(kind == KOS_MESSAGE_OBJECT_HOST)
{
    if (m_host) LoadRegistry();
    if (KDKMessageFactory.IsValid() &&
        !KDKMessageFactory->CreateMessageObject(KSA_RECORDER_SETTINGS_NAME, kind, this, kIds, 4, &m_object))
        m_object.Release();
}

KSAMessageSettings::~KSAMessageSettings()
{
    if (m_host) SaveRegistry();
    m_object.Release();
}

uint32_t KSAMessageSettings::AddRef() { return ++m_refCount; }

uint32_t KSAMessageSettings::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAMessageSettings::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

void KSAMessageSettings::Lock()
{
    if (m_object.IsValid()) m_object->Lock();
    else m_lock.lock();
}

void KSAMessageSettings::Unlock()
{
    if (m_object.IsValid()) m_object->Unlock();
    else m_lock.unlock();
}

void KSAMessageSettings::LoadRegistry()
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS,
                                              KSA_RECORDER_SETTINGS_KEY);
    if (!key.IsValid()) return;
    // A value shorter than 4 bytes is not a setting: the value held stays.
    for (size_t i = 0; i < 3; ++i) KDKReadSettingBytes(key.Get(), kRegistryNames[i], &m_values[i], 4);
}

void KSAMessageSettings::SaveRegistry() const
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS,
                                              KSA_RECORDER_SETTINGS_KEY);
    if (!key.IsValid()) return;
    for (size_t i = 0; i < 3; ++i) KDKWriteSettingBytes(key.Get(), kRegistryNames[i], &m_values[i], 4);
}

void KSAMessageSettings::SetValueOfPage(uint32_t id, uint32_t value)
{
    if (id > RECORDER_SETTING_VIDEO_FORMAT) return;
    Lock();
    m_values[id] = value;
    SaveRegistry();
    if (m_object.IsValid()) m_object->SetValueChanged(id);
    Unlock();
}

void KSAMessageSettings::SetEditable(bool editable)
{
    Lock();
    m_editable = editable ? 1 : 0;
    if (m_object.IsValid()) m_object->SetValueChanged(RECORDER_SETTING_EDITABLE);
    Unlock();
}

bool KSAMessageSettings::SetValue(uint32_t id, const void* data, uint32_t size)
{
    if (data == nullptr) return false;
    if (id <= RECORDER_SETTING_VIDEO_FORMAT) {
        // A value shorter than its 4 bytes is not read.
        if (size < 4) return false;
        std::memcpy(&m_values[id], data, 4);
        if (m_host) SaveRegistry();
        if (m_listener) m_listener(id, m_values[id]);
        return true;
    }
    if (id == RECORDER_SETTING_EDITABLE && size >= 1) {
        m_editable = *static_cast<const uint8_t*>(data);
        if (m_listener) m_listener(id, m_editable);
    }
    return false;
}

bool KSAMessageSettings::GetValue(uint32_t id, KOSData** out)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid()) return false;
    if (id <= RECORDER_SETTING_VIDEO_FORMAT) return KDKObjectFactory->CreateData(&m_values[id], 4, true, out);
    if (id == RECORDER_SETTING_EDITABLE) return KDKObjectFactory->CreateData(&m_editable, 1, true, out);
    return false;
}
