// KSAMessageSettings: the recorder's three settings (audio quality, video quality, video format)
// and the recorder's "editable" flag, shared between the system process (the host, which keeps
// them in the registry and shows them on the settings page) and the recorder program (the
// client) through the bus object "KSARecorderSettings". Values are read and written under
// Lock/Unlock; changes marked inside travel at the outermost Unlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"

inline constexpr char16_t KSA_RECORDER_SETTINGS_NAME[] = u"KSARecorderSettings";
// Value ids on the bus.
inline constexpr uint32_t RECORDER_SETTING_AUDIO_QUALITY = 0;
inline constexpr uint32_t RECORDER_SETTING_VIDEO_QUALITY = 1;
inline constexpr uint32_t RECORDER_SETTING_VIDEO_FORMAT = 2;
inline constexpr uint32_t RECORDER_SETTING_EDITABLE = 3;
// The registry node of the settings (applications section).
inline constexpr char16_t KSA_RECORDER_SETTINGS_KEY[] = u"Recorder";

class KSAMessageSettings final : public KOSInterface, public KOSMessageObjectCallback {
public:
    // Called with the id and the new value when the other side changed a value (under the lock).
    using Listener = std::function<void(uint32_t id, uint32_t value)>;

    // The host (KOS_MESSAGE_OBJECT_HOST) first loads the stored values; the client starts from
    // the defaults. Without a bus the object keeps its values to itself.
    explicit KSAMessageSettings(uint32_t kind);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    void Lock();
    void Unlock();
    void SetListener(Listener listener) { m_listener = std::move(listener); }

    // Under the lock.
    uint32_t AudioQuality() const { return m_values[0]; }
    uint32_t VideoQuality() const { return m_values[1]; }
    uint32_t VideoFormat() const { return m_values[2]; }
    bool Editable() const { return m_editable != 0; }
    // Host, from the page: stores a value (ids 0 to 2), writes the three to the registry and
    // sends the value.
    void SetValueOfPage(uint32_t id, uint32_t value);
    // Client, from the recorder: stores the flag and sends it.
    void SetEditable(bool editable);

    // The values in the registry (the host's; missing or short values keep what is there).
    void LoadRegistry();
    void SaveRegistry() const;

    // KOSMessageObjectCallback.
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent*, KOSData**) override { return false; }
    bool CreateNotificationEvent(const void*, uint32_t, KOSEvent**) override { return false; }

private:
    ~KSAMessageSettings() override;

    std::atomic<uint32_t> m_refCount{1};
    bool m_host;
    uint32_t m_values[3] = {2, 3, 1};
    uint8_t m_editable = 0;
    Listener m_listener;
    KDKPtr<KOSMessageObject> m_object;
    std::recursive_mutex m_lock; // without a bus object
};
