#include "KVMRegistrationRepair.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>

#include "kpl/handle.h"
#include "kpl/piped_process.h"
#include "kpl/process.h"
#include "kpl/time.h"

namespace {

// Output beyond this is not read: a listing of every shared extension is far smaller.
constexpr size_t kListingLimit = 1 << 20;

} // namespace

bool KVMSharedCacheHolds(const std::string& cache, const std::string& fileName)
{
    if (cache.empty() || fileName.empty()) return false;
    std::error_code error;
    std::filesystem::directory_iterator folders(std::filesystem::path(cache) / "uno_packages", error);
    if (error) return false;
    for (const auto& folder : folders) {
        if (folder.is_directory(error) && std::filesystem::exists(folder.path() / fileName, error)) return true;
    }
    return false;
}

bool KVMListingHasPackage(const std::string& listing)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
        constexpr std::string_view kKey = "Identifier:";
        if (text.substr(0, kKey.size()) != kKey) continue;
        text.remove_prefix(kKey.size());
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text == KVM_PACKAGE_IDENTIFIER) return true;
    }
    return false;
}

KVMRepairResult KVMRepairRegistration(const KVMRepairSettings& settings)
{
    if (!settings.root) return KVMRepairResult::NotRoot;
    if (settings.unopkg.empty() || settings.package.empty()) return KVMRepairResult::Failed;
    if (KVMSharedCacheHolds(settings.sharedCache, std::filesystem::path(settings.package).filename().string()))
        return KVMRepairResult::Registered;

    const uint64_t listDeadline = kpl::GetTickCount64() + static_cast<uint64_t>(settings.timeoutMs);
    std::unique_ptr<kpl::PipedProcess> list = kpl::PipedProcess::Start(settings.unopkg, {"list", "--shared"});
    if (list == nullptr) return KVMRepairResult::Failed;
    std::string listing;
    for (;;) {
        const uint64_t now = kpl::GetTickCount64();
        if (now >= listDeadline) {
            list->Terminate();
            list->Wait();
            return KVMRepairResult::TimedOut;
        }
        const auto read = list->Read(listing, kListingLimit, static_cast<int>(std::min<uint64_t>(listDeadline - now, 200)));
        if (read == kpl::PipedProcess::ReadResult::Closed || listing.size() >= kListingLimit) break;
    }
    list->Wait();
    if (KVMListingHasPackage(listing)) return KVMRepairResult::Registered;

    kpl::HANDLE add = kpl::SpawnProcess(settings.unopkg, {"add", "--shared", settings.package});
    if (add == nullptr) return KVMRepairResult::Failed;
    const uint32_t waited = kpl::WaitForSingleObject(add, static_cast<uint32_t>(settings.timeoutMs));
    KVMRepairResult result = KVMRepairResult::Failed;
    if (waited == kpl::WAIT_OBJECT_0) {
        uint32_t code = 1;
        result = kpl::GetExitCodeProcess(add, &code) && code == 0 ? KVMRepairResult::Added : KVMRepairResult::Failed;
    } else {
        kpl::TerminateProcess(add, 1);
        kpl::WaitForSingleObject(add, 5000);
        result = KVMRepairResult::TimedOut;
    }
    kpl::CloseHandle(add);
    return result;
}
