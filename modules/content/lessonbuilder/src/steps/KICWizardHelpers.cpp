#include "KICWizardHelpers.h"

#include "KICStepCommon.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "kdk/KDKCollectionSort.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityBucket.h"
#include "kic/KICContentModel.h"
#include "kic/KICTemplateInfo.h"
#include "kom/KOMObject.h"
#include "kos/KOSSystem.h"

namespace {

std::u16string Trim(const std::u16string& text) { return KICTrimmed(text); }

std::u16string Text(const KDKString& text) { return text.GetBuffer() != nullptr ? text.GetBuffer() : u""; }

std::vector<std::u16string> Words(const std::u16string& text) { return KICSplitWords(text); }

// The words after the first, joined by single spaces and trimmed.
std::u16string RemainingWords(const std::vector<std::u16string>& words)
{
    std::u16string rest;
    for (size_t i = 1; i < words.size(); ++i) rest += (i > 1 ? u" " : u"") + words[i];
    return Trim(rest);
}

bool Less(const std::u16string& a, const std::u16string& b) { return NaturalLess(a, b); }

// The first word read as "%f" would read it; 0 when it holds no number.
float ReadFloat(const std::u16string& word)
{
    std::string narrow;
    for (char16_t c : word) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    float value = 0;
    if (std::sscanf(narrow.c_str(), "%f", &value) != 1) value = 0;
    return value;
}

bool OnlyOf(const char16_t* text, const char16_t* allowed)
{
    for (; text != nullptr && *text != 0; ++text) {
        bool found = false;
        for (const char16_t* a = allowed; *a != 0 && !found; ++a) found = *a == *text;
        if (!found) return false;
    }
    return true;
}

// Compares by values, which tie within 0.0001; ties go to the remaining words.
bool CompareValues(float x, float y, const std::vector<std::u16string>& a, const std::vector<std::u16string>& b)
{
    const bool tie = !(x <= y - 0.0001f) && !(y + 0.0001f <= x);
    if (!tie) return x < y;
    return Less(RemainingWords(a), RemainingWords(b));
}

std::u16string FirstWord(const std::vector<std::u16string>& words) { return words.empty() ? u"" : words[0]; }

KOSSIZE Measure(KGSGraphics* graphics, const std::u16string& text, const char16_t* font, float size, uint32_t style,
                uint32_t flags)
{
    return graphics->MeasureText(text.c_str(), font, size, style, 0, flags);
}

// The name of a repository item or a bucket under the locale id; empty when it has none.
std::u16string ElementName(KOSInterface* element, bool items, const char16_t* locale)
{
    KDKPtr<KOSString> name;
    if (element == nullptr) return {};
    if (items) static_cast<KICItem*>(element)->GetName(locale, &name);
    else static_cast<KICActivityBucketDAO*>(element)->GetProperty(locale, &name);
    return name.IsValid() && name->GetBuffer() != nullptr ? name->GetBuffer() : u"";
}

std::u16string SystemLocale()
{
    KDKPtr<KOSString> locale;
    if (KDKSystem.IsValid()) KDKSystem->GetLocale(&locale);
    return locale.IsValid() && locale->GetBuffer() != nullptr ? locale->GetBuffer() : u"";
}

// The names of the elements being sorted and the name comparator of their kind, for the
// element comparator that the collection sort calls.
thread_local const std::unordered_map<KOSInterface*, KDKString>* t_names = nullptr;
thread_local bool (*t_compare)(const KDKString&, const KDKString&) = nullptr;

bool CompareElements(KOSInterface* a, KOSInterface* b)
{
    const auto name = [](KOSInterface* e) {
        const auto found = t_names->find(e);
        return found != t_names->end() ? found->second : KDKString();
    };
    return t_compare(name(a), name(b));
}

std::vector<KOSInterface*> Elements(KOSCollection* collection)
{
    std::vector<KOSInterface*> out;
    KDKPtr<KOSEnumeration> each;
    if (collection == nullptr || !collection->GetEnumeration(&each) || !each.IsValid()) return out;
    while (each->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (each->GetNextElement(&element)) out.push_back(element);
    }
    return out;
}

} // namespace

KDKPtr<KGSGraphics> CreateMeasureGraphics()
{
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory.IsValid() || !KDKGraphicsFactory->CreateBitmapGraphics(1, 1, &graphics)) graphics.Release();
    return graphics;
}

KOSRECT InsetRect(float left, float top, float right, float bottom)
{
    return KOSRECT{left + 3, top + 3, right - 3, bottom - 3};
}

int32_t ParseInteger(const char16_t* text)
{
    int32_t value = 0;
    if (text == nullptr || !KICParseDecimal(text, value)) return 0;
    return value;
}

bool CreateFitTransform(KOSTransform** out, KOMObject* page, float left, float top, float right, float bottom)
{
    *out = nullptr;
    if (page == nullptr || !KDKGeometryFactory.IsValid()) return false;
    KOSRECT s{};
    page->GetBoundingRect(&s);
    const float width = s.right - s.left, height = s.bottom - s.top;
    const float sx = (right + 1 - left) / width, sy = (bottom + 1 - top) / height;
    // A page without width or height has no scale to fit it with.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return false;
    float k, x, y;
    if (sy > sx) {
        k = sx;
        x = left;
        y = std::floor(((bottom + 1 - top) - height * k) / 2 + top);
    } else {
        k = sy;
        y = top;
        x = std::floor(((right + 1 - left) - width * k) / 2 + left);
    }
    KOSTransform* transform = nullptr;
    if (!KDKGeometryFactory->CreateScaling(k, k, &transform) || transform == nullptr) return false;
    transform->Translate(x - s.left * k, y - s.top * k);
    *out = transform;
    return true;
}

void TruncateWithEllipsis(KGSGraphics* graphics, KDKString& text, float limit, const char16_t* fontFamily,
                          float size, uint32_t style, uint32_t flags)
{
    if (graphics == nullptr) return;
    std::u16string line = Text(text);
    const std::u16string ellipsis(1, KIC_ELLIPSIS);
    while (Measure(graphics, line, fontFamily, size, style, flags).width >= limit && line != ellipsis)
        line = line.substr(0, line.size() >= 2 ? line.size() - 2 : 0) + ellipsis;
    text = line.c_str();
}

KDKString FitTextToRect(KGSGraphics* graphics, const KDKString& text, float left, float top, float right,
                        float bottom, const char16_t* fontFamily, float size, uint32_t style, uint32_t flags,
                        int32_t margin)
{
    if (graphics == nullptr) return text;
    const float width = (right - left) - static_cast<float>(margin);
    const float height = (bottom - top) - static_cast<float>(margin);
    const std::u16string whole = Text(text);
    if (Measure(graphics, whole, fontFamily, size, style, flags).width < width) return text;
    const std::vector<std::u16string> words = Words(whole);
    std::u16string result;
    for (size_t i = 0; i < words.size(); ++i) {
        KOSSIZE measured = Measure(graphics, result + words[i], fontFamily, size, style, flags);
        // Every later line would be as tall: the caption ends with the lines taken, the last
        // of them ending in the ellipsis to show that words are missing.
        if (measured.height >= height) {
            if (result.empty()) break;
            result.pop_back();
            const size_t start = result.rfind(u'\n') + 1;
            KDKString last((result.substr(start) + KIC_ELLIPSIS).c_str());
            TruncateWithEllipsis(graphics, last, width, fontFamily, size, style, flags);
            result = result.substr(0, start) + Text(last) + u"\n";
            break;
        }
        std::u16string line = words[i];
        float last = measured.width;
        while (last < width && i + 1 < words.size()) {
            last = Measure(graphics, line + u" " + words[i + 1], fontFamily, size, style, flags).width;
            if (last < width) line += u" " + words[++i];
        }
        KDKString cut(line.c_str());
        TruncateWithEllipsis(graphics, cut, width, fontFamily, size, style, flags);
        result += Text(cut) + u"\n";
    }
    if (!result.empty()) result.pop_back();
    return KDKString(result.c_str());
}

bool IsDecimalNumber(const char16_t* text) { return OnlyOf(text, u"0123456789.\u2026"); }
bool IsFraction(const char16_t* text) { return OnlyOf(text, u"0123456789./\u2026"); }
bool IsPercentage(const char16_t* text) { return OnlyOf(text, u"0123456789.%\u2026"); }
bool IsRomanNumeral(const char16_t* text) { return OnlyOf(text, u"MDCLXVI"); }

uint32_t RomanDigit(char16_t c)
{
    switch (c) {
    case u'M': return 1000;
    case u'D': return 500;
    case u'C': return 100;
    case u'L': return 50;
    case u'X': return 10;
    case u'V': return 5;
    case u'I': return 1;
    default: return 0;
    }
}

uint32_t RomanValue(const char16_t* word)
{
    const std::u16string text = word != nullptr ? word : u"";
    uint32_t value = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t d = RomanDigit(text[i]);
        if (i + 1 < text.size() && d < RomanDigit(text[i + 1])) value -= d;
        else value += d;
    }
    return value;
}

bool NaturalLess(const std::u16string& a, const std::u16string& b)
{
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (!digit(a[i]) || !digit(b[j])) {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i, ++j;
            continue;
        }
        // Two runs of digits: without their leading zeros, the shorter is the smaller number.
        while (i < a.size() && a[i] == u'0') ++i;
        while (j < b.size() && b[j] == u'0') ++j;
        size_t ei = i, ej = j;
        while (ei < a.size() && digit(a[ei])) ++ei;
        while (ej < b.size() && digit(b[ej])) ++ej;
        if (ei - i != ej - j) return ei - i < ej - j;
        const int order = a.compare(i, ei - i, b, j, ej - j);
        if (order != 0) return order < 0;
        i = ei, j = ej;
    }
    const bool aEnded = i == a.size(), bEnded = j == b.size();
    if (aEnded != bEnded) return aEnded;
    return a < b;
}

bool CompareTrimmed(const KDKString& a, const KDKString& b) { return Less(Trim(Text(a)), Trim(Text(b))); }

bool CompareRomanNames(const KDKString& a, const KDKString& b)
{
    const auto wa = Words(Text(a)), wb = Words(Text(b));
    const uint32_t x = RomanValue(FirstWord(wa).c_str()), y = RomanValue(FirstWord(wb).c_str());
    if (x != y) return x < y;
    return Less(RemainingWords(wa), RemainingWords(wb));
}

bool CompareNumberNames(const KDKString& a, const KDKString& b)
{
    const auto wa = Words(Text(a)), wb = Words(Text(b));
    return CompareValues(ReadFloat(FirstWord(wa)), ReadFloat(FirstWord(wb)), wa, wb);
}

bool CompareFractionNames(const KDKString& a, const KDKString& b)
{
    const auto wa = Words(Text(a)), wb = Words(Text(b));
    const auto parts = [](const std::u16string& word, float& numerator, float& denominator) {
        const std::vector<std::u16string> split = KICSplitWords(word, u'/');
        numerator = split.empty() ? 0 : ReadFloat(split[0]);
        denominator = split.size() > 1 ? ReadFloat(split[1]) : 1;
    };
    float na, da, nb, db;
    parts(FirstWord(wa), na, da);
    parts(FirstWord(wb), nb, db);
    return CompareValues(na * db, nb * da, wa, wb);
}

KICNameKind ClassifyNameList(const KDKString* names, uint32_t count)
{
    bool decimal = true, fraction = true, percentage = true, roman = true;
    for (uint32_t i = 0; i < count; ++i) {
        const auto words = Words(Text(names[i]));
        if (words.empty()) continue;
        const char16_t* first = words[0].c_str();
        if (decimal) decimal = IsDecimalNumber(first);
        if (fraction && !decimal) fraction = IsFraction(first);
        if (percentage && !decimal && !fraction) percentage = IsPercentage(first);
        if (roman && !decimal && !fraction && !percentage) roman = IsRomanNumeral(first);
    }
    if (decimal) return KIC_NAME_DECIMAL;
    if (fraction) return KIC_NAME_FRACTION;
    if (percentage) return KIC_NAME_PERCENTAGE;
    if (roman) return KIC_NAME_ROMAN;
    return KIC_NAME_TEXT;
}

KICNameKind ClassifyNames(KOSArray* elements, bool items)
{
    const std::u16string locale = SystemLocale();
    std::vector<KDKString> names;
    for (KOSInterface* element : Elements(elements))
        names.emplace_back(ElementName(element, items, locale.c_str()).c_str());
    return ClassifyNameList(names.data(), static_cast<uint32_t>(names.size()));
}

bool SortByName(KOSArray* elements, bool items)
{
    if (elements == nullptr) return false;
    const std::u16string locale = SystemLocale();
    std::unordered_map<KOSInterface*, KDKString> names;
    std::vector<KDKString> list;
    for (KOSInterface* element : Elements(elements)) {
        KDKString name(ElementName(element, items, locale.c_str()).c_str());
        names[element] = name;
        list.push_back(name);
    }
    switch (ClassifyNameList(list.data(), static_cast<uint32_t>(list.size()))) {
    case KIC_NAME_DECIMAL:
    case KIC_NAME_PERCENTAGE: t_compare = CompareNumberNames; break;
    case KIC_NAME_FRACTION: t_compare = CompareFractionNames; break;
    case KIC_NAME_ROMAN: t_compare = CompareRomanNames; break;
    default: t_compare = CompareTrimmed; break;
    }
    t_names = &names;
    KDKSortCollection(CompareElements, elements);
    t_names = nullptr;
    return elements->GetCount() > 0;
}

bool SortBuckets(KOSList* buckets)
{
    if (buckets == nullptr || !KDKObjectFactory.IsValid()) return false;
    const std::u16string locale = SystemLocale();
    KDKPtr<KOSArray> named;
    if (!KDKObjectFactory->CreateArray(&named) || !named.IsValid()) return false;
    std::vector<KDKPtr<KOSInterface>> unnamed;
    for (KOSInterface* bucket : Elements(buckets)) {
        if (ElementName(bucket, false, locale.c_str()).empty()) unnamed.emplace_back(bucket);
        else named->Add(bucket);
    }
    const bool sorted = SortByName(named.Get(), false);
    // The list lets its elements go when cleared: the array and `unnamed` hold them meanwhile.
    buckets->Clear();
    for (KOSInterface* bucket : Elements(named.Get())) buckets->AddTail(bucket);
    for (const auto& bucket : unnamed) buckets->AddTail(bucket.Get());
    return sorted;
}
