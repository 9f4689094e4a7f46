// The byte records of the editor object clipboard format: document objects with their metadata,
// animation, type part and region areas; the values, shapes, images, clips and attachments nested
// in them. Every process that loads the editor writes and reads them, so the layout is fixed.
//
// All numbers little-endian, no padding. Primitives: u8, u32, f32; id = 16-byte GUID (u32, u16,
// u16, 8 bytes); counted string = u32 n (UTF-16 units including the final 0), n units, the last 0;
// point list = u32 n, n × (f32 x, f32 y).
//
// Object record:
//   0  u32  type                       24 u32 supported properties (not read back)
//   4  f32  x1, y1 (point 1)           28 u32 defined properties (not read back)
//   12 f32  x2, y2 (point 2)           32 f32 line width, 36 u32 line colour, 40 u32 line style,
//   20 f32  angle                      44 u32 line caps, 48 u32 fill colour, 52 u8 transparency
//   53 u32  m, then m × (counted string name, value record)        metadata
//      u32  s, then s × 28-byte KOM_ANIMATION_STEP                   animation steps
//      u32  t, then t × (u32 set mask, u8 looping)                   animation sets
//      type part: nothing (line, rectangle, ellipse, custom types); polygon: point list;
//        text: counted string (RTF); image: image record; stroke: u32 style, value record of the
//        time stamps (data), point list; multimedia: u8 form, 16-byte id (form 1) or clip by
//        name and path (form 0), image record of the preview; group, layer, collection: u32 n and
//        n object records; page: u32 background mode, u8 has background, its object record, u32 n
//        and n layer records.
//      region part: u32 n areas, each: shape value record, u32 flags, string value record name,
//        string value record value, u32 k, k × (u32 action, u32 accept, u32 reject). 0 for
//        objects without areas.
//   Geometry: a group's child carries the rectangle the group keeps for it; a page puts its size
//   in point 2.
// Value record: 16-byte type id, then by type: string (counted string), XML element (its text as
//   counted string), data (u32 size, bytes), shape (u32 kind; rect/ellipse 4 × f32; polygon point
//   list; complex u32 n, n shape value records), document object (object record), array and list
//   (u32 n, n value records), clip (u8 0, clip by name and path), attachment (u8 folder, counted
//   string path).
// Image record: u8 form; 0 raw: u32 width, u32 height, u32 flags, width × height u32 pixels (at
//   most 200000 pixels); 1 encoded: counted string format ("png", "emf"), u32 size, the bytes.
// Clip by name and path: counted string name, u32 n and n UTF-16 units of the path with its 0.
//
// The reader trusts nothing: every count, size and string is checked against the bytes left
// before anything is allocated, nesting is limited, a raw image may not exceed 200000 pixels, and
// a type it does not know fails the whole read (its length cannot be told).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kom/KOMObject.h"
#include "kos/KOSGeometry.h"

class KGSImage;
class KMSMultimediaClip;
class KWSClipboard;
class KWSWindow;

// The largest raw image: more pixels are written encoded.
inline constexpr uint64_t KOM_CLIPBOARD_RAW_PIXELS = 200000;

class KOMClipboardWriter {
public:
    // Appends the object record; nothing for documents and selections.
    void SaveKOMObjectToMemoryIO(KOMObject* object);
    // Appends a value record; nothing (logged) for a value of a kind the format does not carry.
    void SaveKOSObjectToMemoryIO(KOSInterface* value);
    void SaveKOSShapeToMemoryIO(KOSShape* shape);
    void SaveImageToMemoryIO(KGSImage* image);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    void U32(uint32_t value);

private:
    void U8(uint8_t value);
    void F32(float value);
    void Raw(const void* data, size_t size);
    void String(const char16_t* text);
    void Points(const KOS_POINTF* points, uint32_t count);
    void SaveMetadata(KOMObject* object);
    void SaveAnimation(KOMObject* object);
    void SaveChildrenToMemoryIO(KOMObject* object);
    void SavePagePartToMemoryIO(KOMObject* object);
    void SaveMultimediaPartToMemoryIO(KOMObject* object);
    void SaveClipToMemoryIO(KMSMultimediaClip* clip);
    void SaveClipByNameToMemoryIO(KMSMultimediaClip* clip);
    void SaveAttachmentToMemoryIO(KOSInterface* attachment);
    void SaveRegionsToMemoryIO(KOMObject* object);

    std::vector<uint8_t> m_bytes;
};

class KOMClipboardReader {
public:
    // Reads `data[start, size)`; the bytes must outlive the reader.
    KOMClipboardReader(const uint8_t* data, size_t size, size_t start = 0) : m_data(data), m_size(size), m_pos(start) {}

    // Each sets *out to null first and answers whether it produced a value; a malformed record
    // also makes Failed() true, after which every read fails.
    bool LoadKOMObjectFromMemory(KOMObject** out);
    bool LoadKOSObjectFromMemory(KOSObject** out);
    bool ReadU32(uint32_t* out);

    bool Failed() const { return m_failed; }
    size_t Position() const { return m_pos; }

    // The records come from another process, which may name any file in them: an attachment is
    // taken only when its path is one of `offered`, the files that process put on the clipboard
    // as files; a clip by path only from the user's own plain file (no link, at most 256 MiB,
    // copied before use), a clip in a package only from the user's own plain package, its member
    // inflated to at most 256 MiB with its check sum verified.
    void FromAnotherProcess(std::vector<std::u16string> offered)
    {
        m_foreign = true;
        m_offered = std::move(offered);
    }

private:
    struct Depth;

    bool Fail();
    size_t Left() const { return m_size - m_pos; }
    bool Take(void* out, size_t size);
    bool U8(uint8_t* out);
    bool F32(float* out);
    bool Finite(float* out);
    bool Count(uint32_t* out, size_t minimumItemSize);
    bool String(std::u16string* out);
    bool Points(std::vector<KOS_POINTF>* out);
    bool LoadKOMObjectListFromMemory(KOSList** out, uint32_t parentType);
    bool LoadKOSShapeFromMemory(KOSShape** out);
    bool LoadImageFromMemory(KGSImage** out);
    bool LoadClipFromMemory(KMSMultimediaClip** out);
    bool LoadClipByName(KMSMultimediaClip** out);
    bool LoadAttachmentFromMemory(KOSObject** out);
    bool LoadRegionsFromMemory(KOMObject* object);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos;
    uint32_t m_depth = 0;
    bool m_failed = false;
    bool m_foreign = false;
    std::vector<std::u16string> m_offered;
};

// Copies the user's own file or folder at `source` into a new numbered folder "attachment_<n>"
// of the folder "clipboard" in the per-process temporary folder; `destination` receives the copy
// (the file inside the numbered folder, or the folder itself). Refuses links anywhere in the
// copied tree, entries not owned by the user, anything but plain files and folders, more than
// 4096 entries or 256 MiB; tries at most 1000 folder numbers.
bool KOMCopyAttachmentSource(const std::u16string& source, bool folder, std::u16string* destination);

// Takes the member `entry` of the user's own zip package at `package` (checked as a source of
// KOMCopyAttachmentSource, read through the descriptor so checked) into a new numbered folder as
// KOMCopyAttachmentSource does; `destination` receives the file, named as the member's last
// part. Refuses a member that declares or inflates to more than 256 MiB, or whose check sum is
// wrong.
bool KOMExtractPackageEntry(const std::u16string& package, const std::u16string& entry, std::u16string* destination);

// The paths of the attachments the records of `objects` carry (in metadata values, nested values,
// children, page backgrounds), each once, in the order met. A copy offers these files beside its
// records as a file list, the only place another process takes attachments from.
std::vector<std::u16string> KOMAttachmentPaths(KOSCollection* objects);

// Announces the file list on `clipboard` for `host` to render when `objects` carry attachments.
void KOMOfferAttachmentFiles(KWSClipboard* clipboard, KOSCollection* objects, KWSWindow* host);
