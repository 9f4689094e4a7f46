// Stand-ins of the multimedia module for the quiz codec's tests: the vote-question clip, a player
// that takes the question block and draws a fill, and a factory that makes such players and
// opens a stored clip.
#pragma once

#include <string>

#include "KOSRefCounted.h"
#include "QuizTestSupport.h"
#include "UnusedMultimediaOperations.h"
#include "kgs/KGSGraphics.h"
#include "kms/KMSMultimedia.h"

class QuestionClip final : public KOSRefCounted<UnusedClipOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaClip, IID_KOSObject, IID_KOSInterface);
    }
    // The object model shares equal clips and keeps copies: every copy is equal.
    bool Clone(KOSObject** out) override
    {
        *out = new QuestionClip;
        return true;
    }
    int32_t Compare(KOSObject* other) override { return KOSCompareTypeIds(GetTypeId(), other->GetTypeId()); }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    int32_t GetKind() override { return 4; }
    uint32_t GetPreviewImage(KGSImage** out, const char16_t*) override
    {
        if (!preview.IsValid()) return UnusedClipOperations::GetPreviewImage(out, nullptr);
        if (out != nullptr) *out = preview.Get();
        return 0;
    }
    KDKPtr<KGSImage> preview;
};

// A player of the question display: it takes the block and draws a fill.
class QuestionPlayer final : public KOSRefCounted<UnusedPlayerOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaPlayer, IID_KOSInterface);
    }
    uint32_t Open(KMSMultimediaClip*, const char16_t*) override { return KMS_OPEN_OK; }
    bool Close() override { return true; }
    bool SetSize(KMS_SIZE s) override
    {
        size = s;
        return true;
    }
    bool GetProperty(const char16_t* name, KOSString** value) override
    {
        *value = nullptr;
        return std::u16string(name) == u"MM_PROPERTIES" &&
               KDKObjectFactory->CreateString(u"<PROPERTIES><PROPERTY NAME=\"MM_VOTE_QUESTION\" READ_ONLY=\"FALSE\" "
                                              u"SERIALIZE=\"TRUE\" TYPE=\"XML\"/></PROPERTIES>",
                                              value);
    }
    bool SetProperty(const char16_t* name, const char16_t* value) override
    {
        given += std::u16string(name) + u"=" + value;
        return true;
    }
    void Draw(KGSGraphics* g) override { g->FillRectangle(0, 0, size.width, size.height, 0xFF204080); }

    KMS_SIZE size{0, 0};
    std::u16string given;
};

class QuestionMedia final : public KOSRefCounted<UnusedFactoryOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaFactory, IID_KOSInterface);
    }
    bool CreatePlayer(KMSMultimediaPlayer** out) override
    {
        if (player != nullptr) player->Release(); // only the last one is held
        player = new QuestionPlayer;
        player->AddRef();
        *out = player;
        return true;
    }
    bool OpenClip(const GUID* id, KMSMultimediaClip** out) override
    {
        *out = nullptr;
        if (!clip.IsValid() || id == nullptr || *id != stored) return false;
        *out = clip.Get();
        clip->AddRef();
        return true;
    }

    QuestionPlayer* player = nullptr;  // the last one, held
    KDKPtr<KMSMultimediaClip> clip;    // what OpenClip answers for `stored`
    GUID stored{};
    ~QuestionMedia() override
    {
        if (player != nullptr) player->Release();
    }
};

