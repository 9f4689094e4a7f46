// A flipchart text annotation's HTML as the RTF of a text object: Qt parses the HTML, the
// document is cut into paragraphs and runs of one character format, and KOMRTFWriter writes
// them with Arial as font 0. Needs the process's Qt application (KPSEnsureGuiApplication).
#pragma once

#include <QTextCursor>

#include <memory>
#include <string>
#include <vector>

#include "KPSTextInfo.h"

class KPSTextAnnotation;
class KOMRTFWriter;

// Makes the process's one Qt application on the "offscreen" platform, once, under a lock; it
// stays to the end of the process (Qt cannot make a second). False when another kind of Qt
// application exists already.
bool KPSEnsureGuiApplication();

// The RTF of the annotation's HTML text (one empty paragraph when it has none).
std::u16string CreateRtfText(const KPSTextAnnotation& text);
// The HTML cut after about twice as many characters as a text's layout shows (tags, entities and
// runs of blanks counted as HTML shows them); shorter HTML as it is.
QString KPSCutHtmlPastShown(const QString& html);
// The RTF of an HTML text.
std::u16string CreateRtfFromHtml(const QString& html);

// Cuts the document under the cursor (at its start) into text records.
void SplitTextRuns(QTextCursor& cursor, std::vector<std::unique_ptr<KPSTextInfo>>& records);

// Appends one run: the text escaped, wrapped in its styles, with its font, colour and size.
void WriteStyleRun(KOMRTFWriter& writer, const QTextCharFormat& format, const QString& text, std::u16string& body);
