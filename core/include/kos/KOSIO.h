// Byte streams. Every stream of the suite (file, memory, zip entry, serial port, socket, device)
// implements KOSIO with the same contract:
// - Open modes are bit sets of KOS_IO_READ, KOS_IO_WRITE and KOS_IO_CREATE.
// - A failing operation answers false and stores its code (KOS_IO_ERROR_...), which GetLastError
//   reports; a successful operation leaves the stored code as it was; a new stream starts at 0.
// - Read and Write move whole elements: `done` receives the number of elements moved. `done` and
//   the seeks' `position` may be null when the caller does not want them.
// - Positions, sizes and counts are unsigned 32-bit; a value that does not fit fails with
//   KOS_IO_ERROR_SYSTEM rather than being cut short.
// - Streams keep a plain reference count: one thread uses a stream at a time.
// - Names are NUL-terminated UTF-16; file names reach the file system as UTF-8.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSIO, "{034EAF8D-630B-48B9-A8A0-1A781AAC4B7E}");
KOS_DEFINE_ID(IID_KOSZipFileIO, "{6E6CD340-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSIOFactory, "{876D8753-4454-4E78-9F34-D9EC6F82F66C}");

// Open modes (KOSIO::Open, KOSIO::GetMode).
inline constexpr uint32_t KOS_IO_READ = 0x1;
inline constexpr uint32_t KOS_IO_WRITE = 0x2;
// The file need not exist. Without it the file must exist, and a write-only file stream appends.
inline constexpr uint32_t KOS_IO_CREATE = 0x4;

// Error codes (KOSIO::GetLastError).
inline constexpr uint32_t KOS_IO_ERROR_NONE = 0;
// The operating system or the runtime reported a failure (read, write, seek, close, allocation).
inline constexpr uint32_t KOS_IO_ERROR_SYSTEM = 1;
inline constexpr uint32_t KOS_IO_ERROR_TIMEOUT = 2;
// Nothing left to read, or a position beyond the end; a zip entry that does not exist.
inline constexpr uint32_t KOS_IO_ERROR_END = 3;
inline constexpr uint32_t KOS_IO_ERROR_NOT_FOUND = 5;
// Cannot be opened, or access denied.
inline constexpr uint32_t KOS_IO_ERROR_CANNOT_OPEN = 6;
// The stream (zip stream: an entry) is not open.
inline constexpr uint32_t KOS_IO_ERROR_NOT_OPEN = 7;
inline constexpr uint32_t KOS_IO_ERROR_ALREADY_OPEN = 8;
// Not allowed in the stream's open mode, or not supported by this kind of stream.
inline constexpr uint32_t KOS_IO_ERROR_NOT_ALLOWED = 9;

// Byte orders (KOSIOFactory::CreateByteOrderIO).
inline constexpr uint32_t KOS_BYTE_ORDER_BIG_ENDIAN = 0;
inline constexpr uint32_t KOS_BYTE_ORDER_LITTLE_ENDIAN = 1;
inline constexpr uint32_t KOS_BYTE_ORDER_MACHINE = 0xFFFFFFFFu;

class KOSIO : public KOSInterface {
public:
    // A copy of the name given to the last Open; one reference to the caller. False (out null)
    // for a stream that keeps no name.
    virtual bool GetName(KOSString** out) = 0;
    // The mode given to the last Open; 0 before the first.
    virtual uint32_t GetMode() = 0;
    // Fails with KOS_IO_ERROR_ALREADY_OPEN on an open stream. A failed Open leaves it closed.
    virtual bool Open(const char16_t* name, uint32_t mode) = 0;
    // Fails with KOS_IO_ERROR_NOT_OPEN on a closed stream. The name and mode stay readable.
    virtual bool Close() = 0;
    virtual bool IsOpen() = 0;
    // Streams without time-outs fail with KOS_IO_ERROR_NOT_ALLOWED.
    virtual bool SetTimeout(uint32_t milliseconds) = 0;
    virtual bool GetTimeout(uint32_t* milliseconds) = 0;
    // Reads up to `count` elements of `elementSize` bytes; true when at least one element came,
    // also when fewer than `count` did.
    virtual bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) = 0;
    // Writes `count` elements; true only when all of them were written.
    virtual bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) = 0;
    // Moves by `bytes` from the current position; `position` receives the new position.
    virtual bool SeekForward(uint32_t bytes, uint32_t* position) = 0;
    virtual bool SeekBackward(uint32_t bytes, uint32_t* position) = 0;
    virtual bool GetPosition(uint32_t* position) = 0;
    // Absolute position from the start.
    virtual bool SetPosition(uint32_t position) = 0;
    virtual bool Flush() = 0;
    // Total length; the position does not change.
    virtual bool GetSize(uint32_t* size) = 0;
    virtual uint32_t GetLastError() = 0;
    // Opens the stream for new content (`mode` holds KOS_IO_WRITE | KOS_IO_CREATE) in the file
    // the caller created and holds open on `fd`, empty and open for writing (and for reading when
    // `mode` asks for it). The stream writes through a descriptor of its own for the same open
    // file and never opens a file by name, so nothing put in the file's place meanwhile is
    // written to; the caller's descriptor stays the caller's. `name` is what GetName answers.
    // Streams that do not write files answer false (KOS_IO_ERROR_NOT_ALLOWED where they keep codes).
    virtual bool OpenDescriptor(int /*fd*/, const char16_t* /*name*/, uint32_t /*mode*/) { return false; }
};

// A zip archive opened either for reading (KOS_IO_READ alone) or for building a new archive
// (KOS_IO_WRITE | KOS_IO_CREATE), never both. The KOSIO data operations work on the current
// entry's uncompressed bytes; at most one entry is open at a time. Entry names are UTF-8 with '/'
// between folders inside the archive and reach callers with '/' too. Every entry written is
// marked as having a UTF-8 name and deflated at zlib's default level unless a level is set.
class KOSZipFileIO : public KOSIO {
public:
    // Read mode: a new array of copies of the entry names in archive order; one reference to the
    // caller. Fails with out null: no archive KOS_IO_ERROR_NOT_OPEN, write mode
    // KOS_IO_ERROR_NOT_ALLOWED.
    virtual bool GetEntryNames(KOSArray** out) = 0;
    // Read mode: opens the first entry, or the entry after the current one. No (further) entry:
    // KOS_IO_ERROR_END.
    virtual bool OpenFirstEntry() = 0;
    virtual bool OpenNextEntry() = 0;
    // Write mode: starts a new entry of that name. Read mode: opens the entry of exactly that name
    // (case-sensitive); a missing entry fails with KOS_IO_ERROR_END, a damaged archive with
    // KOS_IO_ERROR_SYSTEM.
    virtual bool OpenEntry(const char16_t* name) = 0;
    virtual bool CloseEntry() = 0;
    // Write mode: how the entries started afterwards are compressed: 0 stores them as they are
    // (zip method 0), 1 (fastest) to 9 (smallest) deflate at that zlib level. Streams that do not
    // build archives, and other levels, fail with KOS_IO_ERROR_NOT_ALLOWED.
    virtual bool SetCompressionLevel(uint32_t /*level*/) { return false; }
    // Write mode: starts a new entry whose data the caller has deflated: Write takes raw deflate
    // data (no zlib header or trailer, ending with a final block), and CloseDeflatedEntry ends
    // the entry with the size and CRC-32 of the bytes that data inflates to. CloseEntry on such an
    // entry closes it as unfinished and fails. Streams that do not build archives answer false.
    virtual bool OpenDeflatedEntry(const char16_t* /*name*/) { return false; }
    virtual bool CloseDeflatedEntry(uint64_t /*size*/, uint32_t /*crc*/) { return false; }
};

// The serial port stream's interface comes with that stream.
class KOSSerialIO;

// The stream factory, a core service registered in the root. Every creator hands out a new,
// closed stream with one reference to the caller.
class KOSIOFactory : public KOSInterface {
public:
    virtual bool CreateFileIO(KOSIO** out) = 0;
    virtual bool CreateSerialIO(KOSSerialIO** out) = 0;
    virtual bool CreateZipFileIO(KOSZipFileIO** out) = 0;
    // A stream that reads and writes the elements of `inner` in `byteOrder` (KOS_BYTE_ORDER_...).
    // For the machine's own order `out` is `inner` itself with one more reference; otherwise a new
    // wrapper that holds `inner` and closes it when the wrapper is destroyed. False (out null)
    // for a null inner stream or an unknown order.
    virtual bool CreateByteOrderIO(KOSIO* inner, uint32_t byteOrder, KOSIO** out) = 0;
    virtual bool CreateMemoryIO(KOSIO** out) = 0;
    // Always false; out is left untouched.
    virtual bool CreateReservedIO(KOSIO** out) = 0;
};
