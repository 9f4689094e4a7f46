#include "KOSXMLWriter.h"

#include <algorithm>
#include <string_view>

#include "KOSXMLAttributeImpl.h"
#include "KOSXMLCharacterDataImpl.h"
#include "KOSXMLCharacters.h"
#include "KOSXMLElementImpl.h"
#include "KOSXMLProcessingInstructionImpl.h"

namespace {

constexpr size_t kBufferBytes = 32 * 1024;
// Up to this many attributes, repeated names are found by comparing each with the later ones.
constexpr size_t kLinearNameCheck = 16;

bool HoldsText(const KOSXMLNodeCoreImpl* element)
{
    for (const KOSXMLNodeCoreImpl* child = element->FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->Kind() == KOS_XML_TEXT_NODE || child->Kind() == KOS_XML_CDATA_SECTION_NODE) return true;
    return false;
}

// Processing-instruction data is split at its CRs (see KOSXMLWriter::Pieces), and a reader skips
// the blanks that start the data of each piece: data in which a CR is followed by a blank could
// not be read back.
bool CRBeforeBlank(std::u16string_view data)
{
    for (size_t at = data.find(u'\r'); at != std::u16string_view::npos; at = data.find(u'\r', at)) {
        at = data.find_first_not_of(u'\r', at);
        if (at == std::u16string_view::npos) return false;
        if (data[at] == u' ' || data[at] == u'\t' || data[at] == u'\n') return true;
    }
    return false;
}

} // namespace

bool KOSXMLWriter::Writable(KOSXMLElementImpl* root)
{
    KOSXMLNodeCoreImpl* node = root;
    for (;;) {
        switch (node->Kind()) {
        case KOS_XML_ELEMENT_NODE:
            if (!KOSXMLIsName(static_cast<KOSXMLElementImpl*>(node)->TagName())) return false;
            break;
        case KOS_XML_ATTRIBUTE_NODE: {
            auto* attribute = static_cast<KOSXMLAttributeImpl*>(node);
            if (!KOSXMLIsName(attribute->Name()) || !KOSXMLIsText(attribute->Value())) return false;
            break;
        }
        case KOS_XML_PROCESSING_INSTRUCTION_NODE: {
            auto* pi = static_cast<KOSXMLProcessingInstructionImpl*>(node);
            if (!KOSXMLIsTarget(pi->Target()) || !KOSXMLIsText(pi->Data()) || CRBeforeBlank(pi->Data())) return false;
            break;
        }
        default: {
            const std::u16string_view text = static_cast<KOSXMLCharacterDataImpl*>(node)->Text();
            if (!KOSXMLIsText(text)) return false;
            break;
        }
        }
        if (node->FirstChild() != nullptr) {
            node = node->FirstChild();
            continue;
        }
        while (node != root && node->NextSibling() == nullptr) node = node->Parent();
        if (node == root) return true;
        node = node->NextSibling();
    }
}

KOSXMLWriter::KOSXMLWriter(KOSIO* stream) : m_stream(stream), m_buffer(kBufferBytes) {}

void KOSXMLWriter::Drain()
{
    if (!m_failed && m_used != 0) {
        const auto items = static_cast<uint32_t>(m_used / 2);
        uint32_t done = 0;
        if (!m_stream->Write(m_buffer.data(), 2, items, &done) || done != items) m_failed = true;
    }
    m_used = 0;
}

void KOSXMLWriter::NewLine(uint32_t depth)
{
    Unit(u'\r');
    Unit(u'\n');
    for (uint32_t i = 0; i < depth; ++i) Raw(u"  ");
}

void KOSXMLWriter::Escaped(std::u16string_view text, Escape mode)
{
    for (char16_t c : text) {
        switch (c) {
        case u'&': Raw(u"&amp;"); break;
        case u'<': Raw(u"&lt;"); break;
        case u'>': Raw(u"&gt;"); break;
        case u'"': Raw(u"&quot;"); break;
        case u'\r': Raw(u"&#13;"); break;
        case u'\n':
            if (mode == Escape::Attribute)
                Raw(u"&#10;");
            else
                Unit(c);
            break;
        case u'\t':
            if (mode == Escape::Attribute)
                Raw(u"&#9;");
            else
                Unit(c);
            break;
        default: Unit(c); break;
        }
    }
}

template <class Piece>
void KOSXMLWriter::Pieces(std::u16string_view text, Piece&& piece)
{
    for (size_t at; (at = text.find(u'\r')) != std::u16string_view::npos;) {
        piece(text.substr(0, at));
        text.remove_prefix(at);
        for (; !text.empty() && text.front() == u'\r'; text.remove_prefix(1)) Raw(u"&#13;");
    }
    piece(text);
}

void KOSXMLWriter::Spaced(std::u16string_view text, char16_t first, char16_t second)
{
    char16_t previous = 0;
    for (char16_t c : text) {
        if (c == second && previous == first) Unit(u' ');
        Unit(c);
        previous = c;
    }
}

void KOSXMLWriter::Comment(std::u16string_view text)
{
    Pieces(text, [this](std::u16string_view piece) {
        Raw(u"<!--");
        Spaced(piece, u'-', u'-');
        if (!piece.empty() && piece.back() == u'-') Unit(u' ');
        Raw(u"-->");
    });
}

void KOSXMLWriter::CDATA(std::u16string_view text)
{
    Pieces(text, [this](std::u16string_view piece) {
        Raw(u"<![CDATA[");
        for (size_t end; (end = piece.find(u"]]>")) != std::u16string_view::npos; piece.remove_prefix(end + 2)) {
            Raw(piece.substr(0, end + 2));
            Raw(u"]]><![CDATA[");
        }
        Raw(piece);
        Raw(u"]]>");
    });
}

void KOSXMLWriter::ProcessingInstruction(std::u16string_view target, std::u16string_view data)
{
    Pieces(data, [this, target](std::u16string_view piece) {
        Raw(u"<?");
        Escaped(target, Escape::Text);
        Unit(u' ');
        Spaced(piece, u'?', u'>');
        Raw(u"?>");
    });
}

void KOSXMLWriter::StartTag(KOSXMLElementImpl* element)
{
    Unit(u'<');
    Escaped(element->TagName(), Escape::Text);

    m_attributes.clear();
    uint32_t left = element->AttributeCount();
    for (KOSXMLNodeCoreImpl* child = element->FirstChild(); child != nullptr && left != 0; child = child->NextSibling()) {
        if (child->Kind() != KOS_XML_ATTRIBUTE_NODE) continue;
        --left;
        m_attributes.push_back(static_cast<KOSXMLAttributeImpl*>(child));
    }
    const size_t n = m_attributes.size();
    m_keep.assign(n, 1);
    if (n <= kLinearNameCheck) {
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n && m_keep[i]; ++j)
                if (m_attributes[i]->Name() == m_attributes[j]->Name()) m_keep[i] = 0;
    } else {
        // Sorted by name, then by position: of each run of one name only the last is kept.
        m_order.resize(n);
        for (size_t i = 0; i < n; ++i) m_order[i] = i;
        std::sort(m_order.begin(), m_order.end(), [this](size_t x, size_t y) {
            int c = m_attributes[x]->Name().compare(m_attributes[y]->Name());
            return c != 0 ? c < 0 : x < y;
        });
        for (size_t k = 0; k + 1 < n; ++k)
            if (m_attributes[m_order[k]]->Name() == m_attributes[m_order[k + 1]]->Name()) m_keep[m_order[k]] = 0;
    }

    for (size_t i = 0; i < n; ++i) {
        if (!m_keep[i]) continue;
        Unit(u' ');
        Escaped(m_attributes[i]->Name(), Escape::Text);
        Raw(u"=\"");
        Escaped(m_attributes[i]->Value(), Escape::Attribute);
        Unit(u'"');
    }
}

bool KOSXMLWriter::WriteDocument(KOSXMLElementImpl* root)
{
    Unit(0xFEFF); // FF FE once encoded little-endian
    Raw(u"<?xml version=\"1.0\" ?>");

    // One entry per open element: whether it holds text (its children then stand inline).
    std::vector<uint8_t> holdsText;
    KOSXMLNodeCoreImpl* node = root;
    uint32_t depth = 0;
    bool inlineHere = false;
    for (;;) {
        switch (node->Kind()) {
        case KOS_XML_ELEMENT_NODE: {
            auto* element = static_cast<KOSXMLElementImpl*>(node);
            if (!inlineHere) NewLine(depth);
            StartTag(element);
            if (element->ChildCount() == element->AttributeCount()) {
                Raw(u" />");
                break;
            }
            Unit(u'>');
            inlineHere = HoldsText(element);
            holdsText.push_back(inlineHere);
            node = element->FirstChild();
            ++depth;
            continue;
        }
        case KOS_XML_PROCESSING_INSTRUCTION_NODE: {
            auto* pi = static_cast<KOSXMLProcessingInstructionImpl*>(node);
            ProcessingInstruction(pi->Target(), pi->Data());
            break;
        }
        case KOS_XML_COMMENT_NODE:
            if (!inlineHere) NewLine(depth);
            Comment(static_cast<KOSXMLCharacterDataImpl*>(node)->Text());
            break;
        case KOS_XML_TEXT_NODE:
            Escaped(static_cast<KOSXMLCharacterDataImpl*>(node)->Text(), Escape::Text);
            break;
        case KOS_XML_CDATA_SECTION_NODE:
            CDATA(static_cast<KOSXMLCharacterDataImpl*>(node)->Text());
            break;
        default: // attributes are written by their element
            break;
        }
        // Next in document order, closing the elements left on the way up.
        for (;;) {
            if (node == root) {
                Drain();
                return !m_failed;
            }
            if (KOSXMLNodeCoreImpl* next = node->NextSibling()) {
                node = next;
                break;
            }
            node = node->Parent();
            --depth;
            const bool text = holdsText.back();
            holdsText.pop_back();
            if (!text) NewLine(depth);
            Raw(u"</");
            Escaped(static_cast<KOSXMLElementImpl*>(node)->TagName(), Escape::Text);
            Unit(u'>');
            inlineHere = !holdsText.empty() && holdsText.back();
        }
    }
}
