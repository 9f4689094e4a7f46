#include "KSAHookLibrary.h"

#include "kdk/KDKCore.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"

KSAHookLibrary& KSAHookLibrary::Instance()
{
    static KSAHookLibrary library;
    return library;
}

bool KSAHookLibrary::Load(const std::string& path)
{
    if (m_handle != nullptr) return true;
    if (!path.empty()) m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void KSAHookLibrary::Free()
{
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
}

std::string KSAHookLibrary::InstalledPath()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_SYSTEM) || !files->ChangeDirectoryPath(u"scribehook") ||
        !files->GetFullPath(u"scribehook.so", &path) || !path.IsValid())
        return {};
    return kpl::ToUtf8(std::u16string_view(path->GetBuffer(), path->GetLength()));
}
