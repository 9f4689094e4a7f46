// The installer custom actions of the suite's package (libsetupactions.so) and what they are
// handed in place of an installer session: its properties, the target path of a folder, its log,
// its questions and message records, and the package's UI texts. The actions reach the running
// system and the machine hive through the context too, so that a scripted context can stand in
// for both; KSAInstallerContext's own definitions act on the real machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What libsetupactions.so exports.
#define KSA_API __attribute__((visibility("default")))

namespace ksa {

// Results of every action.
inline constexpr int KSA_SUCCESS = 0;        // ERROR_SUCCESS
inline constexpr int KSA_USER_EXIT = 1602;   // the user cancelled or the install must not go on
inline constexpr int KSA_FAILURE = 1603;     // the install failed

// Message kinds of ProcessMessage.
inline constexpr uint32_t KSA_MESSAGE_USER = 0x03000000;        // a question or a notice
inline constexpr uint32_t KSA_MESSAGE_INFO = 0x04000000;        // a line of the log
inline constexpr uint32_t KSA_MESSAGE_COMMONDATA = 0x0B000000;  // the installer's own dialog state
// Buttons of Ask, and its answers.
inline constexpr int KSA_BUTTONS_OK = 0;
inline constexpr int KSA_BUTTONS_OK_CANCEL = 1;
inline constexpr int KSA_ANSWER_OK = 1;
inline constexpr int KSA_ANSWER_CANCEL = 2;

// How long InstallKCDFile waits for the system program to come up and to end again. While the
// install's set-up pass runs (a program of the install started with "-install", such as the
// gallery filing the system's clip art on its first run), the wait for the ready flag goes on,
// KSA_READY_WAIT_MS after the pass ends and at most KSA_SETUP_PASS_WAIT_MS in all.
inline constexpr uint32_t KSA_READY_WAIT_MS = 120000;
inline constexpr uint32_t KSA_SETUP_PASS_WAIT_MS = 1800000;
inline constexpr uint32_t KSA_END_WAIT_MS = 30000;
// No limit to RunAndWait's wait.
inline constexpr uint32_t KSA_WAIT_FOREVER = 0xFFFFFFFF;

class KSA_API KSAInstallerContext {
public:
    virtual ~KSAInstallerContext() = default;

    // The installer session.
    virtual bool GetProperty(std::string_view name, std::string& value) = 0;
    virtual bool SetProperty(std::string_view name, std::string_view value) = 0;
    virtual bool SetTargetPath(std::string_view folder, std::string_view path) = 0;
    virtual void Log(std::string_view text) = 0;
    // Shows `text` with the buttons (KSA_BUTTONS_*); the button chosen (KSA_ANSWER_*).
    virtual int Ask(std::string_view text, int buttons) = 0;
    // A record of integer fields sent with `kind`; false when it could not be sent.
    virtual bool ProcessMessage(uint32_t kind, const std::vector<int>& fields) = 0;
    // The package's text for `key`; empty when it has none.
    virtual std::string UIText(std::string_view key) = 0;

    // The machine. A string value of the machine hive's Software\kavra\Tarnel key.
    virtual bool ReadProductValue(std::string_view name, std::string& value);
    // The processes of the system program "kavracore" of the install in `folder` (their ids).
    virtual std::vector<int> SystemProgramProcesses(const std::string& folder);
    // The ready flag of the user's running system program, when it is one of the install in `folder`.
    virtual bool SystemProgramReady(const std::string& folder);
    // Whether a program of the install in `folder` runs with the "-install" switch (the set-up pass).
    virtual bool SetupPassRunning(const std::string& folder);
    // Runs `program` with `arguments` as the user `uid` (-1: as this process) and waits until it
    // ends, or for `limitMs` at most (looking every 100 ms through Sleep; the program then runs
    // on); false when it could not be started.
    virtual bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int uid = -1,
        uint32_t limitMs = KSA_WAIT_FOREVER);
    // The owner of process `pid`; -1 when it has ended.
    virtual int ProcessUser(int pid);
    virtual void Sleep(uint32_t ms);
};

// The actions, as libsetupactions.so exports them (C names, a context in place of the session).
extern "C" {
KSA_API int CheckForPreviousVersionUI(KSAInstallerContext* context);
KSA_API int CheckForPreviousVersionSilent(KSAInstallerContext* context);
KSA_API int UpgradePreviousVersion(KSAInstallerContext* context);
KSA_API int CheckAndCorrectInstallDirectory(KSAInstallerContext* context);
KSA_API int HideCancelButton(KSAInstallerContext* context);
KSA_API int ShutdownKavra(KSAInstallerContext* context);
KSA_API int ShutdownTabletDriver(KSAInstallerContext* context);
KSA_API int InstallKCDFileUI(KSAInstallerContext* context);
KSA_API int InstallKCDFileSilent(KSAInstallerContext* context);
KSA_API int UninstallKavra(KSAInstallerContext* context);
}

// Removes the suite's files from the install folder `folder`: only when it holds this suite's
// system program (a regular file "kavracore"), never following links. Exposed for the tests.
KSA_API bool KSACleanUp(KSAInstallerContext* context, const std::string& folder);

} // namespace ksa
