#include "KOSXMLDocumentImpl.h"

#include <new>
#include <string>

#include "KOSXMLAttributeImpl.h"
#include "KOSXMLCharacterDataImpl.h"
#include "KOSXMLElementImpl.h"
#include "KOSXMLParserCoreImpl.h"
#include "KOSXMLProcessingInstructionImpl.h"
#include "KOSXMLWriter.h"

namespace {

// U+0020 and U+0009 to U+000D.
bool IsBlank(std::u16string_view text)
{
    for (char16_t c : text)
        if (c != u' ' && (c < u'\t' || c > u'\r')) return false;
    return true;
}

} // namespace

KOSXMLDocumentImpl* KOSXMLDocumentImpl::Create() { return new (std::nothrow) KOSXMLDocumentImpl(); }

bool KOSXMLDocumentImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(static_cast<KOSXMLDocument*>(this), id, out, IID_KOSXMLDocument, IID_KOSXMLNode,
                          IID_KOSObject, IID_KOSInterface);
}

bool KOSXMLDocumentImpl::Load(KOSIO* stream)
{
    RemoveAllChildren();
    KOSXMLParserCoreImpl* parser = KOSXMLParserCoreImpl::Create();
    bool loaded = false;
    if (parser != nullptr) {
        parser->SetTokenLimit(kMaxTokenBytes);
        try {
            m_open.assign(1, this);
            EndJoin();
            m_parsing = true;
            loaded = parser->Parse(this, stream);
            // Every element and CDATA section opened was closed, and no event was refused.
            loaded = loaded && m_parsing && m_open.size() == 1;
        } catch (const std::bad_alloc&) {
            loaded = false;
        }
        parser->Release();
    }
    m_parsing = false;
    EndJoin();
    std::vector<KOSXMLNodeCoreImpl*>().swap(m_open);
    if (!loaded) RemoveAllChildren();
    return loaded;
}

bool KOSXMLDocumentImpl::Save(KOSIO* stream)
{
    KOSXMLElementImpl* root = DocumentElement();
    if (root == nullptr || stream == nullptr) return false;
    try {
        if (!KOSXMLWriter::Writable(root)) return false;
        KOSXMLWriter writer(stream);
        return writer.WriteDocument(root);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

KOSXMLElementImpl* KOSXMLDocumentImpl::DocumentElement() const
{
    for (KOSXMLNodeCoreImpl* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->Kind() == KOS_XML_ELEMENT_NODE) return static_cast<KOSXMLElementImpl*>(child);
    return nullptr;
}

bool KOSXMLDocumentImpl::GetDocumentElement(KOSXMLElement** out)
{
    KOSXMLElementImpl* element = DocumentElement();
    if (element != nullptr) element->AddRef();
    *out = element;
    return element != nullptr;
}

KOSXMLNodeCoreImpl* KOSXMLDocumentImpl::Add(KOSXMLNodeCoreImpl* made, bool open)
{
    if (made == nullptr) {
        Stop();
        return nullptr;
    }
    KOSXMLNodeCoreImpl* tail = m_open.back();
    const bool linked = tail->AppendNode(made);
    made->ReleaseNode(); // the parent holds it now, or it goes
    if (!linked) {
        // Content that has nowhere to go cannot be read faithfully.
        if (open) Stop();
        return nullptr;
    }
    if (!open) return made;
    try {
        m_open.push_back(made);
    } catch (const std::bad_alloc&) {
        Stop();
        return nullptr;
    }
    return made;
}

template <class Append, class Make>
void KOSXMLDocumentImpl::AddOrJoin(uint32_t kind, Append&& append, Make&& make)
{
    KOSXMLNodeCoreImpl* joined = TakeJoin(kind);
    try {
        if (joined != nullptr)
            append(joined);
        else
            joined = Add(make(), false);
    } catch (const std::bad_alloc&) {
        Stop();
        return;
    }
    m_joinable = joined;
}

KOSXMLNodeCoreImpl* KOSXMLDocumentImpl::TakeJoin(uint32_t kind)
{
    KOSXMLNodeCoreImpl* joinable = m_heldCRs != 0 && m_joinable != nullptr && m_joinable->Kind() == kind ? m_joinable : nullptr;
    if (joinable != nullptr) {
        try {
            const std::u16string crs(m_heldCRs, u'\r');
            if (kind == KOS_XML_PROCESSING_INSTRUCTION_NODE)
                static_cast<KOSXMLProcessingInstructionImpl*>(joinable)->AppendData(crs);
            else
                static_cast<KOSXMLCharacterDataImpl*>(joinable)->AppendText(crs);
        } catch (const std::bad_alloc&) {
            Stop();
            joinable = nullptr;
        }
    }
    EndJoin();
    return joinable;
}

void KOSXMLDocumentImpl::OnStartElement(const char16_t* name, const char16_t** attributes)
{
    if (!m_parsing) return;
    EndJoin();
    size_t count = 0;
    while (attributes != nullptr && attributes[count] != nullptr) count += 2;
    if (count / 2 > kMaxAttributes) {
        Stop();
        return;
    }
    KOSXMLElementImpl* element = KOSXMLElementImpl::Create(TextOf(name));
    for (const char16_t** a = attributes; element != nullptr && a != nullptr && *a != nullptr; a += 2) {
        KOSXMLAttributeImpl* attribute = KOSXMLAttributeImpl::Create(TextOf(a[0]), TextOf(a[1]));
        if (attribute == nullptr) {
            element->Release();
            element = nullptr;
            break;
        }
        element->AppendNode(attribute);
        attribute->Release();
    }
    Add(element, true);
}

void KOSXMLDocumentImpl::OnEndElement(const char16_t* name)
{
    if (!m_parsing) return;
    EndJoin();
    KOSXMLNodeCoreImpl* tail = m_open.back();
    if (tail->Kind() != KOS_XML_ELEMENT_NODE || static_cast<KOSXMLElementImpl*>(tail)->TagName() != TextOf(name)) {
        Stop();
        return;
    }
    m_open.pop_back();
}

void KOSXMLDocumentImpl::OnCharacterData(const char16_t* text, int32_t length)
{
    if (!m_parsing) return;
    const std::u16string_view piece(text, length > 0 ? static_cast<size_t>(length) : 0);
    if (m_joinable != nullptr && !piece.empty() && piece.find_first_not_of(u'\r') == std::u16string_view::npos) {
        m_heldCRs += piece.size();
        return;
    }
    EndJoin();
    KOSXMLNodeCoreImpl* tail = m_open.back();
    KOSXMLNodeCoreImpl* into = nullptr;
    if (tail->Kind() == KOS_XML_CDATA_SECTION_NODE)
        into = tail;
    else if (tail->LastChild() != nullptr && tail->LastChild()->Kind() == KOS_XML_TEXT_NODE)
        into = tail->LastChild();
    if (into != nullptr) {
        try {
            static_cast<KOSXMLCharacterDataImpl*>(into)->AppendText(piece);
        } catch (const std::bad_alloc&) {
            Stop();
        }
        return;
    }
    if (IsBlank(piece)) return;
    Add(KOSXMLCharacterDataImpl::Create(KOS_XML_TEXT_NODE, piece), false);
}

void KOSXMLDocumentImpl::OnStartCDATA()
{
    if (!m_parsing) return;
    if (KOSXMLNodeCoreImpl* joined = TakeJoin(KOS_XML_CDATA_SECTION_NODE)) {
        // Open again: the next piece is read into it.
        try {
            m_open.push_back(joined);
        } catch (const std::bad_alloc&) {
            Stop();
        }
        return;
    }
    Add(KOSXMLCharacterDataImpl::Create(KOS_XML_CDATA_SECTION_NODE, {}), true);
}

void KOSXMLDocumentImpl::OnEndCDATA()
{
    if (!m_parsing) return;
    EndJoin();
    if (m_open.back()->Kind() != KOS_XML_CDATA_SECTION_NODE) {
        Stop();
        return;
    }
    m_joinable = m_open.back();
    m_open.pop_back();
}

void KOSXMLDocumentImpl::OnProcessingInstruction(const char16_t* target, const char16_t* data)
{
    if (!m_parsing) return;
    const std::u16string_view targetText = TextOf(target);
    if (m_joinable != nullptr && m_joinable->Kind() == KOS_XML_PROCESSING_INSTRUCTION_NODE &&
        static_cast<KOSXMLProcessingInstructionImpl*>(m_joinable)->Target() != targetText)
        EndJoin();
    AddOrJoin(
        KOS_XML_PROCESSING_INSTRUCTION_NODE,
        [&](KOSXMLNodeCoreImpl* joined) { static_cast<KOSXMLProcessingInstructionImpl*>(joined)->AppendData(TextOf(data)); },
        [&] { return KOSXMLProcessingInstructionImpl::Create(targetText, TextOf(data)); });
}

void KOSXMLDocumentImpl::OnComment(const char16_t* text)
{
    if (!m_parsing) return;
    AddOrJoin(
        KOS_XML_COMMENT_NODE,
        [&](KOSXMLNodeCoreImpl* joined) { static_cast<KOSXMLCharacterDataImpl*>(joined)->AppendText(TextOf(text)); },
        [&] { return KOSXMLCharacterDataImpl::Create(KOS_XML_COMMENT_NODE, TextOf(text)); });
}
