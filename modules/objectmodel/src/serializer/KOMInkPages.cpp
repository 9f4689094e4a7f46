#include "KOMInkPages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>

#include <sys/mman.h>

namespace kom_ink {

namespace {

// The size of a huge page: a large text buffer is taken and supplied in whole ones.
constexpr size_t kHugePage = size_t{2} << 20;

bool StartsWith(std::string_view text, size_t at, std::string_view prefix)
{
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The XML declaration names UTF-8 or no encoding at all (which means UTF-8).
bool DeclaresUtf8(std::string_view declaration)
{
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    size_t i = declaration.find_first_of("\"'", at);
    if (i == std::string_view::npos) return false;
    const size_t end = declaration.find(declaration[i], i + 1);
    if (end == std::string_view::npos) return false;
    const std::string_view name = declaration.substr(i + 1, end - i - 1);
    constexpr std::string_view utf8 = "utf-8";
    if (name.size() != utf8.size()) return false;
    for (size_t k = 0; k < name.size(); ++k)
        if (static_cast<char>(name[k] | 0x20) != utf8[k]) return false;
    return true;
}

} // namespace

bool PageScanner::Scan(std::string_view text, bool complete)
{
    if (m_failed) return false;
    auto fail = [this] {
        m_failed = true;
        return false;
    };
    if (!m_started) {
        if (text.size() < 3 && !complete) return true;
        if (StartsWith(text, 0, "\xFE\xFF") || StartsWith(text, 0, "\xFF\xFE")) return fail();
        m_at = StartsWith(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
        m_started = true;
    }
    // A construct that runs past the text so far is scanned again once more has arrived.
    constexpr size_t kLongestOpening = 9; // "<![CDATA["
    size_t i = m_at;
    for (;; m_at = i) {
        i = text.find('<', i);
        if (i == std::string_view::npos) {
            m_at = text.size();
            break;
        }
        if (!complete && text.size() - i < kLongestOpening) break;
        auto closes = [&](std::string_view closing, size_t from) {
            const size_t end = text.find(closing, from);
            return end == std::string_view::npos ? end : end + closing.size();
        };
        size_t end = 0;
        if (StartsWith(text, i, "<!--")) {
            end = closes("-->", i + 4);
        } else if (StartsWith(text, i, "<![CDATA[")) {
            end = closes("]]>", i + 9);
        } else if (StartsWith(text, i, "<?")) {
            end = closes("?>", i + 2);
            if (end != std::string_view::npos && m_depth == 0 && StartsWith(text, i, "<?xml") && IsSpace(text[i + 5]) &&
                !DeclaresUtf8(text.substr(i, end - 2 - i)))
                return fail();
        } else if (StartsWith(text, i, "<!")) {
            return fail(); // document types and the like: parsed whole
        } else if (StartsWith(text, i, "</")) {
            end = closes(">", i);
            if (end != std::string_view::npos) {
                if (m_depth == 0) return fail();
                --m_depth;
                if (m_depth == 2 && m_pageStart != std::string_view::npos) {
                    m_pages.emplace_back(m_pageStart, end - m_pageStart);
                    m_pageStart = std::string_view::npos;
                }
                if (m_depth == 1) m_inDocument = false;
            }
        } else {
            // A start tag: its name, then attributes up to '>' with quoted values skipped whole.
            size_t j = i + 1;
            while (j < text.size() && !IsSpace(text[j]) && text[j] != '/' && text[j] != '>') ++j;
            const std::string_view name = text.substr(i + 1, j - i - 1);
            for (;;) {
                j = text.find_first_of("\"'>", j);
                if (j == std::string_view::npos || text[j] == '>') break;
                j = text.find(text[j], j + 1);
                if (j == std::string_view::npos) break;
                ++j;
            }
            end = j == std::string_view::npos ? j : j + 1;
            if (end != std::string_view::npos) {
                const bool empty = text[j - 1] == '/';
                if (m_depth == 1 && name == "DOCUMENT" && !m_seenDocument) {
                    m_seenDocument = true;
                    m_inDocument = !empty;
                } else if (m_depth == 2 && m_inDocument && name == "PAGE") {
                    if (empty)
                        m_pages.emplace_back(i, end - i);
                    else
                        m_pageStart = i;
                }
                if (!empty) ++m_depth;
            }
        }
        if (end == std::string_view::npos) {
            if (complete) return fail();
            break;
        }
        i = end;
    }
    if (complete && (m_depth != 0 || m_pageStart != std::string_view::npos || m_pages.size() < m_minimumPages)) return fail();
    return true;
}

bool PageScanner::Finish(std::string_view text, PageSplit& out) const
{
    out = {};
    if (m_failed || m_depth != 0 || m_pageStart != std::string_view::npos || m_pages.size() < m_minimumPages) return false;
    size_t from = 0;
    for (auto& [at, size] : m_pages) {
        out.skeleton.append(text.substr(from, at - from));
        out.skeleton += "<PAGE/>";
        from = at + size;
    }
    out.skeleton.append(text.substr(from));
    out.pages = m_pages;
    return true;
}

bool SplitPages(std::string_view text, PageSplit& out)
{
    PageScanner scanner;
    out = {};
    return scanner.Scan(text, true) && scanner.Finish(text, out);
}

TextBuffer::TextBuffer(size_t capacity) : m_capacity(capacity)
{
    if (capacity >= kHugePage) {
        const size_t whole = (capacity + kHugePage - 1) / kHugePage * kHugePage;
        m_data = static_cast<char*>(std::aligned_alloc(kHugePage, whole));
        // Only advice: without huge pages the buffer works the same.
        if (m_data != nullptr) {
            ::madvise(m_data, whole, MADV_HUGEPAGE);
            m_mapped = whole;
        }
    } else {
        m_data = static_cast<char*>(std::malloc(capacity == 0 ? 1 : capacity));
    }
    if (m_data == nullptr) throw std::bad_alloc();
}

TextBuffer::~TextBuffer() { std::free(m_data); }

void TextBuffer::Populate(size_t from, size_t to)
{
#ifdef MADV_POPULATE_WRITE
    from = from / kHugePage * kHugePage;
    to = std::min(m_mapped, (to + kHugePage - 1) / kHugePage * kHugePage);
    // Pages already written keep what they hold: populating only faults in what is missing.
    if (from < to) ::madvise(m_data + from, to - from, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
}

bool ParallelFor(size_t count, const std::function<void(size_t)>& work, unsigned threads)
{
    if (threads == 0) threads = std::clamp(kpl::UsableCores(), 1u, 8u);
    threads = static_cast<unsigned>(std::min<size_t>(threads, count));
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto run = [&] {
        for (size_t k; (k = next.fetch_add(1)) < count;) {
            try {
                work(k);
            } catch (...) {
                ok = false;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::exception&) {
            break; // no thread to be had: fewer helpers do the work
        }
    }
    run();
    for (auto& helper : helpers) helper.join();
    return ok;
}

bool TextStream::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSIO && *id != IID_KOSInterface)) return false;
    *out = static_cast<KOSIO*>(this);
    AddRef();
    return true;
}

bool TextStream::GetName(KOSString** out)
{
    if (out != nullptr) *out = nullptr;
    return Fail(KOS_IO_ERROR_NOT_ALLOWED);
}

bool TextStream::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (buffer == nullptr || elementSize == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    const size_t left = m_text.size() - m_position;
    const size_t elements = std::min<size_t>(count, left / elementSize);
    if (elements == 0) return Fail(KOS_IO_ERROR_END);
    std::memcpy(buffer, m_text.data() + m_position, elements * elementSize);
    m_position += elements * elementSize;
    if (done != nullptr) *done = static_cast<uint32_t>(elements);
    return true;
}

bool TextStream::Write(const void*, uint32_t, uint32_t, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    return Fail(KOS_IO_ERROR_NOT_ALLOWED);
}

bool TextStream::SeekForward(uint32_t bytes, uint32_t* position)
{
    if (bytes > m_text.size() - m_position) return Fail(KOS_IO_ERROR_SYSTEM);
    m_position += bytes;
    return GetPosition(position);
}

bool TextStream::SeekBackward(uint32_t bytes, uint32_t* position)
{
    if (bytes > m_position) return Fail(KOS_IO_ERROR_SYSTEM);
    m_position -= bytes;
    return GetPosition(position);
}

bool TextStream::GetPosition(uint32_t* position)
{
    if (position != nullptr) *position = static_cast<uint32_t>(m_position);
    return true;
}

bool TextStream::SetPosition(uint32_t position)
{
    if (position > m_text.size()) return Fail(KOS_IO_ERROR_SYSTEM);
    m_position = position;
    return true;
}

bool TextStream::GetSize(uint32_t* size)
{
    if (size == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    *size = static_cast<uint32_t>(m_text.size());
    return true;
}

bool BytesSink::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSIO && *id != IID_KOSInterface)) return false;
    *out = static_cast<KOSIO*>(this);
    AddRef();
    return true;
}

bool BytesSink::GetName(KOSString** out)
{
    if (out != nullptr) *out = nullptr;
    return Fail(KOS_IO_ERROR_NOT_ALLOWED);
}

bool BytesSink::Read(void*, uint32_t, uint32_t, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    return Fail(KOS_IO_ERROR_NOT_ALLOWED);
}

bool BytesSink::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    const uint64_t size = uint64_t{elementSize} * count;
    if (buffer == nullptr && size != 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    if (m_out.size() + size > 0xFFFFFFFFu) return Fail(KOS_IO_ERROR_SYSTEM); // positions are 32-bit
    m_out.append(static_cast<const char*>(buffer), size);
    if (done != nullptr) *done = count;
    return true;
}

bool BytesSink::GetPosition(uint32_t* position)
{
    if (position != nullptr) *position = static_cast<uint32_t>(m_out.size());
    return true;
}

bool BytesSink::GetSize(uint32_t* size)
{
    if (size == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    *size = static_cast<uint32_t>(m_out.size());
    return true;
}

} // namespace kom_ink
