// KBSUSBDriverSetup: makes sure the seat's user may open the capture bar. On Linux no driver is
// installed: the kernel's USB and hidraw drivers serve the devices, and access comes from the
// udev rules file shipped in the install tree's drivers folder, which scripts/install-udev-rules
// (as root) copies into the system's rules folder. The setup checks that the installed file
// equals ours and keeps the machine's mark System\KDD\Setup ("Install Directory": the drivers
// folder, UTF-16 with its terminating zero; "USB\Vid_08d3&Pid_0001": one byte, 1), written only
// while the rule is in place. A missing or different rule is logged once, naming the script.
#pragma once

#include <string>

class KBSUSBDriverSetup {
public:
    static constexpr const char* kRulesName = "70-kavrasuite.rules";
    static constexpr const char* kSystemRules = "/etc/udev/rules.d";

    // `driversFolder`: the install tree's drivers folder (empty: none); `rulesFolder`: where udev
    // reads its rules.
    KBSUSBDriverSetup(std::string driversFolder, std::string rulesFolder = kSystemRules);

    // The install tree's drivers folder (<install>/drivers), empty when it does not exist.
    static std::string DriversFolder();

    // Checks the rule and writes or keeps the mark; true when the rule is in place. The choice
    // of driver does not apply on Linux.
    bool InstallDriver(bool preferWinUSB);
    // The rule installed in the rules folder equals the drivers folder's.
    bool IsRuleInstalled() const;
    // The mark names the drivers folder and holds the byte 1.
    bool IsInstalled() const;
    bool MarkInstalled() const;

private:
    std::string m_drivers;
    std::string m_rules;
};
