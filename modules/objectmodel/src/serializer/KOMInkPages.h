// Parallel reading of objects.xml: the text cut into its pages (whole or as it arrives), the
// buffer it arrives in, a read-only stream over text in memory, and a loop that runs work items
// on several threads.
//
// The pages of the first DOCUMENT element are parsed on their own, each by a parser of its
// own, while the rest of the text (the skeleton, each page replaced by an empty PAGE element)
// is parsed once. Splitting never decides whether the text is well-formed: every byte still
// goes through a parser, and whatever the scan does not recognise (a document type declaration,
// an encoding other than UTF-8, UTF-16 text, unbalanced markup, too few pages) is parsed whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kos/KOSIO.h"
#include "kpl/thread.h"

namespace kom_ink {

struct PageSplit {
    // The text with every page of the first DOCUMENT element replaced by "<PAGE/>".
    std::string skeleton;
    // Where each page element lies in the text: offset and length, in document order.
    std::vector<std::pair<size_t, size_t>> pages;
};

// False when the text is to be parsed whole (see above); `out` is then left empty.
bool SplitPages(std::string_view text, PageSplit& out);

// SplitPages for text that arrives piece by piece (as it is inflated): each Scan goes on from
// where the last one stopped, up to the last construct that is complete, so a page is known as
// soon as its end tag has arrived. Pages found by a scan stay where they are even when a later
// scan gives up.
class PageScanner {
public:
    // A text with fewer pages than `minimumPages` is parsed whole.
    explicit PageScanner(size_t minimumPages = 2) : m_minimumPages(minimumPages) {}
    // `text` is everything that has arrived so far (earlier text unchanged); `complete` when no
    // more follows. False once the text is to be parsed whole; it then stays false.
    bool Scan(std::string_view text, bool complete);
    // Where each page found so far lies: offset and length, in document order.
    const std::vector<std::pair<size_t, size_t>>& Pages() const { return m_pages; }
    // After a complete scan that succeeded: whether the text splits, and the skeleton if so.
    bool Finish(std::string_view text, PageSplit& out) const;

private:
    size_t m_minimumPages;
    size_t m_at = 0;    // where scanning goes on
    size_t m_depth = 0; // open elements before m_at
    bool m_started = false, m_failed = false, m_seenDocument = false, m_inDocument = false;
    size_t m_pageStart = std::string_view::npos;
    std::vector<std::pair<size_t, size_t>> m_pages;
};

// Memory for text that arrives piece by piece and is read on other threads meanwhile: it is
// taken once at its full size, never moves and is not cleared before it is written. Large
// buffers are backed by huge pages where the system offers them, which spares it a page fault
// for every 4 KiB of text.
class TextBuffer {
public:
    // Throws std::bad_alloc when the memory is not to be had.
    explicit TextBuffer(size_t capacity);
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Where the next bytes go, and how many still fit.
    char* End() { return m_data + m_size; }
    size_t Room() const { return m_capacity - m_size; }
    // `bytes` more have been written at End().
    void Grow(size_t bytes) { m_size += bytes; }
    std::string_view Text() const { return {m_data, m_size}; }
    // The first `size` bytes, already written; unlike Text, safe on another thread than the one
    // writing (the memory never moves, and the size is the caller's).
    std::string_view Head(size_t size) const { return {m_data, size}; }
    size_t Capacity() const { return m_capacity; }
    // Has the system supply the memory of bytes [from, to) now (in whole huge pages), as writing
    // it would, so that whoever writes there later does not stop for it. Safe while other threads
    // write into the buffer; only advice: does nothing where the system does not offer it, nor
    // for a buffer not backed by huge pages.
    void Populate(size_t from, size_t to);

private:
    char* m_data = nullptr;
    size_t m_size = 0, m_capacity = 0;
    size_t m_mapped = 0; // the bytes taken in whole huge pages; 0 for a small buffer
};

// Runs work(0) .. work(count - 1) on up to `threads` threads (0: one per usable core, at most 8),
// the caller's among them. False when an item threw (the other items still run).
bool ParallelFor(size_t count, const std::function<void(size_t)>& work, unsigned threads = 0);

// A read-only stream over text that outlives it. It lives where its creator puts it: references
// taken by AddRef must be given back before it goes away.
class TextStream final : public KOSIO {
public:
    explicit TextStream(std::string_view text) : m_text(text) {}
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override { return --m_refs; }
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return KOS_IO_READ; }
    bool Open(const char16_t*, uint32_t) override { return Fail(KOS_IO_ERROR_ALREADY_OPEN); }
    bool Close() override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetTimeout(uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool Write(const void*, uint32_t, uint32_t, uint32_t* done) override;
    bool SeekForward(uint32_t bytes, uint32_t* position) override;
    bool SeekBackward(uint32_t bytes, uint32_t* position) override;
    bool GetPosition(uint32_t* position) override;
    bool SetPosition(uint32_t position) override;
    bool Flush() override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_error; }

private:
    bool Fail(uint32_t code)
    {
        m_error = code;
        return false;
    }
    std::string_view m_text; // at most 4 GiB - 1 bytes: positions are 32-bit
    size_t m_position = 0;
    uint32_t m_refs = 1;
    uint32_t m_error = KOS_IO_ERROR_NONE;
};

// A write-only stream that appends to text in memory (the bytes of a picture being saved). It
// lives where its creator puts it, as TextStream does.
class BytesSink final : public KOSIO {
public:
    explicit BytesSink(std::string& out) : m_out(out) {}
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override { return --m_refs; }
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return Fail(KOS_IO_ERROR_ALREADY_OPEN); }
    bool Close() override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetTimeout(uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool Read(void*, uint32_t, uint32_t, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t, uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool SeekBackward(uint32_t, uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetPosition(uint32_t* position) override;
    bool SetPosition(uint32_t) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool Flush() override { return true; }
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_error; }

private:
    bool Fail(uint32_t code)
    {
        m_error = code;
        return false;
    }
    std::string& m_out;
    uint32_t m_refs = 1;
    uint32_t m_error = KOS_IO_ERROR_NONE;
};

} // namespace kom_ink
