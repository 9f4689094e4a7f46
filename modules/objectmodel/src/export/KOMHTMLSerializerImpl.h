// KOMHTMLSerializerImpl: writes pages as a small web site built from a template folder: an index
// beside an output folder that holds a copy of the template folder's other files, a PNG picture
// and an HTML file of every page, a page list and, when a template asks for them, thumbnails.
// It never loads.
//
// Template language: a template is cut at every "$$"; the pieces alternate between literal text
// and tag names, starting with text, and the text after the last "$$" is always written. A tag
// whose name is unknown writes nothing. Page templates know per-page values, IF_... / ELSE /
// END_IF sections (not nested) and no loops; index and page-list templates know the whole-site
// values and FOR_EACH_PAGE ... END_FOR loops whose body is a page template.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "KOMHTMLPageInfo.h"
#include "kom/KOMObjectFactory.h"

class KOMHTMLSerializerImpl final : public KOMSerializer {
public:
    // Null when out of memory.
    static KOMHTMLSerializerImpl* Create();

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // "html".
    bool GetExtension(KOSString** out) override;
    // "Web Page".
    bool GetDescription(KOSString** out) override;
    // Saves, and asks for a size and a template folder (0xE).
    uint32_t GetCapabilities() override;
    uint32_t GetModeFlags(uint32_t) override { return KOM_SERIALIZER_PAGE_SELECTION | KOM_SERIALIZER_WHOLE_DOCUMENT; }
    // Always 2: web pages are not loaded.
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* reserved, KOSEventListener* progress,
                  uint32_t flag) override;
    // Writes the site of the pages of the collection (a document's pages in order, pages
    // themselves) for the target `path`, whose folder and file title alone are used: the index
    // "<folder>/<title>.html" and the output folder "<folder>/<title>/". Width and height: the
    // box every page picture fits, 0 for the page's own size. 0 when the site was written; 1 at
    // the first failure, leaving what was written so far: no page, no template folder, an output
    // folder that is the template folder or lies inside it, a folder that cannot be made or
    // copied, a picture that cannot be drawn or written, a missing or empty index template, a
    // text file that cannot be written.
    uint32_t Save(KOSCollection* objects, const char16_t* path, uint32_t width, uint32_t height,
                  const char16_t* templateFolder, KOSEventListener* progress, uint32_t flag) override;

    // The UTF-8 bytes of `text`: each byte that is a letter, a digit or one of ;/?:@&=+$,-_.!~*'()
    // as itself, any other as "%XX" (upper-case hexadecimal).
    std::u16string EscapeUrl(std::u16string_view text) const;

    // The page template `text` expanded for position `index` of `pages`; empty past the end.
    // `prefix` goes in front of every file name a tag writes; `*thumbnails` is set (never cleared)
    // when a thumbnail tag is written.
    std::u16string ExpandPageTemplate(const KOMHTMLPageList& pages, size_t index, std::u16string_view text,
                                      std::u16string_view title, std::u16string_view prefix, bool* thumbnails) const;
    // Appends the page template `body` expanded for every position, in order, to `*out`.
    void ExpandForEachPage(const KOMHTMLPageList& pages, std::u16string_view body, std::u16string_view title,
                           std::u16string_view prefix, bool* thumbnails, std::u16string* out) const;
    // The index or page-list template `text` expanded over `pages`.
    std::u16string ExpandListTemplate(const KOMHTMLPageList& pages, std::u16string_view text, std::u16string_view title,
                                      std::u16string_view prefix, bool* thumbnails) const;

    // base + "_" + number + "." + extension.
    static std::u16string MakeNumberedFileName(uint32_t number, std::u16string_view base, std::u16string_view extension);

private:
    KOMHTMLSerializerImpl();
    ~KOMHTMLSerializerImpl() = default;

    // A file-name or link value as written into a page: URL-escaped, with the two characters the
    // escaping keeps that HTML gives a meaning to (& and ') written as character references.
    std::u16string UrlValue(std::u16string_view text) const;

    std::atomic<uint32_t> m_refCount{1};
    // The bytes EscapeUrl writes as they are.
    std::array<bool, 256> m_safe{};
};
