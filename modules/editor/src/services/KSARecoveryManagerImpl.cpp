#include "KSARecoveryManagerImpl.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "KOMDocumentFiles.h"
#include "KOMHelperSupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKWindowFunctions.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMSettingsManager.h"
#include "kom/KOMTypes.h"
#include "kos/KOSFileSystem.h"
#include "kpl/folders.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "KOMEditorGlobals.h"

namespace {

constexpr char16_t kCopyExtension[] = u"irf";
constexpr char16_t kInstanceExtension[] = u"rid";
constexpr uint32_t kDefaultPeriod = 600000;

// $XDG_STATE_HOME when absolute, else $HOME/.local/state; missing levels are made 0700.
bool StateHome(std::string& out)
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        out = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return false;
        out = std::string(home) + "/.local/state";
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    for (size_t slash = out.find('/', 1); ; slash = out.find('/', slash + 1)) {
        const std::string level = out.substr(0, slash);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    return ::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

KDKPtr<KOSFileSystem> FileSystem()
{
    KDKPtr<KOSFileSystem> files;
    if (KDKSystem.IsValid()) KDKSystem->GetFileSystem(&files);
    return files;
}

std::vector<std::u16string> FileNames(KOSFileSystem* files, const std::u16string& pattern)
{
    std::vector<std::u16string> names;
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (!files->GetFiles(pattern.c_str(), &list, 0) || !list.IsValid() || !list->GetEnumeration(&items)) return names;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) continue;
        KDKPtr<KOSString> name = KOMQuery<KOSString>(item, IID_KOSString);
        if (name.IsValid() && name->GetBuffer() != nullptr) names.emplace_back(name->GetBuffer());
    }
    return names;
}

bool IsHexField(const std::u16string& text)
{
    if (text.size() != 10 || text[0] != u'0' || text[1] != u'x') return false;
    for (size_t i = 2; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

uint32_t PeriodFromEnvironment()
{
    const char* text = std::getenv("KAVRA_RECOVERY_PERIOD_MS");
    if (text == nullptr || *text == '\0') return kDefaultPeriod;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end == '\0' && value > 0 && value <= kDefaultPeriod ? static_cast<uint32_t>(value) : kDefaultPeriod;
}

} // namespace

std::u16string KSARecoveryFolder()
{
    std::string home;
    if (!StateHome(home)) return {};
    std::u16string kavra;
    std::u16string folder;
    if (!kpl::CreatePrivateFolder(kpl::FromUtf8(home), u"kavra", kavra) ||
        !kpl::CreatePrivateFolder(kavra, u"kavraRecovery", folder))
        return {};
    return folder;
}

bool KSAIsInRecoveryFolder(const std::u16string& path)
{
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos || slash + 1 == path.size()) return false;
    const std::u16string folder = KSARecoveryFolder();
    return !folder.empty() && path.compare(0, slash, folder) == 0 && slash == folder.size();
}

std::u16string KSASanitiseTitle(const std::u16string& title)
{
    // Letters are the characters that have a case, by the platform's own case table rather than
    // the locale, so that every process makes the same key of a title.
    std::u16string out;
    for (size_t i = 0; i < title.size(); ++i) {
        const char16_t c = title[i];
        if (kpl::ToLower16(c) != c || kpl::ToUpper16(c) != c) out += kpl::ToLower16(c);
        else if (c >= u'0' && c <= u'9') out += c;
        else if (i != 0 && title[i - 1] != u'_') out += u'_';
    }
    return out;
}

bool KSAParseRecoveryName(const std::u16string& name, KSA_RECOVERY_NAME& out)
{
    std::u16string rest = name;
    out.backup = !rest.empty() && rest[0] == u'_';
    if (out.backup) rest.erase(0, 1);
    const std::u16string prefix = u"ink_";
    const std::u16string suffix = std::u16string(u".") + kCopyExtension;
    if (rest.size() < prefix.size() + suffix.size() || rest.compare(0, prefix.size(), prefix) != 0 ||
        rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::u16string stem = rest.substr(prefix.size(), rest.size() - prefix.size() - suffix.size());
    const size_t last = stem.rfind(u'_');
    if (last == std::u16string::npos || last == 0) return false;
    const size_t earlier = stem.rfind(u'_', last - 1);
    if (earlier == std::u16string::npos) return false;
    out.title = stem.substr(0, earlier);
    out.instance = stem.substr(earlier + 1, last - earlier - 1);
    out.document = stem.substr(last + 1);
    return IsHexField(out.instance) && IsHexField(out.document);
}

KSARecoveryManagerImpl* KSARecoveryManagerImpl::Create()
{
    auto* manager = new (std::nothrow) KSARecoveryManagerImpl();
    if (manager != nullptr) manager->CreateInstanceFile();
    return manager;
}

KSARecoveryManagerImpl::~KSARecoveryManagerImpl()
{
    UpdateThread(true);
    CloseInstanceFile();
}

std::u16string KSARecoveryManagerImpl::GetRecoveryFilePath(const std::u16string& name, bool backup) const
{
    const std::u16string folder = KSARecoveryFolder();
    if (folder.empty() || name.empty()) return {};
    return folder + KOMPathSeparator() + (backup ? u"_" : u"") +
           kpl::Format(u"ink_%ls.%ls", name.c_str(), kCopyExtension);
}

std::u16string KSARecoveryManagerImpl::MakeRecoveryName(const std::u16string& title, KOMDocumentObject* document) const
{
    if (m_instanceId.empty()) return {};
    const std::u16string key = KSASanitiseTitle(title);
    if (document == nullptr) return key;
    return kpl::Format(u"%ls_%ls_0x%08x", key.c_str(), m_instanceId.c_str(), document->GetId());
}

void KSARecoveryManagerImpl::CreateInstanceFile()
{
    const std::u16string folder = KSARecoveryFolder();
    KDKPtr<KOSFileSystem> files = FileSystem();
    if (folder.empty() || !files.IsValid() || !KDKIOFactory.IsValid() || !files->ChangeDirectoryPath(folder.c_str()))
        return;
    const std::u16string id = kpl::Format(u"0x%08x", KDKSystem->GetProcessId());
    KDKPtr<KOSString> full;
    if (!files->GetFullPath(kpl::Format(u"id_%ls.%ls", id.c_str(), kInstanceExtension).c_str(), &full)) return;
    const std::u16string path = KOMText(full.Get());
    uint32_t attributes = 0;
    // A file of this process id is left by an ended process whose id came round again; a process
    // that still holds it keeps it.
    if (files->GetAttributes(path.c_str(), &attributes) && !files->RemoveFile(path.c_str())) return;
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory->CreateFileIO(&stream) || !stream->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return;
    m_instanceId = id;
    m_instanceFile = stream;
}

void KSARecoveryManagerImpl::CloseInstanceFile()
{
    if (!m_instanceFile.IsValid()) return;
    KDKPtr<KOSString> name;
    m_instanceFile->GetName(&name);
    m_instanceFile->Close();
    m_instanceFile.Release();
    if (KDKPtr<KOSFileSystem> files = FileSystem(); files.IsValid() && name.IsValid())
        files->RemoveFile(name->GetBuffer());
}

bool KSARecoveryManagerImpl::IsRecoveryFile(const char16_t* path)
{
    KDKPtr<KOSFileSystem> files = FileSystem();
    KDKPtr<KOSString> extension;
    return path != nullptr && files.IsValid() && files->GetExtension(path, &extension) &&
           KOMText(extension.Get()) == kCopyExtension;
}

void KSARecoveryManagerImpl::AttachDocument(KOMDocumentManager* manager, KOMDocumentObject* document)
{
    if (manager == nullptr || document == nullptr) return;
    KDKPtr<KOSString> title;
    manager->GetName(&title);
    KSA_RECOVERY record;
    record.document = document;
    record.name = MakeRecoveryName(KOMText(title.Get()), document);
    record.attached = true;
    if (record.name.empty()) return;
    std::lock_guard lock(m_recordLock);
    m_records[document->GetId()] = std::move(record);
}

void KSARecoveryManagerImpl::DetachDocument(KOMDocumentObject* document)
{
    if (document == nullptr) return;
    const uint32_t id = document->GetId();
    KDKPtr<KOMDocumentObject> dropped;
    {
        std::lock_guard lock(m_recordLock);
        auto it = m_records.find(id);
        if (it == m_records.end()) return;
        it->second.attached = false;
    }
    // With a thread, its next pass deletes the copy and drops the record.
    if (HasThread()) return;
    std::lock_guard lock(m_recordLock);
    if (auto it = m_records.find(id); it != m_records.end() && !it->second.attached) {
        dropped = it->second.document;
        m_records.erase(it);
    }
}

void KSARecoveryManagerImpl::SetModified(KOMDocumentObject* document, bool modified)
{
    if (document == nullptr) return;
    std::lock_guard lock(m_recordLock);
    if (auto it = m_records.find(document->GetId()); it != m_records.end()) it->second.modified = modified;
}

bool KSARecoveryManagerImpl::HasThread()
{
    std::lock_guard lock(m_threadLock);
    return m_thread.IsValid();
}

void KSARecoveryManagerImpl::UpdateThread(bool shutDown)
{
    std::lock_guard lock(m_threadLock);
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    if (!shutDown && settings != nullptr && settings->GetAutoRecovery()) {
        if (m_thread.IsValid() || !KDKThreadFactory.IsValid()) return;
        m_period = PeriodFromEnvironment();
        KDKPtr<KOSThreadEvent> stop;
        KDKPtr<KOSThread> thread;
        if (!KDKThreadFactory->CreateThreadEvent(false, false, &stop) ||
            !KDKThreadFactory->CreateThread(this, u"Recovery", KOS_THREAD_PRIORITY_NORMAL, 0, &thread))
            return;
        m_stop = stop;
        m_thread = thread;
        if (!m_thread->Start()) {
            m_thread.Release();
            m_stop.Release();
        }
    } else if (m_thread.IsValid()) {
        m_stop->Set();
        m_thread->Stop();
        m_thread.Release();
        m_stop.Release();
    }
}

uint32_t KSARecoveryManagerImpl::Run()
{
    // Set before the thread starts and released only after it has stopped: read without the lock,
    // which UpdateThread holds while it waits for this body to end.
    KDKPtr<KOSThreadEvent> stop = m_stop;
    if (!stop.IsValid()) return 0;
    for (bool final = false; !final;) {
        final = stop->Wait(m_period);
        WritePass(final);
    }
    return 0;
}

void KSARecoveryManagerImpl::WritePass(bool final)
{
    for (KSA_RECOVERY& record : CollectRecords()) {
        if (final) record.modified = false;
        WriteRecord(record);
    }
}

std::vector<KSA_RECOVERY> KSARecoveryManagerImpl::CollectRecords()
{
    std::vector<KSA_RECOVERY> records;
    {
        std::lock_guard lock(m_recordLock);
        for (auto it = m_records.begin(); it != m_records.end();) {
            if (!it->second.attached) it->second.modified = false;
            records.push_back(it->second);
            it = it->second.attached ? std::next(it) : m_records.erase(it);
        }
    }
    // Snapshots: the pass writes clones while the window thread goes on editing the documents.
    for (KSA_RECOVERY& record : records) {
        if (!record.modified) continue;
        KDKPtr<KOSObject> clone;
        KDKPtr<KOMDocumentObject> copy;
        if (record.document->Clone(&clone) && clone.IsValid())
            copy = KOMQuery<KOMDocumentObject>(clone.Get(), IID_KOMDocumentObject);
        record.document = copy;
        if (!copy.IsValid()) record.modified = false;
    }
    return records;
}

void KSARecoveryManagerImpl::WriteRecord(const KSA_RECOVERY& record)
{
    const std::u16string folder = KSARecoveryFolder();
    const std::u16string copy = GetRecoveryFilePath(record.name, false);
    const std::u16string backup = GetRecoveryFilePath(record.name, true);
    KDKPtr<KOSFileSystem> files = FileSystem();
    if (folder.empty() || copy.empty() || backup.empty() || !files.IsValid()) return;
    uint32_t attributes = 0;
    if (!record.modified) {
        files->RemoveFile(copy.c_str());
        files->RemoveFile(backup.c_str());
        return;
    }
    // A backup left by an earlier pass is the last copy that was written whole: the copy beside it
    // is the unfinished one.
    if (files->GetAttributes(backup.c_str(), &attributes)) files->RemoveFile(copy.c_str());
    else files->MoveFile(copy.c_str(), backup.c_str());
    if (SaveRecoveryCopy(copy, record.document.Get()) == 0) files->RemoveFile(backup.c_str());
}

uint32_t KSARecoveryManagerImpl::SaveRecoveryCopy(const std::u16string& path, KOMDocumentObject* document)
{
    KDKPtr<KOMSerializerManager> registry = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
    KDKPtr<KOMSerializer> serializer;
    KDKPtr<KOSList> list;
    if (document == nullptr || !registry.IsValid() || !registry->GetSerializer(u"ink", &serializer) ||
        !serializer.IsValid() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list))
        return 1;
    list->AddTail(document);
    return SaveObjectsWithSerializer(serializer.Get(), list.Get(), path.c_str(), 0, 0, nullptr, nullptr);
}

void KSARecoveryManagerImpl::OfferRecovery(KOMDocumentManager* manager)
{
    // Without an instance file of its own this instance cannot tell running instances from
    // ended ones: it offers nothing.
    const std::u16string folder = KSARecoveryFolder();
    KDKPtr<KOSFileSystem> files = FileSystem();
    if (manager == nullptr || m_instanceId.empty() || folder.empty() || !files.IsValid() ||
        !files->ChangeDirectoryPath(folder.c_str()))
        return;
    KDKPtr<KOSString> title;
    manager->GetName(&title);
    const std::u16string name = KOMText(title.Get());
    const std::u16string key = MakeRecoveryName(name, nullptr);

    // The copies made under this title, each with its instance; a copy beside a backup of the same
    // name is an unfinished write and goes, and the backup takes its place.
    std::vector<std::pair<std::u16string, std::u16string>> copies;
    std::vector<std::u16string> names = FileNames(files.Get(), kpl::Format(u"*.%ls", kCopyExtension));
    for (const std::u16string& file : names) {
        KSA_RECOVERY_NAME parsed;
        if (!KSAParseRecoveryName(file, parsed) || parsed.title != key || !parsed.backup) continue;
        files->RemoveFile(file.substr(1).c_str());
    }
    for (const std::u16string& file : names) {
        KSA_RECOVERY_NAME parsed;
        if (!KSAParseRecoveryName(file, parsed) || parsed.title != key) continue;
        uint32_t attributes = 0;
        if (!parsed.backup && !files->GetAttributes(file.c_str(), &attributes)) continue;
        copies.emplace_back(file, parsed.instance);
    }

    std::vector<std::u16string> offer;
    for (const auto& [file, instance] : copies) {
        const std::u16string marker = kpl::Format(u"id_%ls.%ls", instance.c_str(), kInstanceExtension);
        uint32_t attributes = 0;
        if (files->GetAttributes(marker.c_str(), &attributes) && !files->RemoveFile(marker.c_str())) continue;
        KDKPtr<KOSString> full;
        if (files->GetFullPath(file.c_str(), &full)) offer.push_back(KOMText(full.Get()));
    }

    if (!offer.empty()) {
        const std::u16string text = KOMResourceString(u"STR_RECOVERY");
        if (KDKMessageBox(nullptr, name.c_str(), text.c_str(), 0xC) == 4) {
            for (const std::u16string& path : offer) manager->Open(path.c_str(), 5);
        } else {
            for (const std::u16string& path : offer) files->RemoveFile(path.c_str());
        }
    }
    // Instance files of ended instances; a running instance's resists.
    for (const std::u16string& file : FileNames(files.Get(), kpl::Format(u"*.%ls", kInstanceExtension)))
        files->RemoveFile(file.c_str());
}
