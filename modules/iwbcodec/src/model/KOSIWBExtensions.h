// The IWB records that sit beside the SVG content and point into it by id (ref): iwb:element,
// iwb:link, iwb:tspan and iwb:group.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KOSIWBObject.h"
#include "KOSSVGStyle.h"

// Flags: 0 not set, 1 true, 2 false.
class KOSIWBSvgExtension : public KOSIWBObject, public KOSIWBSerializable {
public:
    void SetRef(std::u16string_view ref) { m_ref = ref; }
    const std::u16string& GetRef() const { return m_ref; }

protected:
    std::u16string m_ref;
};

// iwb:element. Posture: 0 not set, 1 scaled-to-fit, 2 stretched-to-fill, 3 repeated, 4 other.
// Flip: 0 none, 1 horizontal, 2 vertical, 3 both.
class KOSIWBElementExt : public KOSIWBSvgExtension {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    bool Serialize(KOSObject* target) override;

    // Exactly "true" gives 1, anything else 2.
    void SetBackground(std::u16string_view text) { m_background = text == u"true" ? 1 : 2; }
    void SetLocked(std::u16string_view text) { m_locked = text == u"true" ? 1 : 2; }
    // An empty text leaves the flag; "true" gives 1, anything else 2.
    void SetHighlight(std::u16string_view text) { SetOptionalFlag(m_highlight, text); }
    void SetFreehand(std::u16string_view text) { SetOptionalFlag(m_freehand, text); }
    void SetReplicate(std::u16string_view text) { SetOptionalFlag(m_replicate, text); }
    void SetRevealer(int32_t flag) { m_revealer = flag; }
    void SetBackgroundPosture(std::u16string_view text);
    void SetFlip(std::u16string_view text);
    // "circle" bullet1, "square" bullet2, "lower-alpha" alpha2, "upper-alpha" alpha1; other
    // texts leave it.
    void SetListStyleType(std::u16string_view text);
    // "normal" (list style "none") or "list" (list style "circle"); other texts change nothing.
    void SetParagraphType(std::u16string_view text);
    void SetLineShapeStart(std::u16string_view text) { if (!text.empty()) m_lineStart = text; }
    void SetLineShapeEnd(std::u16string_view text) { if (!text.empty()) m_lineEnd = text; }
    void SetBackgroundFill(const KOSSVGColor* color) { CopyColor(m_backgroundFill, color); }
    void SetHighlightFill(const KOSSVGColor* color) { CopyColor(m_highlightFill, color); }
    void SetListStyleTypeFill(const KOSSVGColor* color) { CopyColor(m_listFill, color); }

    int32_t GetBackground() const { return m_background; }
    int32_t GetFreehand() const { return m_freehand; }
    int32_t GetHighlight() const { return m_highlight; }
    int32_t GetLocked() const { return m_locked; }
    int32_t GetReplicate() const { return m_replicate; }
    int32_t GetRevealer() const { return m_revealer; }
    int32_t GetBackgroundPosture() const { return m_posture; }
    int32_t GetFlip() const { return m_flip; }
    const std::u16string& GetListStyleType() const { return m_listStyle; }
    const std::u16string& GetParagraphType() const { return m_paragraphType; }
    const std::u16string& GetLineShapeStart() const { return m_lineStart; }
    const std::u16string& GetLineShapeEnd() const { return m_lineEnd; }
    KOSSVGColor* GetBackgroundFill() const { return m_backgroundFill.Get(); }
    KOSSVGColor* GetHighlightFill() const { return m_highlightFill.Get(); }
    KOSSVGColor* GetListStyleTypeFill() const { return m_listFill.Get(); }

    // Every field of `other` that is set replaces this record's (colours shared). False.
    bool Merge(const KOSIWBElementExt& other);

private:
    static void SetOptionalFlag(int32_t& flag, std::u16string_view text)
    {
        if (!text.empty()) flag = text == u"true" ? 1 : 2;
    }
    static void CopyColor(KDKPtr<KOSSVGColor>& into, const KOSSVGColor* color);

    KDKPtr<KOSSVGColor> m_backgroundFill;
    int32_t m_posture = 0;
    int32_t m_flip = 0;
    KDKPtr<KOSSVGColor> m_highlightFill;
    std::u16string m_paragraphType;
    std::u16string m_listStyle;
    KDKPtr<KOSSVGColor> m_listFill;
    std::u16string m_lineStart;
    std::u16string m_lineEnd;
    int32_t m_background = 0;
    int32_t m_freehand = 0;
    int32_t m_highlight = 0;
    int32_t m_locked = 0;
    int32_t m_replicate = 0;
    int32_t m_revealer = 0;
};

// iwb:link. File kind: 0 none, 1 internal, 2 external.
class KOSIWBLinkExt : public KOSIWBSvgExtension {
public:
    // "internal" and "external" exactly (case-sensitive); anything else or null: none.
    KOSIWBLinkExt(const char16_t* fileKind, const char16_t* ref);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSIWBLinkExt; }
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject*) override { return 0; }
    bool Serialize(KOSObject* target) override;
    int32_t GetFileKind() const { return m_fileKind; }

private:
    int32_t m_fileKind = 0;
};

// iwb:tspan: the paragraph type and list style of a text run.
class KOSIWBTSpanExt : public KOSIWBSvgExtension {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSIWBTSpanExt; }
    // A new record with copies of the three colours and the list style carried over as a
    // stylesheet name; the ref and the paragraph type are not copied.
    bool Clone(KOSObject** out) override;
    bool Serialize(KOSObject* target) override;
    virtual std::u16string GetParagraphType() const { return m_paragraphType; }

    // "normal" stores "normal" with list style "none"; "list" stores "list" with "circle".
    void SetParagraphType(std::u16string_view text);
    // "circle", "square", "lower-alpha", "upper-alpha" store bullet1, bullet2, alpha2, alpha1
    // and the paragraph type "list"; other texts change nothing.
    void SetListStyle(std::u16string_view text);
    const std::u16string& GetListStyleType() const { return m_listStyle; }
    void SetBackgroundFill(const KOSSVGColor* color);
    void SetHighlightFill(const KOSSVGColor* color);
    void SetListStyleTypeFill(const KOSSVGColor* color);

private:
    std::u16string m_paragraphType;
    std::u16string m_listStyle;
    KDKPtr<KOSSVGColor> m_backgroundFill;
    KDKPtr<KOSSVGColor> m_highlightFill;
    KDKPtr<KOSSVGColor> m_listFill;
};

// iwb:group: the ids of the elements that form a group.
class KOSIWBGroup : public KOSIWBObject, public KOSIWBSerializable {
public:
    explicit KOSIWBGroup(int32_t number) : m_number(number) {}
    bool QueryInterface(const GUID* id, void** out) override;
    bool Serialize(KOSObject* target) override;
    bool AddMember(std::u16string_view id);
    bool Contains(std::u16string_view id) const;
    int32_t GetNumber() const { return m_number; }
    const std::vector<std::u16string>& GetMembers() const { return m_members; }
    // A group made into an object is emptied, so that it is made once only.
    void ClearMembers() { m_members.clear(); }

private:
    std::vector<std::u16string> m_members;
    int32_t m_number;
};
