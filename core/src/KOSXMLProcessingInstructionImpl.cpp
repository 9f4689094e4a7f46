#include "KOSXMLProcessingInstructionImpl.h"

#include <new>

KOSXMLProcessingInstructionImpl* KOSXMLProcessingInstructionImpl::Create(std::u16string_view target,
                                                                         std::u16string_view data)
{
    try {
        return new KOSXMLProcessingInstructionImpl(target, data);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool KOSXMLProcessingInstructionImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(static_cast<KOSXMLProcessingInstruction*>(this), id, out, IID_KOSXMLProcessingInstruction,
                          IID_KOSXMLNode, IID_KOSObject, IID_KOSInterface);
}

bool KOSXMLProcessingInstructionImpl::SetData(const char16_t* data)
{
    m_data = TextOf(data);
    return true;
}
