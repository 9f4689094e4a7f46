// KOSXMLWriter: writes an element and everything below it as XML text to a stream, for
// KOSXMLDocument::Save.
//
// The text is UTF-16 little-endian, collected in a buffer and written in large runs of 2-byte
// items. Layout: every element and comment starts on a new line (CR LF) indented by two spaces
// per level; text, CDATA sections and processing instructions stand inline; an element without
// content children is one tag ending in " />"; an element's closing tag stands on a line of its
// own unless the element holds text (a text node or a CDATA section). Inside an element that
// holds text, child elements and comments stand inline too, so that no line end or indentation
// joins the text when it is read back.
//
// Everything written reads back as the same tree (bar whitespace-only text, which the reader
// drops):
// - element and attribute names and processing-instruction targets are escaped like text;
// - text escapes & < > " and writes CR as a character reference (a reader turns a raw CR into LF);
// - attribute values also write TAB, LF and CR as character references (a reader turns raw
//   ones into spaces);
// - of several attributes of one name only the last is written (a repeated name is malformed;
//   lookups answer the last one anyway);
// - comments, CDATA sections and processing-instruction data are written as they are, except
//   for the sequences that would end them early or make them malformed: "--" and a final "-" in
//   a comment get a space between, "]]>" in a CDATA section is split across two sections, "?>"
//   in processing-instruction data gets a space between;
// - a CR in a comment, a CDATA section or processing-instruction data, where a reader turns a raw
//   CR into LF and reads no character reference, splits it into pieces: the node is closed, each
//   CR of the run is written as a character reference, and a node of the same kind (and target)
//   opens again, "a<CR>b" in a comment as "<!--a-->&#13;<!--b-->". KOSXMLDocument::Load joins
//   such pieces again; another reader sees the pieces with the CRs as text between them.
// What XML cannot carry at all (control characters, U+FFFE, U+FFFF, lone surrogates, names that
// are not names) is refused before anything is written: see Writable. So is processing-
// instruction data in which a CR is followed by a blank: a reader skips the blanks at the start
// of the piece after it.
// The walk is iterative, so any depth of tree is safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kos/KOSIO.h"

class KOSXMLElementImpl;
class KOSXMLAttributeImpl;
class KOSXMLNodeCoreImpl;

class KOSXMLWriter {
public:
    explicit KOSXMLWriter(KOSIO* stream);
    KOSXMLWriter(const KOSXMLWriter&) = delete;
    KOSXMLWriter& operator=(const KOSXMLWriter&) = delete;

    // Whether every name and text below `root` (itself included) can be written so that it
    // reads back (KOSXMLCharacters); checked before anything is written.
    static bool Writable(KOSXMLElementImpl* root);

    // The byte-order mark and the declaration, then `root` at depth 0 starting on a new line.
    // False when a write failed.
    bool WriteDocument(KOSXMLElementImpl* root);

private:
    enum class Escape { Text, Attribute };

    void Unit(char16_t c)
    {
        if (m_used == m_buffer.size()) Drain();
        m_buffer[m_used++] = static_cast<uint8_t>(c & 0xFF);
        m_buffer[m_used++] = static_cast<uint8_t>(c >> 8);
    }
    void Raw(std::u16string_view text)
    {
        for (char16_t c : text) Unit(c);
    }
    void Escaped(std::u16string_view text, Escape mode);
    // Calls `piece` for each run of `text` between CRs, in order (an empty one before a CR that
    // starts the text and after one that ends it), and between two runs writes each CR as a
    // character reference.
    template <class Piece>
    void Pieces(std::u16string_view text, Piece&& piece);
    // `text` raw, with a space between each `first` and a `second` right after it.
    void Spaced(std::u16string_view text, char16_t first, char16_t second);
    void Comment(std::u16string_view text);
    void CDATA(std::u16string_view text);
    void ProcessingInstruction(std::u16string_view target, std::u16string_view data);
    void NewLine(uint32_t depth);
    // "<name attributes"; the attributes kept are those no later attribute of the element shares
    // a name with.
    void StartTag(KOSXMLElementImpl* element);
    // Writes the buffer to the stream. After a failed write nothing more is written.
    void Drain();

    KOSIO* m_stream;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;
    bool m_failed = false;
    // Scratch lists for StartTag, kept to avoid an allocation per element.
    std::vector<KOSXMLAttributeImpl*> m_attributes;
    std::vector<uint8_t> m_keep;
    std::vector<size_t> m_order;
};
