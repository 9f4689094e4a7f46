#include "kic/KICSortValueItems.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "KICLessonCommon.h"
#include "KICWizardHelpers.h"
#include "kos/KOSSystem.h"

namespace {

std::u16string Trim(const std::u16string& text)
{
    const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    size_t first = 0, last = text.size();
    while (first < last && space(text[first])) ++first;
    while (last > first && space(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// A decimal number: optional sign, digits with at most one point, nothing else.
std::optional<double> Decimal(const std::u16string& text)
{
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') negative = text[i++] == u'-';
    double value = 0, scale = 0;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            if (scale == 0) value = value * 10 + (c - u'0');
            else {
                value += (c - u'0') * scale;
                scale /= 10;
            }
        } else if (c == u'.' && scale == 0) {
            scale = 0.1;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> Fraction(const std::u16string& text)
{
    const size_t slash = text.find(u'/');
    if (slash == std::u16string::npos) return std::nullopt;
    const auto top = Decimal(Trim(text.substr(0, slash)));
    const auto bottom = Decimal(Trim(text.substr(slash + 1)));
    if (!top || !bottom || *bottom == 0) return std::nullopt;
    return *top / *bottom;
}

std::optional<double> Percentage(const std::u16string& text)
{
    if (text.empty() || text.back() != u'%') return std::nullopt;
    return Decimal(Trim(text.substr(0, text.size() - 1)));
}

std::optional<double> Roman(const std::u16string& text)
{
    if (text.empty()) return std::nullopt;
    double value = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const int d = static_cast<int>(RomanDigit(text[i]));
        if (d == 0) return std::nullopt;
        const int next = i + 1 < text.size() ? static_cast<int>(RomanDigit(text[i + 1])) : 0;
        value += next > d ? -d : d;
    }
    return value;
}

} // namespace

void KICOrderValueNames(const std::vector<std::u16string>& names, bool ascending, std::vector<size_t>& order)
{
    std::vector<std::u16string> trimmed;
    for (const auto& name : names) trimmed.push_back(Trim(name));
    order.resize(names.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The first kind every name fits decides the comparison.
    for (auto kind : {Decimal, Fraction, Percentage, Roman}) {
        std::vector<double> values;
        for (const auto& name : trimmed) {
            const auto value = kind(name);
            if (!value) break;
            values.push_back(*value);
        }
        if (values.size() != trimmed.size() || trimmed.empty()) continue;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return ascending ? values[a] < values[b] : values[b] < values[a];
        });
        return;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return ascending ? NaturalLess(trimmed[a], trimmed[b]) : NaturalLess(trimmed[b], trimmed[a]);
    });
}

bool KICSortValueItems(std::vector<KDKPtr<KICItem>>& items, bool ascending)
{
    if (items.empty()) return false;
    KDKPtr<KOSString> locale;
    if (KDKSystem.IsValid()) KDKSystem->GetLocale(&locale);
    std::vector<std::u16string> names;
    for (const auto& item : items) {
        KDKPtr<KOSString> name;
        if (item.IsValid() && locale.IsValid()) item->GetName(locale->GetBuffer(), &name);
        names.push_back(name.IsValid() ? std::u16string(name->GetBuffer()) : std::u16string());
    }
    std::vector<size_t> order;
    KICOrderValueNames(names, ascending, order);
    std::vector<KDKPtr<KICItem>> sorted;
    for (size_t i : order) sorted.push_back(items[i]);
    items.swap(sorted);
    return true;
}
