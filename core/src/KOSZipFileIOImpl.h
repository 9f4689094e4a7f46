// KOSZipFileIOImpl: the zip archive stream, over minizip and zlib.
//
// An archive is opened for reading (KOS_IO_READ alone: entries are listed, found and read) or
// for building a new one (KOS_IO_WRITE | KOS_IO_CREATE: an existing file of the name is
// replaced, and the archive is complete only after Close); every other mode is refused. The data
// operations of KOSIO work on the open entry's uncompressed bytes; positioning inside an entry
// decompresses (a backward move reopens the entry and reads up to the target).
//
// Entries written: deflated at zlib's default level or at the level set (stored for level 0),
// general-purpose flag 0x0800 (UTF-8 name), no extra fields, no comment, no modification time (minizip is given a zero date and time; it
// stores time 0 and date 0x0020). Entry names cross the interface unchanged apart from the
// UTF-16/UTF-8 conversion: '/' separates folders both inside the archive and on this system. A
// stored name that is not UTF-8 is listed with U+FFFD for each bad sequence.
//
// An archive without entries (nothing but its end record) does not open for reading: minizip
// takes an end record at offset 0 for a missing one, and Open fails with
// KOS_IO_ERROR_CANNOT_OPEN.
//
// An archive is outside input: nothing is allocated from a size or count it claims and names are
// listed at their full stored length. An entry whose data ends before the size its header claims
// fails to read there with KOS_IO_ERROR_SYSTEM (not KOS_IO_ERROR_END); data that runs beyond it
// is cut at the claimed size, and CloseEntry reports the check-sum mismatch.
//
// Records that share data are refused, as zip bombs use them to inflate one block of data many
// times: an archive listing a name twice does not open (KOS_IO_ERROR_CANNOT_OPEN), and an entry
// whose compressed data overlaps that of another entry opened before does not open
// (KOS_IO_ERROR_SYSTEM).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "KOSRefCounted.h"
#include "kos/KOSIO.h"

class KOSZipFileIOImpl final : public KOSRefCounted<KOSZipFileIO> {
public:
    // Null when it cannot be allocated.
    static KOSZipFileIOImpl* Create();
    ~KOSZipFileIOImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return m_mode; }
    bool Open(const char16_t* name, uint32_t mode) override;
    // Builds a new archive (KOS_IO_WRITE | KOS_IO_CREATE only) in the file open on `fd`.
    bool OpenDescriptor(int fd, const char16_t* name, uint32_t mode) override;
    // Closes an open entry first. The archive is closed afterwards even when closing reports a
    // failure (the library has let it go by then).
    bool Close() override;
    bool IsOpen() override { return HasArchive(); }
    bool SetTimeout(uint32_t milliseconds) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetTimeout(uint32_t* milliseconds) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    // Read mode only. The end of the entry fails with KOS_IO_ERROR_END.
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    // Write mode only.
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    // Read mode only: a forward move must stay before the end of the entry; moves that cannot be
    // made fail with KOS_IO_ERROR_SYSTEM.
    bool SeekForward(uint32_t bytes, uint32_t* position) override;
    bool SeekBackward(uint32_t bytes, uint32_t* position) override;
    bool GetPosition(uint32_t* position) override;
    bool SetPosition(uint32_t position) override;
    bool Flush() override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_lastError; }

    bool GetEntryNames(KOSArray** out) override;
    bool OpenFirstEntry() override;
    bool OpenNextEntry() override;
    bool OpenEntry(const char16_t* name) override;
    // The entry is closed afterwards even when closing reports a failure (a read entry whose
    // check sum does not match, a written entry that could not be finished).
    bool CloseEntry() override;
    // Write mode only; kept until the archive is closed.
    bool SetCompressionLevel(uint32_t level) override;
    bool OpenDeflatedEntry(const char16_t* name) override;
    bool CloseDeflatedEntry(uint64_t size, uint32_t crc) override;

private:
    enum class Step : uint8_t { First, Next, ByName };
    // Where an entry's record sits in the central directory.
    struct EntryPlace {
        uint64_t directoryOffset;
        uint64_t number;
    };

    KOSZipFileIOImpl() = default;
    bool Fail(uint32_t code)
    {
        m_lastError = code;
        return false;
    }
    bool HasArchive() const { return m_reader != nullptr || m_writer != nullptr; }
    // The checks every entry operation of read mode starts with.
    bool CheckReading(bool needEntry);
    void ListEntries();
    void ForgetEntries();
    int Locate(const char16_t* name);
    bool OpenForReading(Step step, const char16_t* name);
    bool StartEntry(const char16_t* name, bool deflated = false);
    // Reads up to `bytes` of the open entry; false (with the code) only when nothing came.
    bool ReadBytes(uint8_t* to, uint64_t bytes, uint64_t* got);
    bool Skip(uint64_t bytes);
    bool EntrySize(uint64_t* size);

    uint32_t m_mode = 0;
    // zlib's level of the entries written; -1 is zlib's default.
    int m_level = -1;
    // minizip's handles: one of them while an archive is open.
    void* m_reader = nullptr;
    void* m_writer = nullptr;
    bool m_entryOpen = false;
    // Write mode: the open entry takes data deflated by the caller.
    bool m_entryDeflated = false;
    // Read mode: the entry names in archive order, and where each stored name (its bytes) sits.
    std::vector<std::u16string> m_names;
    std::unordered_map<std::string, EntryPlace> m_places;
    bool m_duplicateNames = false;
    // Read mode: where the compressed data of each entry opened so far lies in the file: its
    // start, its end and the entry's number.
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> m_spans;
    // False when the current entry's data overlaps another entry's.
    bool ClaimSpan();
    // False when the central directory could not be read to its end: a name missing from
    // m_places may then lie behind the damage, which is what looking it up reports.
    bool m_listComplete = false;
    uint64_t m_entryCount = 0;
    std::u16string m_name;
    uint32_t m_lastError = KOS_IO_ERROR_NONE;
};
