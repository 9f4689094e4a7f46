#include "KSAGalleryItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "KSAGalleryIds.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKLocaleIO.h"
#include "kdk/KDKLocaleXMLDocument.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKVersion.h"
#include "kdk/KDKXML.h"
#include "kdk/MD5.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSFileSystem.h"
#include "kpl/text.h"

namespace {

constexpr char16_t kVersion[] = u"3,00,0,0";
constexpr size_t kMaxFileNameBytes = 255; // Linux's limit on one name

const char16_t* const kKindNames[] = {u"FOLDER", u"IMAGE", u"BACKGROUND", u"MULTIMEDIA", u"VOTE", u"LESSON", u"MARKUP"};

KSA_ITEM_KIND KindOfElement(std::u16string_view name)
{
    for (int32_t i = 0; i < 7; ++i)
        if (name == kKindNames[i]) return static_cast<KSA_ITEM_KIND>(i);
    return KSA_ITEM_NONE;
}

std::u16string Hex32(uint32_t value)
{
    std::u16string text = u"0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += u"0123456789abcdef"[(value >> shift) & 0xF];
    return text;
}

// "0x%x": optional 0x, then hexadecimal digits; false when there are none.
bool ParseHex(std::u16string_view text, uint32_t* value)
{
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.remove_prefix(2);
    uint32_t result = 0;
    size_t digits = 0;
    for (char16_t c : text) {
        uint32_t d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else break;
        result = result << 4 | d;
        ++digits;
    }
    if (digits == 0) return false;
    *value = result;
    return true;
}

void MoveItemFile(const std::u16string& from, const std::u16string& to)
{
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    if (fs.IsValid()) fs->MoveFile(from.c_str(), to.c_str());
}

void RemoveItemFile(const std::u16string& path)
{
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    if (fs.IsValid()) fs->RemoveFile(path.c_str());
}

size_t Utf8Length(std::u16string_view text) { return kpl::ToUtf8(text).size(); }

// `base` cut at a character boundary so that base + suffix fits in one file name.
std::u16string FitName(std::u16string base, std::u16string_view suffix)
{
    const size_t suffixBytes = Utf8Length(suffix);
    while (!base.empty() && Utf8Length(base) + suffixBytes > kMaxFileNameBytes) {
        base.pop_back();
        if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF) base.pop_back();
    }
    return base + std::u16string(suffix);
}

std::u16string AttributeText(KOSXMLElement* element, const char16_t* name)
{
    std::u16string value;
    KDKXMLGetAttribute(element, name, value);
    return value;
}

// The text of an element: its text and CDATA children joined.
std::u16string TextOf(KOSXMLNode* node)
{
    std::u16string text;
    KDKPtr<KOSXMLNode> child;
    if (node == nullptr || !node->GetFirstChild(&child)) return text;
    while (child.IsValid()) {
        const uint32_t type = child->GetNodeType();
        KDKPtr<KOSXMLCharacterData> data;
        KDKPtr<KOSString> part;
        if ((type == KOS_XML_TEXT_NODE || type == KOS_XML_CDATA_SECTION_NODE) &&
            child->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) && data.IsValid() &&
            data->GetData(&part) && part.IsValid())
            text.append(part->GetBuffer(), part->GetLength());
        KDKPtr<KOSXMLNode> next;
        if (!child->GetNextSibling(&next)) break;
        child = next;
    }
    return text;
}

KDKPtr<KOMObject> AsObject(KOSInterface* object)
{
    KDKPtr<KOMObject> result;
    if (object != nullptr) object->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&result));
    return result;
}

std::u16string MetaText(KOMObject* object, const char16_t* key)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSString> text;
    if (object == nullptr || !object->GetMetaData(key, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) || !text.IsValid())
        return {};
    return std::u16string(text->GetBuffer(), text->GetLength());
}

// The locale-aware document of item descriptions, with its localized nodes registered.
KDKPtr<KDKLocaleXMLDocument> CreateItemDocument()
{
    KDKPtr<KDKLocaleXMLDocument> document;
    document.Attach(new KDKLocaleXMLDocument(KDKLocaleXMLDocument::kAllFeatures, KDKRoot.Get(), nullptr));
    if (!document->IsUsable()) return {};
    for (const char16_t* kind : {u"IMAGE", u"BACKGROUND", u"MULTIMEDIA", u"LESSON", u"MARKUP", u"VOTE"})
        document->AddLocalizedContent(kind, KOS_XML_ATTRIBUTE_NODE, u"NAME");
    document->AddLocalizedContent(u"FOLDERS", KOS_XML_ELEMENT_NODE, nullptr);
    document->AddLocalizedContent(u"KEYWORDS", KOS_XML_ELEMENT_NODE, nullptr);
    return document;
}

bool AppendTextElement(KOSXMLElement* parent, const char16_t* name, const std::u16string& text)
{
    KDKPtr<KOSXMLElement> element;
    KDKPtr<KOSXMLCharacterData> data;
    return KDKXMLFactory->CreateElement(name, &element) && KDKXMLFactory->CreateCDATASection(text.c_str(), &data) &&
           element->AppendChild(data.Get()) && parent->AppendChild(element.Get());
}

} // namespace

const char16_t* KSAKindElementName(KSA_ITEM_KIND kind)
{
    return kind >= KSA_ITEM_FOLDER && kind <= KSA_ITEM_MARKUP ? kKindNames[kind] : nullptr;
}

std::u16string KSASignatureToHex(const KSA_ITEM_SIGNATURE& signature)
{
    std::u16string text;
    for (uint8_t b : signature.bytes) {
        text += u"0123456789abcdef"[b >> 4];
        text += u"0123456789abcdef"[b & 0xF];
    }
    return text;
}

bool KSASignatureFromHex(std::u16string_view text, KSA_ITEM_SIGNATURE* signature)
{
    if (text.size() != 32) return false;
    KSA_ITEM_SIGNATURE result;
    for (size_t i = 0; i < 32; ++i) {
        const char16_t c = text[i];
        uint8_t d;
        if (c >= u'0' && c <= u'9') d = static_cast<uint8_t>(c - u'0');
        else if (c >= u'a' && c <= u'f') d = static_cast<uint8_t>(c - u'a' + 10);
        else if (c >= u'A' && c <= u'F') d = static_cast<uint8_t>(c - u'A' + 10);
        else return false;
        result.bytes[i / 2] = static_cast<uint8_t>(result.bytes[i / 2] << 4 | d);
    }
    *signature = result;
    return true;
}

bool KSAIsPlainFileName(std::u16string_view name)
{
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos &&
           name.find(char16_t(0)) == std::u16string_view::npos;
}

// ---- Life ---------------------------------------------------------------------------------------

KSAGalleryItem::KSAGalleryItem(KSAGalleryManager* manager)
    : m_manager(manager), m_dataFolder(manager != nullptr ? manager->DataFolder() : std::u16string())
{
}

uint32_t KSAGalleryItem::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : ++m_refCount);
}

uint32_t KSAGalleryItem::Release()
{
    const int32_t count = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount) : --m_refCount;
    if (count == 0) delete this;
    return static_cast<uint32_t>(count);
}

bool KSAGalleryItem::QueryInterface(const GUID* id, void** out)
{
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    AddRef();
    *out = static_cast<KOSInterface*>(this);
    return true;
}

bool KSAGalleryItem::CreateFolderItem(KSAGalleryManager* manager, std::u16string_view path, KSAGalleryItem** out,
                                      bool builtIn, bool isProtected)
{
    *out = nullptr;
    auto* item = new KSAGalleryItem(manager);
    item->m_kind = KSA_ITEM_FOLDER;
    item->m_folders.insert(std::u16string(path));
    item->m_builtIn = builtIn;
    item->m_protected = isProtected;
    const bool named = item->RenameFiles();
    item->m_key = item->m_lowerName + KSASignatureToHex(item->m_signature);
    *out = item;
    return named;
}

bool KSAGalleryItem::CreateFromObject(KSAGalleryManager* manager, KSAGalleryItem** out, KOMObject* object,
                                      uint32_t flags, std::u16string_view folder, std::u16string_view dataFolder)
{
    *out = nullptr;
    if (object == nullptr) return false;
    auto* item = new KSAGalleryItem(manager);
    item->m_dataFolder = std::u16string(dataFolder);
    if (!item->FillFromObject(object, flags, folder)) {
        item->Release();
        return false;
    }
    *out = item;
    return true;
}

bool KSAGalleryItem::FillFromObject(KOMObject* object, uint32_t flags, std::u16string_view folder)
{
    KDKPtr<KOSObject> copy;
    KDKPtr<KOMObject> clone;
    if (!object->Clone(&copy) || !(clone = AsObject(copy.Get())).IsValid()) return false;
    const char16_t* defaultName = u"STR_NEW_OBJECT";
    switch (clone->GetType()) {
    case KOM_TYPE_MULTIMEDIA: {
        KDKPtr<KOMMultimediaObject> media;
        KMSMultimediaClip* clip = nullptr; // lent by the object
        uint32_t vote = 0;
        if (clone->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&media)) && media.IsValid())
            media->GetClip(&clip);
        if (GetVoteKind(clip, &vote)) {
            m_kind = KSA_ITEM_VOTE;
            defaultName = vote == 1 ? u"STR_NEW_VOTE_QUESTION"
                          : vote == 2 ? u"STR_NEW_VOTE_QUESTION_RESULT"
                                      : u"STR_NEW_VOTE_SESSION_RESULT";
        } else {
            m_kind = KSA_ITEM_MULTIMEDIA;
            m_category = clip != nullptr ? static_cast<uint32_t>(clip->GetKind()) : 0xFFFFFFFF;
        }
        break;
    }
    case KOM_TYPE_PAGE:
        m_kind = (flags & KSA_CREATE_MARKUP) != 0 ? KSA_ITEM_MARKUP : KSA_ITEM_BACKGROUND;
        defaultName = u"STR_NEW_BACKGROUND";
        break;
    case KOM_TYPE_DOCUMENT:
        m_kind = KSA_ITEM_LESSON;
        defaultName = u"STR_NEW_LESSON";
        break;
    default: m_kind = KSA_ITEM_IMAGE; break;
    }
    if (!folder.empty()) m_folders = {std::u16string(folder)};

    std::u16string name = MetaText(object, u"NAME");
    if (name.empty()) {
        const std::u16string source = MetaText(clone.Get(), u"SOURCE_FILE");
        if (!source.empty()) {
            const size_t slash = source.find_last_of(u"/\\");
            const size_t dot = source.rfind(u'.');
            if (slash != std::u16string::npos && dot != std::u16string::npos && dot > slash + 1)
                name = source.substr(slash + 1, dot - slash - 1);
            clone->SetMetaData(u"SOURCE_FILE", nullptr, 0);
        }
    }
    if (name.empty()) {
        const std::u16string text = m_manager != nullptr ? m_manager->String(defaultName) : std::u16string();
        name = m_manager != nullptr ? m_manager->MakeUniqueName(text.empty() ? defaultName : text) : defaultName;
    }
    SetName(name);
    return SaveContent(clone.Get()) && ComputeSignature() && MakePreview(clone.Get(), nullptr) && Save();
}

bool KSAGalleryItem::LoadFromXmlFile(KSAGalleryManager* manager, std::u16string_view dataFolder,
                                     std::u16string_view xmlFileName, KSAGalleryItem** out)
{
    *out = nullptr;
    KDKPtr<KDKLocaleXMLDocument> document = CreateItemDocument();
    KDKPtr<KOSIO> stream;
    stream.Attach(KSAReadDescription(std::u16string(dataFolder) + std::u16string(xmlFileName)));
    KDKPtr<KOSXMLElement> root;
    if (!document.IsValid() || !stream.IsValid() || !document->Load(stream.Get()) ||
        !document->GetDocumentElement(&root) || !root.IsValid())
        return false;
    for (const KDKPtr<KOSXMLElement>& child : KDKXMLChildElementList(root.Get()))
        return ReadFromElement(manager, out, child.Get(), xmlFileName, dataFolder, {});
    return false;
}

bool KSAGalleryItem::ReadFromElement(KSAGalleryManager* manager, KSAGalleryItem** out, KOSXMLElement* element,
                                     std::u16string_view xmlFileName, std::u16string_view dataFolder,
                                     std::u16string_view substituteRoot)
{
    *out = nullptr;
    if (element == nullptr || !KSAIsPlainFileName(xmlFileName)) return false;
    auto* item = new KSAGalleryItem(manager);
    item->m_dataFolder = std::u16string(dataFolder);
    item->m_xmlFileName = std::u16string(xmlFileName);
    item->m_fromFile = true;
    if (!item->ReadXml(element, substituteRoot)) {
        item->Release();
        return false;
    }
    *out = item;
    return true;
}

bool KSAGalleryItem::ReadXml(KOSXMLElement* element, std::u16string_view substituteRoot)
{
    const std::u16string name = AttributeText(element, u"NAME");
    const std::u16string fileName = AttributeText(element, u"FILE_NAME");
    const std::u16string previewName = AttributeText(element, u"PREVIEW_FILE_NAME");
    const std::u16string attributes = AttributeText(element, u"ATTRIBUTES");
    const std::u16string category = AttributeText(element, u"CATEGORY");
    const std::u16string signature = AttributeText(element, u"SIGNATURE");
    KSA_ITEM_SIGNATURE digest;
    if (!signature.empty() && !KSASignatureFromHex(signature, &digest)) return false;

    KSAStringSet folders, keywords;
    if (KDKPtr<KOSXMLElement> list; KDKXMLGetChildElement(element, u"FOLDERS", &list)) {
        for (const KDKPtr<KOSXMLElement>& folder : KDKXMLChildElementList(list.Get())) {
            if (KDKXMLTagName(folder.Get()) != u"FOLDER") continue;
            std::u16string path = TextOf(folder.Get());
            for (uint32_t root = 0; root < KSA_ROOT_COUNT && m_manager != nullptr; ++root) {
                const std::u16string_view placeholder = KSA_ROOT_PLACEHOLDERS[root];
                if (path.compare(0, placeholder.size(), placeholder) != 0) continue;
                path = (substituteRoot.empty() ? m_manager->RootPath(static_cast<KSA_ROOT>(root))
                                               : std::u16string(substituteRoot)) +
                       path.substr(placeholder.size());
                break;
            }
            folders.insert(std::move(path));
        }
    }
    if (KDKPtr<KOSXMLElement> list; KDKXMLGetChildElement(element, u"KEYWORDS", &list))
        for (const KDKPtr<KOSXMLElement>& keyword : KDKXMLChildElementList(list.Get()))
            if (KDKXMLTagName(keyword.Get()) == u"KEYWORD") {
                std::u16string text = TextOf(keyword.Get());
                KSACutText(text, KSA_KEYWORD_LIMIT);
                keywords.insert(std::move(text));
            }

    const KSA_ITEM_KIND kind = KindOfElement(KDKXMLTagName(element));
    if (kind == KSA_ITEM_NONE || folders.empty()) return false;
    if (kind == KSA_ITEM_FOLDER) {
        if (m_manager != nullptr && *folders.begin() == m_manager->RootPath(KSA_ROOT_GALLERY)) return false;
    } else {
        // These names later name files that are moved and deleted: plain names in the item's
        // own folder only.
        if (name.empty() || !KSAIsPlainFileName(fileName)) return false;
        if (!previewName.empty() && !KSAIsPlainFileName(previewName)) return false;
    }
    m_kind = kind;
    m_folders = std::move(folders);
    m_keywords = std::move(keywords);
    if (!signature.empty()) m_signature = digest;
    if (!attributes.empty()) ParseHex(attributes, &m_attributes);
    if (!category.empty()) ParseHex(category, &m_category);
    m_contentFileName = fileName;
    m_previewFileName = previewName;
    if (IsContent()) {
        m_name = name;
        m_lowerName = MakeLowerCopy(name);
    }
    m_key = m_lowerName + KSASignatureToHex(m_signature);
    return true;
}

bool KSAGalleryItem::ReadIndexRecord(KSAGalleryManager* manager, KOSIO* stream, KSAGalleryItem** out)
{
    *out = nullptr;
    uint32_t kind = 0;
    KSA_ITEM_SIGNATURE signature;
    uint32_t done = 0;
    if (!ReadU32(stream, &kind) || kind > KSA_ITEM_MARKUP || !stream->Read(signature.bytes, 16, 1, &done) || done != 1)
        return false;
    auto* item = new KSAGalleryItem(manager);
    item->m_kind = static_cast<KSA_ITEM_KIND>(kind);
    item->m_signature = signature;
    bool ok = ReadU32(stream, &item->m_category) && ReadString(stream, &item->m_name) &&
              ReadString(stream, &item->m_xmlFileName) && ReadString(stream, &item->m_previewFileName) &&
              ReadString(stream, &item->m_contentFileName) && ReadU32(stream, &item->m_attributes) &&
              ReadStringList(stream, &item->m_folders) && ReadStringList(stream, &item->m_keywords);
    item->m_keywords = KSACappedKeywords(item->m_keywords);
    ok = ok && KSAIsPlainFileName(item->m_xmlFileName) &&
         (item->m_previewFileName.empty() || KSAIsPlainFileName(item->m_previewFileName)) &&
         (item->m_contentFileName.empty() || KSAIsPlainFileName(item->m_contentFileName));
    if (!ok) {
        item->Release();
        return false;
    }
    item->m_lowerName = MakeLowerCopy(item->m_name);
    item->m_key = item->m_lowerName + KSASignatureToHex(item->m_signature);
    *out = item;
    return true;
}

bool KSAGalleryItem::WriteIndexRecord(KOSIO* stream)
{
    uint32_t done = 0;
    return WriteU32(stream, static_cast<uint32_t>(m_kind)) && stream->Write(m_signature.bytes, 16, 1, &done) &&
           done == 1 && WriteU32(stream, m_category) && WriteString(stream, m_name) &&
           WriteString(stream, m_xmlFileName) && WriteString(stream, m_previewFileName) &&
           WriteString(stream, m_contentFileName) && WriteU32(stream, m_attributes) &&
           WriteStringList(stream, m_folders) && WriteStringList(stream, m_keywords);
}

// ---- Names and keys -------------------------------------------------------------------------------

std::u16string KSAGalleryItem::GetDisplayName() const
{
    if (IsContent()) return m_name;
    return m_folders.empty() ? std::u16string() : GetLastComponent(*m_folders.begin());
}

void KSAGalleryItem::SetName(std::u16string_view name)
{
    if (IsFolder() || name == m_name) return;
    m_name = std::u16string(name);
    m_lowerName = MakeLowerCopy(name);
    RenameFiles();
    UpdateKey();
}

void KSAGalleryItem::SetFolders(const KSAStringSet& folders)
{
    m_folders = folders;
    if (IsFolder() && !m_folders.empty()) {
        RenameFiles();
        UpdateKey();
    }
}

void KSAGalleryItem::UpdateKey()
{
    m_key = m_lowerName + KSASignatureToHex(m_signature);
    if (m_manager != nullptr) m_manager->OnItemKeyChanged(this);
}

std::u16string KSAGalleryItem::FileBase() const
{
    std::u16string base = IsFolder() ? (m_folders.empty() ? std::u16string() : GetLastComponent(*m_folders.begin()))
                                     : m_name;
    for (char16_t& c : base) {
        const char16_t substitute = KSAGalleryManager::SubstituteCharacter(c);
        c = substitute != 0 ? substitute : kpl::ToLower16(c);
    }
    return base;
}

bool KSAGalleryItem::RenameFiles(std::u16string_view newDataFolder)
{
    const std::u16string oldXml = m_xmlFileName.empty() ? u"" : m_dataFolder + m_xmlFileName;
    const std::u16string oldPreview = m_previewFileName.empty() ? u"" : m_dataFolder + m_previewFileName;
    const std::u16string oldContent = m_contentFileName.empty() ? u"" : m_dataFolder + m_contentFileName;
    const bool moving = !newDataFolder.empty();
    if (moving) m_dataFolder = std::u16string(newDataFolder);

    const std::u16string base = FileBase();
    auto names = [&](const std::u16string& counter, std::u16string* xml, std::u16string* preview,
                     std::u16string* content) {
        if (IsFolder()) {
            *xml = FitName(base, u"-folder" + counter + u".xml");
            preview->clear();
            content->clear();
        } else {
            *xml = FitName(base, counter + u".xml");
            *preview = FitName(base, counter + u".png");
            *content = FitName(base, counter + u".ink");
        }
    };
    auto collides = [&](const std::u16string& name, const std::u16string& old) {
        if (name.empty()) return false;
        const std::u16string path = m_dataFolder + name;
        return path != old && KSAFileExists(path);
    };
    std::u16string xml, preview, content;
    names(u"", &xml, &preview, &content);
    for (uint32_t n = 2; collides(xml, oldXml) || collides(preview, oldPreview) || collides(content, oldContent); ++n)
        names(u" (" + kpl::FromUtf8(std::to_string(n)) + u")", &xml, &preview, &content);

    m_xmlFileName = xml;
    if (IsContent()) {
        m_previewFileName = preview;
        m_contentFileName = content;
    }
    auto move = [&](const std::u16string& old, const std::u16string& name) {
        if (old.empty() || name.empty()) return false;
        const std::u16string now = m_dataFolder + name;
        if (old == now && !moving) return false;
        if (old != now) MoveItemFile(old, now);
        return true;
    };
    if (IsContent()) {
        move(oldPreview, m_previewFileName);
        move(oldContent, m_contentFileName);
    }
    if (move(oldXml, m_xmlFileName) && IsContent()) m_pendingXmlPath = m_dataFolder + m_xmlFileName;
    return true;
}

bool KSAGalleryItem::MoveToDataFolder(std::u16string_view folder)
{
    if (folder == m_dataFolder) return true;
    return RenameFiles(folder);
}

// ---- Description ----------------------------------------------------------------------------------

bool KSAGalleryItem::Save()
{
    if (m_builtIn) return false;
    RenameFiles();
    bool written = false;
    if (!m_xmlFileName.empty()) {
        KDKPtr<KDKLocaleIO> stream;
        stream.Attach(new KDKLocaleIO(KDKRoot.Get(), KDKLocaleIO::Kind::File));
        const std::u16string path = m_dataFolder + m_xmlFileName;
        if (stream->IsUsable() &&
            stream->Open(m_pendingXmlPath.empty() ? nullptr : m_pendingXmlPath.c_str(), path.c_str(),
                         KOS_IO_WRITE | KOS_IO_CREATE)) {
            written = WriteXml(stream.Get(), {});
            if (!written) stream->Discard();
            written = stream->Close() && written;
        }
        if (written && m_manager != nullptr && m_dataFolder == m_manager->DataFolder()) m_manager->DiscardIndexOnce();
    }
    m_pendingXmlPath.clear();
    return written;
}

bool KSAGalleryItem::SaveThrough(std::u16string_view scratchFolder)
{
    if (m_builtIn || m_xmlFileName.empty() || scratchFolder.empty()) return false;
    const std::u16string scratch = std::u16string(scratchFolder) + m_xmlFileName;
    KDKPtr<KDKLocaleIO> stream;
    stream.Attach(new KDKLocaleIO(KDKRoot.Get(), KDKLocaleIO::Kind::File));
    bool written = stream->IsUsable() && stream->Open(nullptr, scratch.c_str(), KOS_IO_WRITE | KOS_IO_CREATE);
    if (written) {
        written = WriteXml(stream.Get(), {});
        if (!written) stream->Discard();
        written = stream->Close() && written;
    }
    // Renamed over the description the item's files were made with.
    const std::u16string path = m_dataFolder + m_xmlFileName;
    written = written && std::rename(kpl::ToUtf8(scratch).c_str(), kpl::ToUtf8(path).c_str()) == 0;
    if (!written) RemoveItemFile(scratch);
    if (written && m_manager != nullptr && m_dataFolder == m_manager->DataFolder()) m_manager->DiscardIndexOnce();
    m_pendingXmlPath.clear();
    return written;
}

bool KSAGalleryItem::WriteXml(KOSIO* stream, std::u16string_view folderFilter)
{
    if (m_builtIn) return true;
    const char16_t* kindName = KSAKindElementName(m_kind);
    KDKPtr<KDKLocaleXMLDocument> document = CreateItemDocument();
    KDKPtr<KOSXMLElement> root, kind, folders, keywords;
    if (kindName == nullptr || !document.IsValid() || !KDKXMLFactory.IsValid() ||
        !KDKXMLFactory->CreateElement(u"GALLERY", &root) || !root->SetAttribute(u"VERSION", kVersion) ||
        !document->AppendChild(root.Get()) || !KDKXMLFactory->CreateElement(kindName, &kind) ||
        !root->AppendChild(kind.Get()))
        return false;
    if (IsContent()) {
        kind->SetAttribute(u"SIGNATURE", KSASignatureToHex(m_signature).c_str());
        kind->SetAttribute(u"NAME", m_name.c_str());
        kind->SetAttribute(u"FILE_NAME", m_contentFileName.c_str());
        kind->SetAttribute(u"PREVIEW_FILE_NAME", m_previewFileName.c_str());
        if (m_kind == KSA_ITEM_MULTIMEDIA) kind->SetAttribute(u"CATEGORY", Hex32(m_category).c_str());
    }
    kind->SetAttribute(u"ATTRIBUTES", Hex32(m_attributes).c_str());
    const bool everyFolder =
        folderFilter.empty() || (m_manager != nullptr && m_manager->Modes().generateGallery);
    if (!m_folders.empty()) {
        if (!KDKXMLFactory->CreateElement(u"FOLDERS", &folders) || !kind->AppendChild(folders.Get())) return false;
        for (const std::u16string& folder : m_folders) {
            if (!everyFolder && !KSAPathLiesIn(folder, folderFilter)) continue;
            std::u16string text = folder;
            for (uint32_t r = 0; r < KSA_ROOT_COUNT && m_manager != nullptr; ++r) {
                const std::u16string& rootPath = m_manager->RootPath(static_cast<KSA_ROOT>(r));
                if (!rootPath.empty() && text.compare(0, rootPath.size(), rootPath) == 0) {
                    text = KSA_ROOT_PLACEHOLDERS[r] + text.substr(rootPath.size());
                    break;
                }
            }
            if (!AppendTextElement(folders.Get(), u"FOLDER", text)) return false;
        }
    }
    if (!KDKXMLFactory->CreateElement(u"KEYWORDS", &keywords) || !kind->AppendChild(keywords.Get())) return false;
    for (const std::u16string& keyword : m_keywords)
        if (!AppendTextElement(keywords.Get(), u"KEYWORD", keyword)) return false;
    return document->Save(stream);
}

bool KSAGalleryItem::ExportToArchive(KOSZipFileIO* archive, uint32_t index, std::u16string_view folderFilter)
{
    if (m_builtIn) return true;
    const std::u16string number = kpl::FromUtf8(std::to_string(index));
    const std::u16string xmlEntry = number + u".xml";
    if (!archive->OpenEntry(xmlEntry.c_str())) return false;
    // The description in the archive names the files as the archive does.
    const std::u16string preview = m_previewFileName, content = m_contentFileName;
    if (IsContent()) {
        m_previewFileName = number + u".png";
        m_contentFileName = number + u".ink";
    }
    bool ok = WriteXml(archive, folderFilter);
    m_previewFileName = preview;
    m_contentFileName = content;
    ok = archive->CloseEntry() && ok;
    if (!ok || !IsContent()) return ok;
    for (const auto& [entry, file] : {std::pair{number + u".png", preview}, {number + u".ink", content}}) {
        if (!archive->OpenEntry(entry.c_str())) return false;
        ok = CopyFileToStream(archive, m_dataFolder + file);
        ok = archive->CloseEntry() && ok;
        if (!ok) return false;
    }
    return true;
}

// ---- Content, signature and preview ---------------------------------------------------------------

bool KSAGalleryItem::SaveContent(KOMObject* object)
{
    KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    if (object == nullptr || !objects.IsValid() || !KDKObjectFactory.IsValid() || m_contentFileName.empty())
        return false;
    KDKPtr<KOMObject> document;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory->CreateList(&list)) return false;
    if (object->GetType() == KOM_TYPE_DOCUMENT) {
        document = object;
    } else {
        KDKPtr<KOMPageObject> page;
        if (object->GetType() == KOM_TYPE_PAGE) {
            object->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page));
        } else {
            KOSRECT bounds{};
            object->GetBoundingRect(&bounds);
            object->Move(-bounds.left, -bounds.top, 0, 0);
            KDKPtr<KOSList> members, layers;
            KDKPtr<KOMLayerObject> layer;
            if (!KDKObjectFactory->CreateList(&members) || !KDKObjectFactory->CreateList(&layers)) return false;
            members->AddTail(object);
            if (!objects->CreateLayer(members.Get(), &layer) || !layer.IsValid()) return false;
            layers->AddTail(layer.Get());
            if (!objects->CreatePage(bounds.right - bounds.left, bounds.bottom - bounds.top, 0xFFFFFFFF, layers.Get(),
                                     &page))
                return false;
        }
        if (!page.IsValid()) return false;
        list->AddTail(page.Get());
        KDKPtr<KOMDocumentObject> made;
        if (!objects->CreateDocument(list.Get(), &made) || !made.IsValid()) return false;
        document = AsObject(made.Get());
    }
    return document.IsValid() && SaveDocumentAsInk(m_dataFolder + m_contentFileName, document.Get()) == 0;
}

bool KSAGalleryItem::ComputeSignature()
{
    MD5Context context;
    MD5Init(&context);
    KDKPtr<KOSIO> stream;
    stream.Attach(KSAOpenFile(m_dataFolder + m_contentFileName, KOS_IO_READ));
    bool ok = stream.IsValid() && !m_contentFileName.empty();
    if (ok) {
        uint8_t block[4096];
        for (;;) {
            uint32_t got = 0;
            stream->Read(block, 1, sizeof block, &got);
            MD5Update(&context, block, static_cast<int32_t>(got));
            if (got < sizeof block) break;
        }
        const uint32_t kind = static_cast<uint32_t>(m_kind);
        const uint8_t bytes[4] = {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8),
                                  static_cast<uint8_t>(kind >> 16), static_cast<uint8_t>(kind >> 24)};
        MD5Update(&context, bytes, 4);
    }
    MD5Final(&context, m_signature.bytes);
    UpdateKey();
    return ok;
}

bool KSAGalleryItem::MakePreview(KOMObject* object, KGSImage** out)
{
    if (out != nullptr) *out = nullptr;
    KDKPtr<KGSGraphicsFactory> graphics = KSARootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    if (object == nullptr || !graphics.IsValid() || !KDKGeometryFactory.IsValid()) return false;
    KDKPtr<KOMObject> drawn(object);
    if (object->GetType() == KOM_TYPE_DOCUMENT) {
        KDKPtr<KOMGroupObject> document;
        KOMObject* first = nullptr;
        if (!object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document)) ||
            !document->GetChild(0, &first) || first == nullptr)
            return false;
        drawn.Attach(first);
    }
    KOSRECT r{};
    drawn->GetBoundingRect(&r);
    const float width = r.right - r.left, height = r.bottom - r.top;
    KDKPtr<KGSGraphics> large, small;
    if (!graphics->CreateBitmapGraphics(250, 250, &large) || !graphics->CreateBitmapGraphics(50, 50, &small))
        return false;
    large->SetSmoothing(true);
    const bool exact = std::fabs(r.left) < 0.0001f && std::fabs(r.top) < 0.0001f &&
                       std::fabs(r.right - 250) < 0.0001f && std::fabs(r.bottom - 250) < 0.0001f;
    if (!exact && width > 0 && height > 0) {
        const double s = std::min(250.0 / width, 250.0 / height);
        const double extra = std::floor(2 / s);
        KDKPtr<KOSTransform> transform;
        if (!KDKGeometryFactory->CreateTranslation(-r.left, -r.top, &transform)) return false;
        transform->Scale(s, s);
        transform->Translate((250 - std::floor(s * (width + extra))) / 2, (250 - std::floor(s * (height + extra))) / 2);
        large->SetTransform(transform.Get());
    }
    drawn->Draw(large.Get(), 0);
    large->SetTransform(nullptr);
    KGSImage* drawing = nullptr; // the context's own
    if (!large->GetImage(&drawing) || drawing == nullptr) return false;
    small->SetSmoothing(true);
    small->DrawImage(drawing, 0, 0, 250, 250, 0, 0, 50, 50);
    KGSImage* preview = nullptr;
    if (!small->GetImage(&preview) || preview == nullptr) return false;
    KDKPtr<KOSIO> stream;
    stream.Attach(KSAOpenFile(m_dataFolder + m_previewFileName, KOS_IO_WRITE | KOS_IO_CREATE));
    const std::u16string extension = MakeLowerCopy(GetExtensionOf(m_previewFileName));
    const bool saved = stream.IsValid() && !m_previewFileName.empty() &&
                       preview->Save(stream.Get(), extension == u"png" ? u"image/png" : extension.c_str()) &&
                       stream->Close();
    if (out != nullptr) {
        preview->AddRef();
        *out = preview;
    }
    return saved;
}

bool KSAGalleryItem::GetPreviewImage(KGSImage** out)
{
    *out = nullptr;
    if (m_previewFileName.empty()) return m_manager != nullptr && m_manager->FolderImage(out);
    const std::u16string path = m_dataFolder + m_previewFileName;
    auto decode = [&](KGSImage** image) {
        KDKPtr<KGSGraphicsFactory> graphics = KSARootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
        KDKPtr<KOSIO> stream;
        stream.Attach(KSAOpenFile(path, KOS_IO_READ));
        return stream.IsValid() && graphics.IsValid() && IsImageExtension(GetExtensionOf(m_previewFileName)) &&
               graphics->LoadImage(stream.Get(), u"image/png", image) && *image != nullptr;
    };
    if (KSAFileExists(path)) {
        // Decoded previews are kept by the manager while their file stays the same.
        KDKPtr<KGSImage> image;
        if (m_manager != nullptr) image = m_manager->Previews().Get(path, decode);
        else if (!decode(&image)) image.Release();
        if (!image.IsValid()) return false;
        *out = image.Get();
        (*out)->AddRef();
        return true;
    }
    KDKPtr<KOMObject> content;
    return LoadContent(&content) && MakePreview(content.Get(), out) && *out != nullptr;
}

bool KSAGalleryItem::LoadContent(KOMObject** out)
{
    *out = nullptr;
    KDKPtr<KOMObject> loaded;
    if (!IsContent() || m_contentFileName.empty() || !LoadContentFile(m_dataFolder + m_contentFileName, 0, &loaded) ||
        !loaded.IsValid())
        return false;
    if (m_kind == KSA_ITEM_BACKGROUND || m_kind == KSA_ITEM_LESSON || m_kind == KSA_ITEM_MARKUP) {
        *out = loaded.Get();
        (*out)->AddRef();
        return true;
    }
    KDKPtr<KOMGroupObject> document;
    KOMObject* page = nullptr;
    if (!loaded->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document)) ||
        !document->GetChild(0, &page) || page == nullptr)
        return false;
    KDKPtr<KOMPageObject> firstPage;
    page->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&firstPage));
    page->Release();
    KDKPtr<KOMLayerObject> layer;
    if (!firstPage.IsValid() || !firstPage->GetCurrentLayer(&layer) || !layer.IsValid()) return false;
    const uint32_t count = layer->GetChildCount();
    if (count == 0) return false;
    if (count == 1) return layer->GetChild(0, out) && *out != nullptr;
    KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KOSList> members;
    if (!objects.IsValid() || !KDKObjectFactory->CreateList(&members)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (layer->GetChild(i, &child) && child.IsValid()) members->AddTail(child.Get());
    }
    KDKPtr<KOMGroupObject> group;
    if (!objects->CreateGroupFromList(members.Get(), &group) || !group.IsValid()) return false;
    KDKPtr<KOMObject> object = AsObject(group.Get());
    if (!object.IsValid()) return false;
    *out = object.Get();
    (*out)->AddRef();
    return true;
}

bool KSAGalleryItem::Regenerate()
{
    if (!IsContent()) return false;
    KDKPtr<KOMObject> content;
    return LoadContent(&content) && SaveContent(content.Get()) && ComputeSignature() &&
           MakePreview(content.Get(), nullptr) && Save();
}

void KSAGalleryItem::DeleteFiles()
{
    for (const std::u16string* name : {&m_xmlFileName, &m_previewFileName, &m_contentFileName})
        if (!name->empty()) RemoveItemFile(m_dataFolder + *name);
}

// ---- Folders and search ---------------------------------------------------------------------------

bool KSAGalleryItem::MatchesText(std::u16string_view text) const
{
    const std::u16string lower = MakeLowerCopy(text);
    if (MakeLowerCopy(GetDisplayName()).find(lower) != std::u16string::npos) return true;
    for (const std::u16string& keyword : m_keywords)
        if (MakeLowerCopy(keyword).find(lower) != std::u16string::npos) return true;
    return false;
}

void KSAGalleryItem::MergeFrom(const KSAGalleryItem& source, bool takeName)
{
    if (source.m_fromFile || takeName) SetName(source.GetDisplayName());
    SetFolders(UniteSets(m_folders, source.m_folders));
    m_keywords = UniteSets(m_keywords, source.m_keywords);
}

void KSAGalleryItem::RemoveFolder(std::u16string_view path)
{
    if (!IsContent()) return;
    KSAStringSet kept;
    for (const std::u16string& folder : m_folders)
        if (!KSAPathLiesIn(folder, path)) kept.insert(folder);
    SetFolders(kept);
}

void KSAGalleryItem::RenameFolder(std::u16string_view oldPath, std::u16string_view newPath)
{
    KSAStringSet renamed;
    for (const std::u16string& folder : m_folders) {
        if (!KSAPathLiesIn(folder, oldPath)) {
            renamed.insert(folder);
        } else if (!newPath.empty()) {
            renamed.insert(std::u16string(newPath) + folder.substr(oldPath.size()));
        }
    }
    SetFolders(renamed);
}

bool KSAGalleryItem::CopyFolder(std::u16string_view source, std::u16string_view target)
{
    if (source.empty()) {
        KSAStringSet folders = m_folders;
        folders.insert(std::u16string(target));
        SetFolders(folders);
        return true;
    }
    const size_t last = source.rfind(u'\\');
    if (last == std::u16string_view::npos) return false;
    std::vector<std::u16string> copies;
    for (const std::u16string& folder : m_folders)
        if (KSAPathLiesIn(folder, source)) copies.push_back(std::u16string(target) + folder.substr(last));
    bool result = false;
    if (IsContent()) {
        if (copies.empty()) return false;
        KSAStringSet folders = m_folders;
        for (const std::u16string& copy : copies) {
            if (m_manager != nullptr && !m_manager->FolderExists(copy)) m_manager->EnsureFolder(copy);
            folders.insert(copy);
        }
        SetFolders(folders);
        return true;
    }
    const std::u16string own = m_folders.empty() ? std::u16string() : *m_folders.begin();
    for (const std::u16string& copy : copies) {
        if (copy == own) return result;
        if (m_manager != nullptr && m_manager->FolderExists(copy)) return true;
        if (m_manager != nullptr) m_manager->EnsureFolder(copy);
        result = true;
    }
    return result;
}
