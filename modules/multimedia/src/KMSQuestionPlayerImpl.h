// KMSQuestionPlayerImpl: the real player of question clips ("kvq"). It plays nothing: it shows
// the vote question its object hands it as the property MM_VOTE_QUESTION (a QUESTION block:
// TYPE "TF" or the letters of its answers, a TEXT and one ANSWER per answer): the question's
// text at the top and one row per answer, each behind a disc with its letter (T and F, or A to
// E). Without a question it shows the empty display, a white area in a grey frame. Made by the
// player proxy on its thread and called only there.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kms/KMSMultimedia.h"

class KMSMultimediaPlayerImpl;
class KGSGraphics;

class KMSQuestionPlayerImpl final : public KMSMultimediaPlayer {
public:
    // The display's own size, before a host sets another.
    static constexpr KMS_SIZE kNaturalSize{410, 320};
    // What the player declares as "MM_PROPERTIES".
    static constexpr const char16_t* kProperties =
        u"<PROPERTIES><PROPERTY NAME=\"MM_VOTE_QUESTION\" READ_ONLY=\"FALSE\" SERIALIZE=\"TRUE\" TYPE=\"XML\"/>"
        u"</PROPERTIES>";

    // `owner` is the proxy (not held: it outlives the player).
    explicit KMSQuestionPlayerImpl(KMSMultimediaPlayerImpl* owner) : m_owner(owner) {}

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    KMS_SIZE GetSize() override { return m_size; }
    bool SetSize(KMS_SIZE size) override;
    bool ModifyFlags(uint32_t set, uint32_t clear) override;
    uint32_t GetFlags() override { return m_flags; }
    uint32_t Open(KMSMultimediaClip* clip, const char16_t* parameters) override;
    bool Close() override;
    bool Play() override { return false; }
    bool Pause() override { return false; }
    bool Stop() override { return false; }
    int32_t GetState() override { return 0; }
    bool CanSeek() override { return false; }
    uint32_t GetDuration() override { return 0; }
    bool SetPosition(uint32_t) override { return false; }
    uint32_t GetPosition() override { return 0; }
    bool FastForward() override { return false; }
    bool Rewind() override { return false; }
    bool Reserved1() override { return false; }
    bool Reserved2() override { return false; }
    bool Reserved3() override { return false; }
    void Draw(KGSGraphics* graphics) override;
    void OnMouseMove(uint8_t, float, float) override {}
    void OnMouseDown(uint8_t, float, float) override {}
    void OnMouseUp(uint8_t, float, float) override {}
    void OnMouseClick(uint8_t, float, float) override {}
    void OnMouseDoubleClick(uint8_t, float, float) override {}
    void OnKeyDown(uint8_t) override {}
    void OnKeyUp(uint8_t) override {}
    void OnChar(char16_t) override {}
    void OnFocusChanged(bool) override {}
    // MM_VOTE_QUESTION takes a QUESTION block (false, and the question kept, for anything else);
    // KMS_PREVIEW_IMAGE is taken and changes nothing.
    bool SetProperty(const char16_t* name, const char16_t* value) override;
    // MM_PROPERTIES, and MM_VOTE_QUESTION once one was set.
    bool GetProperty(const char16_t* name, KOSString** value) override;
    bool SendCommand(const char16_t*) override { return false; }
    bool GetEventSource(KOSEventSource** out) override;

    // The letters of the answer rows of the question shown (empty without one).
    std::u16string Letters() const;

private:
    ~KMSQuestionPlayerImpl() override = default;

    std::atomic<uint32_t> m_refCount{1};
    KMSMultimediaPlayerImpl* const m_owner;
    KDKPtr<KMSMultimediaClip> m_clip;
    KMS_SIZE m_size = kNaturalSize;
    uint32_t m_flags = 0;
    std::u16string m_block; // as it was set
    std::u16string m_type;
    std::u16string m_text;
    std::vector<std::u16string> m_answers;
};
