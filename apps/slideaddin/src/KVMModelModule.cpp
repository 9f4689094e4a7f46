#include "KVMModelModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "KVMRegistrationRepair.h"
#include "kos/KOSObjectFactory.h"

namespace {

constexpr char kUnopkg[] = "/usr/bin/unopkg";
constexpr char kPackage[] = "slideaddin.oxt";
// Where Debian's office keeps the packages added for every user.
constexpr char kSharedCache[] = "/usr/lib/libreoffice/share/uno_packages/cache";
// Beside the package: the install folder it was made for, as its own file install-folder names it.
constexpr char kPackageInstallFolder[] = "slideaddin.install-folder";

} // namespace

std::string KVMOwnFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&KVMOwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string KVMPackageInstallFolder(const std::string& systemFolder)
{
    std::ifstream in(std::filesystem::path(systemFolder) / kPackageInstallFolder);
    std::string folder;
    if (!in || !std::getline(in, folder)) return {};
    while (!folder.empty() && (folder.back() == '\r' || folder.back() == ' ')) folder.pop_back();
    return folder;
}

bool KVMPackageBelongsHere(const std::string& systemFolder, const std::string& packageInstall)
{
    if (systemFolder.empty() || packageInstall.empty()) return false;
    std::error_code error;
    const auto here = std::filesystem::canonical(std::filesystem::path(systemFolder) / "..", error);
    if (error) return false;
    const auto built = std::filesystem::canonical(packageInstall, error);
    return !error && here == built;
}

KVMModelModule::KVMModelModule(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW);
}

bool KVMModelModule::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"PowerPoint Model", out);
}

bool KVMModelModule::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the PowerPoint Model.", out);
}

bool KVMModelModule::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KVMModelModule::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KVMModelModule::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out);
}

bool KVMModelModule::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    const std::string folder = KVMOwnFolder();
    // The suite's own tests run its programs as root in CI; they leave the machine's office as it is.
    const char* skip = std::getenv("KAVRA_NO_OFFICE_ADDIN_REPAIR");
    if ((skip == nullptr || *skip == '\0') && KVMPackageBelongsHere(folder, KVMPackageInstallFolder(folder)))
        KVMRepairRegistration({geteuid() == 0, kUnopkg, folder + "/" + kPackage, 60000, kSharedCache});
    UninitializeImpl();
    return false;
}
