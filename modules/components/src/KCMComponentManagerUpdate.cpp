// The component manager's update work, on its worker thread under the install lock: the update
// check (the component list of the first update site that delivers one, unpacked into the
// updates folder) and the installation (the closure of the chosen components downloaded, checked,
// unpacked into the staging tree "update-staging/install" with their descriptors and the new
// installed list, and moved to "update" for the install program). Also the descriptor opened by the user.
//
// Downloads are not taken on trust: update sites and code bases must be https unless the
// machine's administrator allows plain http; a code base without a SHA256 is not downloaded; a
// body shorter than announced, a transfer error, an HTML error page, a body above the
// implementation's DISKSIZE (or the package limit without one, the list limit for the component
// list) or one that does not match the CODEBASE's SHA256 is not delivered, and the next code
// base is tried. Packages are unpacked only when every entry is a plain path inside "install/"
// (KCMPackage.h).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "KCMComponentImpl.h"
#include "KCMComponentManagerImpl.h"
#include "KCMPackage.h"
#include "KCMSha256.h"
#include "kce/KCESetupManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kns/KNSNetworkIO.h"
#include "kos/KOSDebug.h"
#include "kos/KOSRoot.h"
#include "kpl/text.h"
#include "kws/KWSWindowSystem.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDownloadMode = KNS_IO_MODE_BINARY | KNS_IO_MODE_RELOAD | KNS_IO_MODE_NO_CACHE_WRITE;
constexpr char kErrorPage[] = "<!DOCTYPE HTML PUBLIC";
constexpr size_t kErrorPageLength = 21;

fs::path PathOf(const std::u16string& text) { return fs::path(kpl::ToUtf8(text)); }
std::u16string TextOf(const fs::path& path) { return kpl::FromUtf8(path.string()); }

void Log(uint32_t level, const char16_t* text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log(__FILE__, __LINE__, "KCMComponentManagerImpl::InstallComponentsImpl", level, KOS_LOG_RING, 0,
                      nullptr, u"%ls", text);
}

// The elements of a list of interfaces, each with a reference.
std::vector<KDKPtr<KOSInterface>> Items(KOSList* list)
{
    std::vector<KDKPtr<KOSInterface>> out;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items) || !items.IsValid()) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item)) break;
        if (item != nullptr) out.emplace_back(item);
    }
    return out;
}

void DeleteFiles(const std::u16string& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(PathOf(folder), error))
        if (!entry.is_directory(error)) fs::remove(entry.path(), error);
}

template <class T>
KDKPtr<T> RootService(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> out;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

std::u16string NameOf(KCMComponent* component)
{
    KDKPtr<KOSString> name;
    return component != nullptr && component->GetName(&name) && name.IsValid() ? name->GetBuffer() : u"";
}

KCMImplementationImpl* FittingImplementation(KCMComponent* component)
{
    auto* impl = dynamic_cast<KCMComponentImpl*>(component);
    return impl != nullptr ? impl->FindImplementation(KCMRunningPlatform()) : nullptr;
}

// What a copy from a source stream into a file came to.
enum class Copied { Delivered, Failed, ErrorPage, Cancelled, TooLarge, DigestMismatch };

// Copies `source` to a new file at `target` in chunks of 1024 bytes. The body must end cleanly
// (a network stream's error code 0 at its end), stay within `maxBytes` (0: no limit) and match
// `digest` when one is given. `chunk` runs after each written chunk with the bytes so far; it
// answers false to cancel.
Copied CopyStream(KOSIO* source, const fs::path& target, const std::u16string& digest, uint64_t maxBytes,
                  const std::function<bool(uint64_t)>& chunk)
{
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Copied::Failed;
    KCMSha256 sha;
    uint64_t total = 0;
    Copied result = Copied::Delivered;
    char buffer[1024];
    for (bool first = true;; first = false) {
        uint32_t done = 0;
        if (!source->Read(buffer, 1, sizeof buffer, &done)) {
            const uint32_t code = source->GetLastError();
            // A file stream ends with "nothing left"; a network stream with 0 after a whole body.
            if (code == KNS_IO_ERROR_TOO_LARGE)
                result = Copied::TooLarge;
            else if (code != KOS_IO_ERROR_NONE && code != KOS_IO_ERROR_END)
                result = Copied::Failed;
            break;
        }
        if (first && done >= kErrorPageLength && std::memcmp(buffer, kErrorPage, kErrorPageLength) == 0) {
            result = Copied::ErrorPage;
            break;
        }
        total += done;
        if (maxBytes != 0 && total > maxBytes) {
            result = Copied::TooLarge;
            break;
        }
        sha.Update(buffer, done);
        if (write(fd, buffer, done) != static_cast<ssize_t>(done)) {
            result = Copied::Failed;
            break;
        }
        if (chunk && !chunk(total)) {
            result = Copied::Cancelled;
            break;
        }
    }
    if (close(fd) != 0 && result == Copied::Delivered) result = Copied::Failed;
    if (result == Copied::Delivered && !digest.empty() && kpl::FromUtf8(sha.HexDigest()) != digest)
        result = Copied::DigestMismatch;
    if (result != Copied::Delivered) {
        std::error_code error;
        fs::remove(target, error);
    }
    return result;
}

} // namespace

void KCMComponentManagerImpl::RunCheck()
{
    if (!m_foldersReady) return;
    std::lock_guard install(m_installLock);
    DeleteFiles(m_updates);
    Cast(KCM_GROUP_CHECK, 0);
    if (!DownloadComponentList()) return;
    const std::u16string list = TextOf(PathOf(m_packages) / PathOf(String(u"STR_KCM_COMPONENTS_FILE")));
    const bool unpacked = KCMExtractPackage(list, m_updates, KCMEntryRule::Relative);
    DeleteFiles(m_packages);
    if (!unpacked) {
        // A list that cannot be unpacked whole offers nothing.
        DeleteFiles(m_updates);
        CastError(KCM_ERROR_NO_UPDATE_SITE);
        return;
    }
    bool found = false;
    {
        std::lock_guard components(m_componentsLock);
        // The site's list now is what it offers: what an earlier list offered and this one does
        // not hold is withdrawn.
        m_known.ForgetOffers();
        KDKPtr<KOSList> offered;
        found = m_known.Load(m_updates, KCM_STATE_AVAILABLE) &&
                m_known.Get(KCM_STATE_UPDATE | KCM_STATE_AVAILABLE, &offered) && offered->GetCount() > 0;
    }
    CastResult(KCM_GROUP_CHECK, 1, found ? 1 : 0);
    KDKPtr<KOSList> updates;
    if (GetComponents(KCM_STATE_UPDATE, &updates, true) && updates->GetCount() > 0) Cast(KCM_GROUP_CHECK, 2);
}

bool KCMComponentManagerImpl::DownloadComponentList()
{
    const std::u16string file = String(u"STR_KCM_COMPONENTS_FILE");
    KDKPtr<KNSNetworkIOFactory> network = RootService<KNSNetworkIOFactory>(IID_KNSNetworkIOFactory);
    KDKPtr<KOSIO> stream;
    bool saved = false;
    // The list's name is a plain file name in the packages folder.
    if (!file.empty() && file.find(u'/') == std::u16string::npos && file != u"." && file != u".." &&
        network.IsValid() && network->CreateNetworkIO(&stream)) {
        const uint32_t family = KCMRunningPlatform().os & 0x0FF00000;
        const std::u16string platform = family == KCM_OS_WINNT   ? u"win"
                                        : family == KCM_OS_MACOSX ? u"mac"
                                        : family == KCM_OS_LINUX  ? u"linux"
                                                                  : u"";
        const uint32_t mode = HttpAllowed() ? kDownloadMode : kDownloadMode | KNS_IO_MODE_SECURE;
        const uint64_t limit = m_listLimit;
        KDKPtr<KNSNetworkIO> network;
        if (stream->QueryInterface(&IID_KNSNetworkIO, reinterpret_cast<void**>(&network))) network->SetBodyLimit(limit);
        for (int site = 1; site <= 3 && !saved; ++site) {
            const std::u16string text = String(u"STR_KCM_UPDATE_SITE_" + kpl::FromUtf8(std::to_string(site)));
            if (text.empty()) continue;
            const std::u16string url = text + platform + u"/" + file;
            if (!stream->Open(url.c_str(), mode)) continue;
            saved = CopyStream(stream.Get(), PathOf(m_packages) / PathOf(file), {}, limit, {}) == Copied::Delivered;
            stream->Close();
        }
    }
    if (!saved) CastError(KCM_ERROR_NO_UPDATE_SITE);
    return saved;
}

uint32_t KCMComponentManagerImpl::CompareWithInstalled(KCMComponent* component)
{
    std::u16string name;
    KCM_VERSION version{};
    if (!KCMNameAndVersion(component, name, version)) return 2;
    KDKPtr<KOSList> installed;
    if (!GetComponents(KCM_STATE_INSTALLED, &installed, true)) return 2;
    for (const KDKPtr<KCMComponent>& entry : KCMComponentList(installed.Get())) {
        std::u16string entryName;
        KCM_VERSION entryVersion{};
        if (!KCMNameAndVersion(entry.Get(), entryName, entryVersion) || entryName != name) continue;
        if (KCMCompareVersions(entryVersion, version) >= 0) return 0;
        if (entryVersion.major == version.major) return 1;
    }
    return 2;
}

void KCMComponentManagerImpl::AddClosure(KOSList* request, KOSList* closure)
{
    for (const KDKPtr<KCMComponent>& wanted : KCMComponentList(request)) {
        KDKPtr<KCMComponent> newest;
        newest.Attach(KCMFindNewestComponent(wanted.Get(), m_known.List()));
        if (!newest.IsValid() || newest->GetInstallState() == KCM_STATE_INSTALLED) continue;
        std::u16string name;
        KCM_VERSION version{};
        KCMNameAndVersion(wanted.Get(), name, version);
        KDKPtr<KCMComponent> present;
        present.Attach(KCMFindNewestComponent(wanted.Get(), closure));
        if (present.IsValid()) continue;
        // An older one of the name in the closure is replaced in place.
        bool replaced = false;
        for (const KDKPtr<KCMComponent>& entry : KCMComponentList(closure))
            if (NameOf(entry.Get()) == name) {
                closure->InsertBefore(entry.Get(), newest.Get());
                closure->Remove(entry.Get());
                replaced = true;
                break;
            }
        if (!replaced) closure->AddTail(newest.Get());
        KDKPtr<KCMImplementation> implementation;
        KDKPtr<KOSList> dependencies;
        if (!newest->GetImplementation(&implementation) || !implementation->GetDependencies(&dependencies, true))
            continue;
        for (const KDKPtr<KOSInterface>& item : Items(dependencies.Get())) {
            KDKPtr<KCMDependency> dependency;
            KDKPtr<KOSList> required;
            if (item->QueryInterface(&IID_KCMDependency, reinterpret_cast<void**>(&dependency)) &&
                dependency->GetComponents(&required, true))
                AddClosure(required.Get(), closure);
        }
    }
}

void KCMComponentManagerImpl::CastResult(uint8_t group, uint8_t code, uint8_t result)
{
    KCM_RESULT_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_eventType, group, code);
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    record.result = result;
    CastRecord(&record);
}

void KCMComponentManagerImpl::CastAndWait(KOS_EVENT_DATA* record, std::unique_lock<std::mutex>& install)
{
    KDKPtr<KOSWaitEvent> event;
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateWaitEvent(record, &event) || !event.IsValid()) return;
    m_source->Cast(event.Get());
    install.unlock();
    event->Wait();
    install.lock();
}

void KCMComponentManagerImpl::CastProgress(uint32_t bytes, KCMComponent* component)
{
    // One time stamp for every download of the process, first taken at the first download: at
    // most one progress event per 500 ms.
    static std::mutex lock;
    static std::chrono::steady_clock::time_point last{};
    {
        std::lock_guard guard(lock);
        const auto now = std::chrono::steady_clock::now();
        if (last == std::chrono::steady_clock::time_point{}) last = now;
        if (now - last <= std::chrono::milliseconds(500)) return;
        last = now;
    }
    KCM_PROGRESS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_eventType, KCM_GROUP_INSTALL, 2);
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    record.bytes = bytes;
    record.component = component;
    CastRecord(&record);
}

bool KCMComponentManagerImpl::DownloadPackage(const std::u16string& href, const std::u16string& digest,
                                              int32_t diskSize, KCMComponent* component, uint32_t* refusal)
{
    *refusal = KCM_ERROR_NO_CODEBASE;
    if (m_cancel) return false;
    const size_t slash = href.rfind(u'/');
    if (slash == std::u16string::npos) return false;
    const std::u16string name = href.substr(slash + 1);
    if (name.empty() || name == u"." || name == u"..") return false;
    if (digest.empty()) {
        Log(KOS_LOG_FAILURE, (u"A code base without a digest is not downloaded: " + href).c_str());
        *refusal = KCM_ERROR_NO_DIGEST;
        return false;
    }

    KDKPtr<KOSIO> source;
    bool opened = false;
    if (!m_packageSource.empty() && KDKIOFactory.IsValid() && KDKIOFactory->CreateFileIO(&source))
        opened = source->Open(TextOf(PathOf(m_packageSource) / PathOf(name)).c_str(), KOS_IO_READ);
    const uint64_t maxBytes = diskSize > 0 ? uint64_t(diskSize) * 1024 : m_packageLimit.load();
    if (!opened) {
        KDKPtr<KNSNetworkIOFactory> network = RootService<KNSNetworkIOFactory>(IID_KNSNetworkIOFactory);
        source.Release();
        if (!network.IsValid() || !network->CreateNetworkIO(&source)) return false;
        KDKPtr<KNSNetworkIO> stream;
        if (source->QueryInterface(&IID_KNSNetworkIO, reinterpret_cast<void**>(&stream))) stream->SetBodyLimit(maxBytes);
        const uint32_t mode = HttpAllowed() ? kDownloadMode : kDownloadMode | KNS_IO_MODE_SECURE;
        if (!source->Open(href.c_str(), mode)) {
            if (source->GetLastError() == KNS_IO_ERROR_TOO_LARGE) {
                Log(KOS_LOG_FAILURE, (u"A package announced larger than allowed is not downloaded: " + href).c_str());
                *refusal = KCM_ERROR_TOO_LARGE;
            }
            return false;
        }
    }
    const fs::path target = PathOf(m_packages) / PathOf(name);
    m_packageOwners[TextOf(target)] = NameOf(component);
    const Copied copied = CopyStream(source.Get(), target, digest, maxBytes, [&](uint64_t bytes) {
        CastProgress(static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)), component);
        return !m_cancel;
    });
    source->Close();
    if (m_cancel) {
        DeleteFiles(m_packages);
        return false;
    }
    if (copied == Copied::TooLarge) {
        Log(KOS_LOG_FAILURE, (u"A package larger than allowed was refused: " + href).c_str());
        *refusal = KCM_ERROR_TOO_LARGE;
    } else if (copied == Copied::DigestMismatch) {
        Log(KOS_LOG_FAILURE, (u"A package that does not match its digest was refused: " + href).c_str());
        *refusal = KCM_ERROR_DIGEST_MISMATCH;
    }
    return copied == Copied::Delivered;
}

bool KCMComponentManagerImpl::DownloadPackages(KOSList* closure)
{
    for (const KDKPtr<KCMComponent>& component : KCMComponentList(closure)) {
        if (m_cancel) return false;
        KCMImplementationImpl* implementation = FittingImplementation(component.Get());
        if (implementation == nullptr) continue;
        KDKPtr<KOSList> codeBases;
        implementation->GetCodeBases(&codeBases, true);
        const std::vector<std::u16string>& digests = implementation->CodeBaseDigests();
        size_t index = 0;
        bool delivered = false;
        uint32_t refusal = KCM_ERROR_NO_CODEBASE; // the last code base's
        for (const KDKPtr<KOSInterface>& item : Items(codeBases.Get())) {
            KDKPtr<KOSString> href;
            const std::u16string digest = index < digests.size() ? digests[index] : u"";
            ++index;
            if (item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&href)) &&
                DownloadPackage(href->GetBuffer(), digest, implementation->GetDiskSize(), component.Get(), &refusal)) {
                delivered = true;
                break;
            }
        }
        if (index > 0 && !delivered) {
            if (!m_cancel) CastError(refusal);
            return false;
        }
    }
    return true;
}

bool KCMComponentManagerImpl::ExtractPackages()
{
    std::error_code error;
    std::vector<fs::path> packages;
    for (fs::directory_iterator it(PathOf(m_packages), error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) packages.push_back(it->path());
    if (error) return false;
    fs::create_directories(PathOf(m_staging), error);
    if (error) return false;
    for (const fs::path& package : packages) {
        const std::u16string path = TextOf(package);
        const auto owner = m_packageOwners.find(path);
        std::vector<std::u16string>* extracted =
            owner != m_packageOwners.end() ? &m_extractedFiles[owner->second] : nullptr;
        if (!KCMExtractPackage(path, m_staging, KCMEntryRule::UnderInstall, extracted)) {
            fs::remove_all(PathOf(m_staging), error);
            CastError(KCM_ERROR_BAD_PACKAGE);
            return false;
        }
    }
    return true;
}

bool KCMComponentManagerImpl::CopyDescriptors(KOSList* closure)
{
    if (closure == nullptr || closure->GetCount() == 0) return false;
    const fs::path target = PathOf(m_install) / PathOf(m_installed).lexically_relative(PathOf(m_current));
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return false;
    for (const KDKPtr<KCMComponent>& component : KCMComponentList(closure)) {
        if (m_cancel) break;
        KDKPtr<KOSString> copyKcd, path;
        if (component->GetInstallState() == KCM_STATE_INSTALLED ||
            (component->GetPackageInfo(u"COPYKCD", &copyKcd) && copyKcd.IsValid() &&
             std::u16string(copyKcd->GetBuffer()) == u"FALSE") ||
            !component->GetFilePath(&path) || !path.IsValid() || path->GetBuffer()[0] == 0)
            continue;
        const std::u16string name = NameOf(component.Get());
        if (name.empty() || name.find(u'/') != std::u16string::npos || name == u"." || name == u"..") return false;
        if (!fs::copy_file(PathOf(path->GetBuffer()), target / PathOf(name + u".kcd"),
                           fs::copy_options::overwrite_existing, error))
            return false;
    }
    return true;
}

bool KCMComponentManagerImpl::PrepareUpdate()
{
    KCMReadInstalledComponentsFile(TextOf(PathOf(m_installed) / "installed_components.xml").c_str(),
                                   m_installedFiles);
    KCMInstalledFiles merged = m_installedFiles;
    for (const auto& [name, files] : m_extractedFiles) merged[name] = files;
    std::set<std::u16string> fresh;
    for (const auto& [name, files] : merged)
        for (const std::u16string& location : files)
            fresh.insert(location.rfind(u"install/", 0) == 0 ? location.substr(8) : location);
    // A file that a re-installed component had and no longer has: an empty file, which the
    // install program turns into a deletion.
    const fs::path staging = PathOf(m_install);
    std::error_code error;
    for (const auto& [name, files] : m_installedFiles)
        for (const std::u16string& location : files) {
            if (fresh.count(location) != 0 || !KCMIsSafeEntryName(kpl::ToUtf8(location), KCMEntryRule::Relative))
                continue;
            const fs::path file = staging / PathOf(location);
            fs::create_directories(file.parent_path(), error);
            const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
        }
    if (!KCMWriteInstalledComponents(m_install, merged)) return false;
    fs::rename(staging, PathOf(m_update), error);
    if (error) return false;
    fs::remove(PathOf(m_staging), error);
    return true;
}

bool KCMComponentManagerImpl::InstallComponentsImpl(KOSList* components)
{
    if (!m_foldersReady || components == nullptr || components->GetCount() == 0) return false;
    std::unique_lock install(m_installLock);
    const bool windowSystem = RootService<KOSInterface>(IID_KWSWindowSystem).IsValid();
    KDKPtr<KCESetupManager> setup;
    int32_t step = -1;
    if (!windowSystem) {
        setup = RootService<KCESetupManager>(IID_KCESetupManager);
        const std::u16string text = String(u"STR_SETUP_AND_INSTALL");
        if (setup.IsValid()) step = setup->BeginStep(text.c_str());
    }

    bool success = false;
    KDKPtr<KOSList> wanted, closure;
    if (KDKObjectFactory->CreateList(&wanted) && KDKObjectFactory->CreateList(&closure)) {
        for (const KDKPtr<KCMComponent>& component : KCMComponentList(components))
            if (CompareWithInstalled(component.Get()) != 0) wanted->AddTail(component.Get());
        std::lock_guard lock(m_componentsLock);
        AddClosure(wanted.Get(), closure.Get());
    }
    if (closure.IsValid() && closure->GetCount() > 0) {
        Cast(KCM_GROUP_INSTALL, 0);
        KCM_INSTALL_LIST_EVENT_DATA list{};
        list.size = sizeof list;
        list.code = KOSMakeEventCode(m_eventType, KCM_GROUP_INSTALL, 1);
        list.context = m_source.Get();
        list.accessor = KOSEventAccessor;
        list.components = closure.Get();
        for (const KDKPtr<KCMComponent>& component : KCMComponentList(closure.Get())) {
            KCMImplementationImpl* implementation = FittingImplementation(component.Get());
            if (implementation != nullptr && implementation->GetDiskSize() > 0)
                list.totalSize += static_cast<uint32_t>(implementation->GetDiskSize());
        }
        CastAndWait(&list, install);

        // Each step logs how it went; a failed or cancelled step ends the installation.
        const auto step = [&](bool ok, const char16_t* failed, const char16_t* done) {
            ok = ok && !m_cancel;
            Log(ok ? KOS_LOG_PROGRESS : KOS_LOG_FAILURE, ok ? done : failed);
            return ok;
        };
        if (m_cancel) {
        } else if (!m_administrator) {
            Log(KOS_LOG_FAILURE, u"Trying to install without administrative priviledges.");
            CastError(KCM_ERROR_NOT_ADMINISTRATOR);
        } else if (step(DownloadPackages(closure.Get()), u"Failed to download package files.",
                        u"Downloaded Package Files") &&
                   (Cast(KCM_GROUP_INSTALL, 3), true) &&
                   step(ExtractPackages(), u"Failed to install package files.", u"Installed Package Files.") &&
                   step(CopyDescriptors(closure.Get()), u"Failed to copy kcd files.", u"Copied KCD Files.") &&
                   step(PrepareUpdate(), u"Failed to prepare to update.", u"Prepared to update.")) {
            success = true;
            m_updatePrepared = true;
        }
    }

    m_packageOwners.clear();
    m_extractedFiles.clear();
    KCM_RESULT_EVENT_DATA finished{};
    finished.size = sizeof finished;
    finished.code = KOSMakeEventCode(m_eventType, KCM_GROUP_INSTALL, 4);
    finished.context = m_source.Get();
    finished.accessor = KOSEventAccessor;
    finished.result = success ? 1 : 0;
    CastAndWait(&finished, install);
    std::error_code error;
    if (!success) {
        DeleteFiles(m_packages);
        fs::remove_all(PathOf(m_staging), error);
    } else {
        DeleteFiles(m_packages);
    }
    const bool cancelled = m_cancel.exchange(false);
    if (!cancelled && (success || !windowSystem)) {
        constexpr uint8_t flags = KOS_SHUTDOWN_QUIT_ALL | KOS_SHUTDOWN_REMOVE_INSTANCES;
        ShutdownRequest request;
        {
            std::lock_guard lock(m_stringsLock);
            request = m_shutdown;
        }
        if (request)
            request(flags);
        else if (KDKSystem.IsValid())
            KDKSystem->RequestShutdown(flags);
    }
    if (setup.IsValid() && step >= 0) setup->EndStep(step);
    return success;
}

bool KCMComponentManagerImpl::OnOpenFile(const char16_t* path)
{
    if (path == nullptr || !m_systemProcess) return false;
    const std::u16string text = path;
    const size_t slash = text.rfind(u'/');
    const std::u16string folder = slash == std::u16string::npos ? u"." : text.substr(0, slash);
    KDKPtr<KCMComponent> newest;
    {
        std::lock_guard install(m_installLock);
        m_packageSource = folder;
        std::lock_guard components(m_componentsLock);
        if (!m_known.Load(folder, KCM_STATE_AVAILABLE)) {
            CastError(KCM_ERROR_LOAD_FAILED);
            return false;
        }
        KDKPtr<KCMComponentImpl> opened;
        opened.Attach(KCMComponentImpl::ParseKCDFile(path, m_known.List(), KCM_STATE_AVAILABLE));
        if (!opened.IsValid()) return false;
        newest.Attach(KCMFindNewestComponent(opened.Get(), m_known.List()));
        if (!newest.IsValid()) return false;
    }
    if (CompareWithInstalled(newest.Get()) == 0) {
        CastError(KCM_ERROR_ALREADY_INSTALLED);
        return false;
    }
    return InstallComponent(newest.Get());
}
