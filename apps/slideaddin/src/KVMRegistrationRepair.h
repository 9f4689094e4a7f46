// The repair of a missing add-in registration: in a root process whose shared extensions lack the
// add-in's package, the package is added for every user with unopkg. Every wait on unopkg is
// bounded, so a module start never hangs on it.
#pragma once

#include <string>

inline constexpr char KVM_PACKAGE_IDENTIFIER[] = "org.kavra.slideaddin";

struct KVMRepairSettings {
    bool root = false;           // the process runs as root
    std::string unopkg;          // the unopkg program (a path; no search)
    std::string package;         // the .oxt to add
    int timeoutMs = 60000;       // the longest wait for each unopkg run
    // The office's cache of shared packages: a package unopkg has added for every user lies in a
    // folder of its "uno_packages" under its own file name. When it is there, unopkg is not run
    // (it takes about a second to list). Empty: always ask unopkg.
    std::string sharedCache;
};

enum class KVMRepairResult {
    NotRoot,    // nothing done: not a root process
    Registered, // the package is listed already
    Added,      // unopkg added it
    Failed,     // unopkg could not run, or it failed
    TimedOut,   // unopkg did not end in time and was ended
};

KVMRepairResult KVMRepairRegistration(const KVMRepairSettings& settings);

// Whether the shared package cache `cache` holds a package named `fileName`.
bool KVMSharedCacheHolds(const std::string& cache, const std::string& fileName);

// Whether `listing` (the output of "unopkg list") names the package's identifier.
bool KVMListingHasPackage(const std::string& listing);
