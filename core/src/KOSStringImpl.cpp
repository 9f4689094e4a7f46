#include "KOSStringImpl.h"

#include <algorithm>
#include <new>

namespace {

std::u16string_view ViewOf(const char16_t* text)
{
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// Unit-by-unit comparison as unsigned 16-bit values; a prefix orders first.
int32_t OrdinalCompare(std::u16string_view a, std::u16string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<uint16_t>(a[i]) < static_cast<uint16_t>(b[i]) ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

KOSStringImpl* KOSStringImpl::Create(const char16_t* text)
{
    try {
        return new KOSStringImpl(std::u16string(ViewOf(text)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool KOSStringImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSString, IID_KOSObject, IID_KOSInterface);
}

bool KOSStringImpl::Clone(KOSObject** out)
{
    // A clone holds the text up to its first NUL unit.
    *out = Create(m_text.c_str());
    return *out != nullptr;
}

int32_t KOSStringImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* s = static_cast<KOSString*>(other);
    return OrdinalCompare(ViewOf(m_text.c_str()), ViewOf(s->GetBuffer()));
}

char16_t KOSStringImpl::GetAt(uint32_t index)
{
    return index < m_text.size() ? m_text[index] : u'\0';
}

void KOSStringImpl::SetAt(uint32_t index, char16_t ch)
{
    if (index < m_text.size()) m_text[index] = ch;
}

void KOSStringImpl::Set(const char16_t* text)
{
    // `text` may point into this string's own buffer.
    std::u16string copy(ViewOf(text));
    m_text.swap(copy);
}

void KOSStringImpl::Append(const char16_t* text)
{
    std::u16string copy(ViewOf(text));
    m_text += copy;
}

int32_t KOSStringImpl::CompareText(const char16_t* text) const
{
    return OrdinalCompare(m_text, ViewOf(text));
}

bool KOSStringImpl::SubString(uint32_t start, uint32_t count, KOSString** out)
{
    *out = nullptr;
    if (start > m_text.size()) return false;
    size_t n = std::min<size_t>(count, m_text.size() - start);
    try {
        *out = new KOSStringImpl(m_text.substr(start, n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

uint32_t KOSStringImpl::FindIn(std::u16string_view needle, uint32_t start) const
{
    const size_t length = m_text.size(), n = needle.size();
    if (n == 0) return start <= length ? start : KOS_NPOS;
    if (start >= length || n > length - start) return KOS_NPOS;
    size_t pos = std::u16string_view(m_text).find(needle, start);
    return pos == std::u16string_view::npos ? KOS_NPOS : static_cast<uint32_t>(pos);
}

uint32_t KOSStringImpl::ReverseFindIn(std::u16string_view needle, uint32_t start) const
{
    const size_t length = m_text.size(), n = needle.size();
    if (n == 0) return static_cast<uint32_t>(std::min<size_t>(start, length));
    if (n > length) return KOS_NPOS;
    size_t from = std::min<size_t>(start, length - n);
    size_t pos = std::u16string_view(m_text).rfind(needle, from);
    return pos == std::u16string_view::npos ? KOS_NPOS : static_cast<uint32_t>(pos);
}

uint32_t KOSStringImpl::Find(const char16_t* text, uint32_t start) { return FindIn(ViewOf(text), start); }

uint32_t KOSStringImpl::FindChar(char16_t ch, uint32_t start) { return FindIn(std::u16string_view(&ch, 1), start); }

uint32_t KOSStringImpl::ReverseFind(const char16_t* text, uint32_t start)
{
    return ReverseFindIn(ViewOf(text), start);
}

uint32_t KOSStringImpl::ReverseFindChar(char16_t ch, uint32_t start)
{
    return ReverseFindIn(std::u16string_view(&ch, 1), start);
}
