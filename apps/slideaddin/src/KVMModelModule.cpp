#include "KVMModelModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "KVMRegistrationRepair.h"
#include "kpl/folders.h"
#include "kpl/text.h"
#include "kos/KOSObjectFactory.h"

namespace {

constexpr char kUnopkg[] = "/usr/bin/unopkg";
constexpr char kPackage[] = "slideaddin.oxt";
// Where Debian's office keeps the packages added for every user.
constexpr char kSharedCache[] = "/usr/lib/libreoffice/share/uno_packages/cache";
// Beside the package: the install folder it was made for, as its own file install-folder names it.
constexpr char kPackageInstallFolder[] = "slideaddin.install-folder";

// The first line of a file, without the line's end; empty when there is none.
std::string FirstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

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
    return FirstLine(std::filesystem::path(systemFolder) / kPackageInstallFolder);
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

std::string KVMSuiteRecordPath()
{
    std::u16string data;
    if (!kpl::GetUserDataFolder(data) || data.empty()) return {};
    return (std::filesystem::path(kpl::ToUtf8(data)) / "kavra" / "slideaddin.suite-folder").string();
}

bool KVMRecordSuite(const std::string& installFolder)
{
    const std::string record = KVMSuiteRecordPath();
    if (record.empty() || installFolder.empty()) return false;
    if (FirstLine(record) == installFolder) return true;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(record).parent_path(), error);
    // Written whole beside it, then put in its place: a reader never sees half a line.
    const std::string fresh = record + "." + std::to_string(getpid());
    {
        std::ofstream out(fresh, std::ios::trunc);
        if (!(out << installFolder << '\n') || !out.flush()) {
            std::filesystem::remove(fresh, error);
            return false;
        }
    }
    std::filesystem::rename(fresh, record, error);
    if (error) std::filesystem::remove(fresh, error);
    return !error;
}

std::string KVMFindSuite(const std::string& packageFolder, std::vector<std::string>* tried)
{
    std::vector<std::string> candidates;
    if (!packageFolder.empty()) candidates.push_back(FirstLine(std::filesystem::path(packageFolder) / "install-folder"));
    if (const std::string record = KVMSuiteRecordPath(); !record.empty()) candidates.push_back(FirstLine(record));
    for (const std::string& folder : candidates) {
        if (folder.empty()) continue;
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::path(folder) / "libkavracore.so", error)) return folder;
        if (tried != nullptr) tried->push_back(folder);
    }
    return {};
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
    // The office's add-in finds this install from here when its package names another one (a
    // copy of an install, or the build it was made in moved away).
    std::error_code error;
    const auto install = std::filesystem::canonical(std::filesystem::path(folder) / "..", error);
    if (!folder.empty() && !error) KVMRecordSuite(install.string());
    // The suite's own tests run its programs as root in CI; they leave the machine's office as it is.
    const char* skip = std::getenv("KAVRA_NO_OFFICE_ADDIN_REPAIR");
    if ((skip == nullptr || *skip == '\0') && KVMPackageBelongsHere(folder, KVMPackageInstallFolder(folder)))
        KVMRepairRegistration({geteuid() == 0, kUnopkg, folder + "/" + kPackage, 60000, kSharedCache});
    UninitializeImpl();
    return false;
}
