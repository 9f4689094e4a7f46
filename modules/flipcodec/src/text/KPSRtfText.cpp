#include "KPSRtfText.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "KPSObjects.h"
#include "krtf/KOMRTFWriter.h"
#include "krtf/RtfLayout.h"

bool KPSEnsureGuiApplication()
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 3;
        static char name[] = "flipcodec", option[] = "-platform", platform[] = "offscreen";
        static char* argv[] = {name, option, platform, nullptr};
        new QGuiApplication(argc, argv); // kept: Qt cannot make another one in this process
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

void SplitTextRuns(QTextCursor& cursor, std::vector<std::unique_ptr<KPSTextInfo>>& records)
{
    auto blockStart = [&] {
        auto start = std::make_unique<KPSTextBlockStart>(cursor.blockCharFormat(), cursor.blockFormat());
        if (const QTextList* list = cursor.currentList()) {
            start->listIndent = list->format().indent();
            start->listStyle = list->format().style();
        }
        records.push_back(std::move(start));
    };
    auto run = [&](const QString& text) { records.push_back(std::make_unique<KPSTextStyleRun>(cursor.charFormat(), text)); };

    // Moves "without the anchor" go through setPosition: Qt's own move from a selection only
    // drops the selection and stays put.
    const int last = cursor.document()->characterCount() - 1;
    auto forward = [&] {
        if (cursor.position() >= last) return false;
        cursor.setPosition(cursor.position() + 1);
        return true;
    };
    auto back = [&] { cursor.setPosition(std::max(cursor.position() - 1, 0)); };

    QTextCharFormat current = cursor.charFormat();
    do {
        if (cursor.atBlockStart()) blockStart();
        if (cursor.charFormat() != current && cursor.hasSelection()) {
            current = cursor.charFormat();
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
            run(cursor.selectedText());
            forward();
            current = cursor.charFormat();
            back();
        }
        if (!cursor.atBlockEnd()) {
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        } else {
            run(cursor.hasSelection() ? cursor.selectedText() : QString());
            current = cursor.charFormat();
            records.push_back(std::make_unique<KPSTextBlockEnd>(cursor.blockCharFormat(), cursor.blockFormat()));
            if (!forward()) {
                cursor.setPosition(cursor.position()); // the document's end: its last run is written
                break;
            }
        }
        // The document's end is reached at the end of its last paragraph, which is still read:
        // a format change right before it cuts a run, and the paragraph ends as the others do.
    } while (true);
    if (records.empty()) return;
    if (cursor.hasSelection()) run(cursor.selectedText());
    if (records.back()->Kind() != 3)
        records.push_back(std::make_unique<KPSTextBlockEnd>(cursor.blockCharFormat(), cursor.blockFormat()));
}

void WriteStyleRun(KOMRTFWriter& writer, const QTextCharFormat& format, const QString& text, std::u16string& body)
{
    const QFont font = format.font();
    const QColor colour = format.brushProperty(QTextFormat::ForegroundBrush).color();
    const uint32_t argb = (static_cast<uint32_t>(colour.alpha()) << 24) | (static_cast<uint32_t>(colour.red()) << 16) |
                          (static_cast<uint32_t>(colour.green()) << 8) | static_cast<uint32_t>(colour.blue());
    // Sizes in points give half-points; a size set in pixels is turned into points (3/4 of a
    // pixel) rather than written as the -1 Qt answers for its point size.
    int halfPoints = 0;
    if (font.pointSizeF() > 0) halfPoints = static_cast<int>(2 * font.pointSizeF() + 0.5);
    else if (font.pixelSize() > 0) halfPoints = static_cast<int>(font.pixelSize() * 1.5 + 0.5);
    KOMRTFFragment wrapped(text.toStdU16String());
    if (font.italic()) wrapped = KOMRTFWriter::FormatItalic(wrapped);
    if (font.strikeOut()) wrapped = KOMRTFWriter::FormatStrike(wrapped);
    if (font.underline()) wrapped = KOMRTFWriter::FormatUnderline(wrapped);
    if (font.weight() == QFont::Bold) wrapped = KOMRTFWriter::FormatBold(wrapped);
    if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) wrapped = KOMRTFWriter::FormatSubscript(wrapped);
    else if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        wrapped = KOMRTFWriter::FormatSuperscript(wrapped);
    const int fontIndex = writer.AddFont(font.family().toStdU16String());
    const int colourIndex = writer.AddColor(argb);
    body += KOMRTFWriter::FormatRun(colourIndex, fontIndex, halfPoints, wrapped);
}

QString KPSCutHtmlPastShown(const QString& html)
{
    // Characters outside tags are counted, an entity and a run of blanks as one each: HTML shows
    // no more characters than that. Twice the layout's bound leaves room for what the count
    // cannot tell (markup in a style element, a comment); the document is cut exactly below.
    constexpr size_t kKept = 2 * krtf::kRtfMaxLaidOutUnits;
    size_t shown = 0;
    bool inTag = false, blank = false;
    const QChar* c = html.constData();
    const qsizetype size = html.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t ch = c[i].unicode();
        if (inTag) {
            inTag = ch != u'>';
            continue;
        }
        if (ch == u'<') {
            inTag = true;
            continue;
        }
        const bool isBlank = ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
        if (isBlank && blank) continue;
        blank = isBlank;
        if (++shown > kKept) return html.left(i); // before the character, or before the whole entity
        if (ch == u'&')
            while (i + 1 < size && c[i].unicode() != u';' && c[i + 1].unicode() != u'<') ++i;
    }
    return html;
}

std::u16string CreateRtfFromHtml(const QString& html)
{
    QTextDocument document;
    document.setDefaultFont(QFont("Arial", 12)); // runs that name no font do not depend on the machine
    // A text of a file may hold millions of characters; Qt's HTML parser would take seconds and
    // hundreds of megabytes for what no layout shows.
    document.setHtml(KPSCutHtmlPastShown(html));
    // A text of a file may hold millions of characters (one word of 30 MB): the walk below goes
    // character by character, in time and memory beyond any bound for such a text, and the
    // rich-text layout shows no more than its bound of it. Characters past that bound are left
    // out here, never half a surrogate pair.
    if (const int bound = static_cast<int>(krtf::kRtfMaxLaidOutUnits); document.characterCount() > bound + 1) {
        QTextCursor cut(&document);
        cut.setPosition(document.characterAt(bound - 1).isHighSurrogate() ? bound - 1 : bound);
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    }
    QTextCursor cursor(&document);
    std::vector<std::unique_ptr<KPSTextInfo>> records;
    SplitTextRuns(cursor, records);

    KOMRTFWriter writer;
    writer.AddFont(u"Arial");
    std::u16string result = writer.FormatHeader();
    std::u16string body;
    for (const auto& record : records) {
        switch (record->Kind()) {
        case 2: {
            const auto& start = static_cast<const KPSTextBlockStart&>(*record);
            // Qt marks HTML's right and left alignment absolute (not mirrored in right-to-left
            // text): that flag does not change the side.
            const int alignment = static_cast<int>(start.blockFormat.alignment() & ~Qt::AlignAbsolute);
            const char16_t* align = alignment == Qt::AlignRight ? u"right" : alignment == Qt::AlignHCenter ? u"center" : u"left";
            body += writer.FormatParagraphStart(align, u"false", start.listStyle != 0 ? u"bullet1" : u"none");
            break;
        }
        case 1: {
            const auto& run = static_cast<const KPSTextStyleRun&>(*record);
            WriteStyleRun(writer, run.charFormat, run.text, body);
            break;
        }
        default: body += KOMRTFWriter::FormatParagraphEnd(); break;
        }
    }
    result += writer.FormatFontTable();
    result += writer.FormatColorTable();
    result += body;
    result += KOMRTFWriter::FormatDocumentEnd();
    return result;
}

std::u16string CreateRtfText(const KPSTextAnnotation& text)
{
    QString html;
    text.GetHtmlText(html);
    return CreateRtfFromHtml(html);
}
