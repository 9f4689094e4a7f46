// KOMInkSerializerImpl: the native notebook format, extension "ink".
//
// A notebook is a zip package whose entry `objects.xml` holds the object tree (see
// docs/NOTEBOOK-FORMAT.md for its elements and attributes):
//
//   <OBJECTS VERSION="4.0.0.0">
//     <DOCUMENT CURRENTPAGE="i"> METADATA? ANIMATION? PAGE* </DOCUMENT>
//   </OBJECTS>
//
// Load results: 0 loaded (the document appended to the list), 1 failed (no list, no memory),
// 3 the file does not exist, 4 not a notebook (not a zip package, no or malformed objects.xml,
// no DOCUMENT), 5 written by a newer version (first version number above 4).
// Save results: 0 written, 1 failed (nothing to write, read-only target, write error, a package
// the reader would refuse or cut short: BeyondReaderLimits), KOM_SAVE_TOO_LARGE when objects.xml
// passes the 1 GiB the reader takes (the save stops at the page where it passed). A save that
// cut texts longer than they show to what shows (when whole they would pass what the reader
// takes) tells its progress listener how many (KOM_SAVE_STATE_TEXTS_CUT) before it returns 0. A failed
// save leaves the previous file as it was: the package is written beside the target under a
// temporary name, flushed to the disk and renamed over it only once complete, with the previous
// file's mode and owner. A target reached through symbolic links is the file they lead to (the
// links stay); temporary files of earlier saves that were killed are removed. The document is
// written under its lock from first page to last, so the file holds one state of it. objects.xml
// is deflated in parts on several threads while the tree is being written (one deflate stream,
// the same text as WriteObjectsXml gives), and read back page by page on several threads.
//
// Loading refuses (4) a package that holds more than it can: objects.xml beyond the limits of
// KOMInkText.h, more bytes or entry reads than the package's size allows, records sharing data,
// an entry whose check sum is wrong (see docs/NOTEBOOK-FORMAT.md).
//
// The serializer keeps no state besides its reference count: loads and saves may run at once on
// several threads.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "kom/KOMObjectFactory.h"

class KOSIO;
class KOSZipFileIO;
namespace kom_ink {
struct WrittenTree;
}

// Load and save results of the notebook format.
enum : uint32_t {
    KOM_LOAD_OK = 0,
    KOM_LOAD_FAILED = 1,
    KOM_LOAD_NOT_FOUND = 3,
    KOM_LOAD_INVALID_FORMAT = 4,
    KOM_LOAD_NEWER_VERSION = 5,
    KOM_SAVE_OK = 0,
    KOM_SAVE_FAILED = 1,
};

class KOMInkSerializerImpl final : public KOMSerializer {
public:
    static KOMInkSerializerImpl* Create();

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetExtension(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    uint32_t GetCapabilities() override { return KOM_SERIALIZER_CAN_LOAD | KOM_SERIALIZER_CAN_SAVE; }
    uint32_t GetModeFlags(uint32_t operation) override
    {
        return operation == 1 || operation == 2 ? uint32_t{KOM_SERIALIZER_WHOLE_DOCUMENT} : 0u;
    }
    // `reserved` (a password) is not read; `progress` hears of the load once (state 1, total and
    // current 0), before anything is read.
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* reserved, KOSEventListener* progress,
                  uint32_t flag) override;
    // `width`, `height` and `templateFolder` are not used. `progress` hears of each page (state 2,
    // total the page count, current its position from 1) before it is written, on the thread
    // that writes the package and with no document lock held.
    uint32_t Save(KOSCollection* objects, const char16_t* path, uint32_t width, uint32_t height,
                  const char16_t* templateFolder, KOSEventListener* progress, uint32_t flag) override;

    // Entries of the package besides objects.xml: name, bytes.
    using Entries = std::vector<std::pair<std::u16string, std::string>>;
    // The object tree of a document as objects.xml holds it (UTF-8), the entries it names, and
    // what the reader counts of it.
    static bool WriteObjectsXml(KOMDocumentObject* document, std::string& out, Entries* entries = nullptr,
                                kom_ink::WrittenTree* written = nullptr);
    // A document from an objects.xml stream, the other entries read from `package` (texts are
    // left out without one), clips made from the package file at `path` (left out without one):
    // a load result, `out` set only for 0.
    static uint32_t ReadObjectsXml(KOSIO* stream, KOMDocumentObject** out, KOSZipFileIO* package = nullptr,
                                   const char16_t* path = nullptr);

    // Why the reader would refuse a package the writer made, or skip an object of it: a package
    // of `packageBytes` bytes holding objects.xml as `tree` counts it and the other entries of
    // those names and sizes. Null when the reader takes it whole. A save that gets a reason fails
    // with it and keeps the previous file.
    static const char16_t* BeyondReaderLimits(const kom_ink::WrittenTree& tree,
                                              const std::vector<std::pair<std::u16string, uint64_t>>& entries,
                                              uint64_t packageBytes);

private:
    KOMInkSerializerImpl() = default;
    ~KOMInkSerializerImpl() = default;
    std::atomic<uint32_t> m_refCount{1};
};
