// KSAGalleryItem: one entry of the gallery, a gallery folder or a piece of content (picture,
// background, clip, vote question, lesson or markup) with up to three files in a data folder: an
// XML description, a 50 x 50 PNG preview and a notebook file with the content.
//
// Description (UTF-8 XML written through the locale-aware document):
//   <GALLERY VERSION="3,00,0,0">
//     <KIND SIGNATURE="32 hex" NAME="..." FILE_NAME="x.ink" PREVIEW_FILE_NAME="x.png"
//           CATEGORY="0x%08x" (MULTIMEDIA only) ATTRIBUTES="0x%08x">
//       <FOLDERS><FOLDER><![CDATA[[GALLERY]\Animals]]></FOLDER>...</FOLDERS>   (when it has any)
//       <KEYWORDS><KEYWORD><![CDATA[cat]]></KEYWORD>...</KEYWORDS>
//     </KIND>
//   </GALLERY>
// KIND is FOLDER, IMAGE, BACKGROUND, MULTIMEDIA, VOTE, LESSON or MARKUP; folder items write only
// ATTRIBUTES. A folder path that starts with a root folder's path is written with the root's
// placeholder ([GALLERY], [VOTE], [IMPORTS], [MARKUPS]).
//
// Index record (gallery.dat, little-endian, no padding): i32 kind, 16 signature bytes, u32
// category, string name, string XML file name, string preview file name, string content file
// name, u32 attributes, string set folders, string set keywords (string = u32 count of UTF-16
// units + units; string set = u32 count + strings).
//
// The signature is the MD5 of the content file's bytes followed by the kind as a little-endian
// u32. File names read from a description or an index must be plain file names: they later name
// files that are moved and deleted.
//
// Items are counted through the SDK's atomic counter and used by the main thread and the
// manager's worker; nothing else in them is locked (the manager arranges who touches what).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "KSAGallerySupport.h"
#include "kos/KOSIO.h"
#include "kos/KOSInterface.h"
#include "kos/KOSXML.h"

class KGSImage;
class KOMObject;
class KSAGalleryManager;

enum KSA_ITEM_KIND : int32_t {
    KSA_ITEM_NONE = -1,
    KSA_ITEM_FOLDER = 0,
    KSA_ITEM_IMAGE = 1,
    KSA_ITEM_BACKGROUND = 2,
    KSA_ITEM_MULTIMEDIA = 3,
    KSA_ITEM_VOTE = 4,
    KSA_ITEM_LESSON = 5,
    KSA_ITEM_MARKUP = 6,
};

// Flags of CreateFromObject: a page becomes a MARKUP rather than a BACKGROUND.
inline constexpr uint32_t KSA_CREATE_MARKUP = 0x1;

struct KSA_ITEM_SIGNATURE {
    uint8_t bytes[16]{};
    auto operator<=>(const KSA_ITEM_SIGNATURE&) const = default;
};

// 32 lower-case hexadecimal digits, first byte first.
std::u16string KSASignatureToHex(const KSA_ITEM_SIGNATURE& signature);
// False (signature untouched) unless `text` is exactly 32 hexadecimal digits.
bool KSASignatureFromHex(std::u16string_view text, KSA_ITEM_SIGNATURE* signature);
// Whether `name` may name a file of an item: not empty, no '/', not "." or "..", no NUL.
bool KSAIsPlainFileName(std::u16string_view name);

class KSAGalleryItem final : public KOSInterface {
public:
    // ---- Creation: each hands out a new item with one reference, or nothing ----------------
    // A folder item for `path` in the manager's data folder, its file named at once.
    static bool CreateFolderItem(KSAGalleryManager* manager, std::u16string_view path, KSAGalleryItem** out,
                                 bool builtIn, bool isProtected);
    // A content item made from a clone of `object`: content, signature, preview and description
    // written into `dataFolder`; filed in `folder` when it is not empty.
    static bool CreateFromObject(KSAGalleryManager* manager, KSAGalleryItem** out, KOMObject* object,
                                 uint32_t flags, std::u16string_view folder, std::u16string_view dataFolder);
    // The item of the description `dataFolder` + `xmlFileName`.
    static bool LoadFromXmlFile(KSAGalleryManager* manager, std::u16string_view dataFolder,
                                std::u16string_view xmlFileName, KSAGalleryItem** out);
    // The item of the kind element of a description; every root placeholder of its folders maps
    // to `substituteRoot` when that is not empty.
    static bool ReadFromElement(KSAGalleryManager* manager, KSAGalleryItem** out, KOSXMLElement* element,
                                std::u16string_view xmlFileName, std::u16string_view dataFolder,
                                std::u16string_view substituteRoot);
    // The item of one index record; its data folder is the manager's.
    static bool ReadIndexRecord(KSAGalleryManager* manager, KOSIO* stream, KSAGalleryItem** out);

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // ---- Fields ------------------------------------------------------------------------------
    KSA_ITEM_KIND GetKind() const { return m_kind; }
    bool IsFolder() const { return m_kind == KSA_ITEM_FOLDER; }
    uint32_t GetCategory() const { return m_category; }
    // The name of a content item; for a folder the text after the last '\' of its first folder.
    std::u16string GetDisplayName() const;
    const std::u16string& GetLowerName() const { return m_lowerName; }
    const std::u16string& GetKey() const { return m_key; }
    const KSAStringSet& GetFolders() const { return m_folders; }
    const KSAStringSet& GetKeywords() const { return m_keywords; }
    uint32_t GetAttributes() const { return m_attributes; }
    void SetAttributes(uint32_t attributes) { m_attributes = attributes; }
    const KSA_ITEM_SIGNATURE& GetSignature() const { return m_signature; }
    const std::u16string& GetDataFolder() const { return m_dataFolder; }
    const std::u16string& GetXmlFileName() const { return m_xmlFileName; }
    const std::u16string& GetPreviewFileName() const { return m_previewFileName; }
    const std::u16string& GetContentFileName() const { return m_contentFileName; }
    std::u16string GetContentPath() const { return m_dataFolder + m_contentFileName; }
    bool IsBuiltIn() const { return m_builtIn; }
    bool IsProtected() const { return m_protected; }
    bool IsFromFile() const { return m_fromFile; }

    // A content item's new name: renames its files and updates its key. Folders ignore it.
    void SetName(std::u16string_view name);
    // A folder item with folders also renames its file and updates its key.
    void SetFolders(const KSAStringSet& folders);
    // Each keyword is cut to KSA_KEYWORD_LIMIT units, as names are.
    void SetKeywords(const KSAStringSet& keywords) { m_keywords = KSACappedKeywords(keywords); }
    // key = lower-case name + the signature in hexadecimal; the manager re-sorts the item.
    void UpdateKey();

    // ---- Files -------------------------------------------------------------------------------
    // Names the files after the display name (a " (n)" counter from 2 against other files) and
    // moves them on disk, into `newDataFolder` when it is not empty. Always true.
    bool RenameFiles(std::u16string_view newDataFolder = {});
    bool MoveToDataFolder(std::u16string_view folder);
    // Writes the description (built-in items are never written).
    bool Save();
    // Save for many items of a large data folder: the description is written in `scratchFolder`
    // (a folder of the same file system ending in '/') and moved over its place, as a file
    // replaced in place looks through its whole folder for stale temporaries.
    bool SaveThrough(std::u16string_view scratchFolder);
    bool WriteXml(KOSIO* stream, std::u16string_view folderFilter);
    bool ReadXml(KOSXMLElement* element, std::u16string_view substituteRoot);
    bool WriteIndexRecord(KOSIO* stream);
    // n.xml, and for content items n.png and n.ink, into a collection archive.
    bool ExportToArchive(KOSZipFileIO* archive, uint32_t index, std::u16string_view folderFilter);
    bool LoadContent(KOMObject** out);
    bool SaveContent(KOMObject* object);
    bool ComputeSignature();
    // Draws the preview of `object`, writes it to the preview file and hands it out when asked.
    bool MakePreview(KOMObject* object, KGSImage** out);
    bool GetPreviewImage(KGSImage** out);
    bool Regenerate();
    void DeleteFiles();

    // ---- Folders and search ------------------------------------------------------------------
    bool MatchesText(std::u16string_view text) const;
    void MergeFrom(const KSAGalleryItem& source, bool takeName);
    void RemoveFolder(std::u16string_view path);
    // Folders at or below `oldPath` move below `newPath`; dropped when `newPath` is empty.
    void RenameFolder(std::u16string_view oldPath, std::u16string_view newPath);
    // Files the item into `target` (no source), or copies the folders at or below `source` below
    // `target`. True when the caller should save the item.
    bool CopyFolder(std::u16string_view source, std::u16string_view target);

private:
    explicit KSAGalleryItem(KSAGalleryManager* manager);
    ~KSAGalleryItem() = default;

    bool FillFromObject(KOMObject* object, uint32_t flags, std::u16string_view folder);
    // The base of the file names: the display name with unsafe characters replaced and the rest
    // lower-cased.
    std::u16string FileBase() const;
    bool IsContent() const { return m_kind > KSA_ITEM_FOLDER; }

    KSAGalleryManager* m_manager; // not counted: the manager outlives its items' work
    int32_t m_refCount = 1;
    bool m_fromFile = false;
    KSA_ITEM_KIND m_kind = KSA_ITEM_NONE;
    uint32_t m_category = 0xFFFFFFFF;
    std::u16string m_name;
    std::u16string m_lowerName;
    std::u16string m_dataFolder;
    std::u16string m_xmlFileName, m_previewFileName, m_contentFileName;
    uint32_t m_attributes = 0;
    KSAStringSet m_folders;
    KSAStringSet m_keywords;
    KSA_ITEM_SIGNATURE m_signature;
    bool m_builtIn = false;
    bool m_protected = false;
    std::u16string m_key;
    std::u16string m_pendingXmlPath;
};

// The element name of a kind ("FOLDER" ... "MARKUP"); null for KSA_ITEM_NONE.
const char16_t* KSAKindElementName(KSA_ITEM_KIND kind);
