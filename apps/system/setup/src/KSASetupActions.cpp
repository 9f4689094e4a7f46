// The installer custom actions (see KSAInstallerContext.h).
//
// On Linux the package is the suite's only release: there are no Uninstall keys of earlier
// releases, so the previous install is the one the machine hive records under
// Software\kavra\Tarnel, and every system program of an install is of this line. The system
// program is a "kavracore" process whose executable is the install's.
#include "ksa/KSAInstallerContext.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ksa {
namespace {

constexpr char kProductValueLocation[] = "InstallLocation";
constexpr char kProductValueVersion[] = "Version";
constexpr char kDescriptor[] = "system/plugincatalog/install/app_kavrasuite.kcd";
constexpr char kDescriptorFolder[] = "system/plugincatalog/install";
constexpr char kInstalledList[] = "system/plugincatalog/installed/installed_components.xml";
constexpr char kShutdownCommand[] = "shortcuts/Shutdown.kos";
constexpr uint32_t kPollMs = 100;
constexpr uint32_t kShutdownPollMs = 200;
constexpr int kShutdownPolls = 25;

// What an install folder holds of this suite: folders (removed with their contents) and files.
constexpr const char* kCleanUpFolders[] = {"system", "apps", "shortcuts", "help", "html", "tools", "drivers",
    "devices", "modules", "reports", "transitions", "resources", "gallery-data", "share"};
// Files; "var" is removed only when it is a link (a package's link to the machine hive's folder).
constexpr const char* kCleanUpFiles[] = {"kavracore", "libkavracore.so", "libkplatform.so", "install", "restart",
    "tools", "notebook", "recorder", "gallery", "markup", "reveal", "spotlight", "scribepad", "snappoll",
    "gradebook", "launch", "view", "kavra-tools", "kavra-view", "kavra-coreinfo", "kavra-logring",
    "kavra-setup", "libsetupactions.so", "var"};

std::string Join(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// "%d.%d": both numbers, or false.
bool ParseVersion(const std::string& text, int& major, int& minor)
{
    return std::sscanf(text.c_str(), "%d.%d", &major, &minor) == 2;
}

bool IsRegularFile(const std::string& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

bool AskUntil(KSAInstallerContext* context, const std::string& text, auto stillThere)
{
    while (stillThere()) {
        if (context->Ask(text, KSA_BUTTONS_OK_CANCEL) != KSA_ANSWER_OK) return false;
    }
    return true;
}

int CheckForPreviousVersion(KSAInstallerContext* context, bool ui)
{
    std::string location;
    if (!context->ReadProductValue(kProductValueLocation, location)) return KSA_SUCCESS;
    context->Log("Previous Location: " + location);

    bool allowed = true;
    std::string installed;
    if (!context->ReadProductValue(kProductValueVersion, installed)) {
        context->Log("No reg entry for installer version");
    } else {
        // A value that does not read as two numbers counts as 0.0: the install goes on.
        int installedMajor = 0;
        int installedMinor = 0;
        if (ParseVersion(installed, installedMajor, installedMinor))
            context->Log("installed version number " + installed);
        else
            installedMajor = installedMinor = 0;
        std::string current;
        int currentMajor = 0;
        int currentMinor = 0;
        if (context->GetProperty("ProductVersion", current) && ParseVersion(current, currentMajor, currentMinor))
            context->Log("current installer version number " + current);
        else
            currentMajor = currentMinor = 0;
        if (installedMajor > currentMajor || (installedMajor == currentMajor && installedMinor > currentMinor)) {
            context->Log("installed version greater");
            allowed = false;
        } else {
            context->Log("current installer version greater");
        }
    }
    if (!allowed) {
        context->Log("can not upgrade");
        context->Ask(context->UIText("NewerVersionInstalled"), KSA_BUTTONS_OK);
        return KSA_USER_EXIT;
    }
    if (ui && context->Ask(context->UIText("UPGRADE"), KSA_BUTTONS_OK_CANCEL) != KSA_ANSWER_OK) return KSA_USER_EXIT;
    context->SetProperty("KAVRAINSTALLED", "1");
    context->SetProperty("INSTALLDIR", location);
    return KSA_SUCCESS;
}

bool InstallFolder(KSAInstallerContext* context, std::string& folder)
{
    return context->GetProperty("CustomActionData", folder) && !folder.empty() && folder.size() <= 260;
}

// Waits, looking every `stepMs`, until `done` holds; false after `limitMs`.
bool WaitFor(KSAInstallerContext* context, uint32_t stepMs, uint32_t limitMs, auto done)
{
    for (uint32_t waited = 0;; waited += stepMs) {
        if (done()) return true;
        if (waited >= limitMs) return false;
        context->Sleep(stepMs);
    }
}

int InstallKCDFile(KSAInstallerContext* context, bool silent)
{
    std::string folder;
    if (!InstallFolder(context, folder)) {
        context->Log("Kavra Suite Installation Error (InstallKCDFile): Could not get target directory");
        return KSA_SUCCESS;
    }
    context->Log(folder);
    // Without the descriptor there is nothing to install, and the missing installed list that
    // follows must not be taken for a failed installation that clears the folder.
    if (!IsRegularFile(Join(folder, kDescriptor))) {
        context->Log("InstallKCDFile: no descriptor at " + Join(folder, kDescriptor));
        return KSA_FAILURE;
    }
    const std::string program = Join(folder, "kavracore");
    std::vector<std::string> arguments;
    if (silent) {
        context->Log("Silent Install");
        arguments.emplace_back("-silent");
    }
    arguments.push_back(Join(folder, kDescriptor));
    // The run ends once the descriptor is handled. A system program that has nothing to install
    // runs on as the user's system program: after the ready flag's time it is shut down below.
    context->RunAndWait(program, arguments, -1, KSA_READY_WAIT_MS);

    // The set-up pass of a first install may take long (the gallery files the system's clip art):
    // the ready flag is awaited until KSA_READY_WAIT_MS after no program of the install runs that
    // pass any more, and KSA_SETUP_PASS_WAIT_MS at most.
    int result = KSA_SUCCESS;
    bool ready = false;
    for (uint32_t waited = 0, idle = 0;; waited += kPollMs, idle += kPollMs) {
        if (context->SystemProgramReady(folder)) {
            ready = true;
            break;
        }
        if (context->SetupPassRunning(folder)) idle = 0;
        if (idle >= KSA_READY_WAIT_MS || waited >= KSA_SETUP_PASS_WAIT_MS) break;
        context->Sleep(kPollMs);
    }
    if (!ready) {
        context->Log("InstallKCDFile: the system program did not become ready");
        result = KSA_FAILURE;
    }
    std::error_code error;
    fs::remove_all(Join(folder, kDescriptorFolder), error);

    // The shut-down is sent whether or not the program came up, so that none is left running.
    context->RunAndWait(program, {Join(folder, kShutdownCommand)}, -1, KSA_END_WAIT_MS);
    if (!WaitFor(context, kPollMs, KSA_END_WAIT_MS, [&] { return context->SystemProgramProcesses(folder).empty(); })) {
        context->Log("InstallKCDFile: the system program did not end");
        result = KSA_FAILURE;
    }
    if (result != KSA_SUCCESS) return result;
    if (!IsRegularFile(Join(folder, kInstalledList))) {
        context->Log("InstallKCDFile: the components were not installed");
        // A package manager's files stay for it to remove: its configure may be run again.
        std::string packaged;
        if (context->GetProperty("KAVRAPACKAGED", packaged) && packaged == "1")
            context->Log("InstallKCDFile: the files belong to the package manager and stay");
        else
            KSACleanUp(context, folder);
        return KSA_FAILURE;
    }
    return KSA_SUCCESS;
}

} // namespace

bool KSACleanUp(KSAInstallerContext* context, const std::string& folder)
{
    // Only a folder (not a link to one) that holds this suite's system program: a damaged
    // location such as "/" or a home folder is left alone.
    std::error_code error;
    if (folder.empty() || fs::symlink_status(folder, error).type() != fs::file_type::directory ||
        !IsRegularFile(Join(folder, "kavracore"))) {
        context->Log("clean-up: " + folder + " is not an install folder of this suite");
        return false;
    }
    for (const char* name : kCleanUpFolders) {
        const std::string path = Join(folder, name);
        // remove_all removes a link itself, never what it points to.
        fs::remove_all(path, error);
    }
    for (const char* name : kCleanUpFiles) {
        const std::string path = Join(folder, name);
        if (fs::symlink_status(path, error).type() != fs::file_type::directory) fs::remove(path, error);
    }
    return true;
}

extern "C" {

int CheckForPreviousVersionUI(KSAInstallerContext* context) { return CheckForPreviousVersion(context, true); }

int CheckForPreviousVersionSilent(KSAInstallerContext* context) { return CheckForPreviousVersion(context, false); }

// No earlier release installed on Linux: there is nothing to upgrade from.
int UpgradePreviousVersion(KSAInstallerContext*) { return KSA_SUCCESS; }

int CheckAndCorrectInstallDirectory(KSAInstallerContext* context)
{
    std::string folder;
    if (!context->GetProperty("INSTALLDIR", folder) || folder.size() > 260) return KSA_SUCCESS;
    std::string cleaned;
    for (char c : folder)
        if (c != '%' && c != ';') cleaned += c;
    if (IsRegularFile(cleaned + "kavracore")) return KSA_SUCCESS;
    std::string product;
    if (!context->GetProperty("ProductName", product)) return KSA_SUCCESS;
    if (cleaned.find(product) != std::string::npos) return KSA_SUCCESS;
    context->SetTargetPath("INSTALLDIR", cleaned + product + "/");
    return KSA_SUCCESS;
}

int HideCancelButton(KSAInstallerContext* context)
{
    return context->ProcessMessage(KSA_MESSAGE_COMMONDATA, {2, 0}) ? KSA_SUCCESS : KSA_FAILURE;
}

int ShutdownKavra(KSAInstallerContext* context)
{
    const std::string text = context->UIText("ShutdownKavra");
    std::string folder;
    if (context->GetProperty("INSTALLDIR", folder) && !folder.empty()) {
        const auto running = [&] { return !context->SystemProgramProcesses(folder).empty(); };
        if (running()) {
            // Each user's system program is sent the shut-down command as that user.
            std::vector<int> users;
            for (int pid : context->SystemProgramProcesses(folder)) {
                const int uid = context->ProcessUser(pid);
                if (uid >= 0 && std::find(users.begin(), users.end(), uid) == users.end()) users.push_back(uid);
            }
            for (int uid : users) context->RunAndWait(Join(folder, "kavracore"), {Join(folder, kShutdownCommand)}, uid);
            for (int poll = 0; poll < kShutdownPolls && running(); ++poll) context->Sleep(kShutdownPollMs);
        }
        if (!AskUntil(context, text, running)) return KSA_USER_EXIT;
    }
    return KSA_SUCCESS;
}

// There is no outside tablet driver to stop on Linux.
int ShutdownTabletDriver(KSAInstallerContext*) { return KSA_SUCCESS; }

int InstallKCDFileUI(KSAInstallerContext* context) { return InstallKCDFile(context, false); }

int InstallKCDFileSilent(KSAInstallerContext* context) { return InstallKCDFile(context, true); }

int UninstallKavra(KSAInstallerContext* context)
{
    std::string folder;
    if (!InstallFolder(context, folder))
        context->Log("UninstallKavra: Could not get target directory");
    else
        KSACleanUp(context, folder);
    return KSA_SUCCESS;
}

} // extern "C"

} // namespace ksa
