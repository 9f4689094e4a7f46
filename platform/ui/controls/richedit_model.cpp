#include "richedit_model.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace kpl::controls::rich {
namespace {

// The default text: the sans-serif family the layer ships, 10 points.
constexpr const char16_t* kDefaultFace = u"DejaVu Sans";

auto KeyOf(const CharFormat& f) { return std::tie(f.face, f.charset, f.twips, f.color, f.autoColor, f.effects); }

krtf::RtfAlignment AlignmentOf(WORD alignment)
{
    switch (alignment) {
    case PFA_RIGHT: return krtf::RtfAlignment::Right;
    case PFA_CENTER: return krtf::RtfAlignment::Center;
    case PFA_JUSTIFY: return krtf::RtfAlignment::Justify;
    default: return krtf::RtfAlignment::Left;
    }
}

WORD AlignmentOf(krtf::RtfAlignment alignment)
{
    switch (alignment) {
    case krtf::RtfAlignment::Right: return PFA_RIGHT;
    case krtf::RtfAlignment::Center: return PFA_CENTER;
    case krtf::RtfAlignment::Justify: return PFA_JUSTIFY;
    default: return PFA_LEFT;
    }
}

// Builds the font and colour tables of a document while its runs are made.
class Tables {
public:
    explicit Tables(krtf::RtfDocument& doc) : m_doc(doc)
    {
        m_doc.colors.push_back(krtf::RtfColor{true, 0, 0, 0});
    }

    krtf::RtfCharFormat Convert(const CharFormat& f)
    {
        krtf::RtfCharFormat out;
        out.font = Font(f);
        out.halfPoints = std::max<LONG>(1, f.twips / 10);
        out.color = f.autoColor ? 0 : Colour(f.color);
        out.bold = (f.effects & CFE_BOLD) != 0;
        out.italic = (f.effects & CFE_ITALIC) != 0;
        out.strike = (f.effects & CFE_STRIKEOUT) != 0;
        out.underline = (f.effects & CFE_UNDERLINE) ? krtf::RtfUnderline::Single : krtf::RtfUnderline::None;
        out.position = (f.effects & CFE_SUPERSCRIPT) ? krtf::RtfVerticalPosition::Superscript
                       : (f.effects & CFE_SUBSCRIPT) ? krtf::RtfVerticalPosition::Subscript
                                                     : krtf::RtfVerticalPosition::Normal;
        return out;
    }

private:
    int Font(const CharFormat& f)
    {
        for (const krtf::RtfFont& font : m_doc.fonts)
            if (font.name == f.face && font.charset == f.charset) return font.number;
        krtf::RtfFont font;
        font.number = static_cast<int>(m_doc.fonts.size());
        font.family = krtf::RtfFontFamily::Swiss;
        font.charset = f.charset;
        font.name = f.face;
        m_doc.fonts.push_back(font);
        return font.number;
    }

    int Colour(COLORREF c)
    {
        const krtf::RtfColor colour{false, static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                                    static_cast<uint8_t>((c >> 16) & 0xFF)};
        const auto found = std::find(m_doc.colors.begin() + 1, m_doc.colors.end(), colour);
        if (found != m_doc.colors.end()) return static_cast<int>(found - m_doc.colors.begin());
        m_doc.colors.push_back(colour);
        return static_cast<int>(m_doc.colors.size() - 1);
    }

    krtf::RtfDocument& m_doc;
};

} // namespace

Document::Document()
{
    CharFormat base;
    base.face = kDefaultFace;
    m_default = Intern(base);
    m_paras.emplace_back();
    m_starts.push_back(0);
}

int Document::ParagraphOf(int position) const
{
    return static_cast<int>(std::upper_bound(m_starts.begin(), m_starts.end(), position) - m_starts.begin() - 1);
}

int Document::ParagraphEnd(int paragraph) const
{
    return paragraph + 1 < ParagraphCount() ? m_starts[static_cast<size_t>(paragraph + 1)] - 1 : Length();
}

uint32_t Document::Intern(const CharFormat& format)
{
    for (uint32_t i = static_cast<uint32_t>(m_pool.size()); i-- > 0;)
        if (KeyOf(m_pool[i]) == KeyOf(format)) return i;
    m_pool.push_back(format);
    return static_cast<uint32_t>(m_pool.size() - 1);
}

uint32_t Document::FormatForInsert(int position) const
{
    if (position > 0 && m_text[static_cast<size_t>(position - 1)] != u'\r') return FormatAt(position - 1);
    if (position < Length() && m_text[static_cast<size_t>(position)] != u'\r') return FormatAt(position);
    return m_default;
}

Fragment Document::Slice(int from, int to) const
{
    Fragment out;
    out.text = m_text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    out.formats.assign(m_formats.begin() + from, m_formats.begin() + to);
    const int first = ParagraphOf(from);
    for (size_t i = 0; i < out.text.size(); ++i)
        if (out.text[i] == u'\r') out.marks.push_back(m_paras[static_cast<size_t>(first) + out.marks.size()]);
    return out;
}

void Document::Replace(int from, int to, const Fragment& fragment)
{
    const int first = ParagraphOf(from);
    const int removedBreaks = static_cast<int>(std::count(m_text.begin() + from, m_text.begin() + to, u'\r'));
    m_paras.erase(m_paras.begin() + first, m_paras.begin() + first + removedBreaks);
    m_paras.insert(m_paras.begin() + first, fragment.marks.begin(), fragment.marks.end());
    m_text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), fragment.text);
    m_formats.erase(m_formats.begin() + from, m_formats.begin() + to);
    m_formats.insert(m_formats.begin() + from, fragment.formats.begin(), fragment.formats.end());
    // Paragraph starts: those of the removed breaks go, the new breaks' come in, later ones move.
    const auto at = m_starts.begin() + first + 1;
    m_starts.erase(at, at + removedBreaks);
    std::vector<int> added;
    for (size_t i = 0; i < fragment.text.size(); ++i)
        if (fragment.text[i] == u'\r') added.push_back(from + static_cast<int>(i) + 1);
    m_starts.insert(m_starts.begin() + first + 1, added.begin(), added.end());
    const int delta = fragment.Length() - (to - from);
    for (size_t k = static_cast<size_t>(first) + 1 + added.size(); k < m_starts.size(); ++k) m_starts[k] += delta;
    // A fragment whose marks did not match its breaks would leave the two out of step.
    m_paras.resize(m_starts.size());
}

Fragment Document::Plain(std::u16string_view text, uint32_t format, const ParaFormat& paragraph)
{
    Fragment out;
    out.text.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        if (c == u'\n') c = u'\r';
        if (c == u'\r') out.marks.push_back(paragraph);
        out.text.push_back(c);
    }
    out.formats.assign(out.text.size(), format);
    return out;
}

krtf::RtfDocument Document::ToRtf(int from, int to) const
{
    krtf::RtfDocument doc;
    Tables tables(doc);
    const int firstPara = ParagraphOf(from);
    const int lastPara = ParagraphOf(std::max(from, to));
    for (int p = firstPara; p <= lastPara; ++p) {
        krtf::RtfParagraph para;
        const ParaFormat& pf = Paragraph(p);
        para.format.alignment = AlignmentOf(pf.alignment);
        if (pf.bullet) {
            para.format.numbering.kind = krtf::RtfNumberingKind::Bullet;
            para.format.numbering.indent = 360;
            para.format.leftIndent = 360;
            para.format.firstIndent = -360;
        }
        const int begin = std::max(from, ParagraphStart(p));
        const int end = std::min(to, ParagraphEnd(p));
        for (int i = begin; i < end;) {
            int j = i;
            while (j < end && m_formats[static_cast<size_t>(j)] == m_formats[static_cast<size_t>(i)]) ++j;
            krtf::RtfRun run;
            run.text = m_text.substr(static_cast<size_t>(i), static_cast<size_t>(j - i));
            run.format = tables.Convert(Format(m_formats[static_cast<size_t>(i)]));
            para.runs.push_back(std::move(run));
            i = j;
        }
        const int last = ParagraphEnd(p) - 1;
        para.endFormat = tables.Convert(Format(last >= ParagraphStart(p) ? FormatAt(last) : FormatForInsert(ParagraphStart(p))));
        doc.paragraphs.push_back(std::move(para));
    }
    return doc;
}

Fragment Document::FromRtf(const krtf::RtfDocument& doc, ParaFormat* last)
{
    Fragment out;
    *last = ParaFormat{};
    auto convert = [&](const krtf::RtfCharFormat& f) {
        CharFormat c;
        const krtf::RtfFont* font = doc.FindFont(f.font);
        c.face = font && !font->name.empty() ? font->name.substr(0, LF_FACESIZE - 1) : Format(m_default).face;
        c.charset = font ? static_cast<BYTE>(font->charset) : 0;
        c.twips = static_cast<LONG>(std::clamp(f.halfPoints, 2, 3276) * 10);
        const uint32_t argb = doc.ColorArgb(f.color, 0);
        c.autoColor = argb == 0;
        c.color = c.autoColor ? 0 : (((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16));
        c.effects = (f.bold ? CFE_BOLD : 0) | (f.italic ? CFE_ITALIC : 0) | (f.strike ? CFE_STRIKEOUT : 0) |
                    (f.underline != krtf::RtfUnderline::None ? CFE_UNDERLINE : 0) |
                    (f.position == krtf::RtfVerticalPosition::Superscript ? CFE_SUPERSCRIPT : 0) |
                    (f.position == krtf::RtfVerticalPosition::Subscript ? CFE_SUBSCRIPT : 0);
        return Intern(c);
    };
    for (size_t p = 0; p < doc.paragraphs.size(); ++p) {
        const krtf::RtfParagraph& para = doc.paragraphs[p];
        ParaFormat pf;
        pf.alignment = AlignmentOf(para.format.alignment);
        pf.bullet = para.format.numbering.kind == krtf::RtfNumberingKind::Bullet;
        for (const krtf::RtfRun& run : para.runs) {
            const uint32_t id = convert(run.format);
            for (char16_t c : run.text) {
                // Breaks inside a paragraph (\line) and stray CR or LF stay inside it.
                out.text.push_back(c == u'\r' || c == u'\n' ? u'\v' : c);
                out.formats.push_back(id);
            }
        }
        if (p + 1 < doc.paragraphs.size()) {
            out.text.push_back(u'\r');
            out.formats.push_back(convert(para.endFormat));
            out.marks.push_back(pf);
        } else {
            *last = pf;
        }
    }
    return out;
}

std::u16string WithCrLf(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (char16_t c : text) {
        out.push_back(c);
        if (c == u'\r') out.push_back(u'\n');
    }
    return out;
}

} // namespace kpl::controls::rich
