// The containers of the IWB model: the container base (children by id, in order of addition),
// the page, and the group, switch and link below a page.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KOSIWBExtensions.h"
#include "KOSIWBObject.h"
#include "KOSSVGElement.h"

class KOSSVGImage;

class KOSSVGContainer : public KOSIWBObject, public KOSIWBSerializable {
public:
    // The child's id is its container id (a container) or its element id (an element); any
    // other child, or an id already held, is refused.
    virtual bool AddChild(KOSObject* child);
    // The child stored under `id`, with a reference added, or null.
    virtual KOSObject* GetChild(std::u16string_view id);

    const std::u16string& GetId() const { return m_id; }
    void SetId(std::u16string_view id) { m_id = id; }
    const std::vector<std::u16string>& GetChildIds() const { return m_order; }
    size_t GetChildCount() const { return m_order.size(); }

protected:
    // Which children a container writes, and in which order it tests their kinds.
    enum class ChildRule { PageOrder, GroupOrder, ElementsOnly };
    bool WriteChildren(KOSXMLElement* target, ChildRule rule);
    // The borrowed child stored under `id`.
    KOSObject* FindChild(std::u16string_view id) const;

    std::map<std::u16string, KDKPtr<KOSObject>, std::less<>> m_children;
    std::u16string m_id;
    std::vector<std::u16string> m_order;
};

// The id of a container or element child (empty when it is neither).
std::u16string KOSSVGChildId(KOSObject* child);
// The XML element name an element of that type is written as; null when it has none.
const char16_t* KOSSVGElementName(const GUID* typeId);

// A page. Background kinds: 0 none, 1 colour (from a rectangle), 2 image.
class KOSSVGPage : public KOSSVGContainer {
public:
    // The page number comes from the page counter; without `id` the id is "page<number>".
    explicit KOSSVGPage(const char16_t* id);
    bool Serialize(KOSObject* target) override;
    // Every child whose record has the background flag is the page's background: the first such
    // rectangle gives the background colour (its fill), the first such image the background
    // picture; a later one of a kind already given stays an ordinary child. The kind is that of
    // the first child: 1 (a background rectangle), 2 (a background image) or 0.
    bool AddChild(KOSObject* child) override;
    // Whether `element` was taken as the background colour or picture.
    bool IsBackground(const KOSSVGElement* element) const;

    // The text after the first "#" (or all of it) equals the page id or a child id.
    bool MatchesTarget(std::u16string_view target) const;
    // The last rectangle with the revealer flag, with a reference added, in `out` (left alone
    // when there is none). False.
    bool FindRevealerRectangle(KOSSVGElement** out);

    int32_t GetBackgroundKind() const { return m_backgroundKind; }
    uint32_t GetBackgroundColor() const { return m_backgroundColor; }
    bool HasBackgroundRectangle() const { return m_backgroundRectangle != nullptr; }
    KOSSVGImage* GetBackgroundImage() const { return m_backgroundImage.Get(); }
    void SetBackgroundColor(uint32_t argb) { m_backgroundColor = argb; }
    int32_t GetPageNumber() const { return m_pageNumber; }

private:
    int32_t m_backgroundKind = 0;
    uint32_t m_backgroundColor = 0xFFFFFFFF;
    KDKPtr<KOSSVGImage> m_backgroundImage;
    const KOSSVGElement* m_backgroundRectangle = nullptr; // a child: held by the container
    int32_t m_pageNumber = 0;
};

// svg:g. Keeps the presentation values read from the file for its children; writes none.
class KOSSVGGroup : public KOSSVGContainer {
public:
    KOSSVGGroup() = default;
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGGroup; }
    bool Serialize(KOSObject* target) override;

    // Each value is stored only when given (not null).
    void SetFill(const char16_t* fill, const char16_t* opacity);
    void SetStroke(const float* width, const char16_t* stroke, const char16_t* opacity, const char16_t* cap,
                   const char16_t* join, const char16_t* dashes);
    void SetTransform(const char16_t* transform);
    // Each hands out its value only when it is not empty (false otherwise).
    bool GetFill(std::u16string& out) const { return Get(m_fill, out); }
    bool GetFillOpacity(std::u16string& out) const { return Get(m_fillOpacity, out); }
    bool GetStroke(std::u16string& out) const { return Get(m_stroke, out); }
    bool GetStrokeOpacity(std::u16string& out) const { return Get(m_strokeOpacity, out); }
    bool GetStrokeLineCap(std::u16string& out) const { return Get(m_cap, out); }
    bool GetStrokeLineJoin(std::u16string& out) const { return Get(m_join, out); }
    bool GetStrokeDashArray(std::u16string& out) const { return Get(m_dashes, out); }
    bool GetTransform(std::u16string& out) const { return Get(m_transform, out); }
    // Only a width above 0.
    bool GetStrokeWidth(float& out) const;

private:
    static bool Get(const std::u16string& value, std::u16string& out);

    std::u16string m_fill;
    std::u16string m_fillOpacity;
    float m_strokeWidth = 0;
    std::u16string m_stroke;
    std::u16string m_strokeOpacity;
    std::u16string m_cap;
    std::u16string m_join;
    std::u16string m_dashes;
    std::u16string m_transform;
};

// svg:switch: writes its element children only. Adding a child stores it and answers false.
class KOSSVGSwitch : public KOSSVGContainer {
public:
    KOSSVGSwitch();
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGSwitch; }
    bool Serialize(KOSObject* target) override;
    bool AddChild(KOSObject* child) override;
};

// svg:a. Target kinds: 0 none or left to the record, 2 video, 3 audio, 5 page, 6 web, 7 file.
// The target is kept as written, apart from "page://N", which becomes "#pageN".
class KOSSVGLink : public KOSSVGContainer {
public:
    // Without an id the link takes "Link<n>" from the link counter.
    KOSSVGLink(const char16_t* target, const char16_t* id);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGLink; }
    bool Serialize(KOSObject* target) override;

    // Null is refused. "internal" classifies the target again, "external" makes a target
    // beginning "http://www." a web link, no file kind gives kind 0.
    bool SetLinkExtension(KOSIWBLinkExt* extension);
    const std::u16string& GetTarget() const { return m_target; }
    int32_t GetTargetKind() const { return m_targetKind; }
    KOSIWBLinkExt* GetLinkExtension() const { return m_extension.Get(); }

private:
    void Classify();

    std::u16string m_target;
    int32_t m_targetKind = 0;
    KDKPtr<KOSIWBLinkExt> m_extension;
};
