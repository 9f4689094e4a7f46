// KOMHTMLPageInfo: what the web page export knows of one exported page: the names of its image,
// thumbnail and HTML files, the pixel sizes of the two pictures, and the page itself.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kom/KOMObject.h"

class KOMHTMLPageInfo final : public KOSInterface {
public:
    // Adds a reference to `page`, kept until the record is destroyed; names empty, sizes 0.
    // The record starts with one reference, the caller's.
    static KOMHTMLPageInfo* Create(KOMObject* page);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    // Answers the KOSInterface id only.
    bool QueryInterface(const GUID* id, void** out) override;

    // Borrowed: valid while the record lives.
    KOMObject* GetPage() const { return m_page.Get(); }

    // Names are file names without a folder; sizes are whole pixel counts.
    std::u16string imageFileName;
    float imageWidth = 0;
    float imageHeight = 0;
    std::u16string thumbnailFileName;
    float thumbnailWidth = 0;
    float thumbnailHeight = 0;
    std::u16string pageFileName;

private:
    explicit KOMHTMLPageInfo(KOMObject* page) : m_page(page) {}
    ~KOMHTMLPageInfo() = default;

    std::atomic<uint32_t> m_refCount{1};
    KDKPtr<KOMObject> m_page;
};

// The pages of one export in export order: position i has page number i + 1.
using KOMHTMLPageList = std::vector<KDKPtr<KOMHTMLPageInfo>>;
