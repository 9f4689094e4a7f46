#include "KOSLoaderImpl.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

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

} // namespace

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

bool KOSLoaderImpl::LoadModules(const char16_t* folder, const char16_t* extension, KOSList** out, uint32_t /*flag*/)
{
    if (out == nullptr) return false;
    KOSListImpl* list = KOSListImpl::Create();
    *out = list;
    if (list == nullptr) return false;

    KOSRef<KOSFileSystemImpl> fs(KOSFileSystemImpl::Create(m_installFolder.c_str()));
    if (!fs || folder == nullptr || !fs->ChangeDirectoryPath(folder)) return true;
    const std::u16string pattern = kpl::Format(u"*.%ls", extension != nullptr ? extension : u"");
    KOSRef<KOSList> names;
    if (!fs->GetFiles(pattern.c_str(), names.out(), 1) || !names) return true;

    KOSRef<KOSEnumeration> e;
    if (!names->GetEnumeration(e.out()) || !e) return true;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        KOSRef<KOSString> path;
        if (item == nullptr || !fs->GetFullPath(static_cast<KOSString*>(item)->GetBuffer(), path.out()) || !path)
            continue;
        KOSModule* module = nullptr;
        if (LoadModule(path->GetBuffer(), &module)) {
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
    KOSRef<KOSList> all;
    if (!LoadModules(folder, extension, all.out(), flag)) return false;
    if (wanted == nullptr) {
        *out = all.release();
        return true;
    }

    std::vector<KOSModule*> pending = TakeModules(all.get());
    KOSRef<KOSObject> copy;
    KOSRef<KOSListImpl> selected(KOSListImpl::Create());
    if (!wanted->Clone(copy.out()) || !copy || !selected) {
        for (KOSModule* module : pending) Unload(module);
        return false;
    }
    // Works on a copy: the modules add their required ids to it.
    auto* ids = static_cast<KOSList*>(copy.get());

    // Each pass selects the modules that provide a wanted id; it ends the search when it selected
    // no module that added an id, since then no remaining module can match a later pass.
    for (;;) {
        std::vector<KOSModule*> rest;
        bool progress = false;
        for (KOSModule* module : pending) {
            if (module->ProvidesAnyOf(ids, 1)) {
                selected->AddTail(module);
                module->Release();
                if (module->AddRequiredInterfaces(ids, 1)) progress = true;
            } else {
                rest.push_back(module);
            }
        }
        pending = std::move(rest);
        if (pending.empty() || !progress) break;
    }
    for (KOSModule* module : pending) Unload(module);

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
