// KOSXMLCharacterDataImpl: a comment (kind 4), text (kind 5) or CDATA section (kind 6): a text
// and no children. The three kinds share this class; only the node type tells them apart.
#pragma once

#include <string>

#include "KOSXMLNodeBase.h"

class KOSXMLCharacterDataImpl final : public KOSXMLNodeBase<KOSXMLCharacterData> {
public:
    // `kind` is KOS_XML_COMMENT_NODE, KOS_XML_TEXT_NODE or KOS_XML_CDATA_SECTION_NODE. Null
    // when it cannot be allocated.
    static KOSXMLCharacterDataImpl* Create(uint32_t kind, std::u16string_view text);

    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSXMLCharacterData; }

    bool GetData(KOSString** out) override { return HandOutText(m_text, out); }
    bool SetData(const char16_t* text) override;
    uint32_t GetLength() override { return static_cast<uint32_t>(m_text.size()); }
    bool SubstringData(uint32_t offset, uint32_t count, KOSString** out) override;
    bool InsertData(uint32_t offset, const char16_t* text) override;
    bool DeleteData(uint32_t offset, uint32_t count) override;
    bool AppendData(const char16_t* text) override;
    bool ReplaceData(uint32_t offset, uint32_t count, const char16_t* text) override;

    const std::u16string& Text() const { return m_text; }
    // Appends a run of units (the reader adds text in pieces).
    void AppendText(std::u16string_view text) { m_text.append(text); }

private:
    KOSXMLCharacterDataImpl(uint32_t kind, std::u16string_view text) : KOSXMLNodeBase(kind), m_text(text) {}
    ~KOSXMLCharacterDataImpl() override = default;

    std::u16string m_text;
};
