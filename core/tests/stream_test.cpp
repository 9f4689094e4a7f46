// Streams: the file stream's open modes, element transfers and positions; the memory stream; the
// byte-order wrapper; the stream factory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KOSIOFactoryImpl.h"
#include "StreamTestUtil.h"
#include "TestObjects.h"
#include "kos/KOSIO.h"
#include "kos/KOSSerialIO.h"

namespace {

class StreamTest : public ::testing::Test {
protected:
    Held<KOSIO> NewFile()
    {
        Held<KOSIO> s;
        EXPECT_TRUE(factory->CreateFileIO(s.out()));
        return s;
    }
    Held<KOSIO> NewMemory()
    {
        Held<KOSIO> s;
        EXPECT_TRUE(factory->CreateMemoryIO(s.out()));
        return s;
    }
    // A memory stream open for reading and writing, holding `bytes`, positioned at 0.
    Held<KOSIO> MemoryWith(const std::string& bytes)
    {
        Held<KOSIO> s = NewMemory();
        EXPECT_TRUE(s->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE));
        uint32_t done = 0;
        EXPECT_TRUE(s->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done));
        EXPECT_TRUE(s->SetPosition(0));
        return s;
    }
    static std::string Content(KOSIO* s)
    {
        uint32_t size = 0, at = 0, done = 0;
        EXPECT_TRUE(s->GetSize(&size));
        EXPECT_TRUE(s->GetPosition(&at));
        EXPECT_TRUE(s->SetPosition(0));
        std::string bytes(size, '\0');
        if (size > 0) {
            EXPECT_TRUE(s->Read(bytes.data(), 1, size, &done));
        }
        EXPECT_TRUE(s->SetPosition(at));
        return bytes.substr(0, done);
    }

    Held<KOSIOFactoryImpl> factory{KOSIOFactoryImpl::Create()};
    IOTempDir dir;
};

using StreamFactoryTest = StreamTest;
using StreamFileTest = StreamTest;
using StreamMemoryTest = StreamTest;
using StreamByteOrderTest = StreamTest;

// ---- Factory ----------------------------------------------------------------------------------

TEST_F(StreamFactoryTest, MakesClosedStreamsAndAnswersItsIds)
{
    void* same = nullptr;
    EXPECT_TRUE(factory->QueryInterface(&IID_KOSIOFactory, &same));
    EXPECT_EQ(same, static_cast<KOSIOFactory*>(factory.get()));
    factory->Release();

    std::vector<std::function<bool(KOSIO**)>> creators = {
        [&](KOSIO** out) { return factory->CreateFileIO(out); },
        [&](KOSIO** out) { return factory->CreateMemoryIO(out); },
        [&](KOSIO** out) {
            KOSZipFileIO* zip = nullptr;
            bool ok = factory->CreateZipFileIO(&zip);
            *out = zip;
            return ok;
        },
    };
    for (size_t i = 0; i < creators.size(); ++i) {
        SCOPED_TRACE(i);
        Held<KOSIO> s;
        ASSERT_TRUE(creators[i](s.out()));
        EXPECT_FALSE(s->IsOpen());
        EXPECT_EQ(s->GetMode(), 0u);
        EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_NONE);
        void* io = nullptr;
        EXPECT_TRUE(s->QueryInterface(&IID_KOSIO, &io));
        EXPECT_EQ(io, s.get());
        s->Release();
    }

    KOSIO* untouched = reinterpret_cast<KOSIO*>(0x1234);
    EXPECT_FALSE(factory->CreateReservedIO(&untouched));
    EXPECT_EQ(untouched, reinterpret_cast<KOSIO*>(0x1234));

    KOSSerialIO* serial = nullptr;
    ASSERT_TRUE(factory->CreateSerialIO(&serial));
    EXPECT_FALSE(serial->IsOpen());
    serial->Release();
}

// Every stream kind answers the common contract on a closed stream.
TEST_F(StreamTest, ClosedStreamsRefuseWithTheirCodes)
{
    struct Case {
        const char* what;
        std::function<bool(KOSIO*)> call;
        uint32_t fileCode, memoryCode;
    };
    uint32_t u = 0;
    char buf[4] = {};
    const Case cases[] = {
        {"Close", [](KOSIO* s) { return s->Close(); }, 7, 7},
        {"Read", [&](KOSIO* s) { return s->Read(buf, 1, 4, &u); }, 7, 7},
        {"Write", [&](KOSIO* s) { return s->Write(buf, 1, 4, &u); }, 7, 7},
        {"SeekForward", [&](KOSIO* s) { return s->SeekForward(1, &u); }, 7, 7},
        {"SeekBackward", [&](KOSIO* s) { return s->SeekBackward(1, &u); }, 7, 7},
        {"GetPosition", [&](KOSIO* s) { return s->GetPosition(&u); }, 7, 7},
        {"SetPosition", [](KOSIO* s) { return s->SetPosition(0); }, 7, 7},
        {"Flush", [](KOSIO* s) { return s->Flush(); }, 7, 7},
        {"GetSize", [&](KOSIO* s) { return s->GetSize(&u); }, 7, 7},
        {"SetTimeout", [](KOSIO* s) { return s->SetTimeout(10); }, 9, 9},
        {"GetTimeout", [&](KOSIO* s) { return s->GetTimeout(&u); }, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held<KOSIO> file = NewFile(), memory = NewMemory();
        EXPECT_FALSE(c.call(file.get()));
        EXPECT_EQ(file->GetLastError(), c.fileCode);
        EXPECT_FALSE(c.call(memory.get()));
        EXPECT_EQ(memory->GetLastError(), c.memoryCode);
    }
}

// ---- File stream ------------------------------------------------------------------------------

TEST_F(StreamFileTest, OpenModes)
{
    struct Case {
        const char* what;
        bool exists;
        uint32_t mode;
        uint32_t openError;      // 0: Open succeeds
        const char* afterWrite;  // file content after writing "xyz" (null: writing is refused)
        uint32_t sizeAtOpen = 0; // size of the open file before anything is written
    };
    const Case cases[] = {
        {"read, missing", false, KOS_IO_READ, 5, nullptr},
        {"write, missing", false, KOS_IO_WRITE, 5, nullptr},
        {"read+write, missing", false, KOS_IO_READ | KOS_IO_WRITE, 5, nullptr},
        {"write+create, missing", false, KOS_IO_WRITE | KOS_IO_CREATE, 0, "xyz"},
        {"read+write+create, missing", false, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE, 0, "xyz"},
        {"write appends", true, KOS_IO_WRITE, 0, "abcxyz", 3},
        {"write+create empties", true, KOS_IO_WRITE | KOS_IO_CREATE, 0, "xyz"},
        {"read+write keeps the content", true, KOS_IO_READ | KOS_IO_WRITE, 0, "xyz", 3},
        {"read+write+create keeps the content", true, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE, 0, "xyz", 3},
        {"read only", true, KOS_IO_READ, 0, nullptr, 3},
        {"read+create, missing", false, KOS_IO_READ | KOS_IO_CREATE, 6, nullptr},
        {"neither read nor write", true, 0, 9, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.Path("f" + std::to_string(n++));
        if (c.exists) WriteWholeFile(path, "abc");
        Held<KOSIO> s = NewFile();
        std::u16string name = kpl::FromUtf8(path);
        EXPECT_EQ(s->Open(name.c_str(), c.mode), c.openError == 0);
        EXPECT_EQ(s->GetLastError(), c.openError);
        EXPECT_EQ(s->IsOpen(), c.openError == 0);
        EXPECT_EQ(s->GetMode(), c.mode);
        if (c.openError != 0) continue;
        uint32_t size = 99;
        EXPECT_TRUE(s->GetSize(&size));
        EXPECT_EQ(size, c.sizeAtOpen);
        uint32_t done = 99;
        EXPECT_EQ(s->Write("xyz", 1, 3, &done), c.afterWrite != nullptr);
        if (c.afterWrite == nullptr) {
            EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
            EXPECT_EQ(done, 0u);
        }
        EXPECT_TRUE(s->Close());
        EXPECT_EQ(ReadWholeFile(path), c.afterWrite != nullptr ? c.afterWrite : (c.exists ? "abc" : ""));
    }
}

TEST_F(StreamFileTest, RefusedOpens)
{
    ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0700), 0);
    struct Case {
        std::u16string name;
        uint32_t mode, error;
    } cases[] = {
        {dir.Name("folder"), KOS_IO_READ, 6},
        {dir.Name("folder"), KOS_IO_WRITE | KOS_IO_CREATE, 6},
        {dir.Name("no-such-folder/f"), KOS_IO_WRITE | KOS_IO_CREATE, 6},
        {dir.Name("no-such-folder/f"), KOS_IO_READ, 5},
        {u"", KOS_IO_READ, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.name));
        Held<KOSIO> s = NewFile();
        EXPECT_FALSE(s->Open(c.name.c_str(), c.mode));
        EXPECT_EQ(s->GetLastError(), c.error);
        EXPECT_FALSE(s->IsOpen());
    }
}

TEST_F(StreamFileTest, NameModeAndSecondOpen)
{
    std::u16string first = dir.Name("übung Ω.txt"), second = dir.Name("other");
    Held<KOSIO> s = NewFile();
    Held<KOSString> name;
    ASSERT_TRUE(s->GetName(name.out()));
    EXPECT_TRUE(name->IsEmpty());

    ASSERT_TRUE(s->Open(first.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
    EXPECT_FALSE(s->Open(second.c_str(), KOS_IO_READ));
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_ALREADY_OPEN);
    EXPECT_TRUE(s->Close());
    // The name and mode of the last Open stay after Close, and the file carries the UTF-8 name.
    ASSERT_TRUE(s->GetName(name.out()));
    EXPECT_EQ(std::u16string(name->GetBuffer()), first);
    EXPECT_EQ(s->GetMode(), KOS_IO_WRITE | KOS_IO_CREATE);
    struct stat st;
    EXPECT_EQ(::stat(dir.Path("übung Ω.txt").c_str(), &st), 0);
    // A stream may be opened again after Close.
    EXPECT_TRUE(s->Open(first.c_str(), KOS_IO_READ));
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_ALREADY_OPEN);  // unchanged by the success
}

TEST_F(StreamFileTest, ElementReads)
{
    WriteWholeFile(dir.Path("ten"), "0123456789");
    std::u16string name = dir.Name("ten");
    Held<KOSIO> s = NewFile();
    ASSERT_TRUE(s->Open(name.c_str(), KOS_IO_READ));
    char buf[12] = {};
    uint32_t done = 99;
    EXPECT_TRUE(s->Read(buf, 4, 0, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(s->Read(buf, 4, 3, &done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    EXPECT_FALSE(s->Read(buf, 4, 3, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_FALSE(s->Flush());
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
}

TEST_F(StreamFileTest, PositionsSizeAndMixedTransfers)
{
    std::u16string name = dir.Name("mixed");
    Held<KOSIO> s = NewFile();
    ASSERT_TRUE(s->Open(name.c_str(), KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE));
    uint32_t done = 0, at = 0, size = 0;
    ASSERT_TRUE(s->Write("0123456789", 2, 5, &done));
    EXPECT_EQ(done, 5u);
    EXPECT_TRUE(s->GetSize(&size));
    EXPECT_EQ(size, 10u);
    EXPECT_TRUE(s->GetPosition(&at));
    EXPECT_EQ(at, 10u);  // GetSize leaves the position alone

    EXPECT_TRUE(s->SetPosition(2));
    char buf[4] = {};
    EXPECT_TRUE(s->Read(buf, 1, 3, &done));
    EXPECT_EQ(std::string(buf, 3), "234");
    // A write straight after a read lands at the read position, and a read straight after a
    // write continues behind it.
    EXPECT_TRUE(s->Write("AB", 1, 2, &done));
    EXPECT_TRUE(s->Read(buf, 1, 1, &done));
    EXPECT_EQ(buf[0], '7');
    EXPECT_EQ(Content(s.get()), "01234AB789");

    EXPECT_TRUE(s->SeekBackward(3, &at));
    EXPECT_EQ(at, 5u);
    EXPECT_FALSE(s->SeekBackward(6, &at));
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_SYSTEM);
    // A file may be positioned beyond its end; reading there finds the end of data.
    EXPECT_TRUE(s->SeekForward(100, &at));
    EXPECT_EQ(at, 105u);
    EXPECT_FALSE(s->Read(buf, 1, 1, &done));
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_TRUE(s->Flush());
    EXPECT_TRUE(s->Close());
    EXPECT_EQ(ReadWholeFile(dir.Path("mixed")), "01234AB789");
}

// ---- Memory stream ----------------------------------------------------------------------------

TEST_F(StreamMemoryTest, ReadsWholeElementsAndStopsAtTheLength)
{
    Held<KOSIO> s = MemoryWith("0123456789");
    uint32_t buf[4] = {}, done = 99, at = 0;
    EXPECT_TRUE(s->Read(buf, 4, 4, &done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(std::memcmp(buf, "01234567", 8), 0);
    EXPECT_TRUE(s->Read(buf, 4, 1, &done));  // 2 bytes left: no whole element, still true
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(s->GetPosition(&at));
    EXPECT_EQ(at, 8u);
    EXPECT_TRUE(s->Read(buf, 0, 5, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(s->Read(nullptr, 1, 1, &done));
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_END);

    EXPECT_FALSE(s->SetPosition(11));
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_TRUE(s->SetPosition(10));
    EXPECT_FALSE(s->Read(buf, 1, 1, &done));
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_FALSE(s->SeekForward(1, &at));
    EXPECT_TRUE(s->SeekBackward(10, &at));
    EXPECT_EQ(at, 0u);
    EXPECT_FALSE(s->SeekBackward(1, &at));
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_TRUE(s->SeekForward(10, &at));
    EXPECT_EQ(at, 10u);
}

TEST_F(StreamMemoryTest, WritesOverwriteExtendAndGrow)
{
    Held<KOSIO> s = MemoryWith("0123456789");
    uint32_t done = 0, size = 0;
    EXPECT_TRUE(s->SetPosition(8));
    EXPECT_TRUE(s->Write("abcd", 2, 2, &done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(Content(s.get()), "01234567abcd");
    EXPECT_TRUE(s->Write(nullptr, 1, 5, &done));  // nothing to write
    EXPECT_EQ(done, 0u);

    // Many small writes grow the buffer; every byte lands where it was written.
    EXPECT_TRUE(s->SetPosition(12));
    std::string expected = "01234567abcd";
    for (int i = 0; i < 20000; ++i) {
        char three[3] = {char('a' + i % 26), char('0' + i % 10), char(i)};
        ASSERT_TRUE(s->Write(three, 3, 1, &done));
        expected.append(three, 3);
    }
    EXPECT_TRUE(s->GetSize(&size));
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(Content(s.get()), expected);

    // Close drops the content: the next Open starts empty.
    EXPECT_TRUE(s->Close());
    EXPECT_TRUE(s->Open(u"ignored", KOS_IO_READ | KOS_IO_WRITE));
    EXPECT_TRUE(s->GetSize(&size));
    EXPECT_EQ(size, 0u);
    KOSString* name = reinterpret_cast<KOSString*>(0x1);
    EXPECT_FALSE(s->GetName(&name));
    EXPECT_EQ(name, nullptr);
}

TEST_F(StreamMemoryTest, ModeChecks)
{
    char buf[2] = {};
    uint32_t done = 0;
    Held<KOSIO> reader = NewMemory(), writer = NewMemory();
    ASSERT_TRUE(reader->Open(nullptr, KOS_IO_READ));
    EXPECT_FALSE(reader->Write("a", 1, 1, &done));
    EXPECT_EQ(reader->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
    EXPECT_FALSE(reader->Open(nullptr, KOS_IO_READ));
    EXPECT_EQ(reader->GetLastError(), KOS_IO_ERROR_ALREADY_OPEN);
    ASSERT_TRUE(writer->Open(nullptr, KOS_IO_WRITE));
    EXPECT_TRUE(writer->Write("ab", 1, 2, &done));
    EXPECT_TRUE(writer->SetPosition(0));
    EXPECT_FALSE(writer->Read(buf, 1, 2, &done));
    EXPECT_EQ(writer->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
    EXPECT_TRUE(writer->Flush());
}

// ---- Byte-order wrapper -----------------------------------------------------------------------

TEST_F(StreamByteOrderTest, MachineOrderHandsBackTheInnerStream)
{
    Held<KOSIO> inner = NewMemory();
    for (uint32_t order : {KOS_BYTE_ORDER_LITTLE_ENDIAN, KOS_BYTE_ORDER_MACHINE}) {
        Held<KOSIO> same;
        ASSERT_TRUE(factory->CreateByteOrderIO(inner.get(), order, same.out()));
        EXPECT_EQ(same.get(), inner.get());
    }
    ASSERT_TRUE(inner->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE));
    {
        Held<KOSIO> same;
        ASSERT_TRUE(factory->CreateByteOrderIO(inner.get(), KOS_BYTE_ORDER_LITTLE_ENDIAN, same.out()));
    }
    EXPECT_TRUE(inner->IsOpen());  // releasing the handed-back stream only dropped a reference

    for (uint32_t order : {2u, 0x7FFFFFFFu}) {
        KOSIO* none = inner.get();
        EXPECT_FALSE(factory->CreateByteOrderIO(inner.get(), order, &none));
        EXPECT_EQ(none, nullptr);
    }
    KOSIO* none = inner.get();
    EXPECT_FALSE(factory->CreateByteOrderIO(nullptr, KOS_BYTE_ORDER_BIG_ENDIAN, &none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(StreamByteOrderTest, ReadsReverseEachElement)
{
    struct Case {
        uint32_t size, count;
        std::string in, out;
        uint32_t done;
    };
    const Case cases[] = {
        {2, 2, "\x12\x34\x56\x78", "\x34\x12\x78\x56", 2},
        {4, 1, "\x12\x34\x56\x78", "\x78\x56\x34\x12", 1},
        {8, 1, "12345678", "87654321", 1},
        {3, 2, "abcdef", "cbafed", 2},
        {1, 4, "\x12\x34\x56\x78", "\x12\x34\x56\x78", 4},
        {4, 3, "abcdefghij", "dcbahgfe", 2},  // the 2 bytes left do not make an element
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Held<KOSIO> inner = MemoryWith(c.in), big;
        ASSERT_TRUE(factory->CreateByteOrderIO(inner.get(), KOS_BYTE_ORDER_BIG_ENDIAN, big.out()));
        ASSERT_NE(big.get(), inner.get());
        std::string buf(c.size * c.count, '\0');
        uint32_t done = 0;
        EXPECT_TRUE(big->Read(buf.data(), c.size, c.count, &done));
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(buf.substr(0, c.out.size()), c.out);
    }
}

TEST_F(StreamByteOrderTest, WritesReversedCopiesAndKeepsTheCallersBuffer)
{
    // Sizes chosen to cross the wrapper's chunking, including an element larger than a chunk.
    struct Case {
        uint32_t size, count;
    } cases[] = {{2, 3}, {4, 3000}, {8, 1025}, {5, 7}, {5000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string data(static_cast<size_t>(c.size) * c.count, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
        const std::string original = data;
        std::string expected = data;
        for (size_t e = 0; e < c.count; ++e)
            std::reverse(expected.begin() + e * c.size, expected.begin() + (e + 1) * c.size);

        Held<KOSIO> inner = NewMemory(), big;
        ASSERT_TRUE(inner->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE));
        ASSERT_TRUE(factory->CreateByteOrderIO(inner.get(), KOS_BYTE_ORDER_BIG_ENDIAN, big.out()));
        uint32_t done = 0;
        EXPECT_TRUE(big->Write(data.data(), c.size, c.count, &done));
        EXPECT_EQ(done, c.count);
        EXPECT_EQ(data, original);
        EXPECT_EQ(Content(inner.get()), expected);
        // Read back through the wrapper: the original elements again.
        std::string back(data.size(), '\0');
        EXPECT_TRUE(big->SetPosition(0));
        EXPECT_TRUE(big->Read(back.data(), c.size, c.count, &done));
        EXPECT_EQ(back, original);
    }
}

TEST_F(StreamByteOrderTest, ForwardsTheRestAndClosesTheInnerStreamWhenReleased)
{
    Held<KOSIO> inner = NewMemory();
    KOSIO* big = nullptr;
    ASSERT_TRUE(factory->CreateByteOrderIO(inner.get(), KOS_BYTE_ORDER_BIG_ENDIAN, &big));
    EXPECT_TRUE(big->Open(nullptr, KOS_IO_WRITE));
    EXPECT_TRUE(inner->IsOpen());
    EXPECT_EQ(big->GetMode(), KOS_IO_WRITE);
    uint16_t v = 0x0102;
    uint32_t done = 0, size = 0;
    EXPECT_TRUE(big->Write(&v, 2, 1, &done));
    EXPECT_TRUE(big->GetSize(&size));
    EXPECT_EQ(size, 2u);
    EXPECT_FALSE(big->Read(&v, 2, 1, &done));
    EXPECT_EQ(big->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
    EXPECT_EQ(inner->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);

    big->Release();
    EXPECT_FALSE(inner->IsOpen());  // the wrapper's end closed it; our reference keeps it alive
    EXPECT_TRUE(inner->Open(nullptr, KOS_IO_READ));
}

} // namespace
