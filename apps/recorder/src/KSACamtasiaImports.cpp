#include "KSACamtasiaImports.h"

#include <dlfcn.h>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"

KSACamtasiaImports::KSACamtasiaImports() : KSACamtasiaImports(InstalledPath()) {}

KSACamtasiaImports::KSACamtasiaImports(const std::string& path)
{
    if (!path.empty()) m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

KSACamtasiaImports::~KSACamtasiaImports()
{
    if (m_library != nullptr) dlclose(m_library);
    m_library = nullptr;
}

void* KSACamtasiaImports::Symbol(const char* name) const
{
    return m_library != nullptr ? dlsym(m_library, name) : nullptr;
}

std::string KSACamtasiaImports::InstalledPath()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_SYSTEM) || !files->GetFullPath(u"screengrab/screencap.so", &path) ||
        !path.IsValid())
        return {};
    return kpl::ToUtf8(std::u16string_view(path->GetBuffer(), path->GetLength()));
}
