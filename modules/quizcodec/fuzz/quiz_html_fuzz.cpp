// Bytes as a question's HTML (UTF-16 from pairs of bytes) through the text cleaning, with one
// picture in the archive: the walk must end, and every item must be a non-empty text run without
// spaces at its ends, or the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KOMQuestionText.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "kdk/KDKCore.h"

namespace {

KOMQuizTextTables* g_tables = nullptr;
KGSImage* g_picture = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKSystem.Attach(KOSSystemImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    g_tables = new KOMQuizTextTables();
    BuildEntityTable(g_tables->entities);
    BuildSymbolTable(g_tables->symbols);
    g_picture = new KGSBitmapImageImpl(2, 2);
    g_tables->pictures[u"q1.gif"] = g_picture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    KDKPtr<KOSList> items;
    const bool any = ParseQuestionHtml(text, *g_tables, &items);
    if (!items.IsValid() || any == items->IsEmpty()) std::abort();
    KDKPtr<KOSEnumeration> e;
    items->GetEnumeration(&e);
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        KDKPtr<KOSString> run;
        if (!item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&run))) {
            if (item != static_cast<KOSInterface*>(g_picture)) std::abort();
            continue;
        }
        const uint32_t n = run->GetLength();
        if (n == 0 || run->GetAt(0) == u' ' || run->GetAt(n - 1) == u' ') std::abort();
    }
    return 0;
}
