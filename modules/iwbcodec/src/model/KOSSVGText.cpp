#include "KOSSVGText.h"

#include <cmath>

#include "KOSBectaRTFParser.h"
#include "KOSIWBDocument.h"
#include "KOSIWBIdCounters.h"
#include "krtf/KOMRTFWriter.h"
#include "kpl/format.h"

namespace {

constexpr std::u16string_view kBreak = u"svg:tbreak";
constexpr std::u16string_view kListBreak = u"svg:tbreak-list";

// The text of a string item; empty for other items.
std::u16string StringOf(KOSObject* item)
{
    if (item == nullptr || ClassifyTextContent(item->GetTypeId()) != 1) return {};
    return static_cast<KOSString*>(item)->GetBuffer();
}

KOSSVGTSpan* RunOf(KOSObject* item)
{
    if (item == nullptr || ClassifyTextContent(item->GetTypeId()) != 2) return nullptr;
    return static_cast<KOSSVGTSpan*>(item);
}

bool AppendBreak(KOSXMLElement* parent)
{
    KDKPtr<KOSXMLElement> element;
    return KOSIWBAppendElement(parent, u"svg:tbreak", element);
}

} // namespace

std::u16string FormatStyledRun(std::u16string_view text, const KOSSVGTextStyle& style, KOMRTFWriter& writer)
{
    KOSSVGTextStyle flags = style;
    GetTextStyleFlags(flags);
    // Only what the text's layout can show is escaped and kept.
    KOMRTFFragment wrapped(writer.Shown(text));
    if (flags.bold) wrapped = KOMRTFWriter::FormatBold(wrapped);
    if (flags.italic) wrapped = KOMRTFWriter::FormatItalic(wrapped);
    if (flags.underline)
        wrapped = KOMRTFWriter::FormatUnderline(wrapped);
    else if (flags.strike)
        wrapped = KOMRTFWriter::FormatStrike(wrapped);
    const uint32_t color = style.GetFill() != nullptr ? style.GetFill()->GetPacked() : 0xFF000000;
    // Pixels to half-points, to the nearest: 26.667 px is 20 pt, which truncation made 19.5.
    const double pixels = style.GetFontSize();
    const int32_t halfPoints =
        KOSIWBClampToInt(pixels * 2, 0) == 0 ? 15 : KOSIWBClampToInt(std::nearbyint(pixels * 1.5), 15);
    return KOMRTFWriter::FormatRun(writer.AddColor(color), writer.AddFont(style.GetFont().family), halfPoints, wrapped);
}

KOSSVGTSpan::KOSSVGTSpan()
{
    m_id = kpl::Format(u"tspan%d", static_cast<int>(KOSIWBNextTextRunNumber()));
}

bool KOSSVGTSpan::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGTSpan);
}

void KOSSVGTSpan::AddChild(KOSObject* child)
{
    if (child != nullptr) m_children.emplace_back(child);
}

bool KOSSVGTSpan::SetExtension(KOSIWBTSpanExt* extension)
{
    if (extension != nullptr) m_extension = extension;
    return true;
}

bool KOSSVGTSpan::StartsParagraph() const
{
    if (!m_extension.IsValid()) return false;
    const std::u16string type = m_extension->GetParagraphType();
    return type == u"list" || type == u"normal";
}

bool KOSSVGTSpan::Write(KOSXMLElement* parent, KDKPtr<KOSXMLElement>& out)
{
    if (!KOSIWBAppendElement(parent, u"svg:tspan", out)) return false;
    KOSXMLElement* e = out.Get();
    // A size of whole pixels is written as such; one between them keeps its fraction (points
    // make thirds of pixels: 20 pt is 26.667 px), or every save would make the text smaller.
    const float fontSize = m_style.GetFontSize();
    const int32_t size = KOSIWBClampToInt(fontSize, 0);
    const std::u16string sizeText = KOSIWBFileValue(fontSize) && fontSize != static_cast<float>(size)
                                        ? KOSIWBNumber(fontSize)
                                        : kpl::Format(u"%d", static_cast<int>(size));
    const int32_t decoration = m_style.GetDecoration();
    bool ok = KOSIWBSetAttribute(e, u"id", m_id) && KOSIWBSetAttribute(e, u"font-family", m_style.GetFont().family) &&
              (size == 0 || KOSIWBSetAttribute(e, u"font-size", sizeText)) &&
              (m_style.GetFontStyle() != 3 || KOSIWBSetAttribute(e, u"font-style", u"italic")) &&
              (m_style.GetFill() == nullptr || KOSIWBSetAttribute(e, u"fill", m_style.GetFillText())) &&
              (m_style.GetFont().weight.empty() || KOSIWBSetAttribute(e, u"font-weight", m_style.GetFont().weight)) &&
              (m_style.GetAlignment().empty() || KOSIWBSetAttribute(e, u"text-align", m_style.GetAlignment())) &&
              (decoration != 1 || KOSIWBSetAttribute(e, u"text-decoration", u"underline")) &&
              (decoration != 0 || KOSIWBSetAttribute(e, u"text-decoration", u"none"));
    if (ok && !m_text.empty()) {
        // Plain (escaped) character data, which every reader takes. Readers drop a text node that
        // begins with nothing but blanks up to its first line end (layout between elements), so
        // such a text keeps a CDATA section, which they keep.
        const size_t lineEnd = m_text.find_first_of(u"\r\n");
        const std::u16string_view firstLine = std::u16string_view(m_text).substr(0, lineEnd);
        const bool blankStart = firstLine.find_first_not_of(u" \t\v\f") == std::u16string_view::npos;
        KDKPtr<KOSXMLCharacterData> data;
        ok = KDKXMLFactory.IsValid() &&
             (blankStart ? KDKXMLFactory->CreateCDATASection(m_text.c_str(), &data)
                         : KDKXMLFactory->CreateTextNode(m_text.c_str(), &data)) &&
             e->AppendChild(data.Get());
    }
    for (const KDKPtr<KOSObject>& child : m_children) {
        KOSSVGTSpan* run = RunOf(child.Get());
        KDKPtr<KOSXMLElement> nested;
        if (ok && run != nullptr) ok = run->Write(e, nested);
    }
    return ok;
}

std::u16string KOSSVGTSpan::ToRTF(bool startParagraph, bool forceStart, KOSIWBElementExt* elementExtension,
                                  KOMRTFWriter& writer, bool& inParagraph)
{
    std::u16string out;
    const std::u16string& alignment = m_style.GetAlignment();
    if (StartsParagraph()) {
        inParagraph = false;
        forceStart = true;
    }
    if (!m_text.empty()) {
        if (forceStart) {
            if (inParagraph) out += KOMRTFWriter::FormatParagraphEnd();
            const bool list = m_extension.IsValid() && m_extension->GetParagraphType() == u"list";
            out += writer.FormatParagraphStart(alignment, u"false", list ? u"bullet1" : u"none");
            inParagraph = true;
        }
        out += FormatStyledRun(m_text, m_style, writer);
    }
    bool havePrevious = false;
    std::u16string previousAlignment;
    bool previousStarts = false;
    bool first = true;
    for (const KDKPtr<KOSObject>& child : m_children) {
        if (writer.ShowsNoMore()) break;
        if (StringOf(child.Get()) == kBreak) {
            out += KOMRTFWriter::FormatParagraphEnd();
            inParagraph = false;
            continue;
        }
        KOSSVGTSpan* run = RunOf(child.Get());
        if (run == nullptr) continue;
        const std::u16string& runAlignment = run->m_style.GetAlignment();
        const bool starts = (startParagraph && first) || runAlignment != alignment ||
                            (havePrevious && (runAlignment != previousAlignment || run->StartsParagraph() != previousStarts));
        out += run->ToRTF(false, starts, elementExtension, writer, inParagraph);
        previousAlignment = runAlignment;
        previousStarts = run->StartsParagraph();
        havePrevious = true;
        first = false;
    }
    return out;
}

KOSSVGText::KOSSVGText(float x, float y, float width, float height) : KOSSVGElement(x, y, width, height)
{
    m_id = kpl::Format(u"text%d", static_cast<int>(KOSIWBTake(KOSIWBCurrentCounters().text)));
}

bool KOSSVGText::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSSVGText, IID_KOSSVGElementFamily);
}

void KOSSVGText::AddContent(KOSObject* item)
{
    if (item != nullptr) m_content.emplace_back(item);
}

bool KOSSVGText::IsList() const
{
    return m_extension.IsValid() && m_extension->GetParagraphType() == u"list";
}

bool KOSSVGText::Serialize(KOSObject* target)
{
    KOSXMLElement* e = KOSIWBTargetElement(target);
    if (e == nullptr) return true;
    const bool result = WritePosition(e) && WriteSize(e);
    if (!result) return false;

    std::vector<KDKPtr<KOSXMLElement>> stack{KDKPtr<KOSXMLElement>(e)};
    KDKPtr<KOSSVGTSpan> outer;
    outer.Attach(new KOSSVGTSpan);
    KDKPtr<KOSXMLElement> outerElement;
    if (outer->Write(e, outerElement)) stack.push_back(outerElement);
    for (const KDKPtr<KOSObject>& item : m_content) {
        if (stack.empty()) continue;
        const std::u16string text = StringOf(item.Get());
        if (text == kBreak) {
            AppendBreak(stack.back().Get());
        } else if (text == kListBreak) {
            KDKPtr<KOSXMLElement> closed = stack.back();
            stack.pop_back();
            AppendBreak(closed.Get());
        } else if (KOSSVGTSpan* run = RunOf(item.Get())) {
            KDKPtr<KOSXMLElement> written;
            run->Write(stack.back().Get(), written);
            if (run->GetOpensLevel() && written.IsValid()) stack.push_back(written);
        }
    }
    return result;
}

bool KOSSVGText::ToRTF(std::u16string& out)
{
    KOMRTFWriter writer;
    writer.AddFont(u"Arial");
    std::u16string bullet = u"none";
    bool inParagraph = false;
    std::u16string body;
    for (const KDKPtr<KOSObject>& item : m_content) {
        if (writer.ShowsNoMore()) break;
        if (ClassifyTextContent(item->GetTypeId()) == 1) {
            if (IsList()) bullet = u"bullet1";
            const std::u16string text = StringOf(item.Get());
            if (text == kBreak || text == kListBreak) {
                body += KOMRTFWriter::FormatParagraphEnd();
                inParagraph = false;
                continue;
            }
            if (!inParagraph) {
                body += writer.FormatParagraphStart(m_style.GetAlignment(), u"false", bullet);
                inParagraph = true;
            }
            body += FormatStyledRun(text, m_style, writer);
        } else if (KOSSVGTSpan* run = RunOf(item.Get())) {
            body += run->ToRTF(!inParagraph, !inParagraph, m_extension.Get(), writer, inParagraph);
        }
    }
    if (inParagraph) body += KOMRTFWriter::FormatParagraphEnd();
    out = writer.FormatHeader() + writer.FormatFontTable() + writer.FormatColorTable() + body +
          KOMRTFWriter::FormatDocumentEnd();
    return true;
}

bool KOSSVGText::FromRTF(std::u16string_view rtf, KOSIWBDocument* document)
{
    KOSBectaRTFParser parser;
    parser.FeedText(rtf);
    if (parser.Parse() != 0) return false;
    parser.Finish();
    int32_t listDepth = 0;
    for (size_t i = 0; i < parser.GetRunCount(); ++i) {
        if (parser.IsBreakRun(i)) {
            AddContent(KOSIWBNewString(std::u16string(listDepth < 1 ? kBreak : kListBreak)).Get());
            listDepth = 0;
            continue;
        }
        if (parser.GetRunListFlag(i) == 1) ++listDepth;
        const std::u16string& text = parser.GetRunText(i);
        if (text.empty()) continue;
        KDKPtr<KOSSVGTSpan> run;
        run.Attach(new KOSSVGTSpan);
        run->SetStyle(*parser.GetRunStyle(i).Get());
        run->SetText(text);
        if (listDepth == 1) {
            KDKPtr<KOSIWBTSpanExt> record;
            record.Attach(new KOSIWBTSpanExt);
            record->SetParagraphType(u"list");
            record->SetRef(run->GetId());
            if (document == nullptr || !document->AddExtension(KOS_IWB_TSPAN_EXTENSION, run->GetId(), record.Get()))
                return false;
        }
        if (listDepth > 0) run->SetOpensLevel(true);
        AddContent(run.Get());
    }
    return true;
}
