#include "KICPackImportExport.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <set>

#include "kdk/KDKCore.h"
#include "kdk/KDKXML.h"
#include "kpl/files.h"
#include "kpl/text.h"

namespace {

constexpr char kSource[] = "KICPackImportExport";
constexpr uint32_t kBlock = 64 * 1024;

constexpr char16_t kVersionEntry[] = u"0.xml";
constexpr char16_t kAssetsEntry[] = u"assets.xml";
constexpr char16_t kFactsEntry[] = u"facts.xml";
constexpr char16_t kSubjectsEntry[] = u"subjects.xml";

// The subjects every import inserts.
constexpr char kSubjects[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<SUBJECTS>\n"
    "  <SUBJECT MAJOR_ID=\"1\" MINOR_ID=\"0\">SCIENCE</SUBJECT>\n"
    "  <SUBJECT MAJOR_ID=\"2\" MINOR_ID=\"0\">MATH</SUBJECT>\n"
    "  <SUBJECT MAJOR_ID=\"3\" MINOR_ID=\"0\">SOCIAL_STUDIES</SUBJECT>\n"
    "  <SUBJECT MAJOR_ID=\"4\" MINOR_ID=\"0\">MUSIC_AND_ARTS</SUBJECT>\n"
    "  <SUBJECT MAJOR_ID=\"5\" MINOR_ID=\"0\" LOCALE_ID=\"en_us\">ENGLISH_LANGUAGE</SUBJECT>\n"
    "</SUBJECTS>\n";

// The first error of the import running on this thread: what its failure report says.
thread_local std::u16string t_firstError;

#define KIC_LOG(function, level, ...)                                                                                  \
    do {                                                                                                               \
        if (KDKDebug.IsValid()) KDKDebug->Log(kSource, __LINE__, function, level, 2, 0, nullptr, __VA_ARGS__);         \
        if ((level) == 2 && t_firstError.empty()) {                                                                    \
            KDKString kicError;                                                                                        \
            kicError.Format(__VA_ARGS__);                                                                              \
            t_firstError = kicError.GetBuffer() != nullptr ? kicError.GetBuffer() : u"";                               \
        }                                                                                                              \
    } while (false)

const char16_t* C(const std::u16string& s) { return s.c_str(); }
const char16_t* C(const KDKString& s) { return s.GetBuffer(); }

bool Attribute(KOSXMLElement* element, const char16_t* name, std::u16string& out)
{
    out.clear();
    return KDKXMLGetAttribute(element, name, out);
}

bool ElementText(KOSXMLElement* element, std::u16string& out)
{
    KDKPtr<KOSString> text;
    if (!KDKXMLGetText(element, &text)) return false;
    out = text->GetBuffer();
    return true;
}

// A flag value: "TRUE" in any letter case.
bool IsTrue(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text == u"TRUE";
}

// Skips the blanks and a '+' that scanf would skip before a number.
std::string NumberText(const std::u16string& text)
{
    std::string narrow = kpl::ToUtf8(text);
    size_t start = 0;
    while (start < narrow.size() && (narrow[start] == ' ' || (narrow[start] >= '\t' && narrow[start] <= '\r'))) ++start;
    if (start < narrow.size() && narrow[start] == '+') ++start;
    return narrow.substr(start);
}

// "%d": a leading decimal integer; false when there is none or it does not fit.
bool ReadInt(const std::u16string& text, int32_t& out)
{
    const std::string narrow = NumberText(text);
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), out);
    return error == std::errc() && end != narrow.data();
}

// "%f": a leading decimal number; NaN and infinities count as unreadable.
bool ReadVersion(const KDKString& text, float& out)
{
    const std::string narrow = NumberText(text.GetBuffer());
    const auto [end, error] =
        std::from_chars(narrow.data(), narrow.data() + narrow.size(), out, std::chars_format::general);
    return error == std::errc() && end != narrow.data() && std::isfinite(out);
}

// A signature names a file: no separator, NUL or control character, and neither of its two
// folder parts (the characters at L-4 and L-2) may be "..".
bool IsSafeSignature(const std::u16string& id)
{
    for (char16_t c : id)
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') return false;
    const size_t n = id.size();
    if (n < 8) return false;
    return id.compare(n - 4, 2, u"..") != 0 && id.compare(n - 2, 2, u"..") != 0;
}

std::u16string ParentFolder(const std::u16string& path)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == u'/') --end;
    const size_t slash = path.rfind(u'/', end - 1);
    if (slash == std::u16string::npos) return u".";
    return slash == 0 ? u"/" : path.substr(0, slash);
}

std::u16string JournalPath(const std::u16string& content) { return content + u"/import.journal"; }

bool Exists(const std::u16string& path) { return kpl::GetFileAttributes(path) != kpl::INVALID_FILE_ATTRIBUTES; }

// Every file below the assets folder's two levels of data folders, as paths relative to it.
std::vector<std::u16string> DataFolderFiles(const std::u16string& assets)
{
    std::vector<std::u16string> out, first, second, files;
    kpl::FindFiles(assets + u"/*", kpl::FindKind::Folders, first);
    for (const std::u16string& a : first) {
        kpl::FindFiles(assets + u"/" + a + u"/*", kpl::FindKind::Folders, second);
        for (const std::u16string& b : second) {
            kpl::FindFiles(assets + u"/" + a + u"/" + b + u"/*", kpl::FindKind::Files, files);
            for (const std::u16string& f : files) out.push_back(a + u"/" + b + u"/" + f);
        }
    }
    return out;
}

bool EndsWith(const std::u16string& s, std::u16string_view tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Follows the nesting of a document's elements and stops the parse past `limit` levels, so that
// a document nested too deep is refused before its tree is built.
class DepthCheck final : public KOSXMLParserCallback {
public:
    explicit DepthCheck(uint32_t limit) : m_limit(limit) {}
    bool Exceeded() const { return m_exceeded; }
    bool IsParsing() override { return !m_exceeded; }
    void OnParseStart() override {}
    void OnParseEnd() override {}
    void OnStartElement(const char16_t*, const char16_t**) override { m_exceeded = m_exceeded || ++m_depth > m_limit; }
    void OnEndElement(const char16_t*) override { --m_depth; }
    void OnCharacterData(const char16_t*, int32_t) override {}
    void OnStartCDATA() override {}
    void OnEndCDATA() override {}
    void OnProcessingInstruction(const char16_t*, const char16_t*) override {}
    void OnNotationDecl(const char16_t*, const char16_t*, const char16_t*) override {}
    void OnUnparsedEntityDecl(const char16_t*, const char16_t*, const char16_t*, const char16_t*) override {}
    void OnComment(const char16_t*) override {}

private:
    uint32_t m_limit;
    uint32_t m_depth = 0;
    bool m_exceeded = false;
};

} // namespace

KICPackImportExport::KICPackImportExport(const char16_t* assetsFolder)
    : m_assetsFolder(assetsFolder != nullptr ? assetsFolder : u"")
{
    while (m_assetsFolder.size() > 1 && m_assetsFolder.back() == u'/') m_assetsFolder.pop_back();
    m_contentFolder = ParentFolder(m_assetsFolder);
}

KICPackImportExport::~KICPackImportExport() = default;

uint32_t KICPackImportExport::Export()
{
    KIC_LOG("KICPackImportExport::Export", 2, u"Method not implemented\n");
    return 0;
}

void KICPackImportExport::Progress(int32_t phase, double percent, int32_t index, int32_t count)
{
    if (m_progress == nullptr) return;
    KIC_IMPORT_PROGRESS progress{phase, percent, m_pack.Name.GetBuffer(), index, count};
    m_progress(&progress);
}

template <class Each>
bool KICPackImportExport::ForEachWithProgress(int32_t phase, const std::vector<KDKPtr<KOSXMLElement>>& elements,
                                              Each each, int32_t index, int32_t count)
{
    const size_t n = elements.size();
    const size_t step = n < 25 ? 1 : n / 25;
    const size_t reports = n / step;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!each(elements[i].Get())) return false;
        if ((i + 1) % step == 0) {
            ++k;
            Progress(phase, 50.0 + static_cast<double>(k) * (50.0 / static_cast<double>(reports)), index, count);
        }
    }
    return true;
}

bool KICPackImportExport::CountUnpacked(const std::u16string& entry, uint64_t bytes)
{
    m_unpacked += bytes;
    if (m_unpacked <= limits.unpacked) return true;
    KIC_LOG("KICPackImportExport::CountUnpacked", 2,
            u"Content pack entry (%ls) exceeds its limit in content pack file (%ls)\n", C(entry), C(m_pack.PackFile));
    return false;
}

bool KICPackImportExport::ReadEntryBytes(const std::u16string& entry, uint64_t cap, std::vector<uint8_t>& out)
{
    out.clear();
    uint8_t block[kBlock];
    for (;;) {
        uint32_t done = 0;
        const bool read = m_zip->Read(block, 1, kBlock, &done);
        if (done > 0) {
            if (out.size() + done > cap) {
                KIC_LOG("KICPackImportExport::ReadEntryBytes", 2,
                        u"Content pack entry (%ls) exceeds its limit in content pack file (%ls)\n", C(entry),
                        C(m_pack.PackFile));
                return false;
            }
            if (!CountUnpacked(entry, done)) return false;
            out.insert(out.end(), block, block + done);
        }
        if (!read) return m_zip->GetLastError() == KOS_IO_ERROR_END;
        if (done == 0) return true;
    }
}

bool KICPackImportExport::CreateXMLDocument(const char16_t* entry, KDKPtr<KOSXMLDocument>& document)
{
    document.Release();
    if (!m_zip->OpenEntry(entry)) {
        KIC_LOG("KICPackImportExport::CreateXMLDocument", 2, u"Failed to open entry %ls in file %ls\n", entry,
                C(m_pack.PackFile));
        return false;
    }
    std::vector<uint8_t> bytes;
    const bool read = ReadEntryBytes(entry, limits.xmlEntry, bytes);
    m_zip->CloseEntry();
    if (!read) return false;
    KDKPtr<KOSIO> stream;
    uint32_t written = 0;
    const bool stored = KDKIOFactory->CreateMemoryIO(&stream) &&
                        stream->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE) &&
                        (bytes.empty() || stream->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &written));
    // The groups nest below ASSETS and GROUPS, and hold ASSET and TAGS with TAG: four levels more.
    DepthCheck depth(limits.groupDepth + 4);
    KDKPtr<KOSXMLParser> parser;
    if (stored && stream->SetPosition(0) && KDKXMLFactory->CreateParser(&parser)) parser->Parse(&depth, stream.Get());
    if (depth.Exceeded()) {
        KIC_LOG("KICPackImportExport::CreateXMLDocument", 2,
                u"Content pack entry (%ls) exceeds its limit in content pack file (%ls)\n", entry, C(m_pack.PackFile));
        return false;
    }
    if (!stored || !stream->SetPosition(0) || !KDKXMLFactory->CreateDocument(&document) || !document->Load(stream.Get())) {
        document.Release();
        KIC_LOG("KICPackImportExport::CreateXMLDocument", 2, u"Failed to load Pack XML document from %ls\n",
                C(m_pack.PackFile));
        return false;
    }
    return true;
}

bool KICPackImportExport::ValidateRoot(KOSXMLDocument* document, const char16_t* entry, const char16_t* tag,
                                       KDKPtr<KOSXMLElement>& root)
{
    const char16_t* pack = C(m_pack.PackFile);
    if (document == nullptr || !document->GetDocumentElement(&root)) {
        KIC_LOG("KICPackImportExport::ValidateRoot", 2, u"Missing root node in content pack file (%ls:%ls)\n", pack, entry);
        return false;
    }
    KDKPtr<KOSString> name;
    if (!root->GetTagName(&name)) {
        KIC_LOG("KICPackImportExport::ValidateRoot", 2, u"Error getting tag name in content pack file (%ls:%ls)\n", pack,
                entry);
        return false;
    }
    if (std::u16string_view(name->GetBuffer()) != tag) {
        KIC_LOG("KICPackImportExport::ValidateRoot", 2,
                u"Invalid root element tag name %ls in content pack file (%ls:%ls)\n", name->GetBuffer(), pack, entry);
        return false;
    }
    return true;
}

// The import.

bool KICPackImportExport::Import(const char16_t* packFile, KICDatabase* database, KIC_IMPORT_PROGRESS_PROC progress)
{
    t_firstError.clear();
    const bool imported = ImportPack(packFile, database, progress);
    if (!imported && progress != nullptr) {
        // A failure says why: the first error logged, without its line end.
        std::u16string failure = t_firstError;
        while (!failure.empty() && (failure.back() == u'\n' || failure.back() == u'\r')) failure.pop_back();
        if (failure.empty()) failure = u"The content pack could not be imported";
        KIC_IMPORT_PROGRESS record{KIC_IMPORT_PHASE_FAILED, 0, m_pack.Name.GetBuffer(), 0, 0, failure.c_str()};
        progress(&record);
    }
    return imported;
}

bool KICPackImportExport::ImportPack(const char16_t* packFile, KICDatabase* database, KIC_IMPORT_PROGRESS_PROC progress)
{
    KIC_LOG("KICPackImportExport::Import", 0, u"Importing %ls\n", packFile != nullptr ? packFile : u"");
    m_progress = progress;
    m_database = database;
    if (database == nullptr || packFile == nullptr || !KDKIOFactory.IsValid() || !KDKXMLFactory.IsValid()) return false;
    if (!KDKIOFactory->CreateZipFileIO(&m_zip) || !m_zip->Open(packFile, KOS_IO_READ)) {
        KIC_LOG("KICPackImportExport::Import", 2, u"Failed to open file %ls\n", packFile);
        m_zip.Release();
        return false;
    }
    m_pack.PackFile = packFile;

    kpl::CreateDirectory(m_assetsFolder);
    kpl::FileLock lock(m_contentFolder + u"/import.lock");
    if (!lock.IsHeld()) {
        KIC_LOG("KICPackImportExport::Import", 2, u"Failed to lock the content folder %ls\n", C(m_contentFolder));
        m_zip.Release();
        return false;
    }
    // A killed import is finished or undone first.
    if (!Recover(database)) {
        m_zip.Release();
        return false;
    }

    KDKPtr<KOSArray> names;
    if (m_zip->GetEntryNames(&names)) {
        if (names->GetCount() > limits.entries) {
            KIC_LOG("KICPackImportExport::Import", 2,
                    u"Content pack entry (%ls) exceeds its limit in content pack file (%ls)\n", u"*", packFile);
            m_zip.Release();
            return false;
        }
        for (uint32_t i = 0; i < names->GetCount(); ++i) {
            KOSInterface* name = nullptr;
            if (names->GetAt(i, &name)) m_entries.emplace_back(static_cast<KOSString*>(name)->GetBuffer());
        }
    }

    if (!database->Create()) {
        KIC_LOG("KICPackImportExport::Import", 2, u"Failed to create database\n");
        m_zip.Release();
        return false;
    }
    if (!database->Open()) {
        KIC_LOG("KICPackImportExport::Import", 2, u"Failed to open database\n");
        m_zip.Release();
        return false;
    }
    if (!database->BeginTransaction()) {
        KIC_LOG("KICPackImportExport::Import", 2, u"Failed to create database transaction\n");
        database->Close();
        m_zip.Release();
        return false;
    }

    bool ok = ImportSubjects();
    KIC_PACK_STATUS status = KIC_PACK_STATUS_ERROR;
    if (ok) status = ImportPack(&ok);
    if (ok && status == KIC_PACK_STATUS_INSTALLED) {
        ok = ImportTranslations(true);
    } else if (ok && (status == KIC_PACK_STATUS_NEW || status == KIC_PACK_STATUS_UPGRADE)) {
        ok = ImportAssets() && ImportFacts() && ImportTranslations(false);
    }

    bool committed = false;
    if (ok) {
        // The new files and the renames reach the disk before the rows that name them.
        if (m_journal) kpl::FlushFileSystem(m_assetsFolder);
        committed = database->CommitTransaction();
        if (committed) {
            CommitFiles();
        } else {
            RollbackFiles();
            database->RollbackTransaction();
        }
    } else {
        RollbackFiles();
        database->RollbackTransaction();
    }
    database->Close();
    if (m_journal) {
        kpl::DeleteFile(JournalPath(m_contentFolder));
        m_journal = false;
    }
    m_zip.Release();
    return committed;
}

bool KICPackImportExport::WriteJournal()
{
    const std::u16string path = JournalPath(m_contentFolder);
    std::u16string text = std::u16string(m_pack.Name.GetBuffer()) + u"\n" + m_pack.Version.GetBuffer() + u"\n";
    KDKPtr<KOSIO> file;
    uint32_t done = 0;
    const std::string bytes = kpl::ToUtf8(text);
    m_journal = true; // from here on a failure leaves the journal for recovery to read
    if (!KDKIOFactory->CreateFileIO(&file) || !file->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE) ||
        !file->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done) || done != bytes.size() ||
        !file->Close() || !kpl::FlushFileSystem(m_contentFolder)) {
        KIC_LOG("KICPackImportExport::WriteJournal", 2, u"Failed to write %ls\n", C(path));
        return false;
    }
    return true;
}

bool KICPackImportExport::ImportSubjects()
{
    KDKPtr<KOSIO> stream;
    uint32_t written = 0;
    const uint32_t size = sizeof(kSubjects) - 1;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE) ||
        !stream->Write(kSubjects, 1, size, &written) || written != size || !stream->SetPosition(0)) {
        KIC_LOG("KICPackImportExport::ImportSubjects", 2, u"Failed to create memory IO\n");
        return false;
    }
    KDKPtr<KOSXMLDocument> document;
    if (!KDKXMLFactory->CreateDocument(&document) || !document->Load(stream.Get())) {
        KIC_LOG("KICPackImportExport::ImportSubjects", 2, u"Failed to load Subject XML document\n");
        return false;
    }
    KDKPtr<KOSXMLElement> root;
    if (!ValidateRoot(document.Get(), kSubjectsEntry, u"SUBJECTS", root)) return false;
    for (const auto& subject : KDKXMLChildElementList(root.Get())) {
        if (KDKXMLTagName(subject.Get()) != u"SUBJECT") continue;
        if (!CreateSubject(subject.Get())) {
            KIC_LOG("KICPackImportExport::ImportSubjects", 2, u"Error creating subject\n");
            return false;
        }
    }
    return true;
}

bool KICPackImportExport::CreateSubject(KOSXMLElement* element)
{
    std::u16string major, minor, name, locale;
    int32_t majorId = 0, minorId = 0;
    if (!Attribute(element, u"MAJOR_ID", major) || !Attribute(element, u"MINOR_ID", minor) ||
        !ReadInt(major, majorId) || !ReadInt(minor, minorId) || !ElementText(element, name))
        return false;
    KIC_SUBJECT_INFO subject;
    subject.Name = name.c_str();
    subject.IDMajor = static_cast<uint32_t>(majorId);
    subject.IDMinor = static_cast<uint32_t>(minorId);
    if (!m_database->InsertSubject(subject)) return false;
    if (Attribute(element, u"LOCALE_ID", locale)) {
        subject.LocaleID = locale.c_str();
        if (!m_database->InsertSubjectLanguage(subject)) return false;
    }
    return true;
}

bool KICPackImportExport::ValidateVersionXML(KOSXMLDocument* document)
{
    KDKPtr<KOSXMLElement> root, pack;
    if (!ValidateRoot(document, kVersionEntry, u"GALLERY", root)) return false;
    const char16_t* file = C(m_pack.PackFile);
    if (!KDKXMLGetChildElement(root.Get(), u"CONTENTPACK", &pack)) {
        KIC_LOG("KICPackImportExport::ValidateVersionXML", 2,
                u"Missing required element (%ls) in content pack file (%ls:%ls)\n", u"CONTENTPACK", file, kVersionEntry);
        return false;
    }
    for (auto [name, field] : {std::pair{u"NAME", std::addressof(m_pack.Name)},
                               std::pair{u"DATE", std::addressof(m_pack.Date)},
                               std::pair{u"VERSION", std::addressof(m_pack.Version)}}) {
        std::u16string value;
        if (!Attribute(pack.Get(), name, value)) {
            KIC_LOG("KICPackImportExport::ValidateVersionXML", 2,
                    u"Missing required attribute (%ls:%ls) in content pack file (%ls:%ls)\n", u"CONTENTPACK", name,
                    file, kVersionEntry);
            return false;
        }
        *field = value.c_str();
    }
    return true;
}

KIC_PACK_STATUS KICPackImportExport::ComparePackVersion()
{
    m_installed = KIC_PACK_INFO();
    m_installed.Name = m_pack.Name;
    if (!m_database->GetContentPack(m_installed)) {
        // No row: a new pack. A failed query cannot be told from it by the wrapper's answer, so
        // the id decides.
        m_installed.ID = 0;
    }
    if (m_installed.ID == 0) return KIC_PACK_STATUS_NEW;
    float installed = 0, offered = 0;
    if (!ReadVersion(m_installed.Version, installed) || !ReadVersion(m_pack.Version, offered))
        return KIC_PACK_STATUS_ERROR;
    if (offered == installed) {
        m_pack.ID = m_installed.ID;
        return KIC_PACK_STATUS_INSTALLED;
    }
    return offered > installed ? KIC_PACK_STATUS_UPGRADE : KIC_PACK_STATUS_OLDER;
}

void KICPackImportExport::LogPackStatus(KIC_PACK_STATUS status)
{
    const char16_t* name = C(m_pack.Name);
    switch (status) {
    case KIC_PACK_STATUS_ERROR:
        KIC_LOG("KICPackImportExport::LogPackStatus", 2, u"Error exists in content pack %ls\n", name);
        break;
    case KIC_PACK_STATUS_INSTALLED:
        KIC_LOG("KICPackImportExport::LogPackStatus", 0, u"Version %ls of content pack %ls already exists\n",
                C(m_pack.Version), name);
        break;
    case KIC_PACK_STATUS_OLDER:
        KIC_LOG("KICPackImportExport::LogPackStatus", 0, u"Newer version of content pack %ls already installed\n", name);
        break;
    case KIC_PACK_STATUS_UPGRADE:
        KIC_LOG("KICPackImportExport::LogPackStatus", 0, u"Version %ls is an upgrade of content pack %ls\n",
                C(m_pack.Version), name);
        break;
    case KIC_PACK_STATUS_NEW:
        break;
    }
}

KIC_PACK_STATUS KICPackImportExport::ImportPack(bool* ok)
{
    *ok = false;
    KDKPtr<KOSXMLDocument> document;
    if (!CreateXMLDocument(kVersionEntry, document) || !ValidateVersionXML(document.Get())) return KIC_PACK_STATUS_ERROR;
    const KIC_PACK_STATUS status = ComparePackVersion();
    LogPackStatus(status);
    if (status == KIC_PACK_STATUS_INSTALLED) {
        *ok = true;
        return status;
    }
    if (status != KIC_PACK_STATUS_NEW && status != KIC_PACK_STATUS_UPGRADE) return status;
    // Files change from here on: the journal first.
    if (!WriteJournal()) return status;
    bool removed = true;
    if (status == KIC_PACK_STATUS_UPGRADE) removed = RemoveContentPack();
    Progress(KIC_IMPORT_PHASE_PACK, 0);
    if (!removed || !m_database->InsertContentPack(m_pack) ||
        !m_database->GetContentPackId(&m_pack.ID, m_pack.Name.GetBuffer())) {
        KIC_LOG("KICPackImportExport::ImportPack", 2,
                u"Failed to import entry (%ls) with ID (%ls) in content pack file (%ls)\n", u"ContentPack",
                C(m_pack.Name), C(m_pack.PackFile));
        return status;
    }
    *ok = true;
    return status;
}

bool KICPackImportExport::RemoveContentPack()
{
    const uint32_t id = m_installed.ID;
    Progress(KIC_IMPORT_PHASE_REMOVE, 0);
    bool ok = m_database->DeletePackGroups(id);
    if (ok) Progress(KIC_IMPORT_PHASE_REMOVE, 20);
    ok = ok && BackupPackDataFiles() && m_database->DeletePackAssets(id);
    if (ok) Progress(KIC_IMPORT_PHASE_REMOVE, 40);
    ok = ok && m_database->DeletePackTranslations(id);
    if (ok) Progress(KIC_IMPORT_PHASE_REMOVE, 60);
    ok = ok && m_database->DeletePackFacts(id);
    if (ok) Progress(KIC_IMPORT_PHASE_REMOVE, 80);
    ok = ok && m_database->DeleteContentPack(id);
    Progress(KIC_IMPORT_PHASE_REMOVE, 100);
    if (ok)
        KIC_LOG("KICPackImportExport::RemoveContentPack", 2, u"Successfully removed installed version of content pack %ls\n",
                C(m_pack.Name));
    else
        KIC_LOG("KICPackImportExport::RemoveContentPack", 2, u"Error removing installed version of content pack %ls\n",
                C(m_pack.Name));
    return ok;
}

bool KICPackImportExport::BackupPackDataFiles()
{
    KDKPtr<KOSList> files;
    if (!KDKObjectFactory->CreateList(&files) || !m_database->GetPackDataFiles(m_installed.ID, files.Get())) return false;
    KDKPtr<KOSEnumeration> e;
    if (!files->GetEnumeration(&e)) return false;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        const std::u16string path = m_assetsFolder + u"/" + static_cast<KOSString*>(item)->GetBuffer();
        if (!kpl::MoveFile(path, path + u".delete")) return false;
        m_replacedFiles.push_back(path);
    }
    return true;
}

// Assets and groups.

bool KICPackImportExport::ValidateAssetsXML(KOSXMLDocument* document, KDKPtr<KOSXMLElement>& data,
                                            KDKPtr<KOSXMLElement>& groups)
{
    KDKPtr<KOSXMLElement> root;
    if (!ValidateRoot(document, kAssetsEntry, u"ASSETS", root)) return false;
    for (const auto& child : KDKXMLChildElementList(root.Get())) {
        const std::u16string tag = KDKXMLTagName(child.Get());
        if (tag == u"DATA") {
            data = child.Get();
        } else if (tag == u"GROUPS") {
            groups = child.Get();
        } else {
            KIC_LOG("KICPackImportExport::ValidateAssetsXML", 1,
                    u"Unknown element tag (%ls:%ls) in content pack file (%ls:%ls)\n", u"ASSETS", C(tag),
                    C(m_pack.PackFile), kAssetsEntry);
        }
    }
    if (!data.IsValid()) {
        KIC_LOG("KICPackImportExport::ValidateAssetsXML", 2,
                u"Missing required element (%ls) in content pack file (%ls:%ls)\n", u"DATA", C(m_pack.PackFile),
                kAssetsEntry);
        return false;
    }
    return true;
}

bool KICPackImportExport::ImportAssets()
{
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> data, groups;
    if (!CreateXMLDocument(kAssetsEntry, document) || !ValidateAssetsXML(document.Get(), data, groups)) return false;
    if (!CreateAssets(data.Get())) return false;
    return !groups.IsValid() || CreateGroups(groups.Get());
}

bool KICPackImportExport::CreateAssets(KOSXMLElement* data)
{
    Progress(KIC_IMPORT_PHASE_ASSETS, 50);
    std::vector<KDKPtr<KOSXMLElement>> assets;
    for (auto& child : KDKXMLChildElementList(data))
        if (KDKXMLTagName(child.Get()) == u"ASSET") assets.push_back(child);
    if (!ForEachWithProgress(KIC_IMPORT_PHASE_ASSETS, assets, [this](KOSXMLElement* e) { return CreateAsset(e); }))
        return false;
    Progress(KIC_IMPORT_PHASE_ASSETS, 100);
    return true;
}

bool KICPackImportExport::GetAssetFromXML(KOSXMLElement* element, KICAssetDataDTO& asset, std::u16string& dataEntry)
{
    const char16_t* file = C(m_pack.PackFile);
    std::u16string id, name;
    if (!Attribute(element, u"ID", id) || !Attribute(element, u"NAME", name)) {
        KIC_LOG("KICPackImportExport::GetAssetFromXML", 2,
                u"Missing required attribute(s) in element (%ls) in content pack file (%ls:%ls)\n", u"ASSET", file,
                kAssetsEntry);
        return false;
    }
    asset.Signature = id.c_str();
    asset.Name = name.c_str();
    // The signature becomes a path below the assets folder.
    if (!IsSafeSignature(id) || !asset.SetDataFileFromSignature()) {
        KIC_LOG("KICPackImportExport::GetAssetFromXML", 2,
                u"Invalid attribute value (%ls=%ls) in content pack file (%ls:%ls)\n", u"ID", C(id), file, kAssetsEntry);
        return false;
    }
    std::u16string thumbnailEntry;
    bool hasThumbnail = false;
    for (const auto& child : KDKXMLChildElementList(element)) {
        const std::u16string tag = KDKXMLTagName(child.Get());
        std::u16string text;
        if (tag == u"TYPE") {
            std::u16string level;
            Attribute(child.Get(), u"PRIMARY", level);
            asset.PrimaryTypeName = level.c_str();
            Attribute(child.Get(), u"SECONDARY", level);
            asset.SecondaryTypeName = level.c_str();
            Attribute(child.Get(), u"TERTIARY", level);
            asset.TertiaryTypeName = level.c_str();
        } else if (tag == u"DATA_FILE") {
            ElementText(child.Get(), dataEntry);
        } else if (tag == u"THUMBNAIL_FILE") {
            hasThumbnail = ElementText(child.Get(), thumbnailEntry);
        } else if (tag == u"ACCESS_CONTROL") {
            ElementText(child.Get(), text);
            if (text == u"READONLY") {
                asset.AccessControl = 0;
            } else if (text == u"COPYONWRITE") {
                asset.AccessControl = 1;
            } else if (text == u"WRITABLE") {
                asset.AccessControl = 2;
            } else {
                KIC_LOG("KICPackImportExport::GetAssetFromXML", 2,
                        u"Invalid attribute value (%ls=%ls) in content pack file (%ls:%ls)\n", u"ACCESS_CONTROL",
                        C(text), file, kAssetsEntry);
                return false;
            }
        } else if (tag == u"OWNER") {
            if (ElementText(child.Get(), text)) asset.Owner = text.c_str();
        } else if (tag == u"SOURCE") {
            if (ElementText(child.Get(), text)) asset.Source = text.c_str();
        } else if (tag == u"OVERRIDE") {
            Attribute(child.Get(), u"NAME", text);
            asset.NameOverride = text.c_str();
            Attribute(child.Get(), u"LOCALE_ID", text);
            asset.LocaleOverride = text.c_str();
        } else if (tag == u"TAGS") {
            asset.Tags->Clear();
            for (const auto& tagElement : KDKXMLChildElementList(child.Get())) {
                if (KDKXMLTagName(tagElement.Get()) != u"TAG") continue;
                KDKPtr<KICAssetTagDTO> record;
                record.Attach(new KICAssetTagDTO());
                if (!ElementText(tagElement.Get(), text) || text.empty()) {
                    KIC_LOG("KICPackImportExport::GetAssetFromXML", 2,
                            u"Missing element text for element (%ls) in content pack file (%ls:%ls)\n", u"TAG", file,
                            kAssetsEntry);
                    return false;
                }
                record->Value = text.c_str();
                std::u16string flag;
                record->UserDefined = Attribute(tagElement.Get(), u"USER_DEFINED", flag) && IsTrue(flag);
                record->DefaultAsset = Attribute(tagElement.Get(), u"DEFAULT", flag) && IsTrue(flag);
                if (record->DefaultAsset) asset.IsDefault = true;
                asset.Tags->Add(record.Get());
            }
        } else {
            KIC_LOG("KICPackImportExport::GetAssetFromXML", 1,
                    u"Unknown element tag (%ls:%ls) in content pack file (%ls:%ls)\n", u"ASSET", C(tag), file,
                    kAssetsEntry);
        }
    }
    if (hasThumbnail) {
        if (!m_zip->OpenEntry(thumbnailEntry.c_str())) {
            KIC_LOG("KICPackImportExport::GetAssetFromXML", 2, u"Failure to open entry (%ls) in content pack file (%ls)\n",
                    C(thumbnailEntry), file);
            return false;
        }
        const bool read = ReadEntryBytes(thumbnailEntry, limits.thumbnail, asset.Thumbnail);
        m_zip->CloseEntry();
        if (!read) return false;
    }
    return true;
}

bool KICPackImportExport::CreateAsset(KOSXMLElement* element)
{
    KDKPtr<KICAssetDataDTO> asset;
    asset.Attach(new KICAssetDataDTO());
    std::u16string dataEntry;
    if (!GetAssetFromXML(element, *asset.Get(), dataEntry)) return false;
    const char16_t* file = C(m_pack.PackFile);
    const std::u16string signature = asset->Signature.GetBuffer();
    uint32_t id = 0;
    if (!m_database->GetAssetId(&id, signature.c_str())) {
        // Type names outside the catalogue insert nothing: that fails the asset here, before any
        // file is written.
        if (!m_database->InsertAsset(*asset.Get()) || !m_database->GetAssetId(&id, signature.c_str())) {
            KIC_LOG("KICPackImportExport::CreateAsset", 2,
                    u"Failed to import entry (%ls) with ID (%ls) in content pack file (%ls)\n", u"Asset", C(signature),
                    file);
            return false;
        }
        if (!CopyAssetDataToRepository(*asset.Get(), dataEntry)) return false;
    }
    m_assetIds[signature] = id;
    if (!m_database->InsertAssetPackMap(id, m_pack.ID)) {
        KIC_LOG("KICPackImportExport::CreateAsset", 2,
                u"Failed to import entry (%ls) with ID (%ls) in content pack file (%ls)\n", u"AssetPackMap", C(signature),
                file);
        return false;
    }
    return CreateAssetTags(id, *asset.Get());
}

bool KICPackImportExport::CreateAssetTags(uint32_t assetId, const KICAssetDataDTO& asset)
{
    for (uint32_t i = 0; i < asset.Tags->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        asset.Tags->GetAt(i, &item);
        const auto* tag = static_cast<KICAssetTagDTO*>(item);
        if (!m_database->InsertAssetTag(assetId, *tag)) {
            KIC_LOG("KICPackImportExport::CreateAssetTags", 2,
                    u"Failed to import entry (%ls) with ID (%ls:%ls) in content pack file (%ls)\n", u"AssetTag",
                    C(asset.Name), C(tag->Value), C(m_pack.PackFile));
            return false;
        }
    }
    return true;
}

bool KICPackImportExport::CopyAssetDataToRepository(const KICAssetDataDTO& asset, const std::u16string& dataEntry)
{
    const char16_t* file = C(m_pack.PackFile);
    if (dataEntry.empty() || !m_zip->OpenEntry(dataEntry.c_str())) {
        KIC_LOG("KICPackImportExport::CopyAssetDataToRepository", 2,
                u"Failure to open entry (%ls) in content pack file (%ls)\n", C(dataEntry), file);
        return false;
    }
    // The folder parts and the file name were checked: the path stays in the assets folder.
    std::u16string folder = m_assetsFolder + u"/" + asset.DataFolder.GetBuffer();
    while (!folder.empty() && folder.back() == u'/') folder.pop_back();
    const std::u16string path = folder + u"/" + asset.DataFile.GetBuffer();
    kpl::CreateDirectory(ParentFolder(folder));
    kpl::CreateDirectory(folder);
    KDKPtr<KOSIO> out;
    bool ok = KDKIOFactory->CreateFileIO(&out) && out->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE);
    if (ok) m_newFiles.push_back(path); // a part written is removed again by a rollback
    bool overLimit = false;
    uint64_t copied = 0;
    static thread_local std::vector<uint8_t> block(kBlock);
    while (ok) {
        uint32_t done = 0;
        const bool read = m_zip->Read(block.data(), 1, kBlock, &done);
        if (done > 0) {
            copied += done;
            if (copied > limits.dataFile || !CountUnpacked(dataEntry, done)) {
                overLimit = true;
                break;
            }
            uint32_t written = 0;
            ok = out->Write(block.data(), 1, done, &written) && written == done;
        }
        if (!read) {
            ok = ok && m_zip->GetLastError() == KOS_IO_ERROR_END;
            break;
        }
        if (done == 0) break;
    }
    if (out.IsValid() && out->IsOpen() && !out->Close()) ok = false;
    m_zip->CloseEntry();
    if (overLimit) {
        KIC_LOG("KICPackImportExport::CopyAssetDataToRepository", 2,
                u"Content pack entry (%ls) exceeds its limit in content pack file (%ls)\n", C(dataEntry), file);
        return false;
    }
    if (!ok) {
        KIC_LOG("KICPackImportExport::CopyAssetDataToRepository", 2,
                u"Failure to copy asset (%ls) to repository (%ls) in content pack file (%ls)\n", C(dataEntry),
                C(m_assetsFolder), file);
        return false;
    }
    return true;
}

bool KICPackImportExport::GetAssetGroupFromXML(KOSXMLElement* element, KIC_GROUP_INFO& group, uint32_t depth)
{
    const char16_t* file = C(m_pack.PackFile);
    if (depth > limits.groupDepth) {
        KIC_LOG("KICPackImportExport::GetAssetGroupFromXML", 2,
                u"Content pack entry (%ls) exceeds its limit in content pack file (%ls)\n", kAssetsEntry, file);
        return false;
    }
    std::u16string text;
    if (!Attribute(element, u"NAME", text)) {
        KIC_LOG("KICPackImportExport::GetAssetGroupFromXML", 2,
                u"Missing required attribute (%ls:%ls) in content pack file (%ls:%ls)\n", u"GROUP", u"NAME", file,
                kAssetsEntry);
        return false;
    }
    group.Name = text.c_str();
    group.UserDefined = Attribute(element, u"USER_DEFINED", text) && IsTrue(text);
    for (const auto& child : KDKXMLChildElementList(element)) {
        const std::u16string tag = KDKXMLTagName(child.Get());
        if (tag == u"GROUP") {
            group.Children.emplace_back();
            if (!GetAssetGroupFromXML(child.Get(), group.Children.back(), depth + 1)) return false;
        } else if (tag == u"ASSET") {
            if (Attribute(child.Get(), u"ID", text)) group.Assets.emplace_back(text.c_str());
        } else if (tag == u"TAGS") {
            for (const auto& tagElement : KDKXMLChildElementList(child.Get())) {
                if (KDKXMLTagName(tagElement.Get()) != u"TAG") continue;
                if (!ElementText(tagElement.Get(), text) || text.empty()) {
                    KIC_LOG("KICPackImportExport::GetAssetGroupFromXML", 2,
                            u"Missing element text for element (%ls) in content pack file (%ls:%ls)\n", u"TAG", file,
                            kAssetsEntry);
                    return false;
                }
                KDKPtr<KICAssetTagDTO> record;
                record.Attach(new KICAssetTagDTO());
                record->Value = text.c_str();
                std::u16string flag;
                record->UserDefined = Attribute(tagElement.Get(), u"USER_DEFINED", flag) && IsTrue(flag);
                group.Tags.push_back(record);
            }
        }
    }
    return true;
}

bool KICPackImportExport::CreateGroups(KOSXMLElement* groups)
{
    for (const auto& child : KDKXMLChildElementList(groups)) {
        if (KDKXMLTagName(child.Get()) != u"GROUP") continue;
        KIC_GROUP_INFO group;
        if (!GetAssetGroupFromXML(child.Get(), group, 1) || !CreateGroup(group)) return false;
    }
    return true;
}

bool KICPackImportExport::CreateGroup(KIC_GROUP_INFO& group)
{
    const char16_t* file = C(m_pack.PackFile);
    if (!m_database->GetAssetGroupId(&group.ID, group.IDParent, group.Name.GetBuffer())) {
        if (!m_database->InsertAssetGroup(group) ||
            !m_database->GetAssetGroupId(&group.ID, group.IDParent, group.Name.GetBuffer())) {
            KIC_LOG("KICPackImportExport::CreateGroup", 2,
                    u"Failed to import entry (%ls) with ID (%ls) in content pack file (%ls)\n", u"AssetGroup",
                    C(group.Name), file);
            return false;
        }
    }
    if (!m_database->InsertGroupPackMap(group.ID, m_pack.ID)) {
        KIC_LOG("KICPackImportExport::CreateGroup", 2,
                u"Failed to import entry (%ls) with ID (%ls) in content pack file (%ls)\n", u"GroupPackMap", C(group.Name),
                file);
        return false;
    }
    if (!CreateGroupTags(group.ID, group) || !CreateGroupAssets(group.ID, group)) return false;
    for (KIC_GROUP_INFO& child : group.Children) {
        child.IDParent = group.ID;
        if (!CreateGroup(child)) return false;
    }
    return true;
}

bool KICPackImportExport::CreateGroupTags(uint32_t groupId, const KIC_GROUP_INFO& group)
{
    for (const auto& tag : group.Tags) {
        if (!m_database->InsertGroupTag(groupId, *tag.Get())) {
            KIC_LOG("KICPackImportExport::CreateGroupTags", 2,
                    u"Failed to import entry (%ls) with ID (%ls:%ls) in content pack file (%ls)\n", u"GroupTag",
                    C(group.Name), C(tag->Value), C(m_pack.PackFile));
            return false;
        }
    }
    return true;
}

bool KICPackImportExport::CreateGroupAssets(uint32_t groupId, const KIC_GROUP_INFO& group)
{
    for (const KDKString& signature : group.Assets) {
        auto found = m_assetIds.find(signature.GetBuffer());
        if (found == m_assetIds.end()) {
            KIC_LOG("KICPackImportExport::CreateGroupAssets", 2,
                    u"Group referenced Asset (%ls:%ls) not found in content pack file %ls", C(group.Name), C(signature),
                    C(m_pack.PackFile));
            return false;
        }
        if (!m_database->InsertGroupAssetMap(groupId, found->second)) {
            KIC_LOG("KICPackImportExport::CreateGroupAssets", 2,
                    u"Failed to import entry (%ls) with ID (%ls) in content pack file (%ls)\n", u"GroupAssetMap",
                    C(group.Name), C(m_pack.PackFile));
            return false;
        }
    }
    return true;
}

// Facts.

bool KICPackImportExport::ImportFacts()
{
    Progress(KIC_IMPORT_PHASE_FACTS, 0);
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (!CreateXMLDocument(kFactsEntry, document) || !ValidateRoot(document.Get(), kFactsEntry, u"FACTS", root))
        return false;
    return CreateFacts(root.Get());
}

bool KICPackImportExport::CreateFacts(KOSXMLElement* root)
{
    Progress(KIC_IMPORT_PHASE_FACTS, 50);
    std::vector<KDKPtr<KOSXMLElement>> facts;
    for (auto& child : KDKXMLChildElementList(root))
        if (KDKXMLTagName(child.Get()) == u"FACT") facts.push_back(child);
    if (!ForEachWithProgress(KIC_IMPORT_PHASE_FACTS, facts, [this](KOSXMLElement* e) { return CreateFact(e); }))
        return false;
    Progress(KIC_IMPORT_PHASE_FACTS, 100);
    return true;
}

bool KICPackImportExport::GetFactFromXML(KOSXMLElement* element, KICFactDTO& fact)
{
    const char16_t* file = C(m_pack.PackFile);
    std::u16string entity, attribute, value, subject, text;
    if (!Attribute(element, u"ENTITY", entity) || !Attribute(element, u"ATTR", attribute) ||
        !Attribute(element, u"VALUE", value) || !Attribute(element, u"SUBJECT", subject)) {
        KIC_LOG("KICPackImportExport::GetFactFromXML", 2,
                u"Missing required attribute(s) in element (%ls) in content pack file (%ls:%ls)\n", u"FACT", file,
                kFactsEntry);
        return false;
    }
    fact.Entity.Name = entity.c_str();
    fact.Attribute.Name = attribute.c_str();
    fact.Value.Name = value.c_str();
    fact.Subject = subject.c_str();
    fact.Negate = Attribute(element, u"NEGATE", text) && IsTrue(text);
    KDKPtr<KOSXMLElement> age;
    if (!KDKXMLGetChildElement(element, u"AGE", &age)) {
        KIC_LOG("KICPackImportExport::GetFactFromXML", 1,
                u"Missing required element (%ls) in content pack file (%ls:%ls)\n", u"AGE", file, kFactsEntry);
        fact.AgeMin = fact.AgeMax = 0;
        return true;
    }
    std::u16string minimum, maximum;
    if (!Attribute(age.Get(), u"MIN", minimum) || !Attribute(age.Get(), u"MAX", maximum)) {
        KIC_LOG("KICPackImportExport::GetFactFromXML", 2,
                u"Missing required attribute(s) in element (%ls) in content pack file (%ls:%ls)\n", u"AGE", file,
                kFactsEntry);
        return false;
    }
    int32_t low = 0, high = 0;
    // Ages are school years: a range outside 0-99 would be listed year by year.
    if (!ReadInt(minimum, low) || !ReadInt(maximum, high) || low < 0 || low > 99 || high < 0 || high > 99) {
        KIC_LOG("KICPackImportExport::GetFactFromXML", 2,
                u"Invalid age attribute values (%ls:%ls) in content pack file (%ls:%ls)\n", C(minimum), C(maximum), file,
                kFactsEntry);
        return false;
    }
    fact.AgeMin = static_cast<uint32_t>(low);
    fact.AgeMax = static_cast<uint32_t>(high);
    return true;
}

bool KICPackImportExport::CreateFact(KOSXMLElement* element)
{
    KDKPtr<KICFactDTO> fact;
    fact.Attach(new KICFactDTO());
    if (!GetFactFromXML(element, *fact.Get())) return false;
    const char16_t* failed = nullptr;
    uint32_t id = 0;
    if (!m_database->InsertEntity(fact->Entity)) {
        failed = u"Entity";
    } else if (!m_database->InsertAttribute(fact->Attribute)) {
        failed = u"Attribute";
    } else if (!m_database->InsertValue(fact->Value)) {
        failed = u"Value";
    } else if (!m_database->InsertFact(*fact.Get()) || !m_database->GetFactId(&id, *fact.Get())) {
        failed = u"Fact";
    } else if (!m_database->InsertFactPackMap(id, m_pack.ID)) {
        failed = u"FactPackMap";
    }
    if (failed == nullptr) return true;
    KIC_LOG("KICPackImportExport::CreateFact", 2,
            u"Failed to import entry (%ls) with ID (%ls:%ls:%ls) in content pack file (%ls)\n", failed,
            C(fact->Entity.Name), C(fact->Attribute.Name), C(fact->Value.Name), C(m_pack.PackFile));
    return false;
}

// Translations.

bool KICPackImportExport::GetTranslationEntries(std::vector<std::u16string>& entries)
{
    entries.clear();
    for (const std::u16string& name : m_entries)
        if (name.compare(0, 7, u"strings") == 0 && EndsWith(name, u".xml")) entries.push_back(name);
    return true;
}

bool KICPackImportExport::ImportTranslations(bool onlyNewLanguages)
{
    std::vector<std::u16string> entries;
    if (!GetTranslationEntries(entries)) return false;
    const auto count = static_cast<int32_t>(entries.size());
    for (int32_t i = 0; i < count; ++i) {
        Progress(KIC_IMPORT_PHASE_TRANSLATIONS, 0, i + 1, count);
        KDKPtr<KOSXMLDocument> document;
        KDKPtr<KOSXMLElement> root;
        if (!CreateXMLDocument(entries[i].c_str(), document) ||
            !ValidateRoot(document.Get(), entries[i].c_str(), u"STRINGS", root) ||
            !CreateLanguageTranslations(entries[i], root.Get(), onlyNewLanguages, i + 1, count))
            return false;
    }
    return true;
}

bool KICPackImportExport::CreateLanguageTranslations(const std::u16string& entry, KOSXMLElement* root,
                                                     bool onlyNewLanguages, int32_t index, int32_t count)
{
    // "strings[%5ls].xml": up to five characters that are not blanks after "strings[".
    std::u16string locale;
    if (entry.compare(0, 8, u"strings[") == 0)
        for (size_t i = 8; i < entry.size() && locale.size() < 5 && entry[i] > u' '; ++i) locale += entry[i];
    if (locale.empty()) {
        KIC_LOG("KICPackImportExport::CreateLanguageTranslations", 2, u"Error extracting locale ID from file name [%ls]\n",
                C(entry));
        return false;
    }
    if (onlyNewLanguages) {
        KIC_LANGUAGE_INFO held;
        held.LocaleID = locale.c_str();
        if (m_database->GetPackLanguageId(m_pack.ID, held)) {
            Progress(KIC_IMPORT_PHASE_TRANSLATIONS, 100, index, count);
            return true;
        }
    }
    Progress(KIC_IMPORT_PHASE_TRANSLATIONS, 50, index, count);
    uint32_t languageId = 0;
    if (!CreateLanguage(locale, &languageId)) return false;
    std::vector<KDKPtr<KOSXMLElement>> strings;
    for (auto& child : KDKXMLChildElementList(root))
        if (KDKXMLTagName(child.Get()) == u"STRING") strings.push_back(child);
    const bool ok = ForEachWithProgress(
        KIC_IMPORT_PHASE_TRANSLATIONS, strings,
        [this, languageId](KOSXMLElement* e) {
            std::u16string name, value, plural;
            if (!Attribute(e, u"NAME", name) || !Attribute(e, u"VALUE", value)) return false;
            Attribute(e, u"PLURAL", plural);
            return CreateTranslation(languageId, name.c_str(), value.c_str(), plural.c_str());
        },
        index, count);
    if (!ok) return false;
    Progress(KIC_IMPORT_PHASE_TRANSLATIONS, 100, index, count);
    return true;
}

bool KICPackImportExport::CreateLanguage(const std::u16string& locale, uint32_t* languageId)
{
    KIC_LANGUAGE_INFO language;
    language.LocaleID = locale.c_str();
    const char16_t* failed = nullptr;
    if (!m_database->InsertLanguage(language) || !m_database->GetLanguageId(languageId, locale.c_str())) {
        failed = u"Language";
    } else if (!m_database->InsertLanguagePackMap(*languageId, m_pack.ID)) {
        failed = u"LanguagePackMap";
    }
    if (failed == nullptr) return true;
    KIC_LOG("KICPackImportExport::CreateLanguage", 2,
            u"Failed to import entry (%ls) with ID (%ls) in content pack file (%ls)\n", failed, C(locale),
            C(m_pack.PackFile));
    return false;
}

bool KICPackImportExport::CreateTranslation(uint32_t languageId, const KDKString& name, const KDKString& value,
                                            const KDKString& plural)
{
    KIC_TRANSLATION_INFO t;
    t.DefaultText = name;
    t.IDLanguage = languageId;
    t.TranslatedText = value;
    t.TranslatedTextPlural = plural;
    if (!m_database->InsertText(t) || !m_database->GetTextId(&t.IDText, name.GetBuffer())) {
        KIC_LOG("KICPackImportExport::CreateTranslation", 2,
                u"Failed to import entry (%ls) with ID (%ls) in content pack file (%ls)\n", u"Text", C(name),
                C(m_pack.PackFile));
        return false;
    }
    const char16_t* failed = nullptr;
    if (!m_database->InsertTranslation(t) || !m_database->GetTranslationId(&t.ID, languageId, t.IDText)) {
        failed = u"Translation";
    } else if (!m_database->InsertTranslationPackMap(t.ID, m_pack.ID)) {
        failed = u"TranslationPackMap";
    }
    if (failed == nullptr) return true;
    KIC_LOG("KICPackImportExport::CreateTranslation", 2,
            u"Failed to import entry (%ls) with ID (%ls:%ls) in content pack file (%ls)\n", failed, C(name), C(value),
            C(m_pack.PackFile));
    return false;
}

// Files at the end.

void KICPackImportExport::CommitFiles()
{
    m_newFiles.clear();
    for (const std::u16string& path : m_replacedFiles)
        if (!kpl::DeleteFile(path + u".delete"))
            KIC_LOG("KICPackImportExport::CommitFiles", 2, u"Error removing file %ls\n", C(path + u".delete"));
    m_replacedFiles.clear();
}

void KICPackImportExport::RollbackFiles()
{
    for (const std::u16string& path : m_newFiles)
        if (!kpl::DeleteFile(path)) KIC_LOG("KICPackImportExport::RollbackFiles", 2, u"Error removing file %ls\n", C(path));
    m_newFiles.clear();
    for (const std::u16string& path : m_replacedFiles)
        if (!kpl::MoveFile(path + u".delete", path))
            KIC_LOG("KICPackImportExport::RollbackFiles", 2, u"Error restoring file %ls\n", C(path));
    m_replacedFiles.clear();
}

// Recovery.

bool KICPackImportExport::RecoverInterruptedImport(const char16_t* assetsFolder, KICDatabase* database)
{
    KICPackImportExport self(assetsFolder);
    kpl::FileLock lock(self.m_contentFolder + u"/import.lock");
    return lock.IsHeld() && database != nullptr && self.Recover(database);
}

bool KICPackImportExport::Recover(KICDatabase* database)
{
    KICPackImportExport& self = *this;
    const std::u16string journal = JournalPath(self.m_contentFolder);
    if (!Exists(journal)) return true;

    std::u16string name, version;
    {
        KDKPtr<KOSIO> file;
        uint32_t size = 0, done = 0;
        std::string bytes;
        if (KDKIOFactory->CreateFileIO(&file) && file->Open(journal.c_str(), KOS_IO_READ) && file->GetSize(&size) &&
            size < 65536) {
            bytes.resize(size);
            if (size > 0 && !file->Read(bytes.data(), 1, size, &done)) bytes.clear();
            bytes.resize(done);
        }
        const std::u16string text = kpl::FromUtf8(bytes);
        const size_t first = text.find(u'\n');
        const size_t second = first == std::u16string::npos ? first : text.find(u'\n', first + 1);
        if (second != std::u16string::npos) {
            name = text.substr(0, first);
            version = text.substr(first + 1, second - first - 1);
        }
    }

    // Opening the database rolls an interrupted transaction back.
    if (!database->Create() || !database->Open()) {
        KIC_LOG("KICPackImportExport::RecoverInterruptedImport", 2, u"Failed to open database\n");
        return false;
    }
    KIC_PACK_INFO installed;
    installed.Name = name.c_str();
    // A journal that cannot be read was cut short before its flush: nothing was changed yet,
    // and no row has its version, so the copies go back.
    const bool committed = !name.empty() && database->GetContentPack(installed) && installed.Version == version.c_str();
    KDKPtr<KOSList> named;
    const bool listed = KDKObjectFactory->CreateList(&named) && database->GetAllDataFiles(named.Get());
    database->Close();
    if (!listed) {
        KIC_LOG("KICPackImportExport::RecoverInterruptedImport", 2, u"Failed to read the data files of %ls\n",
                C(installed.Name));
        return false;
    }

    std::set<std::u16string> keep;
    KDKPtr<KOSEnumeration> e;
    if (named->GetEnumeration(&e)) {
        KOSInterface* item = nullptr;
        while (e->HasMoreElements() && e->GetNextElement(&item)) keep.insert(static_cast<KOSString*>(item)->GetBuffer());
    }
    const std::u16string& assets = self.m_assetsFolder;
    bool ok = true;
    for (const std::u16string& relative : DataFolderFiles(assets)) {
        if (!EndsWith(relative, u".delete")) continue;
        const std::u16string copy = assets + u"/" + relative;
        const std::u16string path = copy.substr(0, copy.size() - 7);
        if (committed) {
            ok = kpl::DeleteFile(copy) && ok;
        } else {
            // The copy is the installed file: it goes back over whatever was written there.
            if (Exists(path)) kpl::DeleteFile(path);
            ok = kpl::MoveFile(copy, path) && ok;
        }
    }
    for (const std::u16string& relative : DataFolderFiles(assets))
        if (!EndsWith(relative, u".delete") && keep.count(relative) == 0) ok = kpl::DeleteFile(assets + u"/" + relative) && ok;
    if (!ok || !kpl::FlushFileSystem(assets)) {
        KIC_LOG("KICPackImportExport::RecoverInterruptedImport", 2, u"Failed to recover the assets folder %ls\n",
                C(assets));
        return false;
    }
    kpl::DeleteFile(journal);
    kpl::FlushFileSystem(self.m_contentFolder);
    KIC_LOG("KICPackImportExport::RecoverInterruptedImport", 0, u"Recovered an interrupted import of %ls\n", C(name));
    return true;
}
