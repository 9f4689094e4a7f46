// Question text cleaning: the HTML of a pool's TEXT element turned into an item list of plain
// text runs (KOSString, never empty, spaces trimmed at both ends) and pictures (KGSImage, the
// very images of the picture table) in reading order.
//
// Markup is dropped but for two kinds of tag: an img whose src names a picture of the archive
// exactly, and a span in the Symbol font (style font-family:'Symbol'), whose text is decoded
// with the Symbol table until the span ends. A "<" starts a tag, a ">" ends it (a ">" outside a
// tag is dropped); each tag is read as an XML element of its own, so an unquoted attribute makes
// it plain markup. Character references are decoded with one table, the reference that is not in
// it is removed, a value is scanned again (so "&amp;lt;" gives "<"), and an "&" with no ";"
// after it ends the decoding. Decoding and the walk are linear in the text.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSCollections.h"
#include "kos/KOSXML.h"

// A reference, with its "&" and ";", to the one character it stands for.
using KOMQuizTextTable = std::unordered_map<std::u16string, char16_t>;
// A manifest picture name, as written, to its picture.
using KOMQuizPictureTable = std::map<std::u16string, KDKPtr<KGSImage>>;

struct KOMQuizTextTables {
    KOMQuizTextTable entities;
    KOMQuizTextTable symbols;
    KOMQuizPictureTable pictures;
};

void BuildEntityTable(KOMQuizTextTable& out);
void BuildSymbolTable(KOMQuizTextTable& out);

// The text of an element: its text and CDATA children in order, a line feed for each child
// element "br" or "p" (nothing of their content), the text of every other child element by the
// same rule; comments and processing instructions give nothing.
std::u16string GetElementText(KOSXMLNode* element);

// A new item list (one reference to the caller) of the HTML `text`; true when it holds at least
// one item. False and out null only when no list could be made.
bool ParseQuestionHtml(const std::u16string& text, const KOMQuizTextTables& tables, KOSList** out);

// The src attribute of a tag that reads as an XML element "img".
bool GetImageSource(const std::u16string& tag, std::u16string& out);
// A tag that reads as an XML element "span" whose style names the font family 'Symbol' (in
// single quotes, any case) first.
bool IsSymbolSpanStart(const std::u16string& tag);
bool IsSpanEnd(const std::u16string& tag);

// Decodes `buffer` with the Symbol or the entity table, trims it and appends what remains to
// `items` as a string. The buffer is emptied in every case.
void FlushTextRun(const KOMQuizTextTables& tables, KOSList* items, std::u16string& buffer, bool symbol);
std::u16string DecodeEntities(const KOMQuizTextTable& table, const std::u16string& text);
// Removes U+0020 (only) at both ends.
std::u16string TrimSpaces(const std::u16string& text);
