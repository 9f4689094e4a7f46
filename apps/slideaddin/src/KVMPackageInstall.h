// Installing and removing the add-in's extension package with LibreOffice's unopkg: for every
// user (--shared, as root) or, once the install's command line was "user", for the calling user's
// profile only. The package is known by its identifier org.kavra.slideaddin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct KVMUnopkg {
    std::string program = "/usr/bin/unopkg";
    // Further arguments for every run (e.g. -env:UserInstallation=... of a private profile).
    std::vector<std::string> options;
    // The longest wait for one run.
    int timeoutMs = 120000;
};

// 0 (S_OK) or 0x80004005 (E_FAIL).
inline constexpr unsigned KVM_S_OK = 0;
inline constexpr unsigned KVM_E_FAIL = 0x80004005u;

// "user", without regard to case, the whole text.
bool KVMIsPerUserCommandLine(std::u16string_view commandLine);
// Whether this process registers per user (after KVMDllInstall with "user").
bool KVMRegistersPerUser();

// Adds the package (for every user, or per user); a package of that identifier installed
// already is replaced, so one entry remains.
unsigned KVMDllRegisterServer(const KVMUnopkg& unopkg, const std::string& package);
// Removes the package.
unsigned KVMDllUnregisterServer(const KVMUnopkg& unopkg);
// With `install` registers, undoing a failed registration; without it unregisters. A command
// line "user" switches the process to per-user registration first.
unsigned KVMDllInstall(bool install, std::u16string_view commandLine, const KVMUnopkg& unopkg,
                       const std::string& package);

// The identifiers "unopkg list" shows (for every user or per user), in its order.
std::vector<std::string> KVMListPackages(const KVMUnopkg& unopkg, bool shared);
