#include "KOMPageLinks.h"

#include <string>
#include <string_view>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSSystem.h"

namespace {

constexpr std::u16string_view kScheme = u"page://";
constexpr const char16_t* kHyperlink = u"HYPERLINK";
constexpr const char16_t* kName = u"NAME";
// How many "attachment_<n>" names are tried before the search gives up.
constexpr uint32_t kMaxAttachmentFolders = 100000;

std::u16string_view Text(KOSString* s)
{
    if (s == nullptr || s->GetBuffer() == nullptr) return {};
    return {s->GetBuffer(), s->GetLength()};
}

KOSString* NewString(std::u16string_view text)
{
    if (!KDKObjectFactory.IsValid()) return nullptr;
    const std::u16string copy(text);
    KOSString* out = nullptr;
    if (!KDKObjectFactory->CreateString(copy.c_str(), &out)) return nullptr;
    return out;
}

char16_t SystemSeparator() { return KDKSystem.IsValid() ? KDKSystem->GetPathSeparator() : u'/'; }

// "%X" after a "0x" prefix: at least one hexadecimal digit, at most 32 bits.
bool ReadHex(std::u16string_view text, uint32_t* out)
{
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else break;
        value = value * 16 + digit;
        if (value > 0xFFFFFFFFu) return false;
    }
    if (i == 0) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

// "%d": leading blanks, an optional sign, at least one digit; a number beyond 32 bits is not read.
bool ReadDecimal(std::u16string_view text, int32_t* out)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t first = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t{0x80000000}) return false;
    }
    if (i == first) return false;
    if (negative) value = -value;
    if (value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

KDKPtr<KOSString> StringMetadata(KOMObject* object, const char16_t* key)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSString> text;
    if (object->GetMetaData(key, &value) && value.IsValid())
        value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text));
    return text;
}

} // namespace

uint32_t ParsePageLink(KOSString* link)
{
    const std::u16string_view text = Text(link);
    const size_t p = text.find(kScheme);
    if (p == std::u16string_view::npos) return KOM_PAGE_LINK_NONE;
    const std::u16string_view rest = text.substr(p + kScheme.size());
    if (rest == u"first") return KOM_PAGE_LINK_FIRST;
    if (rest == u"last") return KOM_PAGE_LINK_LAST;
    if (rest == u"prev") return KOM_PAGE_LINK_PREV;
    if (rest == u"next") return KOM_PAGE_LINK_NEXT;
    if (rest.empty()) return KOM_PAGE_LINK_EMPTY;
    if (rest.front() == u'"' && rest.back() == u'"') return KOM_PAGE_LINK_NAME;
    if (rest.substr(0, 2) == u"0x") return KOM_PAGE_LINK_ID;
    return KOM_PAGE_LINK_NUMBER;
}

int32_t ResolvePageLink(int32_t current, KOSString* link, KOMDocumentObject* document)
{
    const std::u16string_view text = Text(link);
    const uint32_t kind = ParsePageLink(link);
    if (document == nullptr || text.substr(0, kScheme.size()) != kScheme) return -1;
    const std::u16string_view rest = text.substr(kScheme.size());
    const uint32_t count = document->GetChildCount();
    int32_t result = -1;
    switch (kind) {
    case KOM_PAGE_LINK_ID: {
        uint32_t id = 0;
        if (!ReadHex(rest.substr(2), &id)) break;
        for (uint32_t i = 0; i < count && result < 0; ++i) {
            KDKPtr<KOMObject> page;
            if (document->GetChild(i, &page) && page.IsValid() && page->GetId() == id) result = static_cast<int32_t>(i);
        }
        break;
    }
    case KOM_PAGE_LINK_NAME: {
        const std::u16string name(rest.size() >= 2 ? rest.substr(1, rest.size() - 2) : std::u16string_view{});
        for (uint32_t i = 0; i < count && result < 0; ++i) {
            KDKPtr<KOMObject> page;
            if (!document->GetChild(i, &page) || !page.IsValid()) continue;
            KDKPtr<KOSString> pageName = StringMetadata(page.Get(), kName);
            if (pageName.IsValid() && pageName->IsEqual(name.c_str())) result = static_cast<int32_t>(i);
        }
        break;
    }
    case KOM_PAGE_LINK_NUMBER:
        if (!ReadDecimal(rest, &result)) result = -1;
        break;
    case KOM_PAGE_LINK_FIRST:
        result = 0;
        break;
    case KOM_PAGE_LINK_LAST:
        result = static_cast<int32_t>(count) - 1;
        break;
    case KOM_PAGE_LINK_PREV:
        result = current - 1;
        break;
    case KOM_PAGE_LINK_NEXT:
        result = current + 1;
        break;
    default:
        break;
    }
    if (static_cast<uint32_t>(result) >= count) return -1;
    return result;
}

void RewritePageLink(KOMObject* object, KOMDocumentObject* document, int32_t pageIndex)
{
    if (object == nullptr || document == nullptr) return;
    KDKPtr<KOSString> link = StringMetadata(object, kHyperlink);
    if (!link.IsValid()) return;
    const uint32_t kind = ParsePageLink(link.Get());
    if (kind != KOM_PAGE_LINK_NAME && kind != KOM_PAGE_LINK_NUMBER) return;
    const int32_t index = ResolvePageLink(pageIndex, link.Get(), document);
    if (index < 0) return;
    KDKPtr<KOMObject> page;
    if (!document->GetChild(static_cast<uint32_t>(index), &page) || !page.IsValid()) return;
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string id;
    for (uint32_t v = page->GetId(); id.empty() || v != 0; v >>= 4) id.insert(id.begin(), digits[v & 0xF]);
    const std::u16string text = std::u16string(kScheme) + u"0x" + id;
    link->Set(text.c_str());
    object->SetMetaData(kHyperlink, link.Get(), 3);
}

void RewriteGroupPageLinks(KOMGroupObject* group, KOMDocumentObject* document, int32_t pageIndex)
{
    if (group == nullptr) return;
    RewritePageLink(group, document, pageIndex);
    const uint32_t count = group->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (!group->GetChild(i, &child) || !child.IsValid()) continue;
        RewritePageLink(child.Get(), document, pageIndex);
        KDKPtr<KOMGroupObject> inner;
        if (child->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&inner)) && inner.IsValid())
            RewriteGroupPageLinks(inner.Get(), document, pageIndex);
    }
}

void ForEachGroupChildDo(KOMDocumentObject* document)
{
    if (document == nullptr) return;
    const uint32_t count = document->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> page;
        if (!document->GetChild(i, &page) || !page.IsValid()) continue;
        KDKPtr<KOMGroupObject> group;
        if (page->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group)) && group.IsValid())
            RewriteGroupPageLinks(group.Get(), document, static_cast<int32_t>(i));
    }
}

KOSString* NormalizePathSeparators(KOSString* path) { return NormalizePathSeparators(path, SystemSeparator()); }

KOSString* NormalizePathSeparators(KOSString* path, char16_t separator)
{
    std::u16string copy(Text(path));
    if (copy.find(separator) == std::u16string::npos) {
        const char16_t other = separator == u'/' ? u'\\' : u'/';
        for (char16_t& c : copy)
            if (c == other) c = separator;
    }
    return NewString(copy);
}

KOSString* GetFileNamePart(KOSString* path) { return GetFileNamePart(path, SystemSeparator()); }

KOSString* GetFileNamePart(KOSString* path, char16_t separator)
{
    const std::u16string_view text = Text(path);
    const size_t s = text.rfind(separator);
    return NewString(s == std::u16string_view::npos ? text : text.substr(s + 1));
}

KOSString* GetFileTitlePart(KOSString* path) { return GetFileTitlePart(path, SystemSeparator()); }

KOSString* GetFileTitlePart(KOSString* path, char16_t separator)
{
    std::u16string_view text = Text(path);
    size_t s = text.rfind(separator);
    if (s == std::u16string_view::npos) return nullptr;
    if (s + 1 == text.size()) {
        // A folder path: the name of its last folder.
        text = text.substr(0, s);
        s = text.rfind(separator);
        return NewString(s == std::u16string_view::npos ? text : text.substr(s + 1));
    }
    std::u16string_view name = text.substr(s + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string_view::npos) name = name.substr(0, dot);
    return NewString(name);
}

KOSString* GetDirectoryPart(KOSString* path, bool withSeparator)
{
    return GetDirectoryPart(path, withSeparator, SystemSeparator());
}

KOSString* GetDirectoryPart(KOSString* path, bool withSeparator, char16_t separator)
{
    const std::u16string_view text = Text(path);
    const size_t s = text.rfind(separator);
    if (s == std::u16string_view::npos) return NewString({});
    return NewString(text.substr(0, withSeparator ? s + 1 : s));
}

KOSString* GetExtensionPart(KOSString* path) { return GetExtensionPart(path, SystemSeparator()); }

KOSString* GetExtensionPart(KOSString* path, char16_t separator)
{
    std::u16string_view name = Text(path);
    const size_t s = name.rfind(separator);
    if (s != std::u16string_view::npos) name = name.substr(s + 1);
    const size_t dot = name.rfind(u'.');
    return NewString(dot == std::u16string_view::npos ? std::u16string_view{} : name.substr(dot + 1));
}

bool CreateAttachmentFolder(const char16_t* folderName, KOSString** out)
{
    if (out == nullptr || folderName == nullptr || !KDKSystem.IsValid()) return false;
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem->GetFileSystem(&files) || !files.IsValid()) return false;
    if (!files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP)) return false;
    files->CreateDirectory(folderName);
    if (!files->ChangeDirectoryPath(folderName)) return false;
    for (uint32_t n = 0; n < kMaxAttachmentFolders; ++n) {
        const std::string narrow = "attachment_" + std::to_string(n);
        const std::u16string name(narrow.begin(), narrow.end());
        uint32_t attributes = 0;
        if (files->GetAttributes(name.c_str(), &attributes)) continue;
        if (!files->CreateDirectory(name.c_str())) {
            // Taken meanwhile: try the next name. A folder that refuses new folders ends the search.
            if (files->GetAttributes(name.c_str(), &attributes)) continue;
            return false;
        }
        if (*out != nullptr) {
            (*out)->Release();
            *out = nullptr;
        }
        return files->GetFullPath(name.c_str(), out);
    }
    return false;
}
