#include "KOSZipFileIOImpl.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <cstdio>
#include <limits>
#include <new>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "KOSArrayImpl.h"
#include "KOSIOFileUtil.h"
#include "KOSStringImpl.h"
#include "kpl/text.h"

namespace {

// A caller's entry name as stored in the archive: UTF-8, with '/' between folders. Names built
// with the Windows separator ("x\\y.xml") are stored and found with '/' as well.
bool StoredName(const char16_t* name, std::string& stored)
{
    if (name == nullptr) return false;
    std::u16string normalized(name);
    for (char16_t& c : normalized)
        if (c == u'\\') c = u'/';
    return kpl::Utf16ToUtf8(normalized, stored);
}

constexpr uLong kUtf8NameFlag = 0x0800;
// Longest name a zip record can hold (its length field has 16 bits).
constexpr size_t kMaxStoredName = 0xFFFF;
// minizip counts the bytes of one read or write in an int.
constexpr uint64_t kMaxTransferChunk = uint64_t{1} << 30;
constexpr size_t kSkipChunk = 16384;

// The archive's file functions: buffered C files over close-on-exec descriptors, opened by the
// UTF-8 path the stream hands to minizip.
voidpf ZCALLBACK OpenArchiveFile(voidpf, const void* filename, int mode)
{
    int flags;
    const char* fmode;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        flags = O_RDONLY;
        fmode = "rb";
    } else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
        flags = O_RDWR;
        fmode = "r+b";
    } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        fmode = "wb";
    } else {
        return nullptr;
    }
    return kcore::OpenStdioFile(static_cast<const char*>(filename), flags, fmode);
}

uLong ZCALLBACK ReadArchiveFile(voidpf, voidpf stream, void* buf, uLong size)
{
    return std::fread(buf, 1, size, static_cast<FILE*>(stream));
}

uLong ZCALLBACK WriteArchiveFile(voidpf, voidpf stream, const void* buf, uLong size)
{
    return std::fwrite(buf, 1, size, static_cast<FILE*>(stream));
}

ZPOS64_T ZCALLBACK TellArchiveFile(voidpf, voidpf stream)
{
    off_t at = ::ftello(static_cast<FILE*>(stream));
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZCALLBACK SeekArchiveFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    int whence;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: whence = SEEK_SET; break;
    case ZLIB_FILEFUNC_SEEK_CUR: whence = SEEK_CUR; break;
    case ZLIB_FILEFUNC_SEEK_END: whence = SEEK_END; break;
    default: return -1;
    }
    if (offset > static_cast<ZPOS64_T>(std::numeric_limits<off_t>::max())) return -1;
    return ::fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK CloseArchiveFile(voidpf, voidpf stream) { return std::fclose(static_cast<FILE*>(stream)); }

// minizip asks this after a short read. The end of the file counts as an error: a record cut off
// by the end of the archive is damage, and minizip would otherwise go on with the fields it did
// not get.
int ZCALLBACK TestArchiveFileError(voidpf, voidpf stream)
{
    auto* file = static_cast<FILE*>(stream);
    return std::ferror(file) != 0 || std::feof(file) != 0;
}

// The same over a descriptor the caller holds: the "file name" minizip passes on is a pointer to
// the descriptor, and the archive is written through a duplicate of it.
voidpf ZCALLBACK OpenArchiveDescriptor(voidpf, const void* descriptor, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0 || descriptor == nullptr) return nullptr;
    const int fd = *static_cast<const int*>(descriptor);
    if (::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    return kcore::DuplicateStdioFile(fd, "wb");
}

zlib_filefunc64_def ArchiveFileFunctions()
{
    zlib_filefunc64_def f{};
    f.zopen64_file = OpenArchiveFile;
    f.zread_file = ReadArchiveFile;
    f.zwrite_file = WriteArchiveFile;
    f.ztell64_file = TellArchiveFile;
    f.zseek64_file = SeekArchiveFile;
    f.zclose_file = CloseArchiveFile;
    f.zerror_file = TestArchiveFileError;
    f.opaque = nullptr;
    return f;
}

bool FitsU32(uint64_t value) { return value <= std::numeric_limits<uint32_t>::max(); }

} // namespace

KOSZipFileIOImpl* KOSZipFileIOImpl::Create() { return new (std::nothrow) KOSZipFileIOImpl(); }

KOSZipFileIOImpl::~KOSZipFileIOImpl()
{
    if (HasArchive()) Close();
}

bool KOSZipFileIOImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSZipFileIO, IID_KOSIO, IID_KOSInterface);
}

bool KOSZipFileIOImpl::GetName(KOSString** out)
{
    *out = new (std::nothrow) KOSStringImpl(m_name);
    return *out != nullptr || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSZipFileIOImpl::Open(const char16_t* name, uint32_t mode)
{
    if (HasArchive()) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    const bool read = (mode & KOS_IO_READ) != 0, write = (mode & KOS_IO_WRITE) != 0;
    const bool create = (mode & KOS_IO_CREATE) != 0;
    if ((read && write) || (read && create) || (write && !create)) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    m_mode = mode;
    m_name = name != nullptr ? name : u"";

    std::string path;
    const bool encoded = kcore::PathFromName(name, path);
    if (!create) {
        if (!encoded) return Fail(KOS_IO_ERROR_NOT_FOUND);
        if (uint32_t code = kcore::ProbeExisting(path); code != 0) return Fail(code);
    }
    if (!read && !write) return Fail(KOS_IO_ERROR_SYSTEM);
    if (!encoded) return Fail(KOS_IO_ERROR_CANNOT_OPEN);

    zlib_filefunc64_def functions = ArchiveFileFunctions();
    if (write) {
        m_writer = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
        return m_writer != nullptr || Fail(KOS_IO_ERROR_CANNOT_OPEN);
    }
    m_reader = unzOpen2_64(path.c_str(), &functions);
    if (m_reader == nullptr) return Fail(KOS_IO_ERROR_CANNOT_OPEN);
    ListEntries();
    if (m_duplicateNames) {
        ForgetEntries();
        unzClose(m_reader);
        m_reader = nullptr;
        return Fail(KOS_IO_ERROR_CANNOT_OPEN);
    }
    return true;
}

bool KOSZipFileIOImpl::OpenDescriptor(int fd, const char16_t* name, uint32_t mode)
{
    if (HasArchive()) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    if (mode != (KOS_IO_WRITE | KOS_IO_CREATE)) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    m_mode = mode;
    m_name = name != nullptr ? name : u"";
    zlib_filefunc64_def functions = ArchiveFileFunctions();
    functions.zopen64_file = OpenArchiveDescriptor;
    m_writer = zipOpen2_64(&fd, APPEND_STATUS_CREATE, nullptr, &functions);
    return m_writer != nullptr || Fail(KOS_IO_ERROR_CANNOT_OPEN);
}

void KOSZipFileIOImpl::ListEntries()
{
    ForgetEntries();
    unz_global_info64 global;
    if (unzGetGlobalInfo64(m_reader, &global) != UNZ_OK) return;
    m_entryCount = global.number_entry;
    if (m_entryCount == 0) {
        m_listComplete = true;
        return;
    }

    // One byte more than the longest stored name, so that every name is read whole.
    std::string nameBuffer(kMaxStoredName + 1, '\0');
    int err = unzGoToFirstFile(m_reader);
    while (err == UNZ_OK) {
        unz_file_info64 info;
        unz64_file_pos place;
        if (unzGetCurrentFileInfo64(m_reader, &info, nameBuffer.data(), nameBuffer.size(), nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            unzGetFilePos64(m_reader, &place) != UNZ_OK)
            break;
        std::string_view stored(nameBuffer.data(), std::min<size_t>(info.size_filename, kMaxStoredName));
        if (!m_places.try_emplace(std::string(stored), EntryPlace{place.pos_in_zip_directory, place.num_of_file})
                 .second)
            m_duplicateNames = true;
        m_names.push_back(kpl::Utf8ToUtf16Lossy(stored));
        err = unzGoToNextFile(m_reader);
    }
    m_listComplete = err == UNZ_END_OF_LIST_OF_FILE;
}

void KOSZipFileIOImpl::ForgetEntries()
{
    std::vector<std::u16string>().swap(m_names);
    std::unordered_map<std::string, EntryPlace>().swap(m_places);
    m_spans.clear();
    m_duplicateNames = false;
    m_listComplete = false;
    m_entryCount = 0;
}

bool KOSZipFileIOImpl::Close()
{
    if (!HasArchive()) return Fail(KOS_IO_ERROR_NOT_OPEN);
    bool entryClosed = !m_entryOpen || CloseEntry();
    ForgetEntries();
    int err = m_writer != nullptr ? zipClose(m_writer, nullptr) : unzClose(m_reader);
    m_writer = nullptr;
    m_reader = nullptr;
    m_level = -1;
    if (err != 0) return Fail(KOS_IO_ERROR_SYSTEM);
    return entryClosed;
}

bool KOSZipFileIOImpl::GetEntryNames(KOSArray** out)
{
    *out = nullptr;
    if (!HasArchive()) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (m_reader == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    KOSArrayImpl* names = KOSArrayImpl::Create();
    if (names == nullptr) return Fail(KOS_IO_ERROR_SYSTEM);
    for (const std::u16string& name : m_names) {
        KOSStringImpl* copy = new (std::nothrow) KOSStringImpl(name);
        if (copy == nullptr) {
            names->Release();
            return Fail(KOS_IO_ERROR_SYSTEM);
        }
        names->Add(copy);
        copy->Release();
    }
    *out = names;
    return true;
}

bool KOSZipFileIOImpl::CheckReading(bool needEntry)
{
    if (!HasArchive()) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (m_reader == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    if (needEntry && !m_entryOpen) return Fail(KOS_IO_ERROR_NOT_OPEN);
    return true;
}

int KOSZipFileIOImpl::Locate(const char16_t* name)
{
    if (name == nullptr) return UNZ_PARAMERROR;
    std::string stored;
    // A name that cannot be encoded matches no stored name.
    if (!StoredName(name, stored)) return UNZ_END_OF_LIST_OF_FILE;
    if (auto it = m_places.find(stored); it != m_places.end()) {
        unz64_file_pos place{it->second.directoryOffset, it->second.number};
        return unzGoToFilePos64(m_reader, &place);
    }
    // Not among the entries before the damage that ended the listing: it may lie behind it.
    return m_listComplete ? UNZ_END_OF_LIST_OF_FILE : UNZ_BADZIPFILE;
}

bool KOSZipFileIOImpl::OpenForReading(Step step, const char16_t* name)
{
    if (!CheckReading(false)) return false;
    if (m_entryOpen) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    int err;
    switch (step) {
    case Step::First: err = m_entryCount == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(m_reader); break;
    case Step::Next: err = unzGoToNextFile(m_reader); break;
    default: err = Locate(name); break;
    }
    if (err != UNZ_OK) return Fail(err == UNZ_END_OF_LIST_OF_FILE ? KOS_IO_ERROR_END : KOS_IO_ERROR_SYSTEM);
    if (unzOpenCurrentFile(m_reader) != UNZ_OK) return Fail(KOS_IO_ERROR_SYSTEM);
    if (!ClaimSpan()) {
        unzCloseCurrentFile(m_reader);
        return Fail(KOS_IO_ERROR_SYSTEM);
    }
    m_entryOpen = true;
    return true;
}

bool KOSZipFileIOImpl::ClaimSpan()
{
    unz_file_info64 info;
    unz64_file_pos place;
    if (unzGetCurrentFileInfo64(m_reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzGetFilePos64(m_reader, &place) != UNZ_OK)
        return false;
    const uint64_t start = unzGetCurrentFileZStreamPos64(m_reader);
    const uint64_t end = start + info.compressed_size;
    if (end < start) return false;
    // The nearest span starting at or before this one, and the first starting after it.
    auto after = m_spans.upper_bound(start);
    if (after != m_spans.end() && after->first < end && after->second.second != place.num_of_file) return false;
    if (after != m_spans.begin()) {
        auto before = std::prev(after);
        if (before->second.first > start && before->second.second != place.num_of_file) return false;
        if (before->first == start && before->second.second == place.num_of_file) return true; // read again
    }
    // An empty entry holds no data to share.
    if (end > start) m_spans.emplace(start, std::make_pair(end, place.num_of_file));
    return true;
}

bool KOSZipFileIOImpl::OpenFirstEntry() { return OpenForReading(Step::First, nullptr); }

bool KOSZipFileIOImpl::OpenNextEntry() { return OpenForReading(Step::Next, nullptr); }

bool KOSZipFileIOImpl::OpenEntry(const char16_t* name)
{
    if (m_writer != nullptr) return StartEntry(name);
    return OpenForReading(Step::ByName, name);
}

namespace {

// The broken-down time an entry is stamped with: SOURCE_DATE_EPOCH when it holds a whole number
// of seconds, else the local time now.
bool WrittenTime(struct tm* out)
{
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (errno == 0 && *end == '\0' && seconds >= 0) {
            const time_t when = static_cast<time_t>(seconds);
            return gmtime_r(&when, out) != nullptr;
        }
    }
    const time_t now = time(nullptr);
    return localtime_r(&now, out) != nullptr;
}

} // namespace

bool KOSZipFileIOImpl::StartEntry(const char16_t* name, bool deflated)
{
    if (m_entryOpen) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    std::string stored;
    if (!StoredName(name, stored) || stored.size() > kMaxStoredName)
        return Fail(KOS_IO_ERROR_SYSTEM);
    // Entries carry the local time they were written (DOS dates hold the years 1980 to 2107), or
    // the time SOURCE_DATE_EPOCH gives in seconds (as UTC), so that what the build writes is the
    // same from one build to the next.
    zip_fileinfo info{};
    struct tm local {};
    if (WrittenTime(&local) && local.tm_year >= 80 && local.tm_year <= 207) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    } else {
        info.tmz_date.tm_mday = 1; // 1980-01-01, the earliest valid DOS date
        info.tmz_date.tm_year = 1980;
    }
    const int method = m_level == 0 && !deflated ? 0 : Z_DEFLATED;
    // The level only marks the entry's header for data deflated elsewhere (1, fastest, when unset).
    const int level = deflated && m_level <= 0 ? 1 : m_level;
    int err = zipOpenNewFileInZip4_64(m_writer, stored.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                      level, deflated ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                      nullptr, 0, 0, kUtf8NameFlag, 0);
    if (err != ZIP_OK) return Fail(KOS_IO_ERROR_SYSTEM);
    m_entryOpen = true;
    m_entryDeflated = deflated;
    return true;
}

bool KOSZipFileIOImpl::OpenDeflatedEntry(const char16_t* name)
{
    if (m_writer == nullptr) return Fail(HasArchive() ? KOS_IO_ERROR_NOT_ALLOWED : KOS_IO_ERROR_NOT_OPEN);
    return StartEntry(name, true);
}

bool KOSZipFileIOImpl::CloseDeflatedEntry(uint64_t size, uint32_t crc)
{
    if (m_writer == nullptr || !m_entryOpen) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (!m_entryDeflated) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    const int err = zipCloseFileInZipRaw64(m_writer, size, crc);
    m_entryOpen = false;
    m_entryDeflated = false;
    return err == ZIP_OK || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSZipFileIOImpl::SetCompressionLevel(uint32_t level)
{
    if (m_writer == nullptr || level > 9) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    m_level = static_cast<int>(level);
    return true;
}

bool KOSZipFileIOImpl::CloseEntry()
{
    if (!HasArchive() || !m_entryOpen) return Fail(KOS_IO_ERROR_NOT_OPEN);
    // An entry of data deflated elsewhere has no size or check sum without CloseDeflatedEntry.
    const bool unfinished = m_entryDeflated;
    int err = m_writer != nullptr ? zipCloseFileInZip(m_writer) : unzCloseCurrentFile(m_reader);
    m_entryOpen = false;
    m_entryDeflated = false;
    if (unfinished) return Fail(KOS_IO_ERROR_SYSTEM);
    return err == 0 || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSZipFileIOImpl::EntrySize(uint64_t* size)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(m_reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return Fail(KOS_IO_ERROR_SYSTEM);
    *size = info.uncompressed_size;
    return true;
}

bool KOSZipFileIOImpl::ReadBytes(uint8_t* to, uint64_t bytes, uint64_t* got)
{
    *got = 0;
    int n = 0;
    while (*got < bytes) {
        auto chunk = static_cast<unsigned>(std::min(bytes - *got, kMaxTransferChunk));
        n = unzReadCurrentFile(m_reader, to + *got, chunk);
        if (n <= 0) break;
        *got += static_cast<unsigned>(n);
        if (static_cast<unsigned>(n) < chunk) break;
    }
    if (*got > 0) return true;
    if (n < 0) return Fail(KOS_IO_ERROR_SYSTEM);
    // The entry's data ended: short of the size the archive claims, the entry is damaged.
    uint64_t size;
    if (!EntrySize(&size)) return false;
    return Fail(unztell64(m_reader) < size ? KOS_IO_ERROR_SYSTEM : KOS_IO_ERROR_END);
}

bool KOSZipFileIOImpl::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (!CheckReading(true)) return false;
    uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
    if (bytes == 0) return true;
    if (buffer == nullptr) return Fail(KOS_IO_ERROR_SYSTEM);
    uint64_t got;
    if (!ReadBytes(static_cast<uint8_t*>(buffer), bytes, &got)) return false;
    if (done != nullptr) *done = static_cast<uint32_t>(got / elementSize);
    return true;
}

bool KOSZipFileIOImpl::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (!HasArchive()) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (m_writer == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    if (!m_entryOpen) return Fail(KOS_IO_ERROR_NOT_OPEN);
    uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
    if (bytes == 0) return true;
    if (buffer == nullptr) return Fail(KOS_IO_ERROR_SYSTEM);
    const auto* from = static_cast<const uint8_t*>(buffer);
    for (uint64_t sent = 0; sent < bytes;) {
        auto chunk = static_cast<unsigned>(std::min(bytes - sent, kMaxTransferChunk));
        if (zipWriteInFileInZip(m_writer, from + sent, chunk) != ZIP_OK) return Fail(KOS_IO_ERROR_SYSTEM);
        sent += chunk;
    }
    if (done != nullptr) *done = count;
    return true;
}

bool KOSZipFileIOImpl::GetPosition(uint32_t* position)
{
    if (!CheckReading(true)) return false;
    uint64_t at = unztell64(m_reader);
    if (!FitsU32(at)) return Fail(KOS_IO_ERROR_SYSTEM);
    *position = static_cast<uint32_t>(at);
    return true;
}

bool KOSZipFileIOImpl::GetSize(uint32_t* size)
{
    if (!CheckReading(true)) return false;
    uint64_t bytes;
    if (!EntrySize(&bytes)) return false;
    if (!FitsU32(bytes)) return Fail(KOS_IO_ERROR_SYSTEM);
    *size = static_cast<uint32_t>(bytes);
    return true;
}

bool KOSZipFileIOImpl::Skip(uint64_t bytes)
{
    uint8_t scratch[kSkipChunk];
    while (bytes > 0) {
        uint64_t got;
        if (!ReadBytes(scratch, std::min<uint64_t>(bytes, sizeof scratch), &got)) return false;
        bytes -= got;
    }
    return true;
}

bool KOSZipFileIOImpl::SetPosition(uint32_t position)
{
    uint32_t at, size;
    if (!GetPosition(&at) || !GetSize(&size)) return false;
    if (position > size) return Fail(KOS_IO_ERROR_SYSTEM);
    if (position == at) return true;
    if (position > at) return Skip(position - at);
    // Reopening the entry starts its data again.
    unzCloseCurrentFile(m_reader);
    if (unzOpenCurrentFile(m_reader) != UNZ_OK) {
        m_entryOpen = false;
        return Fail(KOS_IO_ERROR_SYSTEM);
    }
    return Skip(position);
}

bool KOSZipFileIOImpl::SeekForward(uint32_t bytes, uint32_t* position)
{
    uint32_t at, size;
    if (!GetPosition(&at) || !GetSize(&size)) return false;
    uint64_t target = static_cast<uint64_t>(at) + bytes;
    if (target >= size) return Fail(KOS_IO_ERROR_SYSTEM);
    if (!SetPosition(static_cast<uint32_t>(target))) return false;
    return position == nullptr || GetPosition(position);
}

bool KOSZipFileIOImpl::SeekBackward(uint32_t bytes, uint32_t* position)
{
    uint32_t at;
    if (!GetPosition(&at)) return false;
    if (bytes > at) return Fail(KOS_IO_ERROR_SYSTEM);
    if (!SetPosition(at - bytes)) return false;
    return position == nullptr || GetPosition(position);
}
