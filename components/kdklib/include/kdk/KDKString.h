// KDKString: the SDK's UTF-16 string value, a handle over one core string (KOSString).
//
// - The core string is made on first use through the SDK's object factory, by reading
//   operations too; a default-constructed string owns nothing until then.
// - Copies never share a core string: copying clones the text.
// - When the core string cannot be made (no object factory connected, memory exhausted) the
//   handle stays null and behaves as the empty text: readers see "", editors do nothing.
// - Narrow text is read as UTF-8; ill-formed UTF-8 gives the empty text.
// - GetLeft, GetRight, GetBefore and GetAfter throw a KDKString holding an error text when the
//   string is too short or lacks the delimiter; callers that cannot rule that out test first
//   (GetLength, Contains) or catch KDKString.
// - Not locked: one value belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "kos/KOSString.h"

template <class T>
class KDKObjectHandler;
class KOSRoot;
template <class T, class H>
class KDKArray;

class KDKString {
public:
    constexpr KDKString() noexcept = default;
    KDKString(const KDKString& other);
    // Null text leaves the handle null.
    KDKString(const char16_t* text);
    // UTF-8; null, empty or ill-formed text leaves the handle null.
    KDKString(const char* text);
    KDKString(char16_t ch);
    // Decimal text of the number.
    KDKString(int value);
    KDKString(long value);
    ~KDKString();

    KDKString& operator=(const KDKString& other);
    // Null text sets the empty text.
    KDKString& operator=(const char16_t* text);

    // Gives back the core string and returns the handle's address, for core operations that
    // hand out a new KOSString (one reference) through an out-parameter.
    KOSString** operator&();

    uint32_t GetLength() const;
    bool IsEmpty() const;
    void Clear();
    // The terminating 0 at index == length and beyond.
    char16_t GetAt(uint32_t index) const;
    // Ignored at an index past the end.
    void SetAt(uint32_t index, char16_t ch);
    // Zero-terminated; valid until the string changes or is destroyed.
    const char16_t* GetBuffer() const;

    KDKString& operator+=(const char16_t* text);
    KDKString& operator+=(char16_t ch);
    // Ordinal comparison of UTF-16 units.
    bool operator==(const char16_t* text) const;
    bool operator!=(const char16_t* text) const;

    // Index of the first occurrence at or after `start`; -1 when there is none.
    int32_t Find(const char16_t* text, int32_t start = 0) const;
    int32_t Find(char16_t ch, int32_t start = 0) const;
    // Index of the last occurrence that starts at or before `start` (-1: the end); -1 when
    // there is none.
    int32_t ReverseFind(const char16_t* text, int32_t start = -1) const;
    int32_t ReverseFind(char16_t ch, int32_t start = -1) const;
    // At most `count` units from `start`; empty when `start` is past the end.
    KDKString GetSubString(uint32_t start, uint32_t count) const;

    // The first or last `count` units; throws when `count` exceeds the length.
    KDKString GetLeft(uint32_t count) const;
    KDKString GetRight(uint32_t count) const;
    bool Contains(const char16_t* text) const;
    // The text before or after the first occurrence of `delimiter`; throws when it does not
    // occur.
    KDKString GetBefore(const char16_t* delimiter) const;
    KDKString GetAfter(const char16_t* delimiter) const;
    bool EndsWith(const char16_t* text) const;
    // Replaces every occurrence of `oldText`, left to right; replacement text is not searched
    // again. An empty `oldText` changes nothing.
    KDKString& Replace(const KDKString& oldText, const KDKString& newText);
    // Simple case mapping of each unit (kpl::ToLower16); no locale is consulted.
    void MakeLower();
    // Drop leading or trailing white space (the Unicode White_Space characters).
    KDKString& TrimLeft();
    KDKString& TrimRight();
    // Clears `parts`, then appends the pieces between separators. Empty pieces between two
    // separators (or before the first) are kept unless `skipEmpty`; an empty rest after the last
    // separator is never kept. True when `parts` holds at least one piece.
    bool Split(char16_t separator, KDKArray<KDKString, KDKObjectHandler<KDKString>>& parts,
               bool skipEmpty) const;
    // printf-style formatting with the wide-format meanings of kpl/format.h (%ls for UTF-16
    // text). A text of up to 4095 units replaces the string; a longer one, or a format that
    // fails, leaves the string as it was. Numbers are written with '.' whatever the locale.
    void Format(const char16_t* format, ...);

private:
    friend class KDKObjectHandler<KDKString>;

    // The core string, made when the handle is null; null when it cannot be made.
    KOSString* Ensure() const;

    mutable KOSString* m_string = nullptr;
};

// A copy of `left` with the right operand appended (narrow text read as UTF-8, numbers in
// decimal).
KDKString operator+(const KDKString& left, const char16_t* right);
KDKString operator+(const KDKString& left, const char* right);
KDKString operator+(const KDKString& left, long right);
KDKString operator+(const KDKString& left, int right);

// Removes every occurrence of the product name ("%PRODUCT%" expanded by the root's object
// factory) from `text` in place; blanks and hyphens around it collapse into one blank.
void KDKRemoveProductName(KOSRoot* root, KOSString* text);

// The UTF-8 form of `text` (as the system service converts it: a surrogate pair gives one code
// point, any other unit is encoded as it is); empty for a null or empty text and for one that ends
// in a high surrogate, which converts to nothing.
std::string KDKWideToNarrow(const char16_t* text);
