#include "KOSModuleImpl.h"

#include <unistd.h>

#include <new>

#include "KICLocalRepositoryImpl.h"
#include "kdk/KDKCore.h"
#include "kom/KOMTypes.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kpl/files.h"
#include "kpl/text.h"

namespace {

KDKPtr<KICLocalRepositoryFactoryImpl> g_factory;
KDKPtr<KICRepositoryManager> g_manager;

constexpr char16_t kDatabaseName[] = u"contentrepository.db";

struct RepositoryPlace {
    KDKString databaseFile;
    bool readOnly = false;
};

bool Writable(const KDKString& folder) { return access(kpl::ToUtf8(folder.GetBuffer()).c_str(), W_OK) == 0; }

// Enters (making what is missing) <standard folder>/kavra/content; the database path there and
// the folder in `folder`.
bool EnterContentFolder(uint32_t standardFolder, KDKString& folder, KDKString& databaseFile)
{
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(standardFolder))
        return false;
    for (const char16_t* name : {u"kavra", u"content"}) {
        files->CreateDirectory(name); // an existing folder is fine; entering it is the test
        if (!files->ChangeDirectoryPath(name)) return false;
    }
    return files->GetCurrentDirectory(&folder) && files->GetFullPath(kDatabaseName, &databaseFile);
}

// The system-wide folder when this user can write it, or when it holds a database this user can
// only read (an install owned by another account); else this user's own data folder.
bool FindRepositoryPlace(RepositoryPlace& place)
{
    KDKString folder;
    if (EnterContentFolder(KOS_FOLDER_COMMON_DATA, folder, place.databaseFile)) {
        if (Writable(folder)) return true;
        if (kpl::GetFileAttributes(place.databaseFile.GetBuffer()) != kpl::INVALID_FILE_ATTRIBUTES) {
            place.readOnly = true;
            return true;
        }
    }
    return EnterContentFolder(KOS_FOLDER_USER_DATA, folder, place.databaseFile) && Writable(folder);
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0, this, KDK_SYSTEM_GRAPHICS);
}

bool KOSModuleImpl::GetName(KOSString** out) { return KICNewString(u"Local Repository", out); }

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    return KICNewString(u"This module contains the Local Repository.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetRequiredInterfaces(out)) return false;
    if (KDKAppendInterfaceId(*out, IID_KICRepositoryManager)) KDKAppendInterfaceId(*out, IID_KOMSerializerManager);
    return true;
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KICRepository) &&
           KDKAppendInterfaceId(*out, IID_KICAssetBase) && KDKAppendInterfaceId(*out, IID_KICKnowledgeBase) &&
           KDKAppendInterfaceId(*out, IID_KICRepositoryFactory);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    g_factory.Attach(new (std::nothrow) KICLocalRepositoryFactoryImpl());
    if (!g_factory.IsValid() || !KDKRoot->RegisterService(&IID_KICRepositoryFactory, g_factory.Get()) ||
        !KDKRoot->GetService(&IID_KICRepositoryManager, reinterpret_cast<KOSInterface**>(&g_manager)) ||
        !g_manager.IsValid()) {
        Uninitialize();
        return false;
    }
    g_manager->AddRepositoryFactory(g_factory.Get());
    RepositoryPlace place;
    if (!FindRepositoryPlace(place)) {
        Uninitialize();
        return false;
    }
    KDKPtr<KICRepository> repository;
    if (g_factory->CreateRepository(place.databaseFile.GetBuffer(), place.readOnly, &repository)) {
        // An import a kill interrupted is finished or undone before anyone reads the repository.
        static_cast<KICLocalRepositoryImpl*>(repository.Get())->RecoverInterruptedImport();
        g_manager->AddRepository(repository.Get());
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (g_manager.IsValid()) {
        g_manager->RemoveRepositoryFactory(g_factory.Get());
        g_manager.Release();
    }
    if (g_factory.IsValid()) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KICRepositoryFactory, &held) && held.Get() == g_factory.Get())
            KDKRoot->UnregisterService(&IID_KICRepositoryFactory);
        g_factory.Release();
    }
    return UninitializeImpl();
}
