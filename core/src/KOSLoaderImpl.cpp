#include "KOSLoaderImpl.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include "KOSCoreGlobals.h"
#include "KOSFileSystemImpl.h"
#include "KOSIdList.h"
#include "KOSListImpl.h"
#include "KOSRef.h"
#include "kpl/format.h"
#include "kpl/text.h"

namespace {

// The extension of module libraries in the install's system folder.
constexpr const char16_t* kModuleExtension = u"so";
constexpr size_t kPathCapacity = std::size(KOS_MODULE_INFO{}.path);

// Every KOS_MODULE_INFO a loader of this process has handed out and not yet taken back.
class RecordTable {
public:
    KOS_MODULE_INFO* Add(std::u16string_view path, void* handle)
    {
        auto record = std::unique_ptr<KOS_MODULE_INFO>(new (std::nothrow) KOS_MODULE_INFO{});
        if (!record) return nullptr;
        std::copy(path.begin(), path.end(), record->path);
        record->path[path.size()] = u'\0';
        record->moduleHandle = handle;
        std::lock_guard lock(m_lock);
        m_records.push_back(std::move(record));
        return m_records.back().get();
    }
    bool Contains(const KOS_MODULE_INFO* record)
    {
        std::lock_guard lock(m_lock);
        return Find(record) != m_records.end();
    }
    void Free(const KOS_MODULE_INFO* record)
    {
        std::lock_guard lock(m_lock);
        auto it = Find(record);
        if (it != m_records.end()) m_records.erase(it);
    }

private:
    std::vector<std::unique_ptr<KOS_MODULE_INFO>>::iterator Find(const KOS_MODULE_INFO* record)
    {
        return std::find_if(m_records.begin(), m_records.end(), [&](const auto& r) { return r.get() == record; });
    }

    std::mutex m_lock;
    std::vector<std::unique_ptr<KOS_MODULE_INFO>> m_records;
};

// Never destroyed: a module may be unloaded while the process's statics are torn down.
RecordTable& Records()
{
    static RecordTable* table = new RecordTable;
    return *table;
}

// The part of the path from its last separator on, or the whole path without one.
std::u16string_view FileName(std::u16string_view path)
{
    size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash);
}

// Moves every module of `list` into a vector, keeping the list's references.
std::vector<KOSModule*> TakeModules(KOSList* list)
{
    std::vector<KOSModule*> modules;
    KOSInterface* item = nullptr;
    while (list->TakeHead(&item))
        if (item != nullptr) modules.push_back(static_cast<KOSModule*>(item));
    return modules;
}

// The identity of a module library's file: its answers hold only while it is the same file.
struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0, changed = 0; // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(const std::string& path, FileIdentity& out)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = static_cast<uint64_t>(st.st_size);
    out.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

// What a module said about the ids it was asked for, one at a time.
struct ModuleAnswers {
    FileIdentity identity;
    std::vector<std::pair<GUID, bool>> answers;

    const bool* Find(const GUID& id) const
    {
        for (const auto& [asked, provides] : answers)
            if (asked == id) return &provides;
        return nullptr;
    }
};

// The answers of every module library the user's programs have asked, by file path.
using AnswerTable = std::map<std::string, ModuleAnswers>;

constexpr char kAnswerHeader[] = "kavra module answers 1";

std::string HexOf(const GUID& id)
{
    unsigned char bytes[sizeof(GUID)];
    std::memcpy(bytes, &id, sizeof id);
    std::string text;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

bool GuidOfHex(const std::string& text, GUID& out)
{
    if (text.size() != 2 * sizeof(GUID)) return false;
    unsigned char bytes[sizeof(GUID)];
    for (size_t i = 0; i < sizeof(GUID); ++i) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
        bytes[i] = static_cast<unsigned char>(value);
    }
    std::memcpy(&out, bytes, sizeof out);
    return true;
}

// One line a module: device inode size modified changed count, then count pairs of id and 0/1,
// then the path to the line's end. A line that does not read so is skipped.
AnswerTable ReadAnswers(const std::string& file)
{
    AnswerTable table;
    if (file.empty()) return table;
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || line != kAnswerHeader) return table;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ModuleAnswers record;
        size_t count = 0;
        if (!(fields >> record.identity.device >> record.identity.inode >> record.identity.size >>
              record.identity.modified >> record.identity.changed >> count) ||
            count > 4096)
            continue;
        bool whole = true;
        for (size_t i = 0; i < count && whole; ++i) {
            std::string hex;
            int provides = -1;
            GUID id{};
            whole = (fields >> hex >> provides) && (provides == 0 || provides == 1) && GuidOfHex(hex, id);
            if (whole) record.answers.emplace_back(id, provides == 1);
        }
        std::string path;
        if (!whole || fields.get() != ' ' || !std::getline(fields, path) || path.empty() || path[0] != '/') continue;
        table[path] = std::move(record);
    }
    return table;
}

// Written whole to a file of its own and renamed over the old one, so that a reader never sees
// half of it; entries of files that are gone are left out. Failures only cost the next run the
// loading of libraries.
void WriteAnswers(const std::string& file, const AnswerTable& table)
{
    if (file.empty()) return;
    // One writer of the process at a time: the temporary file is named after the process.
    static std::mutex writing;
    std::lock_guard lock(writing);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    const std::string temporary = file + "." + std::to_string(getpid()) + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out) return;
        out << kAnswerHeader << '\n';
        for (const auto& [path, record] : table) {
            FileIdentity now;
            if (path.find('\n') != std::string::npos || !IdentityOf(path, now)) continue;
            out << record.identity.device << ' ' << record.identity.inode << ' ' << record.identity.size << ' '
                << record.identity.modified << ' ' << record.identity.changed << ' ' << record.answers.size();
            for (const auto& [id, provides] : record.answers) out << ' ' << HexOf(id) << ' ' << (provides ? 1 : 0);
            out << ' ' << path << '\n';
        }
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(temporary, ec);
            return;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) std::filesystem::remove(temporary, ec);
}

// $XDG_CACHE_HOME/kavra/module-answers, or under ~/.cache; empty without either.
std::string DefaultAnswerFile()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/kavra/module-answers";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/kavra/module-answers";
    return {};
}

} // namespace

KOSLoaderImpl::KOSLoaderImpl(std::u16string installFolder)
    : m_installFolder(std::move(installFolder)), m_answerFile(DefaultAnswerFile())
{
}

KOSLoaderImpl* KOSLoaderImpl::Create(const char16_t* installFolder)
{
    return new (std::nothrow) KOSLoaderImpl(installFolder != nullptr ? installFolder : u"");
}

bool KOSLoaderImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSLoader, IID_KOSInterface);
}

KOSModule* KOSLoaderImpl::Open(const char16_t* path)
{
    const std::u16string_view text(path);
    // The record holds the path whole: a path that does not fit is refused, never cut.
    if (m_root == nullptr || text.size() >= kPathCapacity) return nullptr;
    std::string file;
    if (!kpl::Utf16ToUtf8(text, file)) return nullptr;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;

    KOSModule* module = nullptr;
    if (auto load = reinterpret_cast<KOSLoadModuleProc>(dlsym(handle, "KOSLoadModule"))) load(m_root, &module);
    if (module == nullptr) {
        dlclose(handle);
        return nullptr;
    }
    KOS_MODULE_INFO* record = Records().Add(text, handle);
    if (record == nullptr) {
        module->Release();
        dlclose(handle);
        return nullptr;
    }
    module->SetModuleInfo(record);
    return module;
}

bool KOSLoaderImpl::LoadModule(const char16_t* path, KOSModule** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (path == nullptr) return false;
    *out = Open(path);
    const std::u16string name(FileName(path));
    if (*out != nullptr)
        KOS_LOG("KOSLoaderImpl", 128, "KOSLoaderImpl::LoadModule", KOS_LOG_PROGRESS, this,
                u"Attempting to load the module in file %ls...%ls", name.c_str(), u"succeeded");
    else
        KOS_LOG("KOSLoaderImpl", 132, "KOSLoaderImpl::LoadModule", KOS_LOG_FAILURE, this,
                u"Attempting to load the module in file %ls...%ls", name.c_str(), u"failed");
    return *out != nullptr;
}

KOSLoaderImpl::Unloaded KOSLoaderImpl::Unload(KOSModule* module)
{
    KOS_MODULE_INFO* record = nullptr;
    if (!module->GetModuleInfo(&record) || !Records().Contains(record)) record = nullptr;
    void* handle = record != nullptr ? record->moduleHandle : nullptr;
    // A module that outlives this release may still run code of its library: the library and
    // the module's record stay.
    if (module->Release() != 0) return Unloaded::StillReferenced;
    if (record == nullptr) return Unloaded::NoLibrary;
    Records().Free(record);
    if (handle == nullptr) return Unloaded::NoLibrary;
    dlclose(handle);
    return Unloaded::LibraryFreed;
}

bool KOSLoaderImpl::UnloadModule(KOSModule* module)
{
    return module != nullptr && Unload(module) == Unloaded::LibraryFreed;
}

bool KOSLoaderImpl::UnloadModules(KOSList* modules, uint32_t /*flag*/)
{
    if (modules == nullptr) return false;
    bool all = true;
    for (KOSModule* module : TakeModules(modules)) {
        // Only a module that is still alive can go back into the list.
        switch (Unload(module)) {
        case Unloaded::LibraryFreed: break;
        case Unloaded::NoLibrary: all = false; break;
        case Unloaded::StillReferenced:
            modules->AddTail(module);
            all = false;
            break;
        }
    }
    return all;
}

std::vector<std::u16string> KOSLoaderImpl::ModuleFiles(const char16_t* folder, const char16_t* extension)
{
    std::vector<std::u16string> files;
    KOSRef<KOSFileSystemImpl> fs(KOSFileSystemImpl::Create(m_installFolder.c_str()));
    if (!fs || folder == nullptr || !fs->ChangeDirectoryPath(folder)) return files;
    const std::u16string pattern = kpl::Format(u"*.%ls", extension != nullptr ? extension : u"");
    KOSRef<KOSList> names;
    if (!fs->GetFiles(pattern.c_str(), names.out(), 1) || !names) return files;

    KOSRef<KOSEnumeration> e;
    if (!names->GetEnumeration(e.out()) || !e) return files;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        KOSRef<KOSString> path;
        if (item == nullptr || !fs->GetFullPath(static_cast<KOSString*>(item)->GetBuffer(), path.out()) || !path)
            continue;
        files.emplace_back(path->GetBuffer());
    }
    return files;
}

bool KOSLoaderImpl::LoadModules(const char16_t* folder, const char16_t* extension, KOSList** out, uint32_t /*flag*/)
{
    if (out == nullptr) return false;
    KOSListImpl* list = KOSListImpl::Create();
    *out = list;
    if (list == nullptr) return false;
    for (const std::u16string& path : ModuleFiles(folder, extension)) {
        KOSModule* module = nullptr;
        if (LoadModule(path.c_str(), &module)) {
            list->AddTail(module);
            module->Release();
        }
    }
    return true;
}

bool KOSLoaderImpl::ResolveModules(const char16_t* folder, const char16_t* extension, KOSList* wanted, KOSList** out,
                                   uint32_t flag)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (wanted == nullptr) {
        KOSRef<KOSList> all;
        if (!LoadModules(folder, extension, all.out(), flag)) return false;
        *out = all.release();
        return true;
    }

    KOSRef<KOSObject> copy;
    KOSRef<KOSListImpl> selected(KOSListImpl::Create());
    if (!wanted->Clone(copy.out()) || !copy || !selected) return false;
    // Works on a copy: the modules add their required ids to it.
    auto* ids = static_cast<KOSList*>(copy.get());

    // Each library of the folder, loaded only when its kept answers do not settle a question.
    struct Candidate {
        std::u16string path;
        std::string file;
        bool identified = false;
        FileIdentity identity;
        KOSModule* module = nullptr; // the loader's reference while the candidate is pending
        bool failed = false;         // the library yields no module
    };
    AnswerTable answers = ReadAnswers(m_answerFile);
    bool answersChanged = false;
    std::vector<Candidate> pending;
    for (std::u16string& path : ModuleFiles(folder, extension)) {
        Candidate c;
        c.path = std::move(path);
        if (kpl::Utf16ToUtf8(c.path, c.file)) c.identified = IdentityOf(c.file, c.identity);
        auto kept = answers.find(c.file);
        if (kept != answers.end() && (!c.identified || !(kept->second.identity == c.identity))) {
            answers.erase(kept);
            answersChanged = true;
        }
        pending.push_back(std::move(c));
    }
    auto load = [this](Candidate& c) {
        if (c.module == nullptr && !c.failed) c.failed = !LoadModule(c.path.c_str(), &c.module);
        return c.module != nullptr;
    };
    // Whether the candidate provides one of the ids: a kept answer of yes settles it; otherwise the
    // library is loaded and asked about each id it holds no answer to, and the answers are kept.
    // False for a library that yields no module.
    auto provides = [&](Candidate& c, const std::vector<GUID>& asked) {
        auto kept = answers.find(c.file);
        ModuleAnswers* record = kept != answers.end() ? &kept->second : nullptr;
        std::vector<GUID> unknown;
        for (const GUID& id : asked) {
            const bool* answer = record != nullptr ? record->Find(id) : nullptr;
            if (answer == nullptr) unknown.push_back(id);
            else if (*answer) return true;
        }
        if (unknown.empty() || !load(c)) return false;
        if (record == nullptr && c.identified) {
            record = &answers[c.file];
            record->identity = c.identity;
        }
        bool any = false;
        for (const GUID& id : unknown) {
            KOSRef<KOSListImpl> one(KOSListImpl::Create());
            KOSRef<KOSData> data(KOSMakeIdData(id));
            if (!one || !data) return false;
            one->AddTail(data.get());
            const bool yes = c.module->ProvidesAnyOf(one.get(), 1);
            if (record != nullptr) {
                record->answers.emplace_back(id, yes);
                answersChanged = true;
            }
            any = any || yes;
        }
        return any;
    };

    // Each pass selects the modules that provide a wanted id; it ends the search when it selected
    // no module that added an id, since then no remaining module can match a later pass.
    for (;;) {
        std::vector<Candidate> rest;
        bool progress = false;
        for (Candidate& c : pending) {
            if (provides(c, KOSReadIdList(ids)) && load(c)) {
                selected->AddTail(c.module);
                KOSModule* module = std::exchange(c.module, nullptr);
                module->Release();
                if (module->AddRequiredInterfaces(ids, 1)) progress = true;
            } else if (!c.failed) {
                rest.push_back(std::move(c));
            }
        }
        pending = std::move(rest);
        if (pending.empty() || !progress) break;
    }
    for (Candidate& c : pending)
        if (c.module != nullptr) Unload(c.module);
    if (answersChanged) WriteAnswers(m_answerFile, answers);

    if (!selected->IsEmpty()) *out = selected.release();
    return true;
}

void KOSLoaderImpl::ModulePass(const std::vector<GUID>& wanted, bool resolve)
{
    if (m_root == nullptr) return;
    KOSRef<KOSFileSystemImpl> fs(KOSFileSystemImpl::Create(m_installFolder.c_str()));
    KOSRef<KOSString> systemFolder;
    if (!fs || !fs->ChangeDirectory(KOS_FOLDER_SYSTEM) || !fs->GetCurrentDirectory(systemFolder.out()) ||
        !systemFolder)
        return;

    KOSRef<KOSList> modules;
    if (!resolve) {
        LoadModules(systemFolder->GetBuffer(), kModuleExtension, modules.out(), 1);
    } else {
        KOSRef<KOSListImpl> ids(KOSListImpl::Create());
        if (!ids) return;
        auto add = [&](const GUID& id) {
            if (KOSRef<KOSData> data(KOSMakeIdData(id)); data) ids->AddTail(data.get());
        };
        if (m_root->GetFlags() & KOS_CORE_SYSTEM_PROCESS) add(KOS_SYSTEM_PROCESS_MODULE_ID);
        for (const GUID& id : wanted) add(id);
        if (ids->IsEmpty()) return;
        ResolveModules(systemFolder->GetBuffer(), kModuleExtension, ids.get(), modules.out(), 1);
    }
    if (!modules || modules->IsEmpty()) return;
    // The root orders the modules by dependency and hands back those that failed to activate.
    m_root->ActivateModules(modules.get(), 1);
    UnloadModules(modules.get(), 1);
}
