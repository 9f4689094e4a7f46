#include "KSAMarkupFiles.h"

#include "kdk/KDKPtr.h"
#include "kos/KOSFileSystem.h"
#include "kpl/format.h"

std::u16string KSAMarkupFileName(const KOS_DATETIME& start, uint32_t n)
{
    const unsigned month = start.month, day = start.day, year = start.year, hour = start.hour,
                   minute = start.minute, second = start.second;
    if (n <= 1) return kpl::Format(u"%02u_%02u_%04u_%02u_%02u_%02u.ink", month, day, year, hour, minute, second);
    return kpl::Format(u"%02u_%02u_%04u_%02u_%02u_%02u_%u.ink", month, day, year, hour, minute, second,
                       static_cast<unsigned>(n));
}

std::u16string KSAEnterMarkupsFolder(KOSFileSystem* files)
{
    if (files == nullptr || !files->ChangeDirectory(KOS_FOLDER_USER_DATA)) return {};
    if (!files->ChangeDirectoryPath(KSA_MARKUPS_USER_FOLDER) &&
        !(files->CreateDirectory(KSA_MARKUPS_USER_FOLDER) && files->ChangeDirectoryPath(KSA_MARKUPS_USER_FOLDER)))
        return {};
    KDKPtr<KOSString> current;
    if (!files->GetCurrentDirectory(&current) || !current.IsValid()) return {};
    std::u16string path(current->GetBuffer(), current->GetLength());
    if (path.empty() || path.back() != u'/') path += u'/';
    return path;
}

std::u16string KSANewMarkupPath(KOSFileSystem* files, const KOS_DATETIME& start)
{
    if (KSAEnterMarkupsFolder(files).empty()) return {};
    for (uint32_t n = 1; n < 10000; ++n) {
        const std::u16string name = KSAMarkupFileName(start, n);
        uint32_t attributes = 0;
        if (files->GetAttributes(name.c_str(), &attributes)) continue;
        KDKPtr<KOSString> path;
        if (!files->GetFullPath(name.c_str(), &path) || !path.IsValid()) return {};
        return std::u16string(path->GetBuffer(), path->GetLength());
    }
    return {};
}
