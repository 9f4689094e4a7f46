// The module "PowerPoint Model": every program of the suite loads it from the install's system
// folder. It provides nothing; its initialization leaves the install's folder where the office's
// add-in finds it (KVMRecordSuite), repairs a missing shared registration of the add-in's package
// (in root processes) and then refuses, so no running module is kept.
#pragma once

#include <string>
#include <vector>

#include "kdk/KDKModuleObject.h"

class KVMModelModule final : public KDKModuleObject {
public:
    explicit KVMModelModule(KOSRoot* root);

    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    // Runs the repair; false in every case.
    bool Initialize() override;
    bool Uninitialize() override { return UninitializeImpl(); }
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

private:
    ~KVMModelModule() override = default;
};

// The folder of the library that holds this code, without a trailing '/'; empty when unknown.
std::string KVMOwnFolder();

// The install folder the package beside the module in `systemFolder` was made for, read at run
// time from the file slideaddin.install-folder there; empty when there is none.
std::string KVMPackageInstallFolder(const std::string& systemFolder);

// Whether the package beside the module in `systemFolder` belongs to this install: the package
// names the install folder it was built for (`packageInstall`), which must be the folder above
// `systemFolder` (both resolved). A copy of an install carries a package of another install,
// whose registration would load that install's core.
bool KVMPackageBelongsHere(const std::string& systemFolder, const std::string& packageInstall);

// The file where the suite's programs leave, at each start, the folder of the install they run
// from (one suite per user and machine): "kavra/slideaddin.suite-folder" in the user's data
// folder; empty when there is no such folder.
std::string KVMSuiteRecordPath();

// Leaves `installFolder` in the suite's record (only when it names another folder); false when
// the record could not be written.
bool KVMRecordSuite(const std::string& installFolder);

// The install whose core the office's add-in loads: the folder its package names
// (`packageFolder`/install-folder), or else the folder the suite's programs last ran from; the
// first of them that holds libkavracore.so. Empty when neither does; `tried` then lists the
// folders looked at.
std::string KVMFindSuite(const std::string& packageFolder, std::vector<std::string>* tried = nullptr);
