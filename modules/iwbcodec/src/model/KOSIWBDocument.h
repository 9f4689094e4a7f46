// The root of the IWB model (written into the root element of content.xml), the SVG document
// below it and the page set.
//
// Each IWB document owns the id counters of the elements made for it: making one starts a new
// set for the calling thread, so the ids of every document start again at 0 (page0, rect0...),
// while text-run ids go on counting in the process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KOSIWBExtensions.h"
#include "KOSIWBIdCounters.h"
#include "KOSSVGContainer.h"

class KOSSVGPageSet : public KOSIWBObject, public KOSIWBSerializable {
public:
    bool Serialize(KOSObject* target) override;
    bool AddPage(KOSSVGPage* page);
    // The number of the first page that matches `target`, or -1.
    int32_t FindPage(std::u16string_view target) const;
    const std::vector<KDKPtr<KOSSVGPage>>& GetPages() const { return m_pages; }
    // Set by a reader that found an svg:pageset element; not written.
    bool hadPageSetElement = false;

private:
    std::vector<KDKPtr<KOSSVGPage>> m_pages;
};

class KOSSVGDocument : public KOSIWBObject, public KOSIWBSerializable {
public:
    // viewbox "0 0 W H" (W, H the size truncated and clamped to int; a negative one gives 800 or
    // 600), then svg:pageset. False without a page set.
    bool Serialize(KOSObject* target) override;
    void SetPageSet(KOSSVGPageSet* pageSet) { m_pageSet = pageSet; }
    KOSSVGPageSet* GetPageSet() const { return m_pageSet.Get(); }
    bool AddPage(KOSSVGPage* page) { return m_pageSet.IsValid() && m_pageSet->AddPage(page); }
    int32_t FindPage(std::u16string_view target) const { return m_pageSet.IsValid() ? m_pageSet->FindPage(target) : -1; }
    void GetSize(float& width, float& height) const { width = m_width, height = m_height; }
    void GetOrigin(float& x, float& y) const { x = m_originX, y = m_originY; }
    // Each side grows to the given one when it is 0 or smaller.
    void GrowTo(float width, float height);
    // "x y w h": a side still 0 takes w or h, the origin becomes (-x, -y). Fewer than four
    // numbers, or one that is not finite or beyond +-1e6, change nothing.
    void SetViewBox(std::u16string_view text);

private:
    KDKPtr<KOSSVGPageSet> m_pageSet;
    float m_width = 0;
    float m_height = 0;
    float m_originX = 0;
    float m_originY = 0;
};

// Extension kinds of AddExtension and GetExtension.
inline constexpr int32_t KOS_IWB_ELEMENT_EXTENSION = 0;
inline constexpr int32_t KOS_IWB_LINK_EXTENSION = 1;
inline constexpr int32_t KOS_IWB_TSPAN_EXTENSION = 3;

class KOSIWBDocument : public KOSIWBObject, public KOSIWBSerializable {
public:
    // Starts the calling thread's new id counters.
    KOSIWBDocument();
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSIWBDocument; }
    // A new, empty IWB document without an SVG document.
    bool Clone(KOSObject** out) override;
    // The namespaces and version on the root element, svg:svg, the groups that list an element,
    // then the element, link and text-run records.
    bool Serialize(KOSObject* target) override;

    void SetSVGDocument(KOSSVGDocument* document) { m_svg = document; }
    // Borrowed.
    KOSSVGDocument* GetSVGDocument() const { return m_svg.Get(); }
    void GetSize(float& width, float& height) const;
    void GrowTo(float width, float height);
    bool AddGroup(KOSIWBGroup* group);
    bool HasGroups() const { return !m_groups.empty(); }
    const std::vector<KDKPtr<KOSIWBGroup>>& GetGroups() const { return m_groups; }
    bool IsGrouped(std::u16string_view id) const;
    bool AddPage(KOSSVGPage* page) { return m_svg.IsValid() && m_svg->AddPage(page); }
    int32_t FindPage(std::u16string_view target) const { return m_svg.IsValid() ? m_svg->FindPage(target) : -1; }
    // Kind 0 stores an element record, or merges it into the one stored under `ref` (false);
    // kinds 1 and 3 store a link or text-run record when none is stored under `ref` yet.
    bool AddExtension(int32_t kind, std::u16string_view ref, KOSIWBSvgExtension* extension);
    // The record of `kind` stored under `ref`, with a reference added. Unknown kinds answer true
    // and hand out nothing.
    bool GetExtension(int32_t kind, std::u16string_view ref, KOSIWBSvgExtension** out);

    KOSIWBIdCounters& Counters() { return *m_counters; }

private:
    using ExtensionMap = std::map<std::u16string, KDKPtr<KOSIWBSvgExtension>, std::less<>>;
    ExtensionMap* MapOf(int32_t kind);

    std::shared_ptr<KOSIWBIdCounters> m_counters;
    KDKPtr<KOSSVGDocument> m_svg;
    ExtensionMap m_elementExtensions;
    std::vector<KDKPtr<KOSIWBGroup>> m_groups;
    ExtensionMap m_linkExtensions;
    ExtensionMap m_tspanExtensions;
};
