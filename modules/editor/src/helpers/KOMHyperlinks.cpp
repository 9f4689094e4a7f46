#include "KOMHyperlinks.h"

#include <string>
#include <string_view>

#include "KOMFilePaths.h"
#include "KOMHelperSupport.h"
#include "kom/KOMAttachmentObject.h"
#include "kpl/format.h"

namespace {

constexpr std::u16string_view kPagePrefix = u"page://";
constexpr std::u16string_view kAttachPrefix = u"attach://";
constexpr std::u16string_view kFilePrefix = u"file://";

bool StartsWith(std::u16string_view text, std::u16string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

uint32_t Classify(std::u16string_view target, std::u16string& rest)
{
    uint32_t kind = KOM_LINK_OTHER;
    bool found = false;
    if (const size_t at = target.find(kPagePrefix); at != std::u16string_view::npos) {
        found = true;
        rest = std::u16string(target.substr(at + kPagePrefix.size()));
        if (rest == u"first") kind = KOM_LINK_PAGE_FIRST;
        else if (rest == u"last") kind = KOM_LINK_PAGE_LAST;
        else if (rest == u"prev") kind = KOM_LINK_PAGE_PREV;
        else if (rest == u"next") kind = KOM_LINK_PAGE_NEXT;
        else if (rest.empty()) kind = KOM_LINK_PAGE_EMPTY;
        else if (rest.front() == u'"' && rest.back() == u'"') kind = KOM_LINK_PAGE_NAME;
        else if (StartsWith(rest, u"0x")) kind = KOM_LINK_PAGE_ID;
        else kind = KOM_LINK_PAGE_NUMBER;
    }
    if (const size_t at = target.find(kAttachPrefix); at != std::u16string_view::npos) {
        found = true;
        rest = std::u16string(target.substr(at + kAttachPrefix.size()));
        kind = KOM_LINK_ATTACHMENT;
    }
    if (!found) {
        if (const size_t at = target.find(kFilePrefix); at != std::u16string_view::npos) {
            found = true;
            rest = std::u16string(target.substr(at + kFilePrefix.size()));
            if (rest.empty()) kind = KOM_LINK_FILE_EMPTY;
            else if (StartsWith(rest, u"./") || StartsWith(rest, u"../")) kind = KOM_LINK_FILE_RELATIVE;
            else kind = KOM_LINK_FILE_ABSOLUTE;
        }
    }
    if (!found) rest = std::u16string(target);
    return kind;
}

bool IsScanSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// As sscanf "%X" after the literal "0x": blanks, a sign, an optional 0x, hex digits taken
// modulo 2^32. False when no digit stands there.
bool ScanHex(std::u16string_view text, uint32_t& out)
{
    size_t i = 0;
    while (i < text.size() && IsScanSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        digit(text[i + 2]) >= 0)
        i += 2;
    uint32_t value = 0;
    bool any = false;
    for (; i < text.size() && digit(text[i]) >= 0; ++i) {
        value = value * 16u + static_cast<uint32_t>(digit(text[i]));
        any = true;
    }
    if (!any) return false;
    out = negative ? 0u - value : value;
    return true;
}

// As sscanf "%d": blanks, a sign, decimal digits; saturated to the 32-bit range.
bool ScanDecimal(std::u16string_view text, int32_t& out)
{
    size_t i = 0;
    while (i < text.size() && IsScanSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value <= INT64_C(0x100000000)) value = value * 10 + (text[i] - u'0');
        any = true;
    }
    if (!any) return false;
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    out = static_cast<int32_t>(value);
    return true;
}

// The folder as a link prefix: '/' separators and a trailing '/'.
std::u16string LinkFolder(const char16_t* folder)
{
    std::u16string f = KOMToForwardSlashes(KOMText(folder));
    if (f.empty() || f.back() != u'/') f.push_back(u'/');
    return f;
}

bool Relative(const std::u16string& f, const std::u16string& r, std::u16string& out)
{
    size_t last = 0;
    for (size_t i = 0; i < f.size() && i < r.size() && f[i] == r[i]; ++i)
        if (f[i] == u'/') last = i;
    if (last == 0) return false;
    const std::u16string_view restOfFolder = std::u16string_view(f).substr(last + 1);
    const std::u16string_view restOfPath = std::u16string_view(r).substr(last + 1);
    size_t levels = 0;
    for (char16_t c : restOfFolder) levels += c == u'/';
    out = u"file://";
    if (levels == 0) out += u"./";
    for (size_t i = 0; i < levels; ++i) out += u"../";
    out += restOfPath;
    return true;
}

bool Absolute(const std::u16string& f, std::u16string r, std::u16string& out)
{
    std::u16string d = f;
    for (;;) {
        while (StartsWith(r, u"./")) r.erase(0, 2);
        if (!StartsWith(r, u"../")) {
            out = u"file://" + d + r;
            return true;
        }
        r.erase(0, 3);
        if (d.size() < 2) return false;
        const size_t slash = d.rfind(u'/', d.size() - 2);
        if (slash == std::u16string::npos) return false;
        d.resize(slash + 1);
    }
}

std::u16string ConvertedLink(const char16_t* target, const char16_t* folder, bool makeRelative, bool& ok)
{
    ok = false;
    if (folder == nullptr || *folder == 0) return {};
    const std::u16string f = LinkFolder(folder);
    std::u16string rest, out;
    const uint32_t kind = Classify(KOMText(target), rest);
    if (makeRelative && kind == KOM_LINK_FILE_ABSOLUTE) ok = Relative(f, rest, out);
    else if (!makeRelative && kind == KOM_LINK_FILE_RELATIVE) ok = Absolute(f, rest, out);
    return out;
}

std::u16string FormatCut(const std::u16string& format, size_t room, auto... args)
{
    std::u16string text = kpl::Format(format.c_str(), args...);
    if (room > 0 && text.size() > room - 1) text.resize(room - 1);
    return text;
}

void StoreLink(KOMObject* object, const std::u16string& link)
{
    KDKPtr<KOSString> value;
    if (KOMMakeString(link, &value)) object->SetMetaData(u"HYPERLINK", value.Get(), 3);
}

} // namespace

uint32_t ParseHyperlink(const char16_t* target, KOSString** rest)
{
    std::u16string text;
    const uint32_t kind = Classify(KOMText(target), text);
    if (rest != nullptr) KOMMakeString(text, rest);
    return kind;
}

uint32_t GetHyperlinkKind(const char16_t* target) { return ParseHyperlink(target, nullptr); }

bool MakeRelativeFileLink(const char16_t* target, const char16_t* folder, KOSString** out, bool makeRelative)
{
    *out = nullptr;
    bool ok = false;
    const std::u16string link = ConvertedLink(target, folder, makeRelative, ok);
    return ok && KOMMakeString(link, out);
}

bool MakeFileLink(const char16_t* target, const char16_t* folder, KOSString** out)
{
    return MakeRelativeFileLink(target, folder, out, true);
}

bool MakeAbsoluteFileLink(const char16_t* target, const char16_t* folder, KOSString** out)
{
    return MakeRelativeFileLink(target, folder, out, false);
}

bool ResolveFileLink(const char16_t* link, const char16_t* folder, KOSString** out)
{
    bool ok = false;
    std::u16string path = ConvertedLink(link, folder, false, ok);
    if (!ok) path = KOMText(link);
    path.erase(0, std::min<size_t>(path.size(), kFilePrefix.size()));
    KOMMakeString(KOMFromForwardSlashes(path), out);
    return true;
}

int32_t ResolvePageLink(const char16_t* target, KOMDocumentObject* document, bool checkRange)
{
    if (document == nullptr) return -1;
    const int32_t current = document->GetCurrentPageIndex();
    const uint32_t count = document->GetChildCount();
    std::u16string rest;
    int32_t index = -1;
    switch (Classify(KOMText(target), rest)) {
    case KOM_LINK_PAGE_ID: {
        uint32_t id = 0xFFFFFFFF;
        ScanHex(std::u16string_view(rest).substr(2), id);
        for (uint32_t i = 0; i < count && index < 0; ++i) {
            KDKPtr<KOMObject> page;
            if (document->GetChild(i, &page) && page.IsValid() && page->GetId() == id) index = static_cast<int32_t>(i);
        }
        break;
    }
    case KOM_LINK_PAGE_NAME: {
        const std::u16string name = rest.size() >= 2 ? rest.substr(1, rest.size() - 2) : std::u16string();
        for (uint32_t i = 0; i < count && index < 0; ++i) {
            KDKPtr<KOMObject> page;
            std::u16string pageName;
            if (document->GetChild(i, &page) && KOMGetMetaDataText(page.Get(), u"NAME", pageName) && pageName == name)
                index = static_cast<int32_t>(i);
        }
        break;
    }
    case KOM_LINK_PAGE_NUMBER:
        if (!ScanDecimal(rest, index)) index = -1;
        break;
    case KOM_LINK_PAGE_FIRST: index = 0; break;
    case KOM_LINK_PAGE_LAST: index = static_cast<int32_t>(count) - 1; break;
    case KOM_LINK_PAGE_PREV: index = current - 1; break;
    case KOM_LINK_PAGE_NEXT: index = current + 1; break;
    default: index = -1;
    }
    if (checkRange && static_cast<uint32_t>(index) >= count) index = -1;
    return index;
}

int32_t ResolveAttachmentLink(const char16_t* target, KOMObject* object, KOSString** out)
{
    std::u16string rest;
    if (object == nullptr || Classify(KOMText(target), rest) != KOM_LINK_ATTACHMENT) return -1;
    KDKPtr<KOSObject> value;
    if (!object->GetMetaData(u"ATTACHMENT", &value)) return -1;
    KDKPtr<KOSCollection> list = KOMQuery<KOSCollection>(value.Get(), IID_KOSList);
    if (!list.IsValid()) list = KOMQuery<KOSCollection>(value.Get(), IID_KOSArray);
    KDKPtr<KOSEnumeration> items;
    if (!list.IsValid() || !list->GetEnumeration(&items) || !items.IsValid()) return -1;
    const char16_t separator = KOMPathSeparator();
    for (int32_t index = 0; items->HasMoreElements(); ++index) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        KDKPtr<KOMAttachmentObject> attachment = KOMQuery<KOMAttachmentObject>(item, IID_KOMAttachmentObject);
        KDKPtr<KOSString> path;
        if (!attachment.IsValid() || !attachment->GetFilePath(&path)) continue;
        const std::u16string full = KOMText(path.Get());
        const size_t at = full.rfind(separator);
        const std::u16string name = at == std::u16string::npos ? std::u16string() : full.substr(at + 1);
        if (name == rest) {
            if (out != nullptr) KOMMakeString(full, out);
            return index;
        }
    }
    return -1;
}

bool GetHyperlinkDisplayText(const char16_t* target, KOMDocumentObject* document, KOSString** out)
{
    std::u16string rest, text;
    const uint32_t kind = Classify(KOMText(target), rest);
    switch (kind) {
    case KOM_LINK_OTHER: text = KOMText(target); break;
    case KOM_LINK_PAGE_EMPTY: text = KOMResourceString(u"STR_HYPERLINK_PAGE_EMPTY"); break;
    case KOM_LINK_PAGE_ID:
    case KOM_LINK_PAGE_NUMBER: {
        const int32_t index = ResolvePageLink(target, document, false);
        if (index == -1) {
            text = KOMResourceString(u"STR_HYPERLINK_PAGE_EMPTY");
        } else {
            const std::u16string format = KOMResourceString(u"STR_HYPERLINK_PAGE_NUMBER");
            text = FormatCut(format, format.size() + 20, static_cast<int>(static_cast<int64_t>(index) + 1));
        }
        break;
    }
    case KOM_LINK_PAGE_NAME: {
        const std::u16string name = rest.size() >= 2 ? rest.substr(1, rest.size() - 2) : std::u16string();
        const int32_t index = ResolvePageLink(target, document, false);
        const size_t room = KOMResourceString(u"STR_HYPERLINK_PAGE_NUMBER_AND_NAME").size() + name.size() + 20;
        if (index == -1)
            text = FormatCut(KOMResourceString(u"STR_HYPERLINK_PAGE_NAME"), room, name.c_str());
        else
            text = FormatCut(KOMResourceString(u"STR_HYPERLINK_PAGE_NUMBER_AND_NAME"), room,
                             static_cast<int>(static_cast<int64_t>(index) + 1), name.c_str());
        break;
    }
    case KOM_LINK_PAGE_FIRST: text = KOMResourceString(u"STR_HYPERLINK_PAGE_FIRST"); break;
    case KOM_LINK_PAGE_LAST: text = KOMResourceString(u"STR_HYPERLINK_PAGE_LAST"); break;
    case KOM_LINK_PAGE_PREV: text = KOMResourceString(u"STR_HYPERLINK_PAGE_PREV"); break;
    case KOM_LINK_PAGE_NEXT: text = KOMResourceString(u"STR_HYPERLINK_PAGE_NEXT"); break;
    case KOM_LINK_FILE_EMPTY: text = KOMResourceString(u"STR_HYPERLINK_FILE_EMPTY"); break;
    case KOM_LINK_FILE_ABSOLUTE: text = KOMFromForwardSlashes(rest); break;
    case KOM_LINK_FILE_RELATIVE:
        if (StartsWith(rest, u"./")) rest.erase(0, 2);
        text = KOMFromForwardSlashes(rest);
        break;
    default: return false;
    }
    return KOMMakeString(text, out);
}

void PinPageLink(KOMObject* object, KOMDocumentObject* document)
{
    std::u16string link;
    if (object == nullptr || !KOMGetMetaDataText(object, u"HYPERLINK", link)) return;
    const uint32_t kind = GetHyperlinkKind(link.c_str());
    if (kind != KOM_LINK_PAGE_NAME && kind != KOM_LINK_PAGE_NUMBER) return;
    const int32_t index = ResolvePageLink(link.c_str(), document, true);
    KDKPtr<KOMObject> page;
    if (index < 0 || !document->GetChild(static_cast<uint32_t>(index), &page) || !page.IsValid()) return;
    StoreLink(object, u"page://" + kpl::Format(u"0x%X", page->GetId()));
}

void PinPageLinksInGroup(KOMGroupObject* container, KOMDocumentObject* document)
{
    if (container == nullptr) return;
    PinPageLink(container, document);
    const uint32_t count = container->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (!container->GetChild(i, &child) || !child.IsValid()) continue;
        PinPageLink(child.Get(), document);
        if (KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(child.Get(), IID_KOMGroupObject); group.IsValid())
            PinPageLinksInGroup(group.Get(), document);
    }
}

void PinPageLinksInDocument(KOMDocumentObject* document)
{
    if (document == nullptr) return;
    const uint32_t count = document->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> page;
        if (!document->GetChild(i, &page)) continue;
        if (KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(page.Get(), IID_KOMGroupObject); group.IsValid())
            PinPageLinksInGroup(group.Get(), document);
    }
}

bool ConvertFileLinks(KOMObject* object, const char16_t* folder, bool makeRelative)
{
    if (object == nullptr) return true;
    if (KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(object, IID_KOMGroupObject); group.IsValid()) {
        const uint32_t count = group->GetChildCount();
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMObject> child;
            if (group->GetChild(i, &child) && child.IsValid()) ConvertFileLinks(child.Get(), folder, makeRelative);
        }
    }
    std::u16string link;
    if (KOMGetMetaDataText(object, u"HYPERLINK", link)) {
        bool ok = false;
        const std::u16string converted = ConvertedLink(link.c_str(), folder, makeRelative, ok);
        if (ok) StoreLink(object, converted);
    }
    return true;
}

bool MakeFileLinksRelative(KOMObject* object, const char16_t* folder) { return ConvertFileLinks(object, folder, true); }

bool MakeFileLinksAbsolute(KOMObject* object, const char16_t* folder) { return ConvertFileLinks(object, folder, false); }
