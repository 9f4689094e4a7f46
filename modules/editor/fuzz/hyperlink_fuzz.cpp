// Link texts as a notebook file brings them (UTF-16 from pairs of bytes): classifying them,
// converting file links against a folder and back, resolving page links in a document of three
// pages (one named) and making the texts shown for them must end, and the answers must hold
// together: a checked page index names a page, a relative link made from an absolute one is
// relative and turns back into the same absolute link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KOMGlobals.h"
#include "KOMHyperlinks.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "kdk/KDKCore.h"

namespace {

// The module's texts that the display texts are made from.
class Strings final : public KOSStringTable {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetKind(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    const char16_t* GetString(const char16_t* name) override
    {
        const std::u16string n(name);
        if (n == u"STR_HYPERLINK_PAGE_NUMBER") return u"Page %d";
        if (n == u"STR_HYPERLINK_PAGE_NAME") return u"Page \"%ls\" and a longer tail than the other format";
        if (n == u"STR_HYPERLINK_PAGE_NUMBER_AND_NAME") return u"%d: %ls";
        return u"text";
    }
};

Strings g_strings;
KOMDocumentObject* g_document = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    KDKModuleStringTable = &g_strings;
    if (!KOMResolveEventTypes()) abort();
    KOMObjectFactoryImpl* factory = KOMObjectFactoryImpl::Create();
    if (factory == nullptr || !factory->CreateDocument(nullptr, &g_document)) abort();
    for (int i = 0; i < 3; ++i) {
        KOMPageObject* page = nullptr;
        if (!factory->CreatePage(100, 100, 0xFFFFFFFF, nullptr, &page)) abort();
        if (i == 1) {
            KDKPtr<KOSString> name;
            KDKObjectFactory->CreateString(u"Quiz", &name);
            page->SetMetaData(u"NAME", name.Get(), 0);
        }
        g_document->AddPage(page);
        page->Release();
    }
    g_document->SetCurrentPageAt(1);
    factory->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte splits the rest into a link and a folder.
    if (size == 0) return 0;
    std::u16string link, folder;
    const size_t split = 1 + (size > 1 ? data[0] % size : 0);
    for (size_t i = 1; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c != 0) (i < split ? link : folder).push_back(c);
    }
    KDKPtr<KOSString> rest;
    const uint32_t kind = ParseHyperlink(link.c_str(), &rest);
    if (!rest.IsValid() || GetHyperlinkKind(link.c_str()) != kind) abort();

    KDKPtr<KOSString> relative, absolute, path;
    if (MakeFileLink(link.c_str(), folder.c_str(), &relative)) {
        if (kind != KOM_LINK_FILE_ABSOLUTE) abort();
        const uint32_t made = GetHyperlinkKind(relative->GetBuffer());
        if (made != KOM_LINK_FILE_RELATIVE && made != KOM_LINK_FILE_ABSOLUTE) abort();
        // Without empty, "." or ".." folder names (which the relative form cannot tell from its
        // own steps) the absolute link comes back as it was.
        auto plain = [](const std::u16string& p) {
            return p.find(u"//") == std::u16string::npos && p.find(u"/./") == std::u16string::npos &&
                   p.find(u"/../") == std::u16string::npos;
        };
        const std::u16string target = link.substr(link.find(u"file://") + 7);
        if (made == KOM_LINK_FILE_RELATIVE && plain(folder) && plain(target) && MakeAbsoluteFileLink(relative->GetBuffer(), folder.c_str(), &absolute) &&
            std::u16string(absolute->GetBuffer()) != link.substr(link.find(u"file://")))
            abort();
    }
    MakeAbsoluteFileLink(link.c_str(), folder.c_str(), &absolute);
    if (!ResolveFileLink(link.c_str(), folder.c_str(), &path) || !path.IsValid()) abort();

    const int32_t checked = ResolvePageLink(link.c_str(), g_document, true);
    if (checked < -1 || checked >= static_cast<int32_t>(g_document->GetChildCount())) abort();
    const int32_t unchecked = ResolvePageLink(link.c_str(), g_document, false);
    if (checked != -1 && checked != unchecked) abort();
    KDKPtr<KOSString> text;
    if (GetHyperlinkDisplayText(link.c_str(), g_document, &text) == (kind == KOM_LINK_ATTACHMENT)) abort();
    return 0;
}
