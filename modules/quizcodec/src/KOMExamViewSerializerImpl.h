// KOMExamViewSerializerImpl: the object model's serializer of question pools exported for
// Blackboard ("zip"), load only. Load appends one new notebook of a vote-question page for every
// usable question and answers 0; 1 when no page could be made (or the stock question clip is
// missing), 3 for a file that is not a zip archive, 4 when the archive holds no usable pool.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"

// The clip store id of the stock vote-question clip.
KOS_DEFINE_ID(KOM_EXAMVIEW_QUESTION_CLIP, "{1C2DBB04-9984-480D-A2B6-C22C6A2EDDFA}");

class KOMExamViewSerializerImpl final : public KOMSerializer {
public:
    // Builds documents with `factory` (a reference is held).
    explicit KOMExamViewSerializerImpl(KOMObjectFactory* factory);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetExtension(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    uint32_t GetCapabilities() override { return 1; }
    uint32_t GetModeFlags(uint32_t) override { return 3072; }
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* reserved, KOSEventListener* progress,
                  uint32_t flag) override;
    // Writing pools is not supported.
    uint32_t Save(KOSCollection*, const char16_t*, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        return 2;
    }

private:
    ~KOMExamViewSerializerImpl() override = default;

    int32_t m_refCount = 1;
    KDKPtr<KOMObjectFactory> m_factory;
};
