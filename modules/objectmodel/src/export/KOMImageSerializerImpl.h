// KOMImageSerializerImpl: writes pages as image files, one file per page, in one image type of
// the image manager: a bitmap of a chosen size, or a vector recording at the page's own size.
// It never loads.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kom/KOMObjectFactory.h"

class KOMImageSerializerImpl final : public KOMSerializer {
public:
    // The extension is the first of `extensions` (the MIME type when there is none); the MIME type
    // is not kept. Null when it cannot be made.
    static KOMImageSerializerImpl* Create(const char16_t* mimeType, const char16_t* description,
                                          KOSCollection* extensions, bool vector);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetExtension(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    // Bitmap: save and ask for a size (6); vector: save only (2).
    uint32_t GetCapabilities() override;
    uint32_t GetModeFlags(uint32_t) override { return KOM_SERIALIZER_PAGE_SELECTION | KOM_SERIALIZER_WHOLE_DOCUMENT; }
    // Always 2: this family does not load.
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* reserved, KOSEventListener* progress,
                  uint32_t flag) override;
    // The pages of the collection (a document's pages in order, pages themselves) each to one file:
    // the path itself for one page, else "<title>_<n><.ext>" beside it. Width or height 0: the
    // page's own size. 0 when every page was written; 1 for a read-only target or at the first
    // page that could not be written.
    uint32_t Save(KOSCollection* objects, const char16_t* path, uint32_t width, uint32_t height,
                  const char16_t* templateFolder, KOSEventListener* progress, uint32_t flag) override;

    // The file of page `number` (from 1) of `count` for the target `path`.
    static std::u16string PageFileName(const std::u16string& path, uint32_t number, uint32_t count);

private:
    KOMImageSerializerImpl() = default;
    ~KOMImageSerializerImpl() = default;

    std::atomic<uint32_t> m_refCount{1};
    std::u16string m_extension;
    std::u16string m_description;
    std::vector<std::u16string> m_extensions;
    bool m_vector = false;
};
