// KBSUSBDriverSetup: makes sure the seat's user may open the capture bar. On Linux no driver is
// installed: the kernel's USB and hidraw drivers serve the devices, and access comes from a udev
// rules file. The Debian package installs it where udev reads packages' rules (/lib/udev/rules.d)
// and keeps no copy in the install tree; a build's install tree has it in its drivers folder,
// which scripts/install-udev-rules (as root) copies into the administrator's rules folder
// (/etc/udev/rules.d), whose file of the same name udev reads instead of the package's. The setup
// checks that the rule udev reads equals the install tree's copy (or, without one, the package's)
// and keeps the machine's mark System\KDD\Setup ("Install Directory": the drivers folder, UTF-16
// with its terminating zero; "USB\Vid_08d3&Pid_0001": one byte, 1), written only while the rule
// is in place and there is a drivers folder to name. A missing or different rule is logged once,
// saying what to do about it.
#pragma once

#include <string>

class KBSUSBDriverSetup {
public:
    static constexpr const char* kRulesName = "70-kavrasuite.rules";
    static constexpr const char* kSystemRules = "/etc/udev/rules.d";
    static constexpr const char* kPackageRules = "/lib/udev/rules.d";

    // `driversFolder`: the install tree's drivers folder (empty: none); `rulesFolder`: the
    // administrator's rules folder; `packageRules`: the packages' rules folder, which udev reads
    // for the names the first does not hold.
    KBSUSBDriverSetup(std::string driversFolder, std::string rulesFolder = kSystemRules,
                      std::string packageRules = kPackageRules);

    // The install tree's drivers folder (<install>/drivers), empty when it does not exist.
    static std::string DriversFolder();

    // Checks the rule and writes or keeps the mark; true when the rule is in place. The choice
    // of driver does not apply on Linux.
    bool InstallDriver(bool preferWinUSB);
    // The rule udev reads (the administrator's, else the package's) equals the drivers folder's,
    // or the package's when the drivers folder holds none.
    bool IsRuleInstalled() const { return Advice().empty(); }
    // Empty when the rule is in place; else what is wrong and what to do about it, as logged.
    std::u16string Advice() const;
    // The mark names the drivers folder and holds the byte 1.
    bool IsInstalled() const;
    bool MarkInstalled() const;

private:
    std::string m_drivers;
    std::string m_rules;
    std::string m_packageRules;
};
