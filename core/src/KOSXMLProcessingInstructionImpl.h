// KOSXMLProcessingInstructionImpl: a processing instruction node (kind 3): a target and its data,
// no children.
#pragma once

#include <string>

#include "KOSXMLNodeBase.h"

class KOSXMLProcessingInstructionImpl final : public KOSXMLNodeBase<KOSXMLProcessingInstruction> {
public:
    // Null when it cannot be allocated.
    static KOSXMLProcessingInstructionImpl* Create(std::u16string_view target, std::u16string_view data);

    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSXMLProcessingInstruction; }

    bool GetTarget(KOSString** out) override { return HandOutText(m_target, out); }
    bool GetData(KOSString** out) override { return HandOutText(m_data, out); }
    bool SetData(const char16_t* data) override;

    const std::u16string& Target() const { return m_target; }
    const std::u16string& Data() const { return m_data; }
    // Appends a run of units (the reader joins the pieces the writer splits at CRs).
    void AppendData(std::u16string_view data) { m_data.append(data); }

private:
    KOSXMLProcessingInstructionImpl(std::u16string_view target, std::u16string_view data)
        : KOSXMLNodeBase(KOS_XML_PROCESSING_INSTRUCTION_NODE), m_data(data), m_target(target)
    {
    }
    ~KOSXMLProcessingInstructionImpl() override = default;

    std::u16string m_data;
    std::u16string m_target;
};
