// Processes: process ids, starting programs with an argument vector, process handles that are
// signalled when the process ends, exit codes, opening another process by id, termination, the
// Windows command-line splitting rules and the shell's "open" verb.
//
// A process handle is waited on with WaitForSingleObject / WaitForMultipleObjects and closed with
// CloseHandle (kpl/handle.h). Every child started here is reaped by the platform's watcher
// thread as soon as it ends, whether or not a handle to it is still open, so no zombie is left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kpl/error.h"
#include "kpl/export.h"
#include "kpl/handle.h"

namespace kpl {

// The exit code of a process that is still running.
constexpr uint32_t STILL_ACTIVE = 259;

// Access rights of OpenProcess.
constexpr uint32_t PROCESS_TERMINATE = 0x0001;
constexpr uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
constexpr uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr uint32_t SYNCHRONIZE = 0x00100000;

// GetCurrentProcessId: the calling process's id (the Linux pid).
KPL_API uint32_t GetCurrentProcessId();

// Starts `program` (a path, used as given: no search of PATH) with argv[0] = program followed by
// `arguments`, each handed over unchanged (no shell is involved). The new process inherits the
// caller's environment, standard input, output and error, and the current folder unless
// `workingFolder` names another one; every other descriptor is closed in it, and it starts with
// no blocked signals and default signal dispositions. Returns the process's handle (the caller
// closes it) and, when processId is given, its id; null with the last error set on failure:
// ERROR_FILE_NOT_FOUND (no such program), ERROR_ACCESS_DENIED (not executable),
// ERROR_BAD_EXE_FORMAT (a file the system cannot run), ERROR_DIRECTORY (workingFolder is not a
// folder), ERROR_INVALID_PARAMETER (an empty program or a text holding a NUL byte).
// Texts are UTF-8.
KPL_API HANDLE SpawnProcess(std::string_view program, const std::vector<std::string>& arguments,
                            std::string_view workingFolder = {}, uint32_t* processId = nullptr);

// GetProcessId: the id of the process behind a process handle, or 0 with the last error set.
KPL_API uint32_t GetProcessId(HANDLE process);

// GetExitCodeProcess: STILL_ACTIVE while the process runs, then its exit code.
// Notes: a process that ended through a signal reports 128 + the signal number, the shell's
// convention, except one ended by TerminateProcess, which reports the code given there. The
// exit code of a process that is not a child of this one cannot be known: once such a process
// has ended the call fails with ERROR_NOT_SUPPORTED (unless TerminateProcess ended it).
KPL_API bool GetExitCodeProcess(HANDLE process, uint32_t* exitCode);

// OpenProcess: a handle to a running process of the current user, signalled when that process
// ends. Returns null with ERROR_INVALID_PARAMETER when no such process is running (a process that
// has ended counts as gone, even before its parent has reaped it) and ERROR_ACCESS_DENIED when
// the caller may not signal it (another user's process).
// Notes: the access rights are checked for known bits but not enforced per handle; handles are
// never inherited by started programs, so inheritHandle has no effect. A child started by this
// process is opened as the same process object (its exit code stays known). Elsewhere the
// handle follows the process through a pidfd, so a process id that is reused after the process
// ended never makes the handle name the newcomer; a process id recorded earlier may of course
// name a newcomer by the time it is opened. On kernels without pidfds the process is recognised
// by its id and start time, and its end is noticed within about 20 ms.
KPL_API HANDLE OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId);

// TerminateProcess: ends the process at once (SIGKILL); its exit code becomes exitCode.
// Fails with ERROR_ACCESS_DENIED when the process has already ended or may not be signalled.
// Notes: returns once the signal is sent; wait on the handle to know the process is gone.
KPL_API bool TerminateProcess(HANDLE process, uint32_t exitCode);

// Splits a Windows command line (the parameters of a program, without the program's own name)
// into arguments by the rules a Windows C runtime applies before main(): arguments are separated
// by spaces and tabs; double quotes group text, spaces included, and may open and close within
// an argument; inside quotes "" stands for one literal quote; backslashes are literal except
// before a quote, where each pair gives one backslash and an odd one left over makes the quote
// literal; a line that ends inside quotes ends the last argument. "" alone is an empty argument.
KPL_API std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The shell's "open" verb (ShellExecuteEx with "open", keeping the process handle and returning
// once the start is complete): a regular file that the system can execute is started directly,
// with `parameters` split by SplitCommandLine into its arguments; anything else (a document, a
// folder, a URL) is handed to the desktop's opener `xdg-open`, found on PATH, as its one
// argument. Returns true and, when `process` is given, the started process's handle (the caller
// closes it); false with the last error set: ERROR_FILE_NOT_FOUND when the file does not exist
// and is not a URL, or when xdg-open is not installed, else the errors of SpawnProcess.
// Notes: file names are UTF-16 (converted to UTF-8); there is no folder argument: the started
// program runs in the caller's current folder. As on Windows, parameters are not passed to a
// document's opener. A file is taken for a URL when it does not exist and starts with a scheme
// (two or more letters, digits, '+', '-' or '.', beginning with a letter, then ':'). A relative
// document path is made absolute before it goes to xdg-open; only absolute PATH entries are
// searched. The handle returned for a document is xdg-open's, which may end long before the
// document is closed. An executable file that the system refuses to run as a program (a text
// file with the execute bit) is opened as a document.
KPL_API bool ShellOpen(std::u16string_view file, std::u16string_view parameters, HANDLE* process = nullptr);

} // namespace kpl
