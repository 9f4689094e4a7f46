#include "KOMQuestionText.h"

#include <algorithm>
#include <vector>

#include "KOMQuizEntityTables.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKXML.h"

namespace {

// No key of either table is longer: a longer reference is not looked up.
constexpr size_t kLongestKey = 16;

void Fill(KOMQuizTextTable& out, const KOMQuizTableEntry* entries, size_t count)
{
    out.clear();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.emplace(entries[i].key, entries[i].value);
}

// The document element of a tag read as XML, when its name is `name`. The text must begin with
// "<name" and a character that ends the name, which every such tag does: the check saves parsing
// the other tags.
KDKPtr<KOSXMLElement> TagElement(const std::u16string& tag, std::u16string_view name)
{
    KDKPtr<KOSXMLElement> element;
    if (tag.size() < name.size() + 2 || tag[0] != u'<' || tag.compare(1, name.size(), name) != 0) return element;
    const char16_t after = tag[name.size() + 1];
    if (after != u' ' && after != u'\t' && after != u'\r' && after != u'\n' && after != u'/' && after != u'>')
        return element;
    KDKPtr<KOSXMLDocument> document;
    if (!KDKXMLFromString(tag.c_str(), &document) || !document->GetDocumentElement(&element)) return {};
    if (KDKXMLTagName(element.Get()) != name) element.Release();
    return element;
}

std::u16string LowerAscii(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string TextOf(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : std::u16string(); }

}  // namespace

void BuildEntityTable(KOMQuizTextTable& out) { Fill(out, kKOMQuizEntities, std::size(kKOMQuizEntities)); }

void BuildSymbolTable(KOMQuizTextTable& out) { Fill(out, kKOMQuizSymbols, std::size(kKOMQuizSymbols)); }

std::u16string GetElementText(KOSXMLNode* element)
{
    std::u16string text;
    if (element == nullptr) return text;
    // Depth first without recursion: deep markup cannot exhaust the stack.
    std::vector<KDKPtr<KOSXMLNode>> pending;
    KDKPtr<KOSXMLNode> child;
    if (element->GetFirstChild(&child)) pending.push_back(child);
    while (!pending.empty()) {
        KDKPtr<KOSXMLNode> node = pending.back();
        pending.pop_back();
        KDKPtr<KOSXMLNode> next;
        if (node->GetNextSibling(&next)) pending.push_back(next);
        const uint32_t type = node->GetNodeType();
        if (type == KOS_XML_TEXT_NODE || type == KOS_XML_CDATA_SECTION_NODE) {
            KDKPtr<KOSXMLCharacterData> data;
            KDKPtr<KOSString> value;
            if (node->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) && data->GetData(&value))
                text += TextOf(value.Get());
        } else if (type == KOS_XML_ELEMENT_NODE) {
            KDKPtr<KOSXMLElement> e;
            if (!node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&e))) continue;
            const std::u16string name = KDKXMLTagName(e.Get());
            if (name == u"br" || name == u"p") {
                text += u'\n';
            } else {
                KDKPtr<KOSXMLNode> first;
                if (node->GetFirstChild(&first)) pending.push_back(first);
            }
        }
    }
    return text;
}

std::u16string DecodeEntities(const KOMQuizTextTable& table, const std::u16string& text)
{
    // One pass, left to right: a replacement is never scanned again, so "&amp;" gives "&" and the
    // text after it stays as it is. A reference is "&", a name or "#" number, ";"; an "&" that
    // starts none (a space or another "&" before the ";") is kept as text.
    const auto isNameChar = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'#';
    };
    std::u16string out;
    out.reserve(text.size());
    size_t at = 0;
    for (;;) {
        const size_t amp = text.find(u'&', at);
        if (amp == std::u16string::npos) {
            out.append(text, at);
            break;
        }
        out.append(text, at, amp - at);
        size_t end = amp + 1;
        while (end < text.size() && end - amp < kLongestKey && isNameChar(text[end])) ++end;
        if (end == amp + 1 || end >= text.size() || text[end] != u';') {
            out += u'&';
            at = amp + 1;
            continue;
        }
        // A known reference gives its value; an unknown one is removed.
        if (const auto found = table.find(text.substr(amp, end - amp + 1)); found != table.end())
            out += found->second;
        at = end + 1;
    }
    return out;
}

std::u16string TrimSpaces(const std::u16string& text)
{
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

void FlushTextRun(const KOMQuizTextTables& tables, KOSList* items, std::u16string& buffer, bool symbol)
{
    if (buffer.empty()) return;
    std::u16string decoded = DecodeEntities(symbol ? tables.symbols : tables.entities, buffer);
    // A run is a terminated string: a NUL in the text would cut it short (after a space, say).
    std::erase(decoded, u'\0');
    const std::u16string text = TrimSpaces(decoded);
    // Emptied also when nothing remains: a tag that follows must not start with stale text.
    buffer.clear();
    if (text.empty() || !KDKObjectFactory.IsValid()) return;
    KDKPtr<KOSString> run;
    if (KDKObjectFactory->CreateString(text.c_str(), &run) && run.IsValid()) items->AddTail(run.Get());
}

bool GetImageSource(const std::u16string& tag, std::u16string& out)
{
    KDKPtr<KOSXMLElement> element = TagElement(tag, u"img");
    return element.IsValid() && KDKXMLGetAttribute(element.Get(), u"src", out);
}

bool IsSymbolSpanStart(const std::u16string& tag)
{
    KDKPtr<KOSXMLElement> element = TagElement(tag, u"span");
    std::u16string style;
    if (!element.IsValid() || !KDKXMLGetAttribute(element.Get(), u"style", style)) return false;
    const size_t family = style.find(u"font-family");
    if (family == std::u16string::npos) return false;
    const size_t colon = style.find(u':', family);
    if (colon == std::u16string::npos) return false;
    const size_t open = style.find(u'\'', colon);
    if (open == std::u16string::npos) return false;
    const size_t close = style.find(u'\'', open + 1);
    if (close == std::u16string::npos) return false;
    return LowerAscii(style.substr(open + 1, close - open - 1)) == u"symbol";
}

bool IsSpanEnd(const std::u16string& tag) { return tag.find(u"/span") != std::u16string::npos; }

bool ParseQuestionHtml(const std::u16string& text, const KOMQuizTextTables& tables, KOSList** out)
{
    *out = nullptr;
    KDKPtr<KOSList> items;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&items) || !items.IsValid()) return false;

    std::u16string buffer;
    bool inTag = false, symbol = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!inTag && c == u'<') {
            FlushTextRun(tables, items.Get(), buffer, symbol);
            inTag = true;
        } else if (inTag && c == u'>') {
            // Closed as an empty element, so that the tag reads as an XML document of its own.
            if (text[i - 1] != u'/') buffer += u'/';
            buffer += u'>';
            std::u16string source;
            const auto picture = GetImageSource(buffer, source) ? tables.pictures.find(source) : tables.pictures.end();
            if (picture != tables.pictures.end() && picture->second.IsValid())
                items->AddTail(picture->second.Get());
            else if (IsSymbolSpanStart(buffer))
                symbol = true;
            else if (symbol && IsSpanEnd(buffer))
                symbol = false;
            inTag = false;
            buffer.clear();
        }
        if (c != u'>') buffer += c;
    }
    FlushTextRun(tables, items.Get(), buffer, symbol);

    const bool any = !items->IsEmpty();
    *out = items.Get();
    (*out)->AddRef();
    return any;
}
