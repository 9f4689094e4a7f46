// Unpacks arbitrary bytes as a package: the extractor answers without crashing, within a small
// byte limit (memory stays bounded whatever sizes the archive declares), and whatever it writes
// stays inside the destination's "install" folder, as plain files and folders.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "KCMPackage.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

std::filesystem::path g_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    std::string root = (std::filesystem::temp_directory_path() / "kcm-extract-fuzz.XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) abort();
    g_root = root;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(g_root / "dest", error);
    fs::create_directories(g_root / "dest");
    {
        std::ofstream out(g_root / "package.zip", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    KCMExtractPackage(kpl::FromUtf8((g_root / "package.zip").string()), kpl::FromUtf8((g_root / "dest").string()),
                      KCMEntryRule::UnderInstall, nullptr, 1 << 20);
    // Nothing beside the archive and the destination, and only plain entries below "install".
    for (const auto& entry : fs::directory_iterator(g_root))
        if (entry.path().filename() != "package.zip" && entry.path().filename() != "dest") abort();
    for (const auto& entry : fs::directory_iterator(g_root / "dest"))
        if (entry.path().filename() != "install" || !entry.is_directory() || entry.is_symlink()) abort();
    for (auto it = fs::recursive_directory_iterator(g_root / "dest", error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_symlink()) abort();
        if (!it->is_directory() && !it->is_regular_file()) abort();
        if (it->is_regular_file() && it->file_size() > (1u << 20)) abort();
    }
    return 0;
}
