// The rich edit control's document: text with one character format per character, one
// paragraph format per paragraph, and the conversions to and from the RTF document model.
//
// The text holds U+000D at every paragraph break, so a break is one character position; there
// is always at least one paragraph. Character formats live in a pool that only grows, and the
// text refers to them by number, so slices stay valid for the document's lifetime (undo keeps
// them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "krtf/RtfDocument.h"
#include "kpl/richedit.h"

namespace kpl::controls::rich {

struct CharFormat {
    std::u16string face;
    BYTE charset = 0;
    LONG twips = 200;
    COLORREF color = 0;
    bool autoColor = true;
    // CFE_BOLD, CFE_ITALIC, CFE_UNDERLINE, CFE_STRIKEOUT, CFE_SUPERSCRIPT or CFE_SUBSCRIPT.
    DWORD effects = 0;

    bool operator==(const CharFormat&) const = default;
};

struct ParaFormat {
    WORD alignment = PFA_LEFT;
    bool bullet = false;

    bool operator==(const ParaFormat&) const = default;
};

// A stretch of the document: its text, the format number of each character and the format of
// each paragraph that a break inside it ends.
struct Fragment {
    std::u16string text;
    std::vector<uint32_t> formats;
    std::vector<ParaFormat> marks;

    int Length() const { return static_cast<int>(text.size()); }
};

inline constexpr DWORD kEffectBits = CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT | CFE_SUBSCRIPT | CFE_SUPERSCRIPT;

class Document {
public:
    Document();

    int Length() const { return static_cast<int>(m_text.size()); }
    const std::u16string& Text() const { return m_text; }
    int ParagraphCount() const { return static_cast<int>(m_paras.size()); }
    int ParagraphOf(int position) const;
    int ParagraphStart(int paragraph) const { return m_starts[static_cast<size_t>(paragraph)]; }
    // The position of the paragraph's break, or the text's end for the last paragraph.
    int ParagraphEnd(int paragraph) const;
    const ParaFormat& Paragraph(int paragraph) const { return m_paras[static_cast<size_t>(paragraph)]; }
    void SetParagraph(int paragraph, const ParaFormat& format) { m_paras[static_cast<size_t>(paragraph)] = format; }

    uint32_t Intern(const CharFormat& format);
    const CharFormat& Format(uint32_t id) const { return m_pool[id]; }
    uint32_t FormatAt(int position) const { return m_formats[static_cast<size_t>(position)]; }
    // The format new text takes at `position` when nothing else says: the character before it
    // unless that is a break, else the character at it, else the default.
    uint32_t FormatForInsert(int position) const;
    uint32_t DefaultFormat() const { return m_default; }
    void SetDefaultFormat(uint32_t id) { m_default = id; }

    Fragment Slice(int from, int to) const;
    // Replaces [from, to) by `fragment`: breaks removed take their paragraphs' formats with
    // them, breaks inserted bring theirs; the paragraph that holds the end keeps its own.
    void Replace(int from, int to, const Fragment& fragment);
    // A fragment of plain text in one format; CR LF, CR and LF all become one break, and every
    // new paragraph takes `paragraph`.
    static Fragment Plain(std::u16string_view text, uint32_t format, const ParaFormat& paragraph);

    // The range [from, to) as a document, paragraph by paragraph (a partial first or last
    // paragraph keeps its paragraph's format). `fonts` and `colours` are made from what it uses.
    krtf::RtfDocument ToRtf(int from, int to) const;
    // A document's paragraphs as a fragment: paragraphs joined by breaks; the format of the last
    // paragraph lands in `last`.
    Fragment FromRtf(const krtf::RtfDocument& doc, ParaFormat* last);

private:
    std::u16string m_text;
    std::vector<uint32_t> m_formats;
    std::vector<ParaFormat> m_paras;
    std::vector<int> m_starts; // the first position of each paragraph
    std::vector<CharFormat> m_pool;
    uint32_t m_default = 0;
};

// The text with each break written as CR LF.
std::u16string WithCrLf(std::u16string_view text);

} // namespace kpl::controls::rich
