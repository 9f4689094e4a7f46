#include "KOSBectaRTFParser.h"

#include "krtf/RtfReader.h"

namespace {

int32_t AlignmentCode(krtf::RtfAlignment alignment)
{
    switch (alignment) {
    case krtf::RtfAlignment::Right: return 1;
    case krtf::RtfAlignment::Center: return 2;
    case krtf::RtfAlignment::Justify: return 3;
    default: return 0;
    }
}

// The text as content.xml can carry it as character data: a line break (\line) and a carriage
// return become a line feed, other control characters, noncharacters U+FFFE/U+FFFF and unpaired
// surrogates are dropped.
std::u16string XmlSafe(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i];
        if (ch == u'\v' || ch == u'\r') {
            out += u'\n';
        } else if (ch >= 0xD800 && ch <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                out += ch;
                out += text[++i];
            }
        } else if ((ch < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r') || (ch >= 0xDC00 && ch <= 0xDFFF) ||
                   ch == 0xFFFE || ch == 0xFFFF) {
            continue;
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

int32_t KOSBectaRTFParser::Parse()
{
    krtf::RtfDocument doc;
    m_runs.clear();
    if (!krtf::ReadRtf(std::u16string_view(m_input), doc)) return 1;
    for (const krtf::RtfParagraph& paragraph : doc.paragraphs) {
        const int32_t listItem = paragraph.format.numbering.kind != krtf::RtfNumberingKind::None ? 1 : 0;
        const int32_t alignment = AlignmentCode(paragraph.format.alignment);
        for (const krtf::RtfRun& source : paragraph.runs) {
            KOS_RTF_RUN run;
            run.listItem = listItem;
            run.alignment = alignment;
            run.bold = source.format.bold;
            run.italic = source.format.italic;
            run.underline = source.format.underline != krtf::RtfUnderline::None;
            if (const krtf::RtfFont* font = doc.FindFont(source.format.font)) run.fontName = font->name;
            run.color = doc.ColorArgb(source.format.color, 0xFF000000);
            run.size = static_cast<float>(source.format.halfPoints) / 2.0f * 4.0f / 3.0f;
            run.text = XmlSafe(source.text);
            if (!run.text.empty()) m_runs.push_back(std::move(run));
        }
        KOS_RTF_RUN mark;
        mark.listItem = listItem;
        mark.alignment = alignment;
        mark.isBreak = true;
        m_runs.push_back(std::move(mark));
    }
    return 0;
}

KDKPtr<KOSSVGTextStyle> KOSBectaRTFParser::GetRunStyle(size_t index) const
{
    static constexpr const char16_t* kAlignments[] = {u"left", u"right", u"center", u"justify"};
    const KOS_RTF_RUN& run = m_runs[index];
    KDKPtr<KOSSVGTextStyle> style;
    style.Attach(new KOSSVGTextStyle);
    style->SetFontSize(run.size);
    KOSSVGColor fill;
    fill.SetPacked(run.color);
    style->SetFill(&fill);
    const KOSSVGColor white(255, 255, 255);
    style->SetSecondColor(&white);
    style->SetFontStyle(u"normal");
    if (run.italic) style->SetFontStyle(u"italic");
    style->SetFontWeight(run.bold ? u"bold" : u"normal");
    style->SetDecoration(run.underline ? 1 : 0);
    style->SetAlignment(kAlignments[run.alignment & 3]);
    style->SetFontFamily(run.fontName);
    return style;
}
