#include "kpl/format.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "kpl/text.h"

namespace kpl {

namespace {

enum class Length { None, Char, Short, Bits32, Bits64, Pointer, LongDouble, Wide };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // -1: none
    Length length = Length::None;
};

// A C locale of our own, made once: numbers are formatted under it on the calling thread only,
// so the decimal point is '.' whatever setlocale the process did, without touching other threads.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

class ScopedCLocale {
public:
    ScopedCLocale()
    {
        if (locale_t c = CLocale()) m_previous = uselocale(c);
    }
    ~ScopedCLocale()
    {
        if (m_previous) uselocale(m_previous);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous = nullptr;
};

// Where formatted text goes: a growing string, or a caller's buffer of fixed size that counts
// what would not fit (so bounded formatting allocates nothing).
class Sink {
public:
    explicit Sink(std::u16string& text) : m_text(&text) {}
    Sink(char16_t* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    void push_back(char16_t c)
    {
        if (m_text) {
            m_text->push_back(c);
            return;
        }
        if (m_length < m_capacity) m_buffer[m_length] = c;
        ++m_length;
    }
    void append(size_t n, char16_t c)
    {
        if (m_text) {
            m_text->append(n, c);
            return;
        }
        for (size_t i = 0; i < n; ++i) push_back(c);
    }
    void append(std::u16string_view text)
    {
        if (m_text) {
            m_text->append(text);
            return;
        }
        if (m_length < m_capacity) {
            const size_t n = std::min(text.size(), m_capacity - m_length);
            std::char_traits<char16_t>::copy(m_buffer + m_length, text.data(), n);
        }
        m_length += text.size();
    }
    void append(const char16_t* text, size_t n) { append(std::u16string_view(text, n)); }
    // Units produced so far, including those that did not fit the buffer.
    size_t size() const { return m_text ? m_text->size() : m_length; }

private:
    std::u16string* m_text = nullptr;
    char16_t* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_length = 0;
};

void AppendAscii(Sink& out, const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
}

// Runs snprintf with a conversion built by BuildCFormat and appends its (ASCII) output.
template <typename T>
void AppendC(Sink& out, const char* cformat, int width, int precision, T value)
{
    ScopedCLocale locale;
    char small[128];
    int n = std::snprintf(small, sizeof small, cformat, width, precision, value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        AppendAscii(out, small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    n = std::snprintf(big.data(), big.size(), cformat, width, precision, value);
    if (n > 0) AppendAscii(out, big.data(), static_cast<size_t>(n));
}

// "%<flags>*.*<length><conversion>" for snprintf.
void BuildCFormat(char* buf, const Spec& s, const char* length, char conversion)
{
    char* p = buf;
    *p++ = '%';
    if (s.left) *p++ = '-';
    if (s.plus) *p++ = '+';
    if (s.space) *p++ = ' ';
    if (s.alt) *p++ = '#';
    if (s.zero) *p++ = '0';
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    while (*length) *p++ = *length++;
    *p++ = conversion;
    *p = '\0';
}

void AppendPadded(Sink& out, const Spec& s, std::u16string_view text)
{
    const size_t pad = s.width > 0 && text.size() < static_cast<size_t>(s.width)
                           ? static_cast<size_t>(s.width) - text.size()
                           : 0;
    if (!s.left) out.append(pad, u' ');
    out.append(text);
    if (s.left) out.append(pad, u' ');
}

// Length of narrow text limited to `limit` bytes (-1: none); when the limit cuts a UTF-8
// sequence short, the cut sequence is left out.
size_t NarrowLength(const char* s, int limit)
{
    if (limit < 0) return std::strlen(s);
    const size_t n = strnlen(s, static_cast<size_t>(limit));
    if (n < static_cast<size_t>(limit)) return n;
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(s[n - back]);
        if (b >= 0x80 && b <= 0xBF) continue; // continuation: keep looking for the lead
        size_t need = 1;
        if (b >= 0xC2 && b <= 0xDF) need = 2;
        else if (b >= 0xE0 && b <= 0xEF) need = 3;
        else if (b >= 0xF0 && b <= 0xF4) need = 4;
        return need > back ? n - back : n;
    }
    return n;
}

void AppendWideString(Sink& out, const Spec& s, const char16_t* text)
{
    if (!text) text = u"(null)";
    size_t n = 0;
    while ((s.precision < 0 || n < static_cast<size_t>(s.precision)) && text[n]) ++n;
    AppendPadded(out, s, std::u16string_view(text, n));
}

void AppendNarrowString(Sink& out, const Spec& s, const char* text)
{
    if (!text) text = "(null)";
    AppendPadded(out, s, Utf8ToUtf16Lossy(std::string_view(text, NarrowLength(text, s.precision))));
}

bool IsNarrow(const Spec& s, char16_t conversion)
{
    if (s.length == Length::Short || s.length == Length::Char) return true;
    if (s.length == Length::Bits32 || s.length == Length::Wide) return false;
    return conversion == u'S' || conversion == u'C';
}

void AppendSigned(Sink& out, const Spec& s, char conversion, va_list* ap)
{
    long long v;
    switch (s.length) {
    case Length::Char: v = static_cast<signed char>(va_arg(*ap, int)); break;
    case Length::Short: v = static_cast<short>(va_arg(*ap, int)); break;
    case Length::Bits64: v = va_arg(*ap, long long); break;
    case Length::Pointer: v = va_arg(*ap, ptrdiff_t); break;
    default: v = va_arg(*ap, int); break;
    }
    char cformat[24];
    BuildCFormat(cformat, s, "ll", conversion);
    AppendC(out, cformat, s.width, s.precision, v);
}

void AppendUnsigned(Sink& out, const Spec& s, char conversion, va_list* ap)
{
    unsigned long long v;
    switch (s.length) {
    case Length::Char: v = static_cast<unsigned char>(va_arg(*ap, unsigned)); break;
    case Length::Short: v = static_cast<unsigned short>(va_arg(*ap, unsigned)); break;
    case Length::Bits64: v = va_arg(*ap, unsigned long long); break;
    case Length::Pointer: v = va_arg(*ap, size_t); break;
    default: v = va_arg(*ap, unsigned); break;
    }
    char cformat[24];
    BuildCFormat(cformat, s, "ll", conversion);
    AppendC(out, cformat, s.width, s.precision, v);
}

void AppendFloat(Sink& out, const Spec& s, char conversion, va_list* ap)
{
    char cformat[24];
    if (s.length == Length::LongDouble) {
        BuildCFormat(cformat, s, "L", conversion);
        AppendC(out, cformat, s.width, s.precision, va_arg(*ap, long double));
    } else {
        BuildCFormat(cformat, s, "", conversion);
        AppendC(out, cformat, s.width, s.precision, va_arg(*ap, double));
    }
}

void AppendPointer(Sink& out, const Spec& s, va_list* ap)
{
    const auto v = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(*ap, void*)));
    Spec hex;
    hex.left = s.left;
    char cformat[24];
    BuildCFormat(cformat, hex, "ll", 'X');
    AppendC(out, cformat, s.width, static_cast<int>(2 * sizeof(void*)), v);
}

// Reads a decimal number (saturating at INT_MAX).
int ReadNumber(const char16_t*& p)
{
    long long v = 0;
    while (*p >= u'0' && *p <= u'9') {
        v = v * 10 + (*p++ - u'0');
        if (v > INT_MAX) v = INT_MAX;
    }
    return static_cast<int>(v);
}

void ParseLength(const char16_t*& p, Spec& s)
{
    switch (*p) {
    case u'h':
        ++p;
        s.length = Length::Short;
        if (*p == u'h') {
            ++p;
            s.length = Length::Char;
        }
        break;
    case u'l':
        ++p;
        s.length = Length::Bits32;
        if (*p == u'l') {
            ++p;
            s.length = Length::Bits64;
        }
        break;
    case u'w':
        ++p;
        s.length = Length::Wide;
        break;
    case u'L':
        ++p;
        s.length = Length::LongDouble;
        break;
    case u'I':
        ++p;
        if (p[0] == u'6' && p[1] == u'4') {
            p += 2;
            s.length = Length::Bits64;
        } else if (p[0] == u'3' && p[1] == u'2') {
            p += 2;
            s.length = Length::Bits32;
        } else {
            s.length = Length::Pointer;
        }
        break;
    case u'z':
    case u't':
    case u'j':
        ++p;
        s.length = Length::Pointer;
        break;
    default: break;
    }
}

// False when the format is malformed: formatting then stops at the bad directive.
bool FormatInto(Sink& out, const char16_t* format, va_list* ap)
{
    assert(format && "format string is null");
    if (!format) return false;
    const char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            const char16_t* run = p;
            while (*p && *p != u'%') ++p;
            out.append(run, static_cast<size_t>(p - run));
            continue;
        }
        ++p;

        Spec s;
        for (;; ++p) {
            if (*p == u'-') s.left = true;
            else if (*p == u'+') s.plus = true;
            else if (*p == u' ') s.space = true;
            else if (*p == u'#') s.alt = true;
            else if (*p == u'0') s.zero = true;
            else break;
        }
        if (*p == u'*') {
            ++p;
            const int w = va_arg(*ap, int);
            if (w < 0) {
                s.left = true;
                s.width = w == INT_MIN ? INT_MAX : -w;
            } else {
                s.width = w;
            }
        } else {
            s.width = ReadNumber(p);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                const int prec = va_arg(*ap, int);
                s.precision = prec < 0 ? -1 : prec;
            } else {
                s.precision = ReadNumber(p);
            }
        }
        ParseLength(p, s);

        const char16_t conversion = *p;
        if (conversion) ++p;
        switch (conversion) {
        case u'%': out.push_back(u'%'); break;
        case u'd':
        case u'i': AppendSigned(out, s, 'd', ap); break;
        case u'u':
        case u'o':
        case u'x':
        case u'X': AppendUnsigned(out, s, static_cast<char>(conversion), ap); break;
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A': AppendFloat(out, s, static_cast<char>(conversion), ap); break;
        case u'p': AppendPointer(out, s, ap); break;
        case u's':
        case u'S':
            if (IsNarrow(s, conversion)) AppendNarrowString(out, s, va_arg(*ap, const char*));
            else AppendWideString(out, s, va_arg(*ap, const char16_t*));
            break;
        case u'c':
        case u'C': {
            const int v = va_arg(*ap, int);
            char16_t unit;
            if (IsNarrow(s, conversion)) {
                const auto byte = static_cast<unsigned char>(v);
                unit = byte < 0x80 ? static_cast<char16_t>(byte) : u'\xFFFD';
            } else {
                unit = static_cast<char16_t>(v);
            }
            AppendPadded(out, s, std::u16string_view(&unit, 1));
            break;
        }
        case u'n':
            // Writing through an argument pointer is refused, as the safe CRTs do.
            return false;
        default:
            // Unknown conversion (or a lone '%' at the end): the argument it would take cannot
            // be skipped, so nothing after it can be formatted reliably. Formats often come from
            // resources and translations, so this is a failure to report, not a program fault.
            return false;
        }
    }
    return true;
}

} // namespace

std::u16string FormatV(const char16_t* format, va_list args)
{
    std::u16string text;
    Sink out(text);
    va_list copy;
    va_copy(copy, args);
    FormatInto(out, format, &copy);
    va_end(copy);
    return text;
}

std::u16string Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string out = FormatV(format, args);
    va_end(args);
    return out;
}

int FormatToV(char16_t* buffer, size_t count, const char16_t* format, va_list args)
{
    assert((buffer || count == 0) && "null buffer with a non-zero count");
    if (!buffer) count = 0;
    Sink out(buffer, count);
    va_list copy;
    va_copy(copy, args);
    const bool wellFormed = FormatInto(out, format, &copy);
    va_end(copy);
    const size_t length = out.size();
    const bool tooLong = !wellFormed || length > static_cast<size_t>(INT_MAX);
    if (!buffer) return tooLong ? -1 : static_cast<int>(length);
    if (length > count || tooLong) return -1;
    if (length < count) buffer[length] = u'\0';
    return static_cast<int>(length);
}

int FormatTo(char16_t* buffer, size_t count, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatToV(buffer, count, format, args);
    va_end(args);
    return n;
}

} // namespace kpl
