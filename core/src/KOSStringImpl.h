// KOSStringImpl: a mutable UTF-16 string with an explicit length; any 16-bit units may be stored.
#pragma once

#include <string>

#include "KOSRefCounted.h"
#include "kos/KOSString.h"

class KOSStringImpl final : public KOSRefCounted<KOSString> {
public:
    KOSStringImpl() = default;
    explicit KOSStringImpl(std::u16string text) : m_text(std::move(text)) {}

    // Null when allocation fails.
    static KOSStringImpl* Create(const char16_t* text);

    // KOSInterface
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSObject
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSString; }
    // KOSString
    uint32_t GetLength() override { return static_cast<uint32_t>(m_text.size()); }
    bool IsEmpty() override { return m_text.empty(); }
    void Clear() override { m_text.clear(); }
    char16_t GetAt(uint32_t index) override;
    void SetAt(uint32_t index, char16_t ch) override;
    const char16_t* GetBuffer() override { return m_text.c_str(); }
    void Set(const char16_t* text) override;
    void SetChar(char16_t ch) override { m_text.assign(1, ch); }
    void Append(const char16_t* text) override;
    void AppendChar(char16_t ch) override { m_text.push_back(ch); }
    bool IsEqual(const char16_t* text) override { return CompareText(text) == 0; }
    bool IsNotEqual(const char16_t* text) override { return CompareText(text) != 0; }
    bool IsLess(const char16_t* text) override { return CompareText(text) < 0; }
    bool IsGreater(const char16_t* text) override { return CompareText(text) > 0; }
    bool IsLessOrEqual(const char16_t* text) override { return CompareText(text) <= 0; }
    bool IsGreaterOrEqual(const char16_t* text) override { return CompareText(text) >= 0; }
    bool SubString(uint32_t start, uint32_t count, KOSString** out) override;
    uint32_t Find(const char16_t* text, uint32_t start) override;
    uint32_t FindChar(char16_t ch, uint32_t start) override;
    uint32_t ReverseFind(const char16_t* text, uint32_t start) override;
    uint32_t ReverseFindChar(char16_t ch, uint32_t start) override;

    const std::u16string& Text() const { return m_text; }

private:
    // Ordinal comparison of the whole text (its length, not its first NUL) with a
    // NUL-terminated text: -1, 0 or +1.
    int32_t CompareText(const char16_t* text) const;
    uint32_t FindIn(std::u16string_view needle, uint32_t start) const;
    uint32_t ReverseFindIn(std::u16string_view needle, uint32_t start) const;

    std::u16string m_text;
};
