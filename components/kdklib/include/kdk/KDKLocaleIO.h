// KDKLocaleIO: a file or zip-package stream that never loses the file it replaces.
//
// Opening with KOS_IO_WRITE | KOS_IO_CREATE does not touch the file of that name: the new
// content goes to a temporary file beside it (kpl::FileReplacement: the file a chain of symbolic
// links leads to is replaced and the links stay; the stream writes through the descriptor that
// made the temporary), and Close puts it in place only after everything was written and the
// inner stream closed without an error: with the previous file's mode and owner, flushed to the
// disk, renamed over the old one in one step. Until then the old file stays where it was,
// readable as the previous version (the locale document merges the other languages from it while
// saving). When a write, a flush, an entry or the close fails, or when the writer calls Discard,
// Close removes the temporary file and the old file is left as it was. A killed save leaves a
// temporary file, which the next save of the same file removes.
//
// Other operations go to the inner stream (the stream factory's file or zip stream). Names are
// resolved like the inner stream resolves them: relative to the process's current folder.
// A read-only file is not opened for writing. One thread uses a stream at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kdk/KDKString.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"

namespace kpl {
class FileReplacement;
}

KOS_DEFINE_ID(IID_KDKLocaleIO, "{B95E7E37-B1F5-4AFE-B004-97B2E203AE5D}");

class KDKLocaleIO final : public KOSZipFileIO {
public:
    enum class Kind { File, Zip };

    // Takes the stream and object factories and a file-system object (from the system object)
    // from `root`.
    // Check IsUsable before use.
    KDKLocaleIO(KOSRoot* root, Kind kind);

    // False when a service was missing and the stream cannot work.
    bool IsUsable() const { return m_inner != nullptr && m_fileSystem != nullptr && m_objectFactory != nullptr; }
    bool IsZip() const { return m_kind == Kind::Zip; }
    // The absolute path of the previous version of what is being written: the file this open
    // replaces, or the `previous` file given to Open; empty when there is none.
    const std::u16string& GetPreviousPath() const { return m_previousPath; }
    // The entry of a zip package the stream is at, or empty.
    const std::u16string& GetEntryName() const { return m_entryName; }
    // Gives up the content written since Open: Close keeps the previous file. Used by a writer
    // whose save failed part-way.
    void Discard() { m_failed = true; }

    // KOSInterface
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    // Its own id, KOSIO and KOSInterface; KOSZipFileIO only over a zip package.
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSIO
    // The name given to Open (not the temporary file's).
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return m_inner ? m_inner->GetMode() : 0; }
    // Open(nullptr, name, mode).
    bool Open(const char16_t* name, uint32_t mode) override;
    // Opens `name`; with KOS_IO_CREATE the previous version of the content is `previous` (null:
    // `name` itself), which GetPreviousPath then names while the stream is open. A `previous`
    // other than `name` is only read from, never moved, changed or removed (a "save as" keeps
    // the original file); `name`, when it exists, is replaced only at a successful Close as
    // described above. Fails on a read-only `name`.
    bool Open(const char16_t* previous, const char16_t* name, uint32_t mode);
    // Closes the inner stream, then puts the new file in place or, after a failure, removes it.
    // False when the new content did not replace the old file.
    bool Close() override;
    bool IsOpen() override { return m_inner && m_inner->IsOpen(); }
    bool SetTimeout(uint32_t milliseconds) override;
    bool GetTimeout(uint32_t* milliseconds) override;
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t bytes, uint32_t* position) override;
    bool SeekBackward(uint32_t bytes, uint32_t* position) override;
    bool GetPosition(uint32_t* position) override;
    bool SetPosition(uint32_t position) override;
    bool Flush() override;
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_lastError; }
    // KOSZipFileIO: over a zip package only (KOS_IO_ERROR_NOT_ALLOWED otherwise). The stream
    // keeps the name of the entry it is at.
    bool GetEntryNames(KOSArray** out) override;
    bool OpenFirstEntry() override;
    bool OpenNextEntry() override;
    bool OpenEntry(const char16_t* name) override;
    bool CloseEntry() override;

private:
    ~KDKLocaleIO() override;
    // Records the inner stream's code after a failed operation; answers `ok`.
    bool Pass(bool ok);
    // The same for operations that change the content being written.
    bool PassWrite(bool ok);
    bool Fail(uint32_t code);
    bool IsZipInner() const { return m_zip != nullptr; }

    int32_t m_refCount = 1;
    Kind m_kind;
    std::u16string m_previousPath; // the previous version: the target or the `previous` file
    std::unique_ptr<kpl::FileReplacement> m_replacement; // while new content is written
    bool m_failed = false;          // the new content must not replace the old file
    KOSIO* m_inner = nullptr;
    KOSZipFileIO* m_zip = nullptr;  // m_inner's zip interface, not counted separately
    uint32_t m_entryIndex = 0;
    std::u16string m_entryName;
    KOSFileSystem* m_fileSystem = nullptr;
    KOSObjectFactory* m_objectFactory = nullptr;
    // Over a zip package: the entry names, listed when the first entry is opened.
    std::vector<std::u16string> m_entries;
    uint32_t m_lastError = KOS_IO_ERROR_NONE;
};

// Clears `out` and appends 8 characters, each of '0'-'9' and 'A'-'Z', drawn at random (from a
// generator of its own: the process's rand() sequence is neither used nor reseeded).
void KDKMakeRandomName(KDKString& out);

// A new stream over a plain file (one reference); false (out null) without the stream factory
// or the system object.
bool KDKCreateLocaleIO(KOSRoot* root, KDKLocaleIO** out);
// The same over a zip package.
bool KDKCreateLocaleZipIO(KOSRoot* root, KDKLocaleIO** out);
