#include "KIREngineBinding.h"

#include <dlfcn.h>

#include "kdk/KDKCore.h"
#include "kos/KOSFileSystem.h"
#include "kpl/text.h"

KIREngineTable KIREngine{};

namespace {

void* g_library = nullptr;

template <class Fn>
bool Bind(Fn& slot, const char* name)
{
    slot = reinterpret_cast<Fn>(dlsym(g_library, name));
    return slot != nullptr;
}

} // namespace

std::u16string KIRModuleFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> folder;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_SYSTEM) || !files->ChangeDirectoryPath(u"inkreader") ||
        !files->GetCurrentDirectory(&folder) || !folder.IsValid() || folder->GetBuffer() == nullptr)
        return {};
    return folder->GetBuffer();
}

bool KIRLoadEngine(const std::u16string& folder)
{
    KIRUnloadEngine();
    // Only the module's own folder: never a bare name that the search path or the file system's
    // root would answer.
    if (folder.empty() || folder.front() != u'/') return false;
    const std::string path = kpl::ToUtf8(folder) + "/" + KIR_ENGINE_FILE;
    g_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_library == nullptr) return false;
    KIREngineTable& t = KIREngine;
    const bool bound = Bind(t.CreateEngine, "voCreateEngine") && Bind(t.DestroyEngine, "voDestroyEngine") &&
                       Bind(t.GetError, "voGetError") && Bind(t.SetError, "voSetError") &&
                       Bind(t.GetInterface, "voGetInterface") && Bind(t.Implements, "voImplements") &&
                       Bind(t.IsCompatible, "voIsCompatible") && Bind(t.GetTypeProperty, "voGetTypeProperty") &&
                       Bind(t.SetTypeProperty, "voSetTypeProperty") && Bind(t.CreateObject, "voCreateObject") &&
                       Bind(t.CreateObjectEx, "voCreateObjectEx") && Bind(t.LoadObject, "voLoadObject") &&
                       Bind(t.MakeObject, "voMakeObject") && Bind(t.StoreObject, "voStoreObject") &&
                       Bind(t.AcquireObject, "voAcquireObject") && Bind(t.ReleaseObject, "voReleaseObject") &&
                       Bind(t.IsSame, "voIsSame") && Bind(t.GetType, "voGetType") &&
                       Bind(t.GetProperty, "voGetProperty") && Bind(t.SetProperty, "voSetProperty");
    if (!bound) KIRUnloadEngine();
    return bound;
}

void KIRUnloadEngine()
{
    if (g_library != nullptr) dlclose(g_library);
    g_library = nullptr;
    KIREngine = KIREngineTable{};
}

bool KIREngineLoaded() { return g_library != nullptr; }
