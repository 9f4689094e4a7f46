// Text on an IWB page: a text area (svg:textarea) whose content is a sequence of text runs
// (svg:tspan), line breaks ("svg:tbreak" strings), list-paragraph ends ("svg:tbreak-list") and
// plain strings. The object model keeps text as RTF: ToRTF gives a text read from a file as RTF,
// FromRTF builds the content of a text to be saved from a text object's RTF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KOSIWBExtensions.h"
#include "KOSSVGElement.h"
#include "KOSSVGStyle.h"

class KOMRTFWriter;
class KOSIWBDocument;

// One run of text. Runs nest: a run that opens a level holds the runs that follow it.
class KOSSVGTSpan : public KOSIWBObject {
public:
    // The id "tspan<n>" from the process-wide text-run counter.
    KOSSVGTSpan();
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGTSpan; }

    void SetText(std::u16string_view text) { m_text = text; }
    const std::u16string& GetText() const { return m_text; }
    void SetStyle(const KOSSVGTextStyle& style) { m_style = style; }
    KOSSVGTextStyle GetStyle() const { return m_style; }
    const std::u16string& GetId() const { return m_id; }
    // A nested run or a "svg:tbreak" string; null is ignored.
    void AddChild(KOSObject* child);
    const std::vector<KDKPtr<KOSObject>>& GetChildren() const { return m_children; }
    bool SetExtension(KOSIWBTSpanExt* extension);
    KOSIWBTSpanExt* GetExtension() const { return m_extension.Get(); }
    // The run has a record whose paragraph type is "list" or "normal".
    bool StartsParagraph() const;
    void SetOpensLevel(bool opens) { m_opensLevel = opens; }
    bool GetOpensLevel() const { return m_opensLevel; }

    // Appends svg:tspan with the run's attributes, its text as character data and its nested
    // runs to `parent`; the new element is handed out in `out`.
    bool Write(KOSXMLElement* parent, KDKPtr<KOSXMLElement>& out);
    // The run and its nested items as RTF body text (see KOSSVGText::ToRTF).
    std::u16string ToRTF(bool startParagraph, bool forceStart, KOSIWBElementExt* elementExtension,
                         KOMRTFWriter& writer, bool& inParagraph);

private:
    std::u16string m_id;
    KOSSVGTextStyle m_style;
    std::vector<KDKPtr<KOSObject>> m_children;
    KDKPtr<KOSIWBTSpanExt> m_extension;
    std::u16string m_text;
    bool m_opensLevel = false;
};

class KOSSVGText : public KOSSVGElement {
public:
    KOSSVGText(float x, float y, float width, float height);
    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGText; }
    // Position and size (their result is the answer; a target that is no element answers true),
    // then one outer svg:tspan in the default style holding the content.
    bool Serialize(KOSObject* target) override;

    // Null is ignored.
    void AddContent(KOSObject* item);
    const std::vector<KDKPtr<KOSObject>>& GetContent() const { return m_content; }
    void SetStyle(const KOSSVGTextStyle& style) { m_style = style; }
    KOSSVGTextStyle GetStyle() const { return m_style; }
    bool IsList() const;

    // The content as one RTF document (Arial is font 0).
    bool ToRTF(std::u16string& out);
    // Appends the runs of `rtf` to the content: a run per stretch of one format, "svg:tbreak" at
    // a paragraph end ("svg:tbreak-list" at the end of a list paragraph, whose first run gets a
    // list record in `document`). False when `rtf` is not RTF or a record is refused.
    bool FromRTF(std::u16string_view rtf, KOSIWBDocument* document);

private:
    KOSSVGTextStyle m_style;
    std::vector<KDKPtr<KOSObject>> m_content;
};

// One run of text in `style` as RTF: the text wrapped bold, italic, underline (or strike), the
// style's fill (black without one) and family entered in the writer's tables, the size in
// half-points (twice the font size cut to a whole number, 20 for 0, times 0.75, cut).
std::u16string FormatStyledRun(std::u16string_view text, const KOSSVGTextStyle& style, KOMRTFWriter& writer);
