// Streams for the serializer tests: memory streams of the core, and a stream that accepts only
// part of what is written.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KOSRefCounted.h"
#include "kdk/KDKCore.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

inline KDKPtr<KOSIO> MemoryStream(const std::vector<uint8_t>& bytes = {})
{
    KDKPtr<KOSIO> s;
    EXPECT_TRUE(KDKIOFactory->CreateMemoryIO(&s));
    EXPECT_TRUE(s->Open(u"", KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE));
    if (!bytes.empty()) {
        uint32_t done = 0;
        EXPECT_TRUE(s->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done));
        s->SetPosition(0);
    }
    return s;
}

inline std::vector<uint8_t> Contents(KOSIO* s)
{
    uint32_t size = 0;
    s->GetSize(&size);
    std::vector<uint8_t> bytes(size);
    s->SetPosition(0);
    uint32_t done = 0;
    if (size != 0) s->Read(bytes.data(), 1, size, &done);
    bytes.resize(done);
    return bytes;
}

// Writes a resource package (a zip archive) holding the entries.
inline void WritePackage(const std::string& path, const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& entries)
{
    KDKPtr<KOSZipFileIO> zip;
    ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
    ASSERT_TRUE(zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
    for (const auto& [name, bytes] : entries) {
        ASSERT_TRUE(zip->OpenEntry(name.c_str()));
        uint32_t done = 0;
        ASSERT_TRUE(zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done));
        ASSERT_TRUE(zip->CloseEntry());
    }
    ASSERT_TRUE(zip->Close());
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Accepts at most `limit` bytes in all; a write that does not fit writes part and fails.
class ShortStream final : public KOSRefCounted<KOSIO> {
public:
    explicit ShortStream(uint32_t limit) : m_limit(limit) {}
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface); }
    bool GetName(KOSString**) override { return false; }
    uint32_t GetMode() override { return KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return true; }
    bool Close() override { return true; }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return false; }
    bool GetTimeout(uint32_t*) override { return false; }
    bool Read(void*, uint32_t, uint32_t, uint32_t* done) override
    {
        if (done != nullptr) *done = 0;
        return false;
    }
    bool Write(const void*, uint32_t size, uint32_t count, uint32_t* done) override
    {
        const uint32_t fits = std::min(count, (m_limit - m_written) / std::max(size, 1u));
        m_written += fits * size;
        if (done != nullptr) *done = fits;
        return fits == count;
    }
    bool SeekForward(uint32_t, uint32_t*) override { return false; }
    bool SeekBackward(uint32_t, uint32_t*) override { return false; }
    bool GetPosition(uint32_t* p) override
    {
        *p = m_written;
        return true;
    }
    bool SetPosition(uint32_t) override { return false; }
    bool Flush() override { return true; }
    bool GetSize(uint32_t* s) override
    {
        *s = m_written;
        return true;
    }
    uint32_t GetLastError() override { return 0; }

private:
    uint32_t m_limit;
    uint32_t m_written = 0;
};
