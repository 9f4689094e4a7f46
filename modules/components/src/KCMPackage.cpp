#include "KCMPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>

#include "kdk/KDKCore.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

namespace {

constexpr uint32_t kUnixHost = 3;
constexpr uint32_t kFileTypeMask = 0170000;
constexpr uint32_t kLinkType = 0120000;
constexpr size_t kMaxEntries = 100000;

// Checks every entry's name, kind and declared size with the archive's central directory.
bool CheckEntries(const std::string& archive, KCMEntryRule rule, uint64_t maxBytes)
{
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr) return false;
    bool safe = true;
    uint64_t declared = 0;
    size_t count = 0;
    for (int status = unzGoToFirstFile(zip); safe && status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof name || ++count > kMaxEntries) {
            safe = false;
            break;
        }
        const bool link = (info.version >> 8) == kUnixHost && ((info.external_fa >> 16) & kFileTypeMask) == kLinkType;
        declared += info.uncompressed_size;
        safe = !link && info.uncompressed_size <= maxBytes && declared <= maxBytes &&
               KCMIsSafeEntryName(std::string(name, info.size_filename), rule);
    }
    unzClose(zip);
    return safe;
}

// Makes every folder level of `relative` (levels up to its last '/') below `root`; false when a
// level cannot be made or is not a real folder (a link included).
bool MakeFolders(const std::string& root, const std::string& relative)
{
    size_t slash = relative.find('/');
    while (slash != std::string::npos) {
        const std::string folder = root + "/" + relative.substr(0, slash);
        struct stat info {};
        if (lstat(folder.c_str(), &info) != 0) {
            if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
            if (lstat(folder.c_str(), &info) != 0) return false;
        }
        if (!S_ISDIR(info.st_mode)) return false;
        slash = relative.find('/', slash + 1);
    }
    return true;
}

// Copies the open entry to a new file at `path` (no link followed), counting into `total`.
bool CopyEntry(KOSZipFileIO* zip, const std::string& path, uint64_t& total, uint64_t maxBytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    char buffer[4096];
    for (;;) {
        uint32_t done = 0;
        if (!zip->Read(buffer, 1, sizeof buffer, &done)) {
            ok = zip->GetLastError() == KOS_IO_ERROR_END;
            break;
        }
        total += done;
        if (total > maxBytes) {
            ok = false;
            break;
        }
        for (uint32_t written = 0; written < done;) {
            const ssize_t n = write(fd, buffer + written, done - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            written += static_cast<uint32_t>(n);
        }
        if (!ok) break;
    }
    if (close(fd) != 0) ok = false;
    return ok;
}

} // namespace

bool KCMIsSafeEntryName(const std::string& name, KCMEntryRule rule)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    bool first = true;
    while (start < name.size()) {
        const size_t slash = name.find('/', start);
        const std::string level = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (level.empty() || level == "." || level == "..") return false;
        if (first && rule == KCMEntryRule::UnderInstall && (level != "install" || slash == std::string::npos))
            return false;
        first = false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

bool KCMExtractPackage(const std::u16string& archive, const std::u16string& destination, KCMEntryRule rule,
                       std::vector<std::u16string>* extracted, uint64_t maxBytes)
{
    if (!KDKIOFactory.IsValid() || !CheckEntries(kpl::ToUtf8(archive), rule, maxBytes)) return false;
    KDKPtr<KOSZipFileIO> zip;
    KDKPtr<KOSArray> names;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(archive.c_str(), KOS_IO_READ)) return false;
    bool ok = zip->GetEntryNames(&names) && names.IsValid();
    const std::string root = kpl::ToUtf8(destination);
    uint64_t total = 0;
    const uint32_t count = ok ? names->GetCount() : 0;
    for (uint32_t i = 0; ok && i < count; ++i) {
        KDKPtr<KOSString> entry;
        KOSInterface* item = nullptr; // borrowed from the array
        if (!names->GetAt(i, &item) || item == nullptr ||
            !item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&entry)) || !entry.IsValid() ||
            !(i == 0 ? zip->OpenFirstEntry() : zip->OpenNextEntry())) {
            ok = false;
            break;
        }
        const std::string name = kpl::ToUtf8(entry->GetBuffer());
        // The central directory was checked; the names read here come from the same archive.
        if (!KCMIsSafeEntryName(name, rule) || !MakeFolders(root, name)) {
            ok = false;
        } else if (name.back() != '/') {
            ok = CopyEntry(zip.Get(), root + "/" + name, total, maxBytes);
            if (ok && extracted != nullptr) {
                const std::u16string text = entry->GetBuffer();
                extracted->erase(std::remove(extracted->begin(), extracted->end(), text), extracted->end());
                extracted->push_back(text);
            }
        }
        if (!zip->CloseEntry()) ok = false; // a CRC that does not match
    }
    if (!zip->Close()) ok = false;
    return ok;
}
