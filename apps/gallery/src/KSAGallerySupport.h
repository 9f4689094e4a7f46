// Small services the gallery's manager, items and windows share: path and name functions, the
// primitives of the binary index stream, stream copies, the remembered folder of the file
// dialogs, keyword lists as text, the size class of inserted pictures, and loading and saving of
// content files.
//
// Gallery folder paths always use '\' between their names; disk paths use '/'. None of these
// functions keeps state of its own except the registry value of the last folder.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindow.h"

class KGSImage;
class KGSPrinterGraphics;
class KMSMultimediaClip;
class KOMObject;
class KOMPageObject;
class KWSFileWindow;
class KWSWindow;

// A set of texts in ascending order of their UTF-16 units (the order in which the core's maps
// keep boxed strings): the folders and keywords of an item.
using KSAStringSet = std::set<std::u16string>;

// ---- Paths and names ------------------------------------------------------------------------

// The text before the last '\'; empty when there is none.
std::u16string GetParentPath(std::u16string_view path);
// The text after the last '\'; empty when there is none.
std::u16string GetLastComponent(std::u16string_view path);
// The text up to and including the last '/'; empty when there is none.
std::u16string GetFolderPart(std::u16string_view path);
// The text after the last '.'; empty when there is none.
std::u16string GetExtensionOf(std::u16string_view path);
// The text between the last '/' and the last '.' after it. A path ending with '/' gives its last
// folder name; empty when there is no '/' or no '.' after the last one.
std::u16string GetFileTitle(std::u16string_view path);
// A copy with every unit lower-cased (the SDK's simple case mapping).
std::u16string MakeLowerCopy(std::u16string_view text);
// `text` cut to at most `limit` UTF-16 units, never between the two halves of a surrogate pair
// (a high surrogate the cut would leave alone goes too).
void KSACutText(std::u16string& text, size_t limit);
// The longest keyword an item keeps, in UTF-16 units: as long as the longest name.
inline constexpr size_t KSA_KEYWORD_LIMIT = 128;
// The keywords each cut to KSA_KEYWORD_LIMIT units (never inside a surrogate pair).
KSAStringSet KSACappedKeywords(const KSAStringSet& keywords);
// Every key of `a` and of `b`.
KSAStringSet UniteSets(const KSAStringSet& a, const KSAStringSet& b);
// Whether `path` is the gallery folder `folder` or lies below it ("\A\B" lies in "\A", "\A2"
// does not).
bool KSAPathLiesIn(std::u16string_view path, std::u16string_view folder);
// The local date and time in the locale's date and time representation (strftime's "%c" under
// LC_TIME); empty when the fields are not a valid date.
std::u16string FormatLocalTime(const KOS_DATETIME& time);

// ---- The index stream's primitives (little-endian; each write writes exactly one element) ---

bool WriteU32(KOSIO* stream, uint32_t value);
bool ReadU32(KOSIO* stream, uint32_t* value);
// A u32 count of UTF-16 units, then the units, no terminator.
bool WriteString(KOSIO* stream, std::u16string_view text);
// Reads what WriteString wrote. A count the rest of the stream cannot hold is refused before
// anything is allocated; a failed read leaves `text` empty.
bool ReadString(KOSIO* stream, std::u16string* text);
// A u32 count, then that many strings in the set's order.
bool WriteStringList(KOSIO* stream, const KSAStringSet& list);
// Adds each string read to `list`; stops at the first failure. A count the rest of the stream
// cannot hold (each string needs at least its 4-byte length) is refused at once.
bool ReadStringList(KOSIO* stream, KSAStringSet* list);
// A u32 count of UTF-16 units including the terminating 0, then the units with the 0.
bool WriteTerminatedString(KOSIO* stream, std::u16string_view text);
// The bytes of `stream` not yet read (size - position); 0 when they cannot be told.
uint32_t KSARemainingBytes(KOSIO* stream);

// ---- Copies ---------------------------------------------------------------------------------

// Size of the blocks CopyStream moves.
inline constexpr uint32_t KSA_COPY_BLOCK = 16384;
// Reads blocks of up to KSA_COPY_BLOCK bytes from `source` and writes them to `target` until a
// block is shorter than a full one. On a failed read, or a write of fewer bytes than were read,
// the target goes back to the position it had and the copy fails. `blocksRead` (may be null)
// receives the number of reads made.
bool CopyStream(KOSIO* target, KOSIO* source, uint32_t* blocksRead = nullptr);
// Opens the file for reading and copies it into `target`.
bool CopyFileToStream(KOSIO* target, std::u16string_view path);
// Copies the file `source` to `target` (created or replaced).
bool CopyFileByStream(std::u16string_view source, std::u16string_view target);
// A new file stream opened on `path` with `mode` (KOS_IO_*); null when it cannot be opened.
KOSIO* KSAOpenFile(std::u16string_view path, uint32_t mode);
// The whole file read with one read into a new memory stream (count 1) positioned at its start,
// so that reading it record by record costs no system call; null when the file cannot be read.
KOSIO* KSAReadWholeFile(std::u16string_view path);

// Cuts the text of every KEYWORD element of an item description to KSA_KEYWORD_LIMIT characters
// while the description streams through it, so that a huge keyword is never held whole: the
// markup, CDATA brackets, comments and a started character reference pass unchanged. The
// description is UTF-16 (little- or big-endian, by its byte order mark) or else UTF-8; a
// character counts once however many units it takes.
class KSAKeywordCutter {
public:
    // Appends to `out` what of `data` is kept.
    void Feed(const uint8_t* data, size_t size, std::string& out);

private:
    void Unit(uint32_t unit, const uint8_t* bytes, std::string& out);
    void Text(uint32_t unit, const uint8_t* bytes, std::string& out, bool entities);
    enum class Mode { TEXT, TAG, CDATA, COMMENT };
    enum class Encoding { UNKNOWN, UTF8, UTF16LE, UTF16BE };
    Encoding m_encoding = Encoding::UNKNOWN;
    uint8_t m_pending[2] = {};
    size_t m_pendingSize = 0;
    Mode m_mode = Mode::TEXT;
    std::string m_tag;       // the start of the markup being read (ASCII, bounded)
    uint32_t m_quote = 0;    // the quote an attribute value in the markup is in
    uint32_t m_lastTagUnit = 0;
    uint32_t m_brackets = 0; // ']' (CDATA) or '-' (comment) units held back or seen at the end
    bool m_inKeyword = false, m_copying = true;
    size_t m_kept = 0, m_entity = 0;
};

// The description at `path` through a KSAKeywordCutter, in memory; null when it cannot be read.
KOSIO* KSAReadDescription(std::u16string_view path);
// Whether a file (not a folder) exists at `path`.
bool KSAFileExists(std::u16string_view path);
// The names of the files of `folder` that match `pattern` ("*.xml"); empty when it cannot be read.
std::vector<std::u16string> KSAListFiles(const std::u16string& folder, const char16_t* pattern);
// A file system object of the system object's (its own current folder); null without one.
KDKPtr<KOSFileSystem> KSAFileSystem();

// ---- The modal windows running -------------------------------------------------------------

// Lists `window` (kept) among the gallery's running modal windows for its scope: message boxes
// and the property, file and print dialogs, innermost last. Main thread. While a stop is pending
// (KSACloseModalWindows) no new modal window may run: Refused() is then true and the caller
// answers as if it had been cancelled.
class KSAModalRun {
public:
    explicit KSAModalRun(KWSWindow* window);
    ~KSAModalRun();
    KSAModalRun(const KSAModalRun&) = delete;
    KSAModalRun& operator=(const KSAModalRun&) = delete;
    bool Refused() const { return m_refused; }

private:
    KWSWindow* m_window;
    bool m_refused;
};
// The number of modal windows running.
size_t KSAModalWindowsRunning();
// Asks the running modal windows to close, innermost first, each as its close box does (a
// cancel), and refuses new ones until KSAAllowModalWindows.
void KSACloseModalWindows();
void KSAAllowModalWindows();

// ---- The last folder of the file dialogs ----------------------------------------------------

// Stores `folder` as "Last Path" (UTF-16 with its terminating 0) under the user's
// Applications\Gallery key; an empty folder removes the value.
bool SetLastPath(std::u16string_view folder);
// The stored folder; when it names a folder that no longer exists the value is removed and the
// result is empty.
std::u16string GetLastPath();
// A new file-open dialog (`save` false, `flags` its options) or file-save dialog proposing
// `proposedName`, starting in the remembered folder (no start folder when there is none).
bool ApplyLastPath(bool save, uint32_t flags, const char16_t* proposedName, KWSFileWindow** out);
// Runs `dialog` modally over `parent`; on any result but 0 the chosen folder is remembered (an
// empty one forgets the folder). The dialog's result.
uint32_t RunFileDialog(KWSFileWindow* dialog, KWSWindow* parent);
// The chosen file of an ended dialog: the chosen name joined to the chosen folder; empty when
// no name was chosen.
std::u16string KSAChosenFile(KWSFileWindow* dialog);

// ---- File-type filters ----------------------------------------------------------------------

// Adds `extensions` to the filter `index`, or to a new filter named `name` when `index` is -1
// (made even when `extensions` is null). The filter's index.
int32_t AddFilterExtensions(const std::vector<std::u16string>* extensions, std::u16string_view name, int32_t index,
                            KWSFileWindow* dialog);
// What the insert command offers: every insertable file, notebooks, each other document format,
// pictures, video, sound and flash. Filter names are the program's string-table texts.
void SetupInsertFilters(KWSFileWindow* dialog);
// Only the pictures' filter.
void SetupPictureFilters(KWSFileWindow* dialog);
// The extensions the image manager reads pictures of, type by type.
std::vector<std::u16string> KSAPictureExtensions();
// The extensions of the serializers that load whole documents (the notebook's "ink" only with
// `withInk`), with their descriptions, in registration order.
std::vector<std::pair<std::u16string, std::u16string>> KSADocumentFormats(bool withInk = false);
// The extensions the multimedia manager lists for `kinds` (1 audio, 2 video, 4 flash).
std::vector<std::u16string> KSAMediaExtensions(uint32_t kinds);

// ---- Keywords -------------------------------------------------------------------------------

// The keywords joined by "\n", ordered by their lower-case text (equal lower-case texts keep
// apart by "1"s appended to the sort key).
std::u16string KeywordsToText(const KSAStringSet& keywords);
// Clears `keywords`, then adds every piece of `text` between "\n"s, empty pieces included; the
// piece after the last "\n" only when it is not empty.
void TextToKeywords(std::u16string_view text, KSAStringSet* keywords);

// ---- Pictures and content files -------------------------------------------------------------

// Flags of CreateImageObject: the low byte says what the picture is inserted as (2: a picture
// that may be limited to a size class), bits 8 to 15 the size class (1: 640 x 480, 2: 1024 x 768),
// and the bits 0x10400 keep the picture's own size.
inline constexpr uint32_t KSA_IMAGE_KIND_MASK = 0xFF;
inline constexpr uint32_t KSA_IMAGE_KIND_LIMITED = 2;
inline constexpr uint32_t KSA_IMAGE_KEEP_SIZE = 0x10400;

// The size an inserted picture of `width` x `height` gets: limited to its size class (with a
// tolerance of 30 pixels) only for a bitmap whose flags ask for it, else its own size.
void KSAFitImageSize(uint32_t flags, bool bitmap, float width, float height, float* outWidth, float* outHeight);
// An image object at (0, 0) of the size KSAFitImageSize gives; one reference, or null.
KOMObject* CreateImageObject(uint32_t flags, KGSImage* image);
// Whether the image manager reads the extension (capability 1 or 4).
bool IsImageExtension(std::u16string_view extension);
// The first object the serializer of the path's extension loads; its result code (0 success).
uint32_t LoadDocumentFile(std::u16string_view path, KOMObject** out);
// The picture of an image file the image manager reads; false for anything else.
bool KSALoadImageFile(std::u16string_view path, KGSImage** out);
// A document, picture or clip file as an object (by the lower-cased extension); false when none
// is made.
bool LoadContentFile(std::u16string_view path, uint32_t flags, KOMObject** out);
// "ink" through the notebook serializer (a list of one object), an image extension for an image
// object through its image; anything else fails.
bool SaveContentFile(std::u16string_view path, KOMObject* object);
// What a clip carries by the properties its player publishes as "MM_PROPERTIES" (XML: PROPERTIES
// with PROPERTY children named by NAME): 1 a vote question, 2 a question's result, 3 a session's
// result; false when the clip does not open or carries none of them.
bool GetVoteKind(KMSMultimediaClip* clip, uint32_t* kind);
// The notebook serializer's result code for saving `object` (0 success).
uint32_t SaveDocumentAsInk(std::u16string_view path, KOMObject* object);
// Saves `object` through the serializer of `extension` (by default the path's), as a list of
// one object; the serializer's result code (0 success, 1 without a serializer).
uint32_t KSASaveDocument(std::u16string_view path, KOMObject* object, std::u16string_view extension = {});

// The first page of a document, or null for anything else.
KDKPtr<KOMPageObject> KSAFirstPage(KOMObject* content);

// ---- Printing -------------------------------------------------------------------------------

// One sheet of `printer` (whose job the caller started): 5 % margins, the page number at the
// bottom right over a line, and `object` fitted into the rest, centred and framed.
void PrintPage(KOMObject* object, KGSPrinterGraphics* printer, int32_t pageNumber);
