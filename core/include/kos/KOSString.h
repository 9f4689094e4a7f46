// KOSString: a mutable UTF-16 string value; KOSData: a block of bytes.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KOSString, "{6E6CD34C-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSData, "{6E6CD3B5-9194-11D4-9E5B-004005A3A330}");

inline constexpr uint32_t KOS_NPOS = 0xFFFFFFFFu;

// Texts passed in are NUL-terminated and must not be null. Comparisons are ordinal over
// unsigned 16-bit units: no case folding, no locale.
class KOSString : public KOSObject {
public:
    virtual uint32_t GetLength() = 0;
    virtual bool IsEmpty() = 0;
    virtual void Clear() = 0;
    // index == length gives the terminating 0.
    virtual char16_t GetAt(uint32_t index) = 0;
    virtual void SetAt(uint32_t index, char16_t ch) = 0;
    // Valid until the next change of the string or its release.
    virtual const char16_t* GetBuffer() = 0;
    virtual void Set(const char16_t* text) = 0;
    virtual void SetChar(char16_t ch) = 0;
    virtual void Append(const char16_t* text) = 0;
    virtual void AppendChar(char16_t ch) = 0;
    virtual bool IsEqual(const char16_t* text) = 0;
    virtual bool IsNotEqual(const char16_t* text) = 0;
    virtual bool IsLess(const char16_t* text) = 0;
    virtual bool IsGreater(const char16_t* text) = 0;
    virtual bool IsLessOrEqual(const char16_t* text) = 0;
    virtual bool IsGreaterOrEqual(const char16_t* text) = 0;
    // At most `count` units from `start`; false (out null) when start is beyond the end.
    virtual bool SubString(uint32_t start, uint32_t count, KOSString** out) = 0;
    // KOS_NPOS when not found.
    virtual uint32_t Find(const char16_t* text, uint32_t start) = 0;
    virtual uint32_t FindChar(char16_t ch, uint32_t start) = 0;
    virtual uint32_t ReverseFind(const char16_t* text, uint32_t start) = 0;
    virtual uint32_t ReverseFindChar(char16_t ch, uint32_t start) = 0;
};

class KOSData : public KOSObject {
public:
    virtual bool IsReadOnly() = 0;
    // Null when empty; valid until the next SetData or the release.
    virtual void* GetBuffer() = 0;
    virtual uint32_t GetSize() = 0;
    // Replaces the bytes with a copy; false on a read-only object or for size 0 (which empties).
    virtual bool SetData(const void* bytes, uint32_t size) = 0;
};
