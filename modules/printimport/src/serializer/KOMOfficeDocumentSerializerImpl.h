// The serializers of the print-capture module. KOMPrintSerializerBase answers what they share:
// the reference count, the extension and description texts and the mode flags.
// KOMOfficeDocumentSerializerImpl imports Word ("doc", "docx") and PowerPoint ("ppt", "pptx")
// files as notebooks of page pictures, load only: the file is printed to the virtual printer and
// each printed page becomes the background of one page.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMStoppableLoad.h"

class KOMPrintSerializerBase : public KOMSerializer, public KOMStoppableLoad {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetExtension(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    uint32_t GetModeFlags(uint32_t) override { return 3072; }
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t*, KOSEventListener* progress,
                  uint32_t) override
    {
        return Import(documents, path, progress, nullptr);
    }
    uint32_t LoadStoppable(KOSList* documents, const char16_t* path, KOSEventListener* progress,
                           const std::atomic<bool>* stop) override
    {
        return Import(documents, path, progress, stop);
    }

protected:
    // The load: 0 with the new document appended; 1 when no page came; 6 when printing failed or
    // `stop` (when given) was set. Each page that comes is told to `progress` as a progress event
    // of the load (phase 1) whose current count is the pages so far (the total is not known).
    virtual uint32_t Import(KOSList* documents, const char16_t* path, KOSEventListener* progress,
                            const std::atomic<bool>* stop) = 0;

    // `eventType` is the object model's event type, the type of the progress events.
    KOMPrintSerializerBase(const char16_t* extension, const char16_t* description, KOMObjectFactory* factory,
                           uint32_t eventType);
    virtual ~KOMPrintSerializerBase() = default;

    std::u16string m_extension, m_description;
    KDKPtr<KOMObjectFactory> m_factory;
    uint32_t m_eventType;

private:
    int32_t m_refCount = 1;
};

class KOMOfficeDocumentSerializerImpl final : public KOMPrintSerializerBase {
public:
    KOMOfficeDocumentSerializerImpl(const char16_t* extension, const char16_t* description, KOMObjectFactory* factory,
                                    uint32_t eventType = 0)
        : KOMPrintSerializerBase(extension, description, factory, eventType)
    {
    }

    uint32_t GetCapabilities() override { return 1; }
    // Writing is not supported: 2, nothing written.
    uint32_t Save(KOSCollection*, const char16_t*, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        return 2;
    }

    // 2 for "doc" and "docx", 4 for "ppt" and "pptx", 0 otherwise.
    int32_t GetKind() const;

protected:
    // The kind of the request follows this serializer's extension, not the file's.
    uint32_t Import(KOSList* documents, const char16_t* path, KOSEventListener* progress,
                    const std::atomic<bool>* stop) override;
};
