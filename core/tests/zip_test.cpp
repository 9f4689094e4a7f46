// The zip stream: write-then-read round trips, the records it writes, open modes and entry
// errors, positioning inside an entry, and damaged archives (made from a valid one by the
// generator below, and by random mutation).
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KOSIOFactoryImpl.h"
#include "StreamTestUtil.h"
#include "TestEnvironment.h"
#include "TestObjects.h"
#include "kos/KOSIO.h"

namespace {

using Entries = std::vector<std::pair<std::u16string, std::string>>;

// Little-endian fields of the zip records.
uint32_t Get16(const std::string& b, size_t at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
void Put16(std::string& b, size_t at, uint32_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8 & 0xFF);
}
void Put32(std::string& b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Today's local date as a zip record's date field (days, months, years since 1980).
uint32_t DosDateToday()
{
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return static_cast<uint32_t>(local.tm_mday) | static_cast<uint32_t>(local.tm_mon + 1) << 5 |
           static_cast<uint32_t>(local.tm_year - 80) << 9;
}

// Where the records of a well-formed archive (one without an archive comment) sit.
struct Layout {
    struct Entry {
        size_t central, local;
    };
    size_t end = 0;  // the end-of-central-directory record
    std::vector<Entry> entries;
};

Layout Parse(const std::string& b)
{
    Layout l;
    EXPECT_GE(b.size(), 22u);
    l.end = b.size() - 22;
    EXPECT_EQ(Get32(b, l.end), 0x06054b50u);
    size_t at = Get32(b, l.end + 16);
    for (uint32_t i = 0; i < Get16(b, l.end + 10); ++i) {
        EXPECT_EQ(Get32(b, at), 0x02014b50u);
        l.entries.push_back({at, Get32(b, at + 42)});
        at += 46 + Get16(b, at + 28) + Get16(b, at + 30) + Get16(b, at + 32);
    }
    return l;
}

std::string PseudoRandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(gen() & 0xFF);
    return s;
}

std::string Text(size_t n)
{
    std::string s;
    while (s.size() < n) s += "<line number=\"" + std::to_string(s.size()) + "\">some text</line>\n";
    s.resize(n);
    return s;
}

class ZipTest : public ::testing::Test {
protected:
    Held<KOSZipFileIO> NewZip()
    {
        Held<KOSZipFileIO> z;
        EXPECT_TRUE(factory->CreateZipFileIO(z.out()));
        return z;
    }

    void WriteArchive(const std::string& path, const Entries& entries)
    {
        Held<KOSZipFileIO> z = NewZip();
        std::u16string name = kpl::FromUtf8(path);
        ASSERT_TRUE(z->Open(name.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        for (const auto& [entry, data] : entries) {
            ASSERT_TRUE(z->OpenEntry(entry.c_str())) << kpl::ToUtf8(entry);
            uint32_t done = 0;
            // Written in pieces, as a saving document does.
            for (size_t at = 0; at < data.size(); at += 3000) {
                uint32_t n = static_cast<uint32_t>(std::min<size_t>(3000, data.size() - at));
                ASSERT_TRUE(z->Write(data.data() + at, 1, n, &done));
                ASSERT_EQ(done, n);
            }
            ASSERT_TRUE(z->CloseEntry());
        }
        ASSERT_TRUE(z->Close());
    }

    Held<KOSZipFileIO> OpenForReading(const std::string& path)
    {
        Held<KOSZipFileIO> z = NewZip();
        std::u16string name = kpl::FromUtf8(path);
        EXPECT_TRUE(z->Open(name.c_str(), KOS_IO_READ)) << z->GetLastError();
        return z;
    }

    // The rest of the open entry, read in blocks; `ok` tells whether it ended with the end of
    // data (rather than a failure).
    static std::string ReadRest(KOSZipFileIO* z, bool* ok = nullptr, size_t cap = 1 << 24)
    {
        std::string all;
        char block[4096];
        uint32_t done = 0;
        while (all.size() < cap && z->Read(block, 1, sizeof block, &done)) all.append(block, done);
        if (ok != nullptr) *ok = z->GetLastError() == KOS_IO_ERROR_END;
        return all;
    }

    static std::vector<std::u16string> Names(KOSZipFileIO* z)
    {
        std::vector<std::u16string> names;
        Held<KOSArray> array;
        if (!z->GetEntryNames(array.out())) return names;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            EXPECT_TRUE(array->GetAt(i, &item));
            names.emplace_back(static_cast<KOSString*>(item)->GetBuffer());
        }
        return names;
    }

    Held<KOSIOFactoryImpl> factory{KOSIOFactoryImpl::Create()};
    IOTempDir dir;
};

using ZipMalformedTest = ZipTest;

const std::u16string kLongName = u"folder/" + std::u16string(300, u'n') + u".xml";

Entries SampleEntries()
{
    return {
        {u"content.xml", Text(5000)},
        {u"images/a.png", PseudoRandomBytes(70000, 1)},  // more than one deflate buffer, incompressible
        {u"empty.txt", ""},
        {u"übung/Ωmega 名前.xml", "non-ASCII name"},
        {kLongName, "a name of more than 260 bytes"},
    };
}

TEST_F(ZipTest, WriteThenReadRoundTrip)
{
    const Entries entries = SampleEntries();
    const std::string path = dir.Path("doc.zip");
    WriteArchive(path, entries);

    Held<KOSZipFileIO> z = OpenForReading(path);
    std::vector<std::u16string> expectedNames;
    for (const auto& e : entries) expectedNames.push_back(e.first);
    EXPECT_EQ(Names(z.get()), expectedNames);

    // Entries by name, in an order unlike the archive's.
    for (size_t i = entries.size(); i-- > 0;) {
        SCOPED_TRACE(kpl::ToUtf8(entries[i].first));
        ASSERT_TRUE(z->OpenEntry(entries[i].first.c_str()));
        uint32_t size = 0;
        EXPECT_TRUE(z->GetSize(&size));
        EXPECT_EQ(size, entries[i].second.size());
        bool ended = false;
        EXPECT_EQ(ReadRest(z.get(), &ended), entries[i].second);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(z->CloseEntry());
    }
    // And in archive order.
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_TRUE(i == 0 ? z->OpenFirstEntry() : z->OpenNextEntry());
        EXPECT_EQ(ReadRest(z.get()), entries[i].second);
        EXPECT_TRUE(z->CloseEntry());
    }
    EXPECT_FALSE(z->OpenNextEntry());
    EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_TRUE(z->Close());
    EXPECT_FALSE(z->IsOpen());
}

// A stream opened on a descriptor writes the file the descriptor holds, whatever its name leads
// to by then: a link put in place of the name is neither followed nor written.
TEST_F(ZipTest, StreamsOpenedOnADescriptorWriteItsFileAndNoOther)
{
    const std::string victim = dir.Path("victim.txt");
    {
        FILE* f = std::fopen(victim.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("untouched", f);
        std::fclose(f);
    }
    for (const bool zipped : {true, false}) {
        SCOPED_TRACE(zipped ? "zip" : "file");
        const std::string path = dir.Path(zipped ? "new.zip" : "new.bin");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        ASSERT_GE(fd, 0);
        // The name now leads elsewhere; the descriptor still holds the file made.
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
        const std::u16string name = kpl::FromUtf8(path);
        Held<KOSIO> stream;
        if (zipped) {
            Held<KOSZipFileIO> z = NewZip();
            ASSERT_TRUE(z->OpenDescriptor(fd, name.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
            ASSERT_TRUE(z->OpenEntry(u"a.txt"));
            ASSERT_TRUE(z->Write("content", 1, 7, nullptr));
            ASSERT_TRUE(z->CloseEntry());
            ASSERT_TRUE(z->Close());
        } else {
            ASSERT_TRUE(factory->CreateFileIO(stream.out()));
            EXPECT_FALSE(stream->OpenDescriptor(fd, name.c_str(), KOS_IO_WRITE)) << "new content only";
            ASSERT_TRUE(stream->OpenDescriptor(fd, name.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
            ASSERT_TRUE(stream->Write("content", 1, 7, nullptr));
            ASSERT_TRUE(stream->Close());
        }
        // What the descriptor's file holds: the archive, or the bytes.
        std::string held(4096, '\0');
        const ssize_t n = ::pread(fd, held.data(), held.size(), 0);
        ASSERT_GT(n, 0);
        held.resize(static_cast<size_t>(n));
        if (zipped)
            EXPECT_EQ(Get32(held, 0), 0x04034b50u);
        else
            EXPECT_EQ(held, "content");
        ::close(fd);
        ::unlink(path.c_str());
    }
    FILE* f = std::fopen(victim.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char back[32] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back - 1, f), 9u);
    std::fclose(f);
    EXPECT_STREQ(back, "untouched");
}

TEST_F(ZipTest, WrittenRecordsCarryUtf8NamesDeflateTheirDateAndNoExtras)
{
    const Entries entries = SampleEntries();
    const std::string path = dir.Path("records.zip");
    const uint32_t before = DosDateToday();
    WriteArchive(path, entries);
    const uint32_t after = DosDateToday();
    const std::string b = ReadWholeFile(path);
    Layout l = Parse(b);
    ASSERT_EQ(l.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t c = l.entries[i].central, h = l.entries[i].local;
        const std::string utf8 = kpl::ToUtf8(entries[i].first);
        EXPECT_EQ(Get16(b, c + 8), 0x0800u);   // flags
        EXPECT_EQ(Get16(b, c + 10), 8u);       // deflate
        // 1980-01-00 (all zero) is no date; the entries carry the day they were written.
        const uint32_t date = Get16(b, c + 14);
        EXPECT_TRUE(date == before || date == after) << std::hex << date;
        EXPECT_EQ(Get16(b, h + 12), date);
        EXPECT_EQ(Get16(b, c + 30), 0u);       // extra field length
        EXPECT_EQ(Get16(b, c + 32), 0u);       // comment length
        EXPECT_EQ(Get32(b, c + 24), entries[i].second.size());
        EXPECT_EQ(b.substr(c + 46, Get16(b, c + 28)), utf8);
        EXPECT_EQ(Get32(b, h), 0x04034b50u);
        EXPECT_EQ(Get16(b, h + 6), 0x0800u);
        EXPECT_EQ(Get16(b, h + 8), 8u);
        EXPECT_EQ(Get16(b, h + 28), 0u);
        EXPECT_EQ(b.substr(h + 30, Get16(b, h + 26)), utf8);
    }
}

// SOURCE_DATE_EPOCH, when it holds whole seconds, stamps every entry with that time in UTC, so that
// files the build writes come out the same each time; any other value is passed over.
TEST_F(ZipTest, SourceDateEpochStampsTheEntries)
{
    struct Case {
        const char* epoch;
        uint32_t date, time; // 0: the day the entry was written, any time
    } const cases[] = {
        {"1704067200", (2024 - 1980) << 9 | 1 << 5 | 1, 0},           // 2024-01-01 00:00:00
        {"1718454645", (2024 - 1980) << 9 | 6 << 5 | 15, 12 << 11 | 30 << 5 | 22}, // 2024-06-15 12:30:45
        {"12ab", 0, 0},
        {"-5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch);
        EnvGuard epoch("SOURCE_DATE_EPOCH", c.epoch);
        const std::string path = dir.Path("stamped.zip");
        const uint32_t before = DosDateToday();
        WriteArchive(path, {{u"a.txt", "a"}});
        const uint32_t after = DosDateToday();
        const std::string b = ReadWholeFile(path);
        const Layout l = Parse(b);
        ASSERT_EQ(l.entries.size(), 1u);
        const uint32_t date = Get16(b, l.entries[0].central + 14), time = Get16(b, l.entries[0].central + 12);
        if (c.date != 0) {
            EXPECT_EQ(date, c.date);
            EXPECT_EQ(time, c.time);
        } else {
            EXPECT_TRUE(date == before || date == after) << std::hex << date;
        }
        EXPECT_EQ(Get16(b, l.entries[0].local + 12), date);
        ::unlink(path.c_str());
    }
}

TEST_F(ZipTest, CompressionLevelsStoreOrDeflateTheEntriesStartedAfterwards)
{
    const std::string text = Text(200000);
    const std::string path = dir.Path("levels.zip");
    {
        Held<KOSZipFileIO> z = NewZip();
        EXPECT_FALSE(z->SetCompressionLevel(1)) << "not while no archive is being built";
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
        const std::u16string name = kpl::FromUtf8(path);
        ASSERT_TRUE(z->Open(name.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        EXPECT_FALSE(z->SetCompressionLevel(10));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
        uint32_t done = 0;
        const std::pair<const char16_t*, int> entries[] = {
            {u"default", -1}, {u"stored", 0}, {u"fast", 1}, {u"best", 9}};
        for (auto& [entry, level] : entries) {
            if (level >= 0) {
                ASSERT_TRUE(z->SetCompressionLevel(static_cast<uint32_t>(level)));
            }
            ASSERT_TRUE(z->OpenEntry(entry));
            ASSERT_TRUE(z->Write(text.data(), 1, static_cast<uint32_t>(text.size()), &done));
            ASSERT_TRUE(z->CloseEntry());
        }
        ASSERT_TRUE(z->Close());
    }
    const std::string b = ReadWholeFile(path);
    Layout l = Parse(b);
    ASSERT_EQ(l.entries.size(), 4u);
    auto method = [&](size_t i) { return Get16(b, l.entries[i].central + 10); };
    auto packed = [&](size_t i) { return Get32(b, l.entries[i].central + 20); };
    EXPECT_EQ(method(0), 8u);
    EXPECT_EQ(method(1), 0u);
    EXPECT_EQ(Get16(b, l.entries[1].local + 8), 0u);
    EXPECT_EQ(packed(1), text.size()) << "a stored entry holds the bytes as they are";
    EXPECT_EQ(method(2), 8u);
    EXPECT_EQ(method(3), 8u);
    EXPECT_LT(packed(2), text.size());
    EXPECT_LE(packed(3), packed(2));

    Held<KOSZipFileIO> z = OpenForReading(path);
    for (const char16_t* entry : {u"default", u"stored", u"fast", u"best"}) {
        ASSERT_TRUE(z->OpenEntry(entry));
        EXPECT_EQ(ReadRest(z.get()), text);
        EXPECT_TRUE(z->CloseEntry());
    }
    EXPECT_FALSE(z->SetCompressionLevel(0)) << "read mode";
}

// Data deflated by the caller in two independent parts (the first ending on a byte boundary
// with a sync flush, the second with the final block) reads back as the text it came from; the
// record carries the size and check sum given, and a wrong check sum fails the read. Such an
// entry is only finished by CloseDeflatedEntry.
TEST_F(ZipTest, EntriesDeflatedByTheCallerReadBackWithTheGivenSizeAndCheckSum)
{
    const std::string text = Text(300000);
    auto deflated = [](std::string_view part, bool last) {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::string out(deflateBound(&z, part.size()) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        z.avail_in = static_cast<uInt>(part.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return out;
    };
    const std::string data = deflated(std::string_view(text).substr(0, 100000), false) +
                             deflated(std::string_view(text).substr(100000), true);
    const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    const std::string path = dir.Path("deflated.zip");
    {
        Held<KOSZipFileIO> z = NewZip();
        EXPECT_FALSE(z->OpenDeflatedEntry(u"early"));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_NOT_OPEN);
        ASSERT_TRUE(z->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(z->SetCompressionLevel(0)) << "the entry is deflated whatever the level";
        uint32_t done = 0;
        ASSERT_TRUE(z->OpenDeflatedEntry(u"good"));
        ASSERT_TRUE(z->Write(data.data(), 1, static_cast<uint32_t>(data.size()), &done));
        ASSERT_TRUE(z->CloseDeflatedEntry(text.size(), crc));
        EXPECT_FALSE(z->CloseDeflatedEntry(text.size(), crc)) << "no entry open";
        ASSERT_TRUE(z->OpenDeflatedEntry(u"lying"));
        ASSERT_TRUE(z->Write(data.data(), 1, static_cast<uint32_t>(data.size()), &done));
        ASSERT_TRUE(z->CloseDeflatedEntry(text.size(), crc ^ 1));
        ASSERT_TRUE(z->OpenEntry(u"plain"));
        EXPECT_FALSE(z->CloseDeflatedEntry(0, 0)) << "an entry the stream deflates";
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
        ASSERT_TRUE(z->CloseEntry());
        ASSERT_TRUE(z->OpenDeflatedEntry(u"unfinished"));
        EXPECT_FALSE(z->CloseEntry()) << "no size or check sum was given";
        ASSERT_TRUE(z->Close());
    }
    const std::string b = ReadWholeFile(path);
    Layout l = Parse(b);
    ASSERT_EQ(l.entries.size(), 4u);
    EXPECT_EQ(Get16(b, l.entries[0].central + 10), 8u);
    EXPECT_EQ(Get32(b, l.entries[0].central + 16), crc);
    EXPECT_EQ(Get32(b, l.entries[0].central + 20), data.size());
    EXPECT_EQ(Get32(b, l.entries[0].central + 24), text.size());

    Held<KOSZipFileIO> z = OpenForReading(path);
    EXPECT_FALSE(z->OpenDeflatedEntry(u"x")) << "read mode";
    EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
    ASSERT_TRUE(z->OpenEntry(u"good"));
    EXPECT_EQ(ReadRest(z.get()), text);
    EXPECT_TRUE(z->CloseEntry());
    ASSERT_TRUE(z->OpenEntry(u"lying"));
    EXPECT_EQ(ReadRest(z.get()), text);
    EXPECT_FALSE(z->CloseEntry()) << "the check sum does not match";
}

TEST_F(ZipTest, WindowsSeparatorsAreStoredAsSlashes)
{
    const std::string path = dir.Path("separators.zip");
    WriteArchive(path, {{u"x\\y.xml", "<y/>"}, {u"a\\b\\c.txt", "c"}});

    Held<KOSZipFileIO> z = OpenForReading(path);
    EXPECT_EQ(Names(z.get()), (std::vector<std::u16string>{u"x/y.xml", u"a/b/c.txt"}));
    for (const char16_t* name : {u"x/y.xml", u"x\\y.xml"}) {
        ASSERT_TRUE(z->OpenEntry(name));
        EXPECT_EQ(ReadRest(z.get()), "<y/>");
        EXPECT_TRUE(z->CloseEntry());
    }

    // An independent reader of the archive sees the same names, deflated.
    std::string command = "zipinfo -l '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> deflated; // the names of the deflated entries
    char line[512];
    while (fgets(line, sizeof line, pipe.get())) {
        std::string l(line);
        if (l.find(" defN ") == std::string::npos) continue;
        l.erase(l.find_last_not_of("\n") + 1);
        deflated.push_back(l.substr(l.rfind(' ') + 1));
    }
    EXPECT_EQ(deflated, (std::vector<std::string>{"x/y.xml", "a/b/c.txt"}));
}

TEST_F(ZipTest, OpenModes)
{
    WriteArchive(dir.Path("ok.zip"), {{u"a", "1"}});
    WriteWholeFile(dir.Path("plain.txt"), "not an archive at all, just some words");
    struct Case {
        const char* file;
        uint32_t mode, error;  // error 0: Open succeeds
    } cases[] = {
        {"ok.zip", KOS_IO_READ | KOS_IO_WRITE, 9},
        {"ok.zip", KOS_IO_READ | KOS_IO_CREATE, 9},
        {"ok.zip", KOS_IO_WRITE, 9},
        {"missing.zip", KOS_IO_READ, 5},
        {"missing.zip", 0, 5},
        {"ok.zip", 0, 1},
        {"new.zip", KOS_IO_CREATE, 1},
        {"plain.txt", KOS_IO_READ, 6},
        {"no-such-folder/new.zip", KOS_IO_WRITE | KOS_IO_CREATE, 6},
        {"ok.zip", KOS_IO_READ, 0},
        {"new.zip", KOS_IO_WRITE | KOS_IO_CREATE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        Held<KOSZipFileIO> z = NewZip();
        std::u16string name = dir.Name(c.file);
        EXPECT_EQ(z->Open(name.c_str(), c.mode), c.error == 0);
        EXPECT_EQ(z->GetLastError(), c.error);
        EXPECT_EQ(z->IsOpen(), c.error == 0);
        if (c.error == 0) {
            EXPECT_FALSE(z->Open(name.c_str(), c.mode));
            EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_ALREADY_OPEN);
            Held<KOSString> got;
            ASSERT_TRUE(z->GetName(got.out()));
            EXPECT_EQ(std::u16string(got->GetBuffer()), name);
            EXPECT_EQ(z->GetMode(), c.mode);
        }
    }
}

TEST_F(ZipTest, OperationsRefusedByStateAndMode)
{
    const std::string path = dir.Path("state.zip");
    WriteArchive(path, {{u"images/a.png", "png"}, {u"b", "bb"}});
    char buf[8] = {};
    uint32_t u = 0;

    Held<KOSZipFileIO> closed = NewZip(), writer = NewZip();
    std::u16string target = dir.Name("out.zip");
    ASSERT_TRUE(writer->Open(target.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
    Held<KOSZipFileIO> reader = OpenForReading(path);

    struct Case {
        const char* what;
        KOSZipFileIO* z;
        std::function<bool(KOSZipFileIO*)> call;
        uint32_t error;
    };
    const Case cases[] = {
        {"closed: names", closed.get(), [](KOSZipFileIO* z) { KOSArray* a; return z->GetEntryNames(&a); }, 7},
        {"closed: first", closed.get(), [](KOSZipFileIO* z) { return z->OpenFirstEntry(); }, 7},
        {"closed: entry", closed.get(), [](KOSZipFileIO* z) { return z->OpenEntry(u"b"); }, 7},
        {"closed: close entry", closed.get(), [](KOSZipFileIO* z) { return z->CloseEntry(); }, 7},
        {"closed: read", closed.get(), [&](KOSZipFileIO* z) { return z->Read(buf, 1, 1, &u); }, 7},
        {"closed: write", closed.get(), [&](KOSZipFileIO* z) { return z->Write(buf, 1, 1, &u); }, 7},
        {"closed: size", closed.get(), [&](KOSZipFileIO* z) { return z->GetSize(&u); }, 7},
        {"closed: close", closed.get(), [](KOSZipFileIO* z) { return z->Close(); }, 7},
        {"closed: flush", closed.get(), [](KOSZipFileIO* z) { return z->Flush(); }, 9},
        {"closed: timeout", closed.get(), [](KOSZipFileIO* z) { return z->SetTimeout(1); }, 9},
        {"write: names", writer.get(), [](KOSZipFileIO* z) { KOSArray* a; return z->GetEntryNames(&a); }, 9},
        {"write: first", writer.get(), [](KOSZipFileIO* z) { return z->OpenFirstEntry(); }, 9},
        {"write: write without entry", writer.get(), [&](KOSZipFileIO* z) { return z->Write(buf, 1, 1, &u); }, 7},
        {"write: close without entry", writer.get(), [](KOSZipFileIO* z) { return z->CloseEntry(); }, 7},
        {"write: null name", writer.get(), [](KOSZipFileIO* z) { return z->OpenEntry(nullptr); }, 1},
        {"write: read", writer.get(), [&](KOSZipFileIO* z) { return z->Read(buf, 1, 1, &u); }, 9},
        {"write: position", writer.get(), [&](KOSZipFileIO* z) { return z->GetPosition(&u); }, 9},
        {"read: write", reader.get(), [&](KOSZipFileIO* z) { return z->Write(buf, 1, 1, &u); }, 9},
        {"read: read without entry", reader.get(), [&](KOSZipFileIO* z) { return z->Read(buf, 1, 1, &u); }, 7},
        {"read: size without entry", reader.get(), [&](KOSZipFileIO* z) { return z->GetSize(&u); }, 7},
        {"read: position without entry", reader.get(), [&](KOSZipFileIO* z) { return z->GetPosition(&u); }, 7},
        {"read: missing entry", reader.get(), [](KOSZipFileIO* z) { return z->OpenEntry(u"nope"); }, 3},
        {"read: case differs", reader.get(), [](KOSZipFileIO* z) { return z->OpenEntry(u"Images/a.png"); }, 3},
        {"read: close without entry", reader.get(), [](KOSZipFileIO* z) { return z->CloseEntry(); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call(c.z));
        EXPECT_EQ(c.z->GetLastError(), c.error);
    }

    // One entry at a time, in either mode.
    ASSERT_TRUE(writer->OpenEntry(u"x/y.xml"));
    EXPECT_FALSE(writer->OpenEntry(u"z"));
    EXPECT_EQ(writer->GetLastError(), KOS_IO_ERROR_ALREADY_OPEN);
    ASSERT_TRUE(reader->OpenEntry(u"images/a.png"));
    EXPECT_FALSE(reader->OpenEntry(u"b"));
    EXPECT_EQ(reader->GetLastError(), KOS_IO_ERROR_ALREADY_OPEN);
    EXPECT_FALSE(reader->OpenFirstEntry());
    EXPECT_EQ(reader->GetLastError(), KOS_IO_ERROR_ALREADY_OPEN);
    // Close takes the open entry along.
    EXPECT_TRUE(writer->Close());
    EXPECT_TRUE(reader->Close());
    Held<KOSZipFileIO> again = OpenForReading(dir.Path("out.zip"));
    EXPECT_EQ(Names(again.get()), std::vector<std::u16string>{u"x/y.xml"});
}

TEST_F(ZipTest, EntryNamesAreCopies)
{
    const std::string path = dir.Path("names.zip");
    WriteArchive(path, {{u"a", "1"}});
    Held<KOSZipFileIO> z = OpenForReading(path);
    Held<KOSArray> first;
    ASSERT_TRUE(z->GetEntryNames(first.out()));
    KOSInterface* item = nullptr;
    ASSERT_TRUE(first->GetAt(0, &item));
    static_cast<KOSString*>(item)->Set(u"changed");
    EXPECT_EQ(Names(z.get()), std::vector<std::u16string>{u"a"});
}

TEST_F(ZipTest, PositionsInsideAnEntry)
{
    const std::string data = PseudoRandomBytes(5000, 7);
    const std::string path = dir.Path("pos.zip");
    WriteArchive(path, {{u"e", data}});
    Held<KOSZipFileIO> z = OpenForReading(path);
    ASSERT_TRUE(z->OpenEntry(u"e"));
    uint32_t at = 0, done = 0;
    char c = 0;
    auto byteAt = [&](uint32_t expectedPosition) {
        EXPECT_TRUE(z->GetPosition(&at));
        EXPECT_EQ(at, expectedPosition);
        EXPECT_TRUE(z->Read(&c, 1, 1, &done));
        EXPECT_EQ(c, data[expectedPosition]);
    };

    EXPECT_TRUE(z->SetPosition(4000));
    byteAt(4000);
    EXPECT_TRUE(z->SetPosition(100));  // backwards: the entry is reopened
    byteAt(100);
    EXPECT_TRUE(z->SetPosition(4000));
    EXPECT_FALSE(z->SeekForward(1000, &at));
    EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
    EXPECT_TRUE(z->SeekForward(999, &at));
    EXPECT_EQ(at, 4999u);
    EXPECT_TRUE(z->SeekBackward(1099, &at));
    EXPECT_EQ(at, 3900u);
    byteAt(3900);
    EXPECT_FALSE(z->SeekBackward(3902, &at));
    EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
    EXPECT_FALSE(z->SetPosition(5001));
    EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
    EXPECT_TRUE(z->SetPosition(5000));
    EXPECT_FALSE(z->Read(&c, 1, 1, &done));
    EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_TRUE(z->SetPosition(0));
    EXPECT_EQ(ReadRest(z.get()), data);
    EXPECT_TRUE(z->CloseEntry());
}

TEST_F(ZipTest, ShortLastElementAndNoEntries)
{
    const std::string path = dir.Path("ten.zip");
    WriteArchive(path, {{u"ten", "0123456789"}});
    Held<KOSZipFileIO> z = OpenForReading(path);
    ASSERT_TRUE(z->OpenFirstEntry());
    uint32_t buf[2] = {}, done = 99;
    EXPECT_TRUE(z->Read(buf, 4, 0, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(z->Read(buf, 4, 2, &done));
    EXPECT_EQ(done, 2u);
    EXPECT_TRUE(z->Read(buf, 4, 1, &done));  // the 2 bytes left are consumed, not counted
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(z->Read(buf, 4, 1, &done));
    EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_TRUE(z->Close());


    // A directory that lists no entries: nothing to list, nothing to open.
    std::string b = ReadWholeFile(path);
    Layout l = Parse(b);
    Put16(b, l.end + 8, 0);
    Put16(b, l.end + 10, 0);
    WriteWholeFile(path, b);
    Held<KOSZipFileIO> e = OpenForReading(path);
    EXPECT_TRUE(Names(e.get()).empty());
    EXPECT_FALSE(e->OpenFirstEntry());
    EXPECT_EQ(e->GetLastError(), KOS_IO_ERROR_END);
    EXPECT_FALSE(e->OpenEntry(u"ten"));
    EXPECT_EQ(e->GetLastError(), KOS_IO_ERROR_END);
}

TEST_F(ZipTest, ReleasingTheStreamFinishesTheArchive)
{
    const std::string path = dir.Path("released.zip");
    {
        Held<KOSZipFileIO> z = NewZip();
        std::u16string name = kpl::FromUtf8(path);
        ASSERT_TRUE(z->Open(name.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(z->OpenEntry(u"a"));
        uint32_t done = 0;
        ASSERT_TRUE(z->Write("alpha", 1, 5, &done));
    }
    Held<KOSZipFileIO> z = OpenForReading(path);
    ASSERT_TRUE(z->OpenEntry(u"a"));
    EXPECT_EQ(ReadRest(z.get()), "alpha");
    EXPECT_TRUE(z->CloseEntry());
}

TEST_F(ZipTest, StoredNameThatIsNotUtf8IsListedLossily)
{
    const std::string path = dir.Path("latin1.zip");
    WriteArchive(path, {{u"Xber.txt", "content"}});
    std::string b = ReadWholeFile(path);
    Layout l = Parse(b);
    b[l.entries[0].central + 46] = char(0xFC);  // Latin-1 'ü', not UTF-8 on its own
    b[l.entries[0].local + 30] = char(0xFC);
    WriteWholeFile(path, b);

    Held<KOSZipFileIO> z = OpenForReading(path);
    EXPECT_EQ(Names(z.get()), std::vector<std::u16string>{u"\uFFFDber.txt"});
    ASSERT_TRUE(z->OpenFirstEntry());
    EXPECT_EQ(ReadRest(z.get()), "content");
    EXPECT_TRUE(z->CloseEntry());
}

// ---- Damaged archives --------------------------------------------------------------------------

// The base of every damaged fixture: three entries, the middle one 1000 bytes.
Entries DamageBase() { return {{u"first", "one"}, {u"middle", Text(1000)}, {u"last", "three"}}; }

TEST_F(ZipMalformedTest, TruncatedArchivesDoNotOpen)
{
    const std::string path = dir.Path("base.zip");
    WriteArchive(path, DamageBase());
    const std::string b = ReadWholeFile(path);
    for (size_t n = 0; n < b.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string cut = dir.Path("cut.zip");
        WriteWholeFile(cut, b.substr(0, n));
        Held<KOSZipFileIO> z = NewZip();
        std::u16string name = kpl::FromUtf8(cut);
        EXPECT_FALSE(z->Open(name.c_str(), KOS_IO_READ));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_CANNOT_OPEN);
        EXPECT_FALSE(z->IsOpen());
    }
}

TEST_F(ZipMalformedTest, DamagedCentralDirectory)
{
    const std::string path = dir.Path("base.zip");
    WriteArchive(path, DamageBase());
    const std::string base = ReadWholeFile(path);
    const Layout l = Parse(base);

    {   // The second central record's signature is broken: the listing stops before it, and the
        // entries behind it are reported as damage, not as missing.
        std::string b = base;
        b[l.entries[1].central] = 'X';
        WriteWholeFile(path, b);
        Held<KOSZipFileIO> z = OpenForReading(path);
        EXPECT_EQ(Names(z.get()), std::vector<std::u16string>{u"first"});
        EXPECT_TRUE(z->OpenEntry(u"first"));
        EXPECT_EQ(ReadRest(z.get()), "one");
        EXPECT_TRUE(z->CloseEntry());
        EXPECT_FALSE(z->OpenEntry(u"last"));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
        EXPECT_TRUE(z->OpenFirstEntry());
        EXPECT_TRUE(z->CloseEntry());
        EXPECT_FALSE(z->OpenNextEntry());
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
    }
    {   // Both entry counts claim 50 entries: the three real ones are listed, and looking past
        // them reports damage.
        std::string b = base;
        Put16(b, l.end + 8, 50);
        Put16(b, l.end + 10, 50);
        WriteWholeFile(path, b);
        Held<KOSZipFileIO> z = OpenForReading(path);
        EXPECT_EQ(Names(z.get()).size(), 3u);
        EXPECT_FALSE(z->OpenEntry(u"nope"));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
        EXPECT_TRUE(z->OpenEntry(u"last"));
        EXPECT_EQ(ReadRest(z.get()), "three");
    }
    // Directories that cannot be placed in the file do not open.
    struct Case {
        const char* what;
        size_t field;
        uint32_t value;
        bool wide;
    } cases[] = {
        {"directory offset beyond the file", l.end + 16, 0x7FFFFFF0, true},
        {"directory size beyond the file", l.end + 12, 0x7FFFFFF0, true},
        {"counts disagree", l.end + 8, 2, false},
        {"split archive", l.end + 4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = base;
        c.wide ? Put32(b, c.field, c.value) : Put16(b, c.field, c.value);
        WriteWholeFile(path, b);
        Held<KOSZipFileIO> z = NewZip();
        std::u16string name = kpl::FromUtf8(path);
        EXPECT_FALSE(z->Open(name.c_str(), KOS_IO_READ));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_CANNOT_OPEN);
    }
}

TEST_F(ZipMalformedTest, EntriesWithLyingSizes)
{
    const std::string path = dir.Path("base.zip");
    WriteArchive(path, DamageBase());
    const std::string base = ReadWholeFile(path);
    const Layout l = Parse(base);
    const size_t central = l.entries[1].central + 24, local = l.entries[1].local + 22;
    const std::string middle = Text(1000);

    {   // Only the central record lies: the local header disagrees and the entry does not open.
        std::string b = base;
        Put32(b, central, 5000);
        WriteWholeFile(path, b);
        Held<KOSZipFileIO> z = OpenForReading(path);
        EXPECT_FALSE(z->OpenEntry(u"middle"));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
    }
    {   // Both claim more than the data holds: the data ends early, and that is damage.
        std::string b = base;
        Put32(b, central, 5000);
        Put32(b, local, 5000);
        WriteWholeFile(path, b);
        Held<KOSZipFileIO> z = OpenForReading(path);
        ASSERT_TRUE(z->OpenEntry(u"middle"));
        uint32_t size = 0;
        EXPECT_TRUE(z->GetSize(&size));
        EXPECT_EQ(size, 5000u);
        bool ended = true;
        EXPECT_EQ(ReadRest(z.get(), &ended), middle);
        EXPECT_FALSE(ended);
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
        EXPECT_FALSE(z->SetPosition(4000));  // skipping runs into the same end
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
    }
    {   // Both claim less: the entry is cut at the claimed size and the check sum catches it.
        std::string b = base;
        Put32(b, central, 500);
        Put32(b, local, 500);
        WriteWholeFile(path, b);
        Held<KOSZipFileIO> z = OpenForReading(path);
        ASSERT_TRUE(z->OpenEntry(u"middle"));
        EXPECT_EQ(ReadRest(z.get()), middle.substr(0, 500));
        EXPECT_FALSE(z->CloseEntry());
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
        // The failed close still let the entry go.
        EXPECT_TRUE(z->OpenEntry(u"last"));
    }
    {   // Damaged compressed data never passes for the entry.
        std::string b = base;
        const size_t data = l.entries[1].local + 30 + Get16(b, l.entries[1].local + 26);
        for (size_t i = 10; i < 40; ++i) b[data + i] = char(b[data + i] ^ 0x5A);
        WriteWholeFile(path, b);
        Held<KOSZipFileIO> z = OpenForReading(path);
        ASSERT_TRUE(z->OpenEntry(u"middle"));
        bool ended = false;
        std::string got = ReadRest(z.get(), &ended);
        bool closed = z->CloseEntry();
        EXPECT_FALSE(ended && closed) << "damage passed unnoticed; content intact: " << (got == middle);
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
    }
}

// Records that share data, as zip bombs use them, are refused: a name listed twice keeps the
// archive closed, and an entry whose data lies inside another's does not open, whichever is
// opened first.
TEST_F(ZipMalformedTest, RecordsSharingDataAreRefused)
{
    const std::string path = dir.Path("shared.zip");
    WriteArchive(path, {{u"same", "one"}, {u"same", "two"}});
    {
        Held<KOSZipFileIO> z = NewZip();
        std::u16string name = kpl::FromUtf8(path);
        EXPECT_FALSE(z->Open(name.c_str(), KOS_IO_READ));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_CANNOT_OPEN);
        EXPECT_FALSE(z->IsOpen());
    }
    // Two entries of equal names' lengths and content; the second's central record is then
    // pointed at the first's local record.
    const std::string content = Text(3000);
    WriteArchive(path, {{u"aaaa", content}, {u"bbbb", content}, {u"cccc", "other"}});
    std::string b = ReadWholeFile(path);
    const Layout l = Parse(b);
    Put32(b, l.entries[1].central + 42, static_cast<uint32_t>(l.entries[0].local));
    WriteWholeFile(path, b);
    for (const auto& [first, second] : {std::pair{u"aaaa", u"bbbb"}, std::pair{u"bbbb", u"aaaa"}}) {
        Held<KOSZipFileIO> z = OpenForReading(path);
        ASSERT_TRUE(z->OpenEntry(first));
        EXPECT_EQ(ReadRest(z.get()), content);
        EXPECT_TRUE(z->CloseEntry());
        EXPECT_FALSE(z->OpenEntry(second));
        EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_SYSTEM);
        // The same entry again, and an entry of its own data, still open.
        EXPECT_TRUE(z->OpenEntry(first));
        EXPECT_TRUE(z->CloseEntry());
        ASSERT_TRUE(z->OpenEntry(u"cccc"));
        EXPECT_EQ(ReadRest(z.get()), "other");
    }
}

// Random damage to a small valid archive: whatever happens, the stream fails cleanly with a code
// of the table and ends closed. Run under the sanitizers, this also proves memory safety.
TEST_F(ZipMalformedTest, RandomMutationsFailCleanly)
{
    const std::string path = dir.Path("base.zip");
    WriteArchive(path, DamageBase());
    const std::string base = ReadWholeFile(path);
    const std::string mutated = dir.Path("mutated.zip");
    std::mt19937 gen(20240611);
    auto knownCode = [](uint32_t code) { return code == 1 || code == 3 || code == 6 || code == 7; };
    int opened = 0;

    for (int round = 0; round < 1500; ++round) {
        std::string b = base;
        for (int m = 1 + int(gen() % 4); m > 0; --m) {
            size_t at = gen() % b.size();
            switch (gen() % 4) {
            case 0: b[at] = char(gen()); break;
            case 1: b[at] = char(b[at] ^ (1 << (gen() % 8))); break;
            case 2: b[at] = char(0xFF); break;
            default: Put16(b, std::min(at, b.size() - 2), gen() % 2 ? 0xFFFF : 0); break;
            }
        }
        WriteWholeFile(mutated, b);
        SCOPED_TRACE(round);

        Held<KOSZipFileIO> z = NewZip();
        std::u16string name = kpl::FromUtf8(mutated);
        if (!z->Open(name.c_str(), KOS_IO_READ)) {
            EXPECT_EQ(z->GetLastError(), KOS_IO_ERROR_CANNOT_OPEN);
            continue;
        }
        ++opened;
        std::vector<std::u16string> names = Names(z.get());
        bool more = z->OpenFirstEntry();
        for (int i = 0; more && i < 10; ++i) {
            uint32_t size = 0, at = 0;
            if (!z->GetSize(&size)) {
                EXPECT_TRUE(knownCode(z->GetLastError()));
            }
            ReadRest(z.get(), nullptr, 1 << 20);
            EXPECT_TRUE(knownCode(z->GetLastError()));
            if (!z->SetPosition(1)) {
                EXPECT_TRUE(knownCode(z->GetLastError()));
            }
            if (!z->SeekForward(1, &at)) {
                EXPECT_TRUE(knownCode(z->GetLastError()));
            }
            if (!z->CloseEntry()) {
                EXPECT_TRUE(knownCode(z->GetLastError()));
            }
            more = z->OpenNextEntry();
        }
        if (!more) {
            EXPECT_TRUE(knownCode(z->GetLastError()));
        }
        for (const std::u16string& entry : names) {
            if (z->OpenEntry(entry.c_str())) {
                ReadRest(z.get(), nullptr, 1 << 20);
                z->CloseEntry();
            } else {
                EXPECT_TRUE(knownCode(z->GetLastError()));
            }
        }
        z->Close();
        EXPECT_FALSE(z->IsOpen());
    }
    // The mutations must leave enough archives readable for the reading paths to be exercised.
    EXPECT_GT(opened, 300);
}

} // namespace
