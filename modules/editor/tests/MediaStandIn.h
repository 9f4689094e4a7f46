// Stand-ins for the multimedia system in the editor's tests: one object answering as its manager
// (sounds "wav", videos "avi") and its factory, whose clips lend a preview picture.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "KOMHelperSupport.h"
#include "KOSRefCounted.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMultimediaDeclarations.h"
#include "kgs/KGSImage.h"

// A clip of the multimedia system that lends a preview picture, or none.
class PreviewClip final : public KOSRefCounted<UnusedClipOperations> {
public:
    explicit PreviewClip(KGSImage* preview) : preview(preview) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaClip, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        AddRef();
        *out = this;
        return true;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    uint32_t GetPreviewImage(KGSImage** out, const char16_t*) override
    {
        if (out != nullptr) *out = preview.Get();
        return preview.IsValid() ? 0 : 2;
    }
    KDKPtr<KGSImage> preview;
};

// The multimedia system's manager and factory in one: "wav" sounds and "avi" videos, whose clips
// show `preview`; it records the clips asked for, and makes none while `makesClips` is false.
class MediaStandIn final : public KOSRefCounted<UnusedFactoryOperations>, public UnusedManagerOperations {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KMSMultimediaManager) {
            AddRef();
            *out = static_cast<KMSMultimediaManager*>(this);
            return true;
        }
        return KOSAnswerQuery(static_cast<KMSMultimediaFactory*>(this), id, out, IID_KMSMultimediaFactory,
                              IID_KOSInterface);
    }
    uint32_t AddRef() override { return KOSRefCounted<UnusedFactoryOperations>::AddRef(); }
    uint32_t Release() override { return KOSRefCounted<UnusedFactoryOperations>::Release(); }
    bool IsSupportedType(const char16_t* extension) override
    {
        return extension != nullptr && (std::u16string(extension) == u"wav" || std::u16string(extension) == u"avi");
    }
    bool GetSupportedTypes(uint32_t kinds, KOSList** out) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (const auto& [extension, kind] : {std::pair{u"wav", 1u}, std::pair{u"avi", 2u}}) {
            if ((kind & kinds) != kind) continue;
            KDKPtr<KOSString> text;
            KOMMakeString(extension, &text);
            (*out)->AddTail(text.Get());
        }
        return true;
    }
    bool CreateClip(const char16_t* path, const char16_t* entry, const char16_t* extension, bool, KMSMultimediaClip** out) override
    {
        asked.push_back(KOMText(path) + u"|" + KOMText(entry) + u"|" + KOMText(extension));
        *out = makesClips ? new PreviewClip(preview.Get()) : nullptr;
        return makesClips;
    }
    KDKPtr<KGSImage> preview;
    bool makesClips = true;
    std::vector<std::u16string> asked;
};

