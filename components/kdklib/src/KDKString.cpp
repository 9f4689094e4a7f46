#include "kdk/KDKString.h"

#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>

#include "kdk/KDKArray.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"
#include "kpl/format.h"
#include "kpl/text.h"

namespace {

// Where the thrown error texts say they come from: the header and the line of each cutting
// operation, fixed so that the texts do not depend on the build folder.
constexpr const char* kHeaderPath = "components/kdklib/KDKString";
constexpr int kGetLeftLine = 419;
constexpr int kGetRightLine = 426;
constexpr int kGetBeforeLine = 433;
constexpr int kGetAfterLine = 440;

// The core interfaces take no null text.
const char16_t* TextOrEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

int32_t IndexResult(uint32_t index) { return index == KOS_NPOS ? -1 : static_cast<int32_t>(index); }

// The Unicode White_Space characters.
bool IsSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

KDKString FromText(std::u16string_view text) { return KDKString(std::u16string(text).c_str()); }

// A new core string holding `text` (one reference), or null.
KOSString* MakeString(const char16_t* text)
{
    KOSString* made = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(text, &made)) return nullptr;
    return made;
}

} // namespace

KOSString* KDKString::Ensure() const
{
    if (m_string == nullptr && KDKObjectFactory.IsValid() && !KDKObjectFactory->CreateEmptyString(&m_string))
        m_string = nullptr;
    return m_string;
}

KDKString::KDKString(const KDKString& other)
{
    if (std::addressof(other) == this) return;
    KOSString* source = other.Ensure();
    if (source == nullptr) return;
    KOSObject* clone = nullptr;
    if (source->Clone(&clone) && clone != nullptr) m_string = static_cast<KOSString*>(clone);
    else if (clone != nullptr) clone->Release();
}

KDKString::KDKString(const char16_t* text)
{
    if (text != nullptr) m_string = MakeString(text);
}

KDKString::KDKString(const char* text)
{
    if (text == nullptr) return;
    std::u16string wide;
    if (kpl::Utf8ToUtf16(text, wide) && !wide.empty()) m_string = MakeString(wide.c_str());
}

KDKString::KDKString(char16_t ch)
{
    if (KOSString* s = Ensure()) s->SetChar(ch);
}

KDKString::KDKString(int value)
{
    char16_t buffer[32];
    if (kpl::FormatTo(buffer, 32, u"%d", value) >= 0) m_string = MakeString(buffer);
}

KDKString::KDKString(long value)
{
    // `long` is 64 bits here; every digit is kept.
    char16_t buffer[32];
    if (kpl::FormatTo(buffer, 32, u"%lld", static_cast<long long>(value)) >= 0) m_string = MakeString(buffer);
}

KDKString::~KDKString()
{
    if (m_string != nullptr) m_string->Release();
}

KDKString& KDKString::operator=(const KDKString& other)
{
    if (std::addressof(other) == this) return *this;
    KOSString* target = Ensure();
    KOSString* source = other.Ensure();
    if (target != nullptr) target->Set(source != nullptr ? source->GetBuffer() : u"");
    return *this;
}

KDKString& KDKString::operator=(const char16_t* text)
{
    if (KOSString* s = Ensure()) s->Set(TextOrEmpty(text));
    return *this;
}

KOSString** KDKString::operator&()
{
    KOSString* old = m_string;
    m_string = nullptr;
    if (old != nullptr) old->Release();
    return &m_string;
}

uint32_t KDKString::GetLength() const
{
    KOSString* s = Ensure();
    return s != nullptr ? s->GetLength() : 0;
}

bool KDKString::IsEmpty() const
{
    KOSString* s = Ensure();
    return s == nullptr || s->IsEmpty();
}

void KDKString::Clear()
{
    if (KOSString* s = Ensure()) s->Clear();
}

char16_t KDKString::GetAt(uint32_t index) const
{
    KOSString* s = Ensure();
    return s != nullptr ? s->GetAt(index) : u'\0';
}

void KDKString::SetAt(uint32_t index, char16_t ch)
{
    if (KOSString* s = Ensure()) s->SetAt(index, ch);
}

const char16_t* KDKString::GetBuffer() const
{
    KOSString* s = Ensure();
    return s != nullptr ? s->GetBuffer() : u"";
}

KDKString& KDKString::operator+=(const char16_t* text)
{
    if (KOSString* s = Ensure()) s->Append(TextOrEmpty(text));
    return *this;
}

KDKString& KDKString::operator+=(char16_t ch)
{
    if (KOSString* s = Ensure()) s->AppendChar(ch);
    return *this;
}

bool KDKString::operator==(const char16_t* text) const
{
    KOSString* s = Ensure();
    return s != nullptr ? s->IsEqual(TextOrEmpty(text)) : *TextOrEmpty(text) == u'\0';
}

bool KDKString::operator!=(const char16_t* text) const
{
    KOSString* s = Ensure();
    return s != nullptr ? s->IsNotEqual(TextOrEmpty(text)) : *TextOrEmpty(text) != u'\0';
}

int32_t KDKString::Find(const char16_t* text, int32_t start) const
{
    KOSString* s = Ensure();
    return s != nullptr ? IndexResult(s->Find(TextOrEmpty(text), static_cast<uint32_t>(start))) : -1;
}

int32_t KDKString::Find(char16_t ch, int32_t start) const
{
    KOSString* s = Ensure();
    return s != nullptr ? IndexResult(s->FindChar(ch, static_cast<uint32_t>(start))) : -1;
}

int32_t KDKString::ReverseFind(const char16_t* text, int32_t start) const
{
    KOSString* s = Ensure();
    return s != nullptr ? IndexResult(s->ReverseFind(TextOrEmpty(text), static_cast<uint32_t>(start))) : -1;
}

int32_t KDKString::ReverseFind(char16_t ch, int32_t start) const
{
    KOSString* s = Ensure();
    return s != nullptr ? IndexResult(s->ReverseFindChar(ch, static_cast<uint32_t>(start))) : -1;
}

KDKString KDKString::GetSubString(uint32_t start, uint32_t count) const
{
    // A refused range leaves the result's handle null: the empty text.
    KDKString result;
    if (KOSString* s = Ensure()) s->SubString(start, count, &result);
    return result;
}

KDKString KDKString::GetLeft(uint32_t count) const
{
    if (count > GetLength()) {
        throw KDKString(kpl::Format(u"Insufficient string length for GetLeft operation. String: %ls requested "
                                    u"count: %u\n%hs %d",
                                    GetBuffer(), count, kHeaderPath, kGetLeftLine)
                            .c_str());
    }
    return GetSubString(0, count);
}

KDKString KDKString::GetRight(uint32_t count) const
{
    uint32_t length = GetLength();
    if (count > length) {
        throw KDKString(kpl::Format(u"Insufficient string length for GetRight operation. String: %ls requested "
                                    u"count: %u\n%hs %d",
                                    GetBuffer(), count, kHeaderPath, kGetRightLine)
                            .c_str());
    }
    return GetSubString(length - count, count);
}

bool KDKString::Contains(const char16_t* text) const { return Find(text, 0) != -1; }

KDKString KDKString::GetBefore(const char16_t* delimiter) const
{
    int32_t index = Find(delimiter, 0);
    if (index == -1) {
        throw KDKString(kpl::Format(u"String: %ls does not contain: %ls\n%hs %d", GetBuffer(),
                                    TextOrEmpty(delimiter), kHeaderPath, kGetBeforeLine)
                            .c_str());
    }
    return GetLeft(static_cast<uint32_t>(index));
}

KDKString KDKString::GetAfter(const char16_t* delimiter) const
{
    int32_t index = Find(delimiter, 0);
    if (index == -1) {
        throw KDKString(kpl::Format(u"String: %ls does not contain: %ls\n%hs %d", GetBuffer(),
                                    TextOrEmpty(delimiter), kHeaderPath, kGetAfterLine)
                            .c_str());
    }
    uint32_t delimiterLength = static_cast<uint32_t>(kpl::StrLen16(TextOrEmpty(delimiter)));
    return GetRight(GetLength() - static_cast<uint32_t>(index) - delimiterLength);
}

bool KDKString::EndsWith(const char16_t* text) const
{
    int32_t index = ReverseFind(text, -1);
    if (index == -1) return false;
    return static_cast<uint64_t>(index) + kpl::StrLen16(TextOrEmpty(text)) == GetLength();
}

KDKString& KDKString::Replace(const KDKString& oldText, const KDKString& newText)
{
    // Copies first: either argument may be this string.
    const std::u16string from(oldText.GetBuffer()), to(newText.GetBuffer());
    if (from.empty()) return *this;
    int32_t index = Find(from.c_str(), 0);
    if (index == -1) return *this;
    // Each occurrence is searched for after the end of the one before, so text brought in by a
    // replacement is never searched again.
    const std::u16string text(GetBuffer());
    std::u16string result;
    size_t position = 0;
    while (index != -1) {
        result.append(text, position, static_cast<size_t>(index) - position);
        result += to;
        position = static_cast<size_t>(index) + from.size();
        index = Find(from.c_str(), static_cast<int32_t>(position));
    }
    result.append(text, position, std::u16string::npos);
    *this = result.c_str();
    return *this;
}

void KDKString::MakeLower()
{
    KOSString* s = Ensure();
    if (s == nullptr) return;
    uint32_t length = s->GetLength();
    for (uint32_t i = 0; i < length; ++i) s->SetAt(i, kpl::ToLower16(s->GetAt(i)));
}

KDKString& KDKString::TrimLeft()
{
    uint32_t length = GetLength(), first = 0;
    while (first < length && IsSpace(GetAt(first))) ++first;
    if (first > 0) *this = GetSubString(first, length - first);
    return *this;
}

KDKString& KDKString::TrimRight()
{
    uint32_t length = GetLength(), end = length;
    while (end > 0 && IsSpace(GetAt(end - 1))) --end;
    if (end < length) *this = GetSubString(0, end);
    return *this;
}

bool KDKString::Split(char16_t separator, KDKArray<KDKString, KDKObjectHandler<KDKString>>& parts,
                      bool skipEmpty) const
{
    parts.Clear();
    const std::u16string text(GetBuffer());
    size_t position = 0;
    for (size_t index = text.find(separator); index != std::u16string::npos;
         index = text.find(separator, position)) {
        if (index > position || !skipEmpty)
            parts.Add(FromText(std::u16string_view(text).substr(position, index - position)));
        position = index + 1;
    }
    if (position < text.size()) parts.Add(FromText(std::u16string_view(text).substr(position)));
    return !parts.IsEmpty();
}

void KDKString::Format(const char16_t* format, ...)
{
    if (format == nullptr) return;
    std::u16string buffer;
    for (size_t size : {size_t{1024}, size_t{4096}}) {
        buffer.assign(size, u'\0');
        va_list args;
        va_start(args, format);
        int n = kpl::FormatToV(buffer.data(), size, format, args);
        va_end(args);
        // The text must fit with its terminating zero.
        if (n >= 0 && static_cast<size_t>(n) < size) {
            *this = buffer.c_str();
            return;
        }
    }
}

KDKString operator+(const KDKString& left, const char16_t* right)
{
    KDKString result(left);
    result += right;
    return result;
}

KDKString operator+(const KDKString& left, const char* right)
{
    KDKString result(left);
    result += KDKString(right).GetBuffer();
    return result;
}

KDKString operator+(const KDKString& left, long right)
{
    KDKString result(left);
    result += KDKString(right).GetBuffer();
    return result;
}

KDKString operator+(const KDKString& left, int right)
{
    KDKString result(left);
    result += KDKString(right).GetBuffer();
    return result;
}

void KDKRemoveProductName(KOSRoot* root, KOSString* text)
{
    if (root == nullptr || text == nullptr) return;
    KDKPtr<KOSObjectFactory> factory;
    if (!root->GetService(&IID_KOSObjectFactory, reinterpret_cast<KOSInterface**>(&factory))) return;
    KDKPtr<KOSString> product;
    if (!factory->ExpandString(u"%PRODUCT%", &product) || !product.IsValid()) return;
    const std::u16string name = product->GetBuffer();
    if (name.empty()) return;
    std::u16string current = text->GetBuffer();
    for (size_t at = current.find(name); at != std::u16string::npos; at = current.find(name)) {
        std::u16string rebuilt;
        bool pending = false;
        for (size_t i = 0; i < current.size(); ++i) {
            const char16_t c = current[i];
            if (c == u' ' || c == u'-') {
                pending = true;
            } else if (i >= at && i < at + name.size()) {
                continue;
            } else {
                if (pending && !rebuilt.empty()) rebuilt += u' ';
                pending = false;
                rebuilt += c;
            }
        }
        current = rebuilt;
    }
    text->Set(current.c_str());
}

std::string KDKWideToNarrow(const char16_t* text)
{
    std::string narrow;
    if (text == nullptr || !kpl::Utf16ToUtf8(text, narrow)) narrow.clear();
    return narrow;
}
