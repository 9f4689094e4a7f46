#include "KOSObjectFactoryImpl.h"

#include <new>
#include <string>

#include "KOSArrayImpl.h"
#include "KOSCoreGlobals.h"
#include "KOSDataImpl.h"
#include "KOSListImpl.h"
#include "KOSMapImpl.h"
#include "KOSMetadataImpl.h"
#include "KOSSetImpl.h"
#include "KOSStringImpl.h"

namespace {

template <class Out, class Impl>
bool Hand(Impl* made, Out** out)
{
    *out = made;
    return made != nullptr;
}

// The text stored under `name` in the core tables, OEM table first; null when neither knows it.
const char16_t* LookUpPlaceholder(const std::u16string& name)
{
    for (KOSStringTable* table : {kcore::g_oemStringTable, kcore::g_commonStringTable}) {
        if (table == nullptr) continue;
        if (const char16_t* text = table->GetString(name.c_str())) return text;
    }
    return nullptr;
}

} // namespace

KOSObjectFactoryImpl* KOSObjectFactoryImpl::Create() { return new (std::nothrow) KOSObjectFactoryImpl(); }

bool KOSObjectFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSObjectFactory, IID_KOSInterface);
}

bool KOSObjectFactoryImpl::CreateString(const char16_t* text, KOSString** out)
{
    return Hand(KOSStringImpl::Create(text), out);
}

bool KOSObjectFactoryImpl::CreateStringFromChar(char16_t ch, KOSString** out)
{
    KOSStringImpl* s = KOSStringImpl::Create(u"");
    if (s != nullptr) s->SetChar(ch);
    return Hand(s, out);
}

bool KOSObjectFactoryImpl::CreateEmptyString(KOSString** out) { return Hand(KOSStringImpl::Create(u""), out); }

bool KOSObjectFactoryImpl::ExpandString(const char16_t* text, KOSString** out)
{
    *out = nullptr;
    std::u16string result;
    try {
        result = text != nullptr ? text : u"";
        constexpr size_t npos = std::u16string::npos;
        size_t p = result.find(u'%');
        size_t q = p == npos ? npos : result.find(u'%', p + 1);
        uint32_t replacements = 0;
        while (p != npos && q != npos) {
            const char16_t* replacement = LookUpPlaceholder(result.substr(p + 1, q - p - 1));
            if (replacement != nullptr && replacements < kMaxReplacements) {
                ++replacements;
                result.replace(p, q - p + 1, replacement);
                // Text brought in by the replacement is scanned again from its second unit on.
                p = result.find(u'%', p + 1);
            } else {
                // Unknown name (or the replacement bound reached): the closing sign opens the
                // next candidate.
                p = q;
            }
            q = p == npos ? npos : result.find(u'%', p + 1);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    *out = new (std::nothrow) KOSStringImpl(std::move(result));
    return *out != nullptr;
}

bool KOSObjectFactoryImpl::CreateData(const void* bytes, uint32_t size, bool readOnly, KOSData** out)
{
    return KOSDataImpl::Create(bytes, size, readOnly, out);
}

bool KOSObjectFactoryImpl::CreateArray(KOSArray** out) { return Hand(KOSArrayImpl::Create(), out); }

bool KOSObjectFactoryImpl::CreateList(KOSList** out) { return Hand(KOSListImpl::Create(), out); }

bool KOSObjectFactoryImpl::CreateMap(KOSMap** out) { return Hand(KOSMapImpl::Create(), out); }

bool KOSObjectFactoryImpl::CreateMetadata(KOSMetadata** out) { return Hand(KOSMetadataImpl::Create(), out); }

bool KOSObjectFactoryImpl::CreateSet(KOSSet** out) { return Hand(KOSSetImpl::Create(), out); }
