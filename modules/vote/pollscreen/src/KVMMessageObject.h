// KVMMessageObject: the vote settings every process of a desktop shares through the message
// object "KVMVoteSettings": "Buttons Mode", "Self Paced Show Score" and "Capture Image", the
// handsets' raised hands and the owner of the running activity. The system process hosts it and
// keeps the three settings in the machine registry's key "KVM"; every other process holds a
// client copy.
//
// Values on the bus (little-endian): 0 raised hands, 8 bytes per handset (u32 handset, u32 flag);
// 1 buttons mode, u32; 2 show score and 3 capture image, one byte each; 4 the owner, u32 process
// id (-1 none) and u32 manager number (0 none). A manager number is given by this process to
// each manager it makes (KVMNextManagerNumber), so two managers never look alike.
//
// Every value is read and written under the bus object's lock; notifications (vote view events,
// group 0: 0 raised hands, 1 settings, 2 owner) are cast after the lock is let go.
#pragma once

#include <cstdint>
#include <map>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"
#include "kvm/KVMVoteView.h"

inline constexpr uint32_t KVOTE_VALUE_RAISED_HANDS = 0;
inline constexpr uint32_t KVOTE_VALUE_BUTTONS_MODE = 1;
inline constexpr uint32_t KVOTE_VALUE_SHOW_SCORE = 2;
inline constexpr uint32_t KVOTE_VALUE_CAPTURE_IMAGE = 3;
inline constexpr uint32_t KVOTE_VALUE_OWNER = 4;
inline constexpr uint32_t KVOTE_NO_PROCESS = 0xFFFFFFFF;

// A number for a new manager of this process, never 0 and never given twice.
uint32_t KVMNextManagerNumber();

class KVMMessageObject final : public KOSInterface, public KOSMessageObjectCallback {
public:
    // `systemProcess`: host the object and keep the settings in the registry. `eventType` is the
    // number of the vote view event type. Without `onBus` the values stay in this object (for
    // reading blocks outside a desktop). Check IsUsable after.
    KVMMessageObject(bool systemProcess, uint32_t eventType, bool onBus = true);

    bool IsUsable() const { return m_object.IsValid() && m_source.IsValid(); }

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KOSMessageObjectCallback
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;

    void Lock();
    void Unlock();
    bool GetEventSource(KOSEventSource** out);

    uint32_t GetButtonsMode();
    bool GetSelfPacedShowScore();
    bool GetCaptureImage();
    void SetButtonsMode(uint32_t mode);
    void SetSelfPacedShowScore(bool show);
    void SetCaptureImage(bool capture);

    std::map<uint32_t, bool> GetRaisedHands();
    void SetRaisedHand(uint32_t handset, bool raised);
    void ClearRaisedHands();

    bool AcquireOwner(uint32_t manager);
    bool ReleaseOwner(uint32_t manager);
    bool IsOwnerOrFree(uint32_t manager);
    // The application of process `processId` ended: when it owned the activity the owner is
    // cleared and the answer is false (the caller then stops the device); true otherwise.
    bool ReleaseOwnerOfProcess(uint32_t processId);
    // The owner as (process id, manager number).
    void GetOwner(uint32_t* process, uint32_t* manager);

    void Notify(uint8_t code);

private:
    ~KVMMessageObject() override;
    void LoadSettings();
    void SaveSettings();
    // Stores a setting under the lock, marks it changed and notifies.
    template <class T>
    void ChangeSetting(T& field, T value, uint32_t id);

    int32_t m_refCount = 1;
    bool m_systemProcess;
    uint32_t m_eventType;
    KDKPtr<KOSMessageObject> m_object;
    KDKPtr<KOSEventSource> m_source;
    std::map<uint32_t, bool> m_raisedHands;
    uint32_t m_buttonsMode = 1;
    bool m_showScore = true;
    bool m_captureImage = true;
    uint32_t m_ownerProcess = KVOTE_NO_PROCESS;
    uint32_t m_ownerManager = 0;
};
