// Page links and path parts of arbitrary text (UTF-16 from pairs of bytes), as a notebook file
// may carry them: classifying, resolving against a document of three pages and taking the path
// parts must end, and a resolved link must name a page of the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOMPageLinks.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "kdk/KDKCore.h"

namespace {

KOMObjectFactoryImpl* g_factory = nullptr;
KOMDocumentObject* g_document = nullptr;

void Release(KOSString* s)
{
    if (s != nullptr) s->Release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    if (!KOMResolveEventTypes()) abort();
    g_factory = KOMObjectFactoryImpl::Create();
    if (g_factory == nullptr || !g_factory->CreateDocument(nullptr, &g_document)) abort();
    for (int i = 0; i < 3; ++i) {
        KOMPageObject* page = nullptr;
        if (!g_factory->CreatePage(100, 100, 0xFFFFFFFF, nullptr, &page)) abort();
        g_document->AddPage(page);
        page->Release();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c != 0) text.push_back(c);
    }
    KDKPtr<KOSString> link;
    if (!KDKObjectFactory->CreateString(text.c_str(), &link)) abort();
    ParsePageLink(link.Get());
    const int32_t current = size > 0 ? static_cast<int32_t>(data[0] % 5) - 1 : 0;
    const int32_t page = ResolvePageLink(current, link.Get(), g_document);
    if (page < -1 || page >= static_cast<int32_t>(g_document->GetChildCount())) abort();
    for (char16_t separator : {u'/', u'\\'}) {
        Release(NormalizePathSeparators(link.Get(), separator));
        Release(GetFileNamePart(link.Get(), separator));
        Release(GetFileTitlePart(link.Get(), separator));
        Release(GetDirectoryPart(link.Get(), true, separator));
        Release(GetExtensionPart(link.Get(), separator));
    }
    return 0;
}
