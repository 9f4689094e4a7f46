// The vote view's own displays: players of the multimedia system's player interface that draw
// with the graphics module, made by display type id, not from a clip. A host window paints a
// display through Draw and hands it its mouse and keys; the display reports what the user asked
// for as property-change events (multimedia event type, group 2 code 1, "KMS_PROPERTY_CHANGED")
// on its own event source.
//
// The self-paced test display {25C1AF7F-B640-4ECB-A197-ADBF85D6F7CD}: it shows whether the test
// waits ("MM_VOTE_QUESTION_MODE" "START") or runs ("POLLING") as a start or stop button, or that
// no vote device is there while "MM_VOTE_DEVICE_CONNECTED" is not "TRUE"; a left click on the
// button or the space key raises "MM_QUESTION_CHANGE_MODE". Other properties are kept as set.
//
// The result displays of the results window are in KVMVoteViewResultDisplays.h.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kdk/KDKPtr.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSGeometry.h"

KOS_DEFINE_ID(KVM_DISPLAY_SELF_PACED, "{25C1AF7F-B640-4ECB-A197-ADBF85D6F7CD}");

// A new display of type `type`, with one reference for the caller; false (out null) for a type
// the module does not make.
bool KVMCreateVoteDisplay(const GUID* type, KMSMultimediaPlayer** out);

// Casts "KMS_PROPERTY_CHANGED" of `name` for `player` on `source` (nothing when a service is
// missing).
void KVMRaisePropertyChanged(KMSMultimediaPlayer* player, KOSEventSource* source, const char16_t* name);
// The property that a display reports changed, when `event` is such a report; empty otherwise.
std::u16string KVMChangedProperty(KOSEvent* event);

// What the module's displays share: counting, size, flags, the properties as set, the event
// source, and a player's operations that a drawn display has no use for.
class KVMVoteDisplay : public KMSMultimediaPlayer {
public:
    // KOSInterface
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    KMS_SIZE GetSize() override { return m_size; }
    bool SetSize(KMS_SIZE size) override;
    bool ModifyFlags(uint32_t set, uint32_t clear) override;
    uint32_t GetFlags() override { return m_flags; }
    uint32_t Open(KMSMultimediaClip*, const char16_t*) override { return KMS_OPEN_OK; }
    bool Close() override { return true; }
    bool Play() override { return true; }
    bool Pause() override { return false; }
    bool Stop() override { return true; }
    int32_t GetState() override { return 1; }
    bool CanSeek() override { return false; }
    uint32_t GetDuration() override { return 0; }
    bool SetPosition(uint32_t) override { return false; }
    uint32_t GetPosition() override { return 0; }
    bool FastForward() override { return false; }
    bool Rewind() override { return false; }
    bool Reserved1() override { return false; }
    bool Reserved2() override { return false; }
    bool Reserved3() override { return false; }
    void OnMouseMove(uint8_t, float, float) override {}
    void OnMouseDown(uint8_t, float, float) override {}
    void OnMouseUp(uint8_t, float, float) override {}
    void OnMouseClick(uint8_t, float, float) override {}
    void OnMouseDoubleClick(uint8_t, float, float) override {}
    void OnKeyDown(uint8_t) override {}
    void OnKeyUp(uint8_t) override {}
    void OnChar(char16_t) override {}
    void OnFocusChanged(bool) override {}
    // Keeps the value as set.
    bool SetProperty(const char16_t* name, const char16_t* value) override;
    bool GetProperty(const char16_t* name, KOSString** value) override;
    bool SendCommand(const char16_t*) override { return false; }
    bool GetEventSource(KOSEventSource** out) override;

protected:
    explicit KVMVoteDisplay(KMS_SIZE natural);
    virtual ~KVMVoteDisplay() = default;

    std::u16string Property(const char16_t* name) const;
    // Casts "KMS_PROPERTY_CHANGED" of `name` on the display's source.
    void RaisePropertyChanged(const char16_t* name);

    KMS_SIZE m_size;
    std::map<std::u16string, std::u16string> m_properties;

private:
    uint32_t m_refCount = 1;
    uint32_t m_flags = 0;
    KDKPtr<KOSEventSource> m_source;
};

class KVMSelfPacedDisplay final : public KVMVoteDisplay {
public:
    static constexpr float kWidth = 600, kHeight = 120;

    KVMSelfPacedDisplay();

    // The button's rectangle in the display's own coordinates.
    KOSRECT GetButtonRect() const;
    // Whether the display shows the start button, the stop button or the missing device.
    bool IsDeviceShown() const;
    bool IsRunningShown() const;

    void Draw(KGSGraphics* graphics) override;
    void OnMouseUp(uint8_t key, float x, float y) override;
    void OnKeyDown(uint8_t key) override;

private:
    ~KVMSelfPacedDisplay() override = default;
};
