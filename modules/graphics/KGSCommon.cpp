#include "KGSCommon.h"

#include <algorithm>
#include <cmath>

#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"

KOSString* KGSNewString(const char16_t* text)
{
    KOSString* s = nullptr;
    if (text != nullptr && KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(text, &s);
    return s;
}

KOSList* KGSNewStringList(const std::vector<std::u16string>& texts)
{
    KOSList* list = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return nullptr;
    for (const std::u16string& t : texts) {
        if (KOSString* s = KGSNewString(t.c_str())) {
            list->AddTail(s);
            s->Release();
        }
    }
    return list;
}

std::vector<std::u16string> KGSStringsOf(KOSCollection* collection)
{
    std::vector<std::u16string> texts;
    KDKPtr<KOSEnumeration> e;
    if (collection == nullptr || !collection->GetEnumeration(&e)) return texts;
    while (e->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (!e->GetNextElement(&element) || element == nullptr) continue;
        KDKPtr<KOSString> s;
        if (element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&s))) texts.emplace_back(s->GetBuffer());
    }
    return texts;
}

bool KGSSplitList(KOSRoot* root, const char16_t* text, KOSList** out)
{
    *out = nullptr;
    KDKPtr<KOSInterface> service;
    KDKPtr<KOSObjectFactory> factory;
    if (root == nullptr || text == nullptr || !root->GetService(&IID_KOSObjectFactory, &service) ||
        !service->QueryInterface(&IID_KOSObjectFactory, reinterpret_cast<void**>(&factory)))
        return false;
    const std::u16string copy(text);
    size_t start = 0;
    while (start <= copy.size()) {
        size_t end = copy.find(u',', start);
        if (end == std::u16string::npos) end = copy.size();
        if (end > start) {
            if (*out == nullptr && !factory->CreateList(out)) return false;
            KDKPtr<KOSString> piece;
            if (factory->CreateString(copy.substr(start, end - start).c_str(), &piece)) (*out)->AddTail(piece.Get());
        }
        start = end + 1;
    }
    return *out != nullptr;
}

void KGSIntersectRect(KGSRECTF* out, const KGSRECTF& a, const KGSRECTF& b)
{
    const float x1 = std::max(std::min(a.x1, a.x2), std::min(b.x1, b.x2));
    const float y1 = std::max(std::min(a.y1, a.y2), std::min(b.y1, b.y2));
    const float x2 = std::min(std::max(a.x1, a.x2), std::max(b.x1, b.x2));
    const float y2 = std::min(std::max(a.y1, a.y2), std::max(b.y1, b.y2));
    if (x2 - x1 <= 0.0001f || y2 - y1 <= 0.0001f)
        *out = {0, 0, 0, 0};
    else
        *out = {x1, y1, x2, y2};
}

KOSString* KGSSubString3(uint32_t position, KOSString* string)
{
    if (string == nullptr || position > string->GetLength() || string->GetLength() - position < 3) return nullptr;
    KOSString* out = nullptr;
    return string->SubString(position, 3, &out) ? out : nullptr;
}
