#include "KVMPackageInstall.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>

#include "KVMRegistrationRepair.h"
#include "kpl/piped_process.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

std::atomic<bool> perUser{false};

struct RunResult {
    bool ended = false;
    int code = -1;
    std::string output;
};

RunResult RunOnce(const KVMUnopkg& unopkg, const std::vector<std::string>& arguments, uint64_t deadline)
{
    RunResult result;
    std::unique_ptr<kpl::PipedProcess> process = kpl::PipedProcess::Start(unopkg.program, arguments);
    if (process == nullptr) return result;
    for (;;) {
        const uint64_t now = kpl::GetTickCount64();
        if (now >= deadline) {
            process->Terminate();
            process->Wait();
            return result;
        }
        const auto read = process->Read(result.output, 1 << 20, static_cast<int>(std::min<uint64_t>(deadline - now, 200)));
        if (read == kpl::PipedProcess::ReadResult::Closed) break;
    }
    result.code = process->Wait();
    result.ended = true;
    return result;
}

// A profile is locked while another office process uses it (an unopkg that has just ended may
// still hold it for a moment): such a run is tried again until the time is up.
RunResult Run(const KVMUnopkg& unopkg, std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), unopkg.options.begin(), unopkg.options.end());
    const uint64_t deadline = kpl::GetTickCount64() + static_cast<uint64_t>(unopkg.timeoutMs);
    for (;;) {
        RunResult result = RunOnce(unopkg, arguments, deadline);
        if (!result.ended || result.code == 0 || result.output.find("lock file") == std::string::npos ||
            kpl::GetTickCount64() + 250 >= deadline)
            return result;
        kpl::Sleep(250);
    }
}

std::vector<std::string> WithMode(std::vector<std::string> arguments, bool shared)
{
    if (shared) arguments.insert(arguments.begin() + 1, "--shared");
    return arguments;
}

} // namespace

bool KVMIsPerUserCommandLine(std::u16string_view commandLine)
{
    static constexpr std::u16string_view kUser = u"user";
    if (commandLine.size() != kUser.size()) return false;
    for (size_t i = 0; i < kUser.size(); ++i) {
        char16_t c = commandLine[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kUser[i]) return false;
    }
    return true;
}

bool KVMRegistersPerUser() { return perUser; }

unsigned KVMDllRegisterServer(const KVMUnopkg& unopkg, const std::string& package)
{
    // "add --force" replaces an installed package of the same identifier without asking.
    const RunResult added = Run(unopkg, WithMode({"add", "--force", package}, !perUser));
    return added.ended && added.code == 0 ? KVM_S_OK : KVM_E_FAIL;
}

unsigned KVMDllUnregisterServer(const KVMUnopkg& unopkg)
{
    const RunResult removed = Run(unopkg, WithMode({"remove", KVM_PACKAGE_IDENTIFIER}, !perUser));
    return removed.ended && removed.code == 0 ? KVM_S_OK : KVM_E_FAIL;
}

unsigned KVMDllInstall(bool install, std::u16string_view commandLine, const KVMUnopkg& unopkg,
                       const std::string& package)
{
    if (KVMIsPerUserCommandLine(commandLine)) perUser = true;
    if (!install) return KVMDllUnregisterServer(unopkg);
    const unsigned result = KVMDllRegisterServer(unopkg, package);
    if (result != KVM_S_OK) KVMDllUnregisterServer(unopkg);
    return result;
}

std::vector<std::string> KVMListPackages(const KVMUnopkg& unopkg, bool shared)
{
    std::vector<std::string> identifiers;
    const RunResult listed = Run(unopkg, WithMode({"list"}, shared));
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        constexpr std::string_view kKey = "Identifier: ";
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        std::string identifier = line.substr(kKey.size());
        while (!identifier.empty() && (identifier.back() == '\r' || identifier.back() == ' ')) identifier.pop_back();
        identifiers.push_back(identifier);
    }
    return identifiers;
}
