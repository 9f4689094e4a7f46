#include "KOMHTMLSerializerImpl.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

#include "../serializer/KOMInkText.h"
#include "KOMPageImage.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKHTML.h"
#include "kdk/KDKObjectModel.h"
#include "kdk/KDKObjectModelFileSystem.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObject.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"

namespace {

constexpr std::u16string_view kDelimiter = u"$$";
// Templates are small pages; a larger file is not read.
constexpr uint32_t kMaxTemplateBytes = 16u << 20;
// Thumbnails fit this square.
constexpr float kThumbnailBox = 100.0f;

enum class Tag {
    None,
    ImageFirst, ImageThumbnailFirst, ImageLast, ImageThumbnailLast, ImageCurrent, ImageThumbnailCurrent,
    ImagePrevious, ImageThumbnailPrevious, ImageNext, ImageThumbnailNext,
    PageFirst, PageLast, PageCurrent, PagePrevious, PageNext,
    PageNumber, NumberOfPages, FileName, ImageWidth, ImageHeight, ThumbnailWidth, ThumbnailHeight,
    PageName, PageHyperlink,
    IfPrevious, IfNext, IfPageName, IfPageHyperlink, Else, EndIf,
    ForEachPage, EndFor,
};

Tag TagOf(std::u16string_view name)
{
    static constexpr struct {
        std::u16string_view name;
        Tag tag;
    } kTags[] = {
        {u"IMAGE_FIRST", Tag::ImageFirst},
        {u"IMAGE_THUMBNAIL_FIRST", Tag::ImageThumbnailFirst},
        {u"IMAGE_LAST", Tag::ImageLast},
        {u"IMAGE_THUMBNAIL_LAST", Tag::ImageThumbnailLast},
        {u"IMAGE_CURRENT", Tag::ImageCurrent},
        {u"IMAGE_THUMBNAIL_CURRENT", Tag::ImageThumbnailCurrent},
        {u"IMAGE_PREVIOUS", Tag::ImagePrevious},
        {u"IMAGE_THUMBNAIL_PREVIOUS", Tag::ImageThumbnailPrevious},
        {u"IMAGE_NEXT", Tag::ImageNext},
        {u"IMAGE_THUMBNAIL_NEXT", Tag::ImageThumbnailNext},
        {u"PAGE_FIRST", Tag::PageFirst},
        {u"PAGE_LAST", Tag::PageLast},
        {u"PAGE_CURRENT", Tag::PageCurrent},
        {u"PAGE_PREVIOUS", Tag::PagePrevious},
        {u"PAGE_NEXT", Tag::PageNext},
        {u"PAGE_NUMBER", Tag::PageNumber},
        {u"NUMBER_OF_PAGES", Tag::NumberOfPages},
        {u"FILE_NAME", Tag::FileName},
        {u"IMAGE_WIDTH", Tag::ImageWidth},
        {u"IMAGE_HEIGHT", Tag::ImageHeight},
        {u"IMAGE_THUMBNAIL_WIDTH", Tag::ThumbnailWidth},
        {u"IMAGE_THUMBNAIL_HEIGHT", Tag::ThumbnailHeight},
        {u"PAGE_NAME", Tag::PageName},
        {u"PAGE_HYPERLINK", Tag::PageHyperlink},
        {u"IF_PREVIOUS", Tag::IfPrevious},
        {u"IF_NEXT", Tag::IfNext},
        {u"IF_PAGE_NAME", Tag::IfPageName},
        {u"IF_PAGE_HYPERLINK", Tag::IfPageHyperlink},
        {u"ELSE", Tag::Else},
        {u"END_IF", Tag::EndIf},
        {u"FOR_EACH_PAGE", Tag::ForEachPage},
        {u"END_FOR", Tag::EndFor},
    };
    for (const auto& entry : kTags)
        if (entry.name == name) return entry.tag;
    return Tag::None;
}

enum class Piece { Text, Tag, Tail };

// Calls `piece` for every piece of `text` cut at the delimiters: text and tags alternating,
// starting with text, then the tail after the last delimiter.
template <typename Function>
void CutTemplate(std::u16string_view text, Function&& piece)
{
    bool tag = false;
    size_t start = 0;
    for (size_t at = text.find(kDelimiter); at != std::u16string_view::npos; at = text.find(kDelimiter, start)) {
        piece(tag ? Piece::Tag : Piece::Text, text.substr(start, at - start));
        tag = !tag;
        start = at + kDelimiter.size();
    }
    piece(Piece::Tail, text.substr(start));
}

std::u16string Number(int64_t value) { return kom_ink::ToUtf16(std::to_string(value)); }

// A link a browser would run as script or open as inline content: the scheme read as a browser
// reads it (leading controls and spaces skipped, tabs and line breaks ignored, any case).
bool IsScriptLink(std::u16string_view link)
{
    std::u16string scheme;
    size_t i = 0;
    while (i < link.size() && link[i] <= 0x20) ++i;
    for (; i < link.size(); ++i) {
        char16_t c = link[i];
        if (c == u'\t' || c == u'\n' || c == u'\r') continue;
        if (c == u':') break;
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        const bool letter = c >= u'a' && c <= u'z';
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && !(other && !scheme.empty())) return false;
        scheme += c;
    }
    if (i == link.size()) return false;
    return scheme == u"javascript" || scheme == u"vbscript" || scheme == u"data";
}

// The text of a string metadata item of `object`; empty when there is none.
std::u16string MetaText(KOMObject* object, const char16_t* name)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSString> text;
    if (object == nullptr || !object->GetMetaData(name, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) || !text.IsValid() ||
        text->GetBuffer() == nullptr)
        return {};
    return text->GetBuffer();
}

// The file title of a path: its last component up to the last '.' of that component. A final
// '/' is not a component of its own ("/t/default/" has the title "default").
std::u16string FileTitle(std::u16string_view path)
{
    while (path.size() > 1 && path.back() == u'/') path.remove_suffix(1);
    const size_t slash = path.rfind(u'/');
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string_view::npos) name = name.substr(0, dot);
    return std::u16string(name);
}

// The folder of a path with its final '/'; empty for a bare name.
std::u16string Folder(std::u16string_view path)
{
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

std::filesystem::path NativePath(std::u16string_view path) { return std::filesystem::path(kom_ink::ToUtf8(path)); }

// True when `folder` is `root` or lies inside it, both resolved (links followed, "." and ".."
// taken out) as far as they exist.
bool IsSameOrInside(std::u16string_view folder, std::u16string_view root)
{
    std::error_code error;
    const auto a = std::filesystem::weakly_canonical(NativePath(folder), error);
    if (error) return true; // cannot be told apart: treated as the dangerous case
    const auto b = std::filesystem::weakly_canonical(NativePath(root), error);
    if (error) return true;
    auto i = a.begin();
    for (auto j = b.begin(); j != b.end(); ++j, ++i) {
        if (j->empty() && std::next(j) == b.end()) break; // the empty name after a final '/'
        if (i == a.end() || *i != *j) return false;
    }
    return true;
}

// A template file: FF FE UTF-16LE, FE FF UTF-16BE, else 8-bit text, read as UTF-8 when it is
// UTF-8 (a UTF-8 byte order mark skipped) and byte by byte otherwise. Empty when the file cannot
// be read or is larger than kMaxTemplateBytes.
std::u16string LoadTemplate(const char16_t* path)
{
    if (path == nullptr || !KDKIOFactory.IsValid()) return {};
    KDKPtr<KOSIO> file;
    if (!KDKIOFactory->CreateFileIO(&file) || !file.IsValid() || !file->Open(path, KOS_IO_READ)) return {};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        uint32_t done = 0;
        const bool read = file->Read(buffer, 1, sizeof buffer, &done);
        bytes.append(buffer, std::min<uint32_t>(done, sizeof buffer));
        if (!read || done < sizeof buffer || bytes.size() > kMaxTemplateBytes) break;
    }
    file->Close();
    if (bytes.size() > kMaxTemplateBytes) return {};

    std::u16string out;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) out += static_cast<char16_t>(b[i] | (b[i + 1] << 8));
    } else if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) out += static_cast<char16_t>((b[i] << 8) | b[i + 1]);
    } else {
        std::string_view text(bytes);
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        if (!kpl::Utf8ToUtf16(text, out)) {
            out.clear();
            for (const char c : text) out += static_cast<char16_t>(static_cast<uint8_t>(c));
        }
    }
    return out;
}

// The page fitted into a box: both sides kept when the two factors agree within 0.0001, else the
// side of the larger factor shrunk to floor(bounds x the smaller factor).
void FitInto(float boxWidth, float boxHeight, float bw, float bh, float* width, float* height)
{
    const float sx = boxWidth / bw, sy = boxHeight / bh;
    *width = boxWidth;
    *height = boxHeight;
    if (std::fabs(sx - sy) < 0.0001f) return;
    if (sx < sy)
        *height = std::floor(bh * sx);
    else
        *width = std::floor(bw * sy);
}

bool WriteText(const std::u16string& text, const std::u16string& path)
{
    return KDKSaveTextFile(text.c_str(), path.c_str());
}

bool Render(uint32_t width, uint32_t height, KOMObject* page, const std::u16string& path, bool smoothing)
{
    KOSString* file = nullptr; // handed over to RenderPageImage
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(path.c_str(), &file)) return false;
    return RenderPageImage(width, height, page, file, smoothing, false, u"png");
}

} // namespace

KOMHTMLSerializerImpl* KOMHTMLSerializerImpl::Create()
{
    return new (std::nothrow) KOMHTMLSerializerImpl();
}

KOMHTMLSerializerImpl::KOMHTMLSerializerImpl()
{
    for (int c = 'a'; c <= 'z'; ++c) m_safe[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) m_safe[c] = true;
    for (int c = '0'; c <= '9'; ++c) m_safe[c] = true;
    for (const char c : std::string_view(";/?:@&=+$,-_.!~*'()")) m_safe[static_cast<uint8_t>(c)] = true;
}

uint32_t KOMHTMLSerializerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KOMHTMLSerializerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOMSerializer && *id != IID_KOSInterface)) return false;
    *out = static_cast<KOMSerializer*>(this);
    AddRef();
    return true;
}

bool KOMHTMLSerializerImpl::GetExtension(KOSString** out)
{
    return out != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"html", out);
}

bool KOMHTMLSerializerImpl::GetDescription(KOSString** out)
{
    return out != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Web Page", out);
}

uint32_t KOMHTMLSerializerImpl::GetCapabilities()
{
    return KOM_SERIALIZER_CAN_SAVE | KOM_SERIALIZER_ASK_SIZE | KOM_SERIALIZER_ASK_TEMPLATE;
}

uint32_t KOMHTMLSerializerImpl::Load(KOSList*, const char16_t*, const char16_t*, KOSEventListener*, uint32_t)
{
    return 2;
}

std::u16string KOMHTMLSerializerImpl::EscapeUrl(std::u16string_view text) const
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (const char c : kom_ink::ToUtf8(text)) {
        const auto byte = static_cast<uint8_t>(c);
        if (m_safe[byte]) {
            out += static_cast<char16_t>(byte);
        } else {
            out += u'%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::u16string KOMHTMLSerializerImpl::UrlValue(std::u16string_view text) const
{
    std::u16string out;
    for (const char16_t c : EscapeUrl(text)) {
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'\'')
            out += u"&#39;";
        else
            out += c;
    }
    return out;
}

std::u16string KOMHTMLSerializerImpl::MakeNumberedFileName(uint32_t number, std::u16string_view base,
                                                           std::u16string_view extension)
{
    std::u16string name(base);
    name += u'_';
    name += Number(number);
    name += u'.';
    name += extension;
    return name;
}

std::u16string KOMHTMLSerializerImpl::ExpandPageTemplate(const KOMHTMLPageList& pages, size_t index,
                                                         std::u16string_view text, std::u16string_view title,
                                                         std::u16string_view prefix, bool* thumbnails) const
{
    std::u16string result;
    const size_t count = pages.size();
    if (index >= count) return result;
    const KOMHTMLPageInfo& current = *pages[index].Get();
    const KOMHTMLPageInfo& first = *pages.front().Get();
    const KOMHTMLPageInfo& last = *pages.back().Get();
    const KOMHTMLPageInfo* previous = index > 0 ? pages[index - 1].Get() : nullptr;
    const KOMHTMLPageInfo* next = index + 1 < count ? pages[index + 1].Get() : nullptr;

    // Read once per expansion. A link that would run script counts as no link.
    const std::u16string name = MetaText(current.GetPage(), u"NAME");
    std::u16string hyperlink = MetaText(current.GetPage(), u"HYPERLINK");
    if (IsScriptLink(hyperlink)) hyperlink.clear();

    auto file = [&](const std::u16string& field) { return std::u16string(prefix) + field; };
    // Previous and next are empty, without prefix, where there is no such page.
    const std::u16string previousPage = previous != nullptr ? file(previous->pageFileName) : std::u16string();
    const std::u16string nextPage = next != nullptr ? file(next->pageFileName) : std::u16string();

    bool suppressed = false;
    CutTemplate(text, [&](Piece kind, std::u16string_view piece) {
        if (kind == Piece::Tail) {
            result += piece;
            return;
        }
        if (kind == Piece::Text) {
            if (!suppressed) result += piece;
            return;
        }
        const Tag tag = TagOf(piece);
        switch (tag) {
        case Tag::IfPrevious: if (previousPage.empty()) suppressed = true; return;
        case Tag::IfNext: if (nextPage.empty()) suppressed = true; return;
        case Tag::IfPageName: if (name.empty()) suppressed = true; return;
        case Tag::IfPageHyperlink: if (hyperlink.empty()) suppressed = true; return;
        case Tag::Else: suppressed = !suppressed; return;
        case Tag::EndIf: suppressed = false; return;
        default: break;
        }
        if (suppressed) return;
        auto thumbnail = [&](const KOMHTMLPageInfo* record) {
            if (thumbnails != nullptr) *thumbnails = true;
            return record != nullptr ? UrlValue(file(record->thumbnailFileName)) : std::u16string();
        };
        auto image = [&](const KOMHTMLPageInfo* record) {
            return record != nullptr ? UrlValue(file(record->imageFileName)) : std::u16string();
        };
        switch (tag) {
        case Tag::ImageFirst: result += image(&first); break;
        case Tag::ImageThumbnailFirst: result += thumbnail(&first); break;
        case Tag::ImageLast: result += image(&last); break;
        case Tag::ImageThumbnailLast: result += thumbnail(&last); break;
        case Tag::ImageCurrent: result += image(&current); break;
        case Tag::ImageThumbnailCurrent: result += thumbnail(&current); break;
        case Tag::ImagePrevious: result += image(previous); break;
        case Tag::ImageThumbnailPrevious: result += thumbnail(previous); break;
        case Tag::ImageNext: result += image(next); break;
        case Tag::ImageThumbnailNext: result += thumbnail(next); break;
        case Tag::PageFirst: result += UrlValue(file(first.pageFileName)); break;
        case Tag::PageLast: result += UrlValue(file(last.pageFileName)); break;
        case Tag::PageCurrent: result += UrlValue(file(current.pageFileName)); break;
        case Tag::PagePrevious: result += previousPage.empty() ? std::u16string() : UrlValue(previousPage); break;
        case Tag::PageNext: result += nextPage.empty() ? std::u16string() : UrlValue(nextPage); break;
        case Tag::PageNumber: result += Number(static_cast<int64_t>(index) + 1); break;
        case Tag::NumberOfPages: result += Number(static_cast<int64_t>(count)); break;
        case Tag::FileName: result += UrlValue(title); break;
        case Tag::ImageWidth: result += Number(static_cast<int32_t>(current.imageWidth)); break;
        case Tag::ImageHeight: result += Number(static_cast<int32_t>(current.imageHeight)); break;
        case Tag::ThumbnailWidth: result += Number(static_cast<int32_t>(current.thumbnailWidth)); break;
        case Tag::ThumbnailHeight: result += Number(static_cast<int32_t>(current.thumbnailHeight)); break;
        case Tag::PageName: result += KDKEscapeHTML(name); break;
        case Tag::PageHyperlink: result += UrlValue(hyperlink); break;
        default: break; // unknown names and the loop tags write nothing here
        }
    });
    return result;
}

void KOMHTMLSerializerImpl::ExpandForEachPage(const KOMHTMLPageList& pages, std::u16string_view body,
                                              std::u16string_view title, std::u16string_view prefix,
                                              bool* thumbnails, std::u16string* out) const
{
    if (out == nullptr) return;
    for (size_t i = 0; i < pages.size(); ++i) *out += ExpandPageTemplate(pages, i, body, title, prefix, thumbnails);
}

std::u16string KOMHTMLSerializerImpl::ExpandListTemplate(const KOMHTMLPageList& pages, std::u16string_view text,
                                                         std::u16string_view title, std::u16string_view prefix,
                                                         bool* thumbnails) const
{
    std::u16string result;
    std::u16string body;
    bool looping = false;
    const KOMHTMLPageInfo* first = pages.empty() ? nullptr : pages.front().Get();
    const KOMHTMLPageInfo* last = pages.empty() ? nullptr : pages.back().Get();
    auto file = [&](const KOMHTMLPageInfo* record, std::u16string KOMHTMLPageInfo::*field) {
        return record != nullptr ? UrlValue(std::u16string(prefix) + record->*field) : std::u16string();
    };
    CutTemplate(text, [&](Piece kind, std::u16string_view piece) {
        if (kind == Piece::Tail) {
            result += piece; // also after a loop left open, whose body is dropped
            return;
        }
        if (kind == Piece::Text) {
            (looping ? body : result) += piece;
            return;
        }
        const Tag tag = TagOf(piece);
        if (looping) {
            if (tag != Tag::EndFor) {
                body += kDelimiter;
                body += piece;
                body += kDelimiter;
                return;
            }
            looping = false;
            ExpandForEachPage(pages, body, title, prefix, thumbnails, &result);
            body.clear();
            return;
        }
        switch (tag) {
        case Tag::ForEachPage: looping = true; break;
        case Tag::ImageFirst: result += file(first, &KOMHTMLPageInfo::imageFileName); break;
        case Tag::ImageLast: result += file(last, &KOMHTMLPageInfo::imageFileName); break;
        case Tag::PageFirst: result += file(first, &KOMHTMLPageInfo::pageFileName); break;
        case Tag::PageLast: result += file(last, &KOMHTMLPageInfo::pageFileName); break;
        case Tag::NumberOfPages: result += Number(static_cast<int64_t>(pages.size())); break;
        case Tag::FileName: result += UrlValue(title); break;
        default: break; // per-page values, thumbnails and sections need a loop
        }
    });
    return result;
}

uint32_t KOMHTMLSerializerImpl::Save(KOSCollection* objects, const char16_t* path, uint32_t width, uint32_t height,
                                     const char16_t* templateFolder, KOSEventListener* progress, uint32_t)
{
    if (objects == nullptr || path == nullptr || templateFolder == nullptr || *templateFolder == 0 ||
        !KDKObjectFactory.IsValid() || !KDKSystem.IsValid())
        return 1;

    // 1. One record per page: a document's pages in order, pages themselves.
    KOMHTMLPageList pages;
    KDKPtr<KOSEnumeration> e;
    if (!objects->GetEnumeration(&e) || !e.IsValid()) return 1;
    auto add = [&pages](KOMObject* page) {
        KDKPtr<KOMHTMLPageInfo> record;
        record.Attach(KOMHTMLPageInfo::Create(page));
        if (!record.IsValid()) return false;
        pages.push_back(record);
        return true;
    };
    while (e->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (!e->GetNextElement(&element)) break;
        KDKPtr<KOMObject> object;
        if (element == nullptr || !element->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)))
            continue;
        if (object->GetType() == KOM_TYPE_PAGE) {
            if (!add(object.Get())) return 1;
        } else if (object->GetType() == KOM_TYPE_DOCUMENT) {
            KDKPtr<KOMGroupObject> document;
            object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document));
            for (uint32_t i = 0; document.IsValid() && i < document->GetChildCount(); ++i) {
                KDKPtr<KOMObject> child;
                if (document->GetChild(i, &child) && child.IsValid() && child->GetType() == KOM_TYPE_PAGE &&
                    !add(child.Get()))
                    return 1;
            }
        }
    }
    // A site without pages has nothing for its page values to name.
    if (pages.empty()) return 1;

    // 2. Names: the template folder's title G, the target's folder F and title T, the output
    // folder O beside the index.
    const std::u16string templates(templateFolder);
    const std::u16string target(path);
    const std::u16string G = FileTitle(templates);
    const std::u16string T = FileTitle(target);
    const std::u16string F = Folder(target);
    if (T.empty() || G.empty()) return 1;
    const std::u16string O = F + T + u"/";
    // The copy below would run into itself, and the removal of the copied templates would take
    // the templates themselves.
    if (IsSameOrInside(O, templates)) return 1;

    // 3. The output folder: a copy of the template folder less its own "*.htm*" files.
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem->GetFileSystem(&files) || !files.IsValid()) return 1;
    if (!files->CreateDirectory(O.c_str()) || !files->ChangeDirectoryPath(templates.c_str()) ||
        !files->CopyDirectory(templates.c_str(), O.c_str()))
        return 1;
    KDKPtr<KOSList> templateFiles;
    if (files->GetFiles(u"*.htm*", &templateFiles, 0) && templateFiles.IsValid()) {
        KDKPtr<KOSEnumeration> names;
        if (templateFiles->GetEnumeration(&names) && names.IsValid()) {
            while (names->HasMoreElements()) {
                KOSInterface* element = nullptr;
                KDKPtr<KOSString> name;
                if (!names->GetNextElement(&element) || element == nullptr ||
                    !element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) ||
                    name->GetBuffer() == nullptr)
                    continue;
                files->RemoveFile((O + name->GetBuffer()).c_str());
            }
        }
    }

    // 4. Page pictures.
    const auto count = static_cast<uint32_t>(pages.size());
    for (uint32_t n = 1; n <= count; ++n) {
        NotifySerializerStatus(progress, n, count, 2);
        KOMHTMLPageInfo& record = *pages[n - 1].Get();
        record.imageFileName = MakeNumberedFileName(n, T, u"png");
        record.thumbnailFileName = MakeNumberedFileName(n, T + u"_thumbnail", u"png");
        record.pageFileName = MakeNumberedFileName(n, T, u"html");

        KOSRECT bounds{};
        record.GetPage()->GetBoundingRect(&bounds);
        const float bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
        if (!(bw > 0) || !(bh > 0)) return 1; // nothing to draw, and no proportions to keep
        const float W = width != 0 ? static_cast<float>(width) : std::trunc(bw);
        const float H = height != 0 ? static_cast<float>(height) : std::trunc(bh);
        FitInto(W, H, bw, bh, &record.imageWidth, &record.imageHeight);
        FitInto(kThumbnailBox, kThumbnailBox, bw, bh, &record.thumbnailWidth, &record.thumbnailHeight);
        if (!Render(static_cast<uint32_t>(record.imageWidth), static_cast<uint32_t>(record.imageHeight),
                    record.GetPage(), O + record.imageFileName, true))
            return 1;
    }

    // 5. Templates are read through a locale-aware view, so a localized variant wins.
    KDKPtr<KOSFileSystem> localized;
    {
        KDKPtr<KOSFileSystem> base;
        KDKPtr<KOSString> locale;
        if (!KDKSystem->GetFileSystem(&base) || !base.IsValid()) return 1;
        KDKSystem->GetLocale(&locale);
        localized.Attach(new (std::nothrow) KDKLocaleFileSystem(
            base.Get(), locale.IsValid() && locale->GetBuffer() != nullptr ? locale->GetBuffer() : u""));
        if (!localized.IsValid() || !localized->ChangeDirectoryPath(templates.c_str())) return 1;
    }
    auto read = [&localized](const std::u16string& name) {
        KDKPtr<KOSString> full;
        if (!localized->GetFullPath(name.c_str(), &full) || !full.IsValid()) return std::u16string();
        return LoadTemplate(full->GetBuffer());
    };
    bool thumbnails = false;

    // 6. The index, beside the output folder: its file names lead into it.
    const std::u16string index = read(G + u"_index.html");
    if (index.empty()) return 1;
    if (!WriteText(ExpandListTemplate(pages, index, T, T + u"/", &thumbnails), F + T + u".html")) return 1;

    // 7. Page files.
    const std::u16string page = read(G + u"_page.html");
    if (!page.empty()) {
        for (size_t i = 0; i < pages.size(); ++i)
            if (!WriteText(ExpandPageTemplate(pages, i, page, T, u"", &thumbnails), O + pages[i]->pageFileName))
                return 1;
    }

    // 8. The page list.
    const std::u16string list = read(G + u"_pages.html");
    if (!list.empty() && !WriteText(ExpandListTemplate(pages, list, T, u"", &thumbnails), O + T + u"_pages.html"))
        return 1;

    // 9. Thumbnails, only when a written tag asked for them.
    if (thumbnails) {
        for (const auto& record : pages) {
            if (!Render(static_cast<uint32_t>(std::floor(record->thumbnailWidth)),
                        static_cast<uint32_t>(std::floor(record->thumbnailHeight)), record->GetPage(),
                        O + record->thumbnailFileName, false))
                return 1;
        }
    }
    return 0;
}
