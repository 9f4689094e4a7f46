#include "KOSFileIOImpl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>

#include "KOSIOFileUtil.h"
#include "KOSStringImpl.h"

KOSFileIOImpl* KOSFileIOImpl::Create() { return new (std::nothrow) KOSFileIOImpl(); }

KOSFileIOImpl::~KOSFileIOImpl()
{
    if (m_file != nullptr) std::fclose(m_file);
}

bool KOSFileIOImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface);
}

bool KOSFileIOImpl::GetName(KOSString** out)
{
    *out = new (std::nothrow) KOSStringImpl(m_name);
    return *out != nullptr || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSFileIOImpl::Open(const char16_t* name, uint32_t mode)
{
    if (m_file != nullptr) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    m_name = name != nullptr ? name : u"";
    m_mode = mode;
    m_lastTransfer = Transfer::None;

    const bool read = (mode & KOS_IO_READ) != 0, write = (mode & KOS_IO_WRITE) != 0;
    const bool create = (mode & KOS_IO_CREATE) != 0;
    std::string path;
    if (!kcore::PathFromName(name, path)) return Fail(create ? KOS_IO_ERROR_CANNOT_OPEN : KOS_IO_ERROR_NOT_FOUND);
    if (!create) {
        if (uint32_t code = kcore::ProbeExisting(path); code != 0) return Fail(code);
    }

    int flags;
    const char* fmode;
    if (read && write) {
        // Reading and writing keeps what the file holds; only a missing file is created.
        flags = O_RDWR | (create ? O_CREAT : 0);
        fmode = "r+b";
    } else if (read) {
        flags = O_RDONLY;
        fmode = "rb";
    } else if (write && create) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        fmode = "wb";
    } else if (write) {
        flags = O_WRONLY | O_CREAT | O_APPEND;
        fmode = "ab";
    } else {
        // Neither read nor write: nothing could be done with the file.
        return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    }
    m_file = kcore::OpenStdioFile(path, flags, fmode);
    if (m_file == nullptr) return Fail(KOS_IO_ERROR_CANNOT_OPEN);
    // A file made for writing cannot be deleted while it is open: the file system's RemoveFile
    // needs this lock. A lock that someone else holds is left to them.
    if (write && create && !read) ::flock(::fileno(m_file), LOCK_EX | LOCK_NB);
    return true;
}

bool KOSFileIOImpl::OpenDescriptor(int fd, const char16_t* name, uint32_t mode)
{
    if (m_file != nullptr) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    if ((mode & (KOS_IO_WRITE | KOS_IO_CREATE)) != (KOS_IO_WRITE | KOS_IO_CREATE)) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    m_name = name != nullptr ? name : u"";
    m_mode = mode;
    m_lastTransfer = Transfer::None;
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return Fail(KOS_IO_ERROR_CANNOT_OPEN);
    m_file = kcore::DuplicateStdioFile(fd, (mode & KOS_IO_READ) != 0 ? "w+b" : "wb");
    return m_file != nullptr || Fail(KOS_IO_ERROR_CANNOT_OPEN);
}

bool KOSFileIOImpl::Close()
{
    if (m_file == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    // fclose lets the file go even when it reports a failure (a late write error).
    int result = std::fclose(m_file);
    m_file = nullptr;
    return result == 0 || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSFileIOImpl::SwitchTo(Transfer next)
{
    if (m_lastTransfer != Transfer::None && m_lastTransfer != next && ::fseeko(m_file, 0, SEEK_CUR) != 0)
        return Fail(KOS_IO_ERROR_SYSTEM);
    m_lastTransfer = next;
    return true;
}

bool KOSFileIOImpl::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (m_file == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((m_mode & KOS_IO_READ) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    if (elementSize == 0 || count == 0) return true;
    if (buffer == nullptr) return Fail(KOS_IO_ERROR_SYSTEM);
    if (!SwitchTo(Transfer::Read)) return false;

    std::clearerr(m_file);
    size_t n = std::fread(buffer, elementSize, count, m_file);
    if (done != nullptr) *done = static_cast<uint32_t>(n);
    if (n > 0) return true;
    if (std::feof(m_file)) return Fail(KOS_IO_ERROR_END);
    return !std::ferror(m_file) || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSFileIOImpl::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (m_file == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((m_mode & KOS_IO_WRITE) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    if (elementSize == 0 || count == 0) return true;
    if (buffer == nullptr) return Fail(KOS_IO_ERROR_SYSTEM);
    if (!SwitchTo(Transfer::Write)) return false;

    size_t n = std::fwrite(buffer, elementSize, count, m_file);
    if (done != nullptr) *done = static_cast<uint32_t>(n);
    return n == count || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSFileIOImpl::Seek(int64_t offset, int whence, uint32_t* position)
{
    if (m_file == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (::fseeko(m_file, static_cast<off_t>(offset), whence) != 0) return Fail(KOS_IO_ERROR_SYSTEM);
    m_lastTransfer = Transfer::None;
    if (position == nullptr) return true;
    return GetPosition(position);
}

bool KOSFileIOImpl::SeekForward(uint32_t bytes, uint32_t* position) { return Seek(bytes, SEEK_CUR, position); }

bool KOSFileIOImpl::SeekBackward(uint32_t bytes, uint32_t* position)
{
    return Seek(-static_cast<int64_t>(bytes), SEEK_CUR, position);
}

bool KOSFileIOImpl::SetPosition(uint32_t position) { return Seek(position, SEEK_SET, nullptr); }

bool KOSFileIOImpl::GetPosition(uint32_t* position)
{
    if (m_file == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    off_t at = ::ftello(m_file);
    if (at < 0 || static_cast<uint64_t>(at) > std::numeric_limits<uint32_t>::max()) return Fail(KOS_IO_ERROR_SYSTEM);
    *position = static_cast<uint32_t>(at);
    return true;
}

bool KOSFileIOImpl::Flush()
{
    if (m_file == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((m_mode & KOS_IO_WRITE) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    return std::fflush(m_file) == 0 || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSFileIOImpl::GetSize(uint32_t* size)
{
    if (m_file == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    off_t at = ::ftello(m_file);
    if (at < 0 || ::fseeko(m_file, 0, SEEK_END) != 0) return Fail(KOS_IO_ERROR_SYSTEM);
    m_lastTransfer = Transfer::None;
    off_t end = ::ftello(m_file);
    if (::fseeko(m_file, at, SEEK_SET) != 0 || end < 0) return Fail(KOS_IO_ERROR_SYSTEM);
    if (static_cast<uint64_t>(end) > std::numeric_limits<uint32_t>::max()) return Fail(KOS_IO_ERROR_SYSTEM);
    *size = static_cast<uint32_t>(end);
    return true;
}
