// The crash handler: when a thread meets a fault that nothing handles (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, or SIGABRT, which is also how an uncaught C++ exception ends), it writes a framed report
// into the log ring: what happened and where, the operating system, the registers and the call
// stack of the faulting thread. Then the signal's default action ends the process with that
// signal. Breakpoints (SIGTRAP) get no handler, so debuggers and deliberate traps are left alone.
//
// The report (every line one LogText call: source "KOSDebugImpl", level 2, the ring only):
//
//   ExceptionHandler   ********************************************************   (56 '*')
//   ExceptionHandler   <program> caused an SIGSEGV (0000000B) in module <module> at 0033:<RIP>
//   ExceptionHandler   (empty)
//   ExceptionHandler   OS: Linux <release> <version> <machine>
//                      -- or, for a stack overflow, instead of these three lines --
//   ExceptionHandler   SIGSEGV (stack overflow) at <logical address of RIP>
//   ExceptionHandler   (empty)
//   LogRegisters       Registers:  then "  RAX=%016X" for RAX RBX RCX RDX RSI RDI RBP RSP
//                      R8 ... R15 RIP, "  Flags=%08X", "  CS=%04X", "  FS=%04X", "  GS=%04X"
//   IntelStackWalk64   (empty), "Call stack:"
//   DumpStackFrame     the stack-top line (RSP, no code address), then one line per frame
//   ExceptionHandler   ********************************************************
//
// Stack line: "  %016X: " with the stack address, six 64-bit words from it ("%016X "; from the
// first word that cannot be read on, "---------------- "), and for a frame "- " followed by the
// logical address of its code address (nothing more when that is unknown). Logical address:
// "%04X:%08X <module file name>" with the 1-based number of the module's loadable segment that
// holds the address and the offset in that segment: raw frames, which a reader turns into
// function names afterwards, outside the dying process (symbol tables are not read in a signal
// handler). The frames come from the C++ run time's unwinder (libgcc), starting at the frame the
// signal interrupted; where it has no unwind tables for that frame, from the chain of saved
// frame pointers. At most kCrashMaxFrames frames are listed, so that a runaway recursion cannot
// push the report's head out of the ring.
//
// A stack overflow is a SIGSEGV within 64 KiB of the stack pointer. Its report needs the
// alternate signal stack that PrepareThreadForCrashReports gives a thread; on a thread without
// one the process ends without a report.
//
// Async-signal safety: the handler allocates nothing and takes no lock of the loader, the C
// library or the platform. It formats into static buffers that only the reporting thread uses,
// reads memory only through process_vm_readv (or a pipe), finds modules in /proc/self/maps with
// plain system calls (never dladdr, which waits for the loader's lock that a thread inside
// dlopen holds), and writes the ring through the log's pinned mutex and event
// (KOSDebugImpl::LogTextFromSignal). What is set up on first use (the program's name, the
// unwinder) is set up at installation. The unwinder finds its tables through the C library's
// lock-free object look-up (_dl_find_object), so it does not wait for the loader either.
// The ring mutex is robust and waited for at most 1000 ms; a line refused for that time-out
// ends the report.
// A second fault during a report on the reporting thread ends the process at once; a fault on
// another thread waits up to 10 s for the report to finish and then ends the process, unreported.
#pragma once

#include <cstddef>
#include <cstdint>

class KOSDebugImpl;

namespace kcore {

inline constexpr int kCrashMaxFrames = 128;

// Records `log` as the log that reports go to, unless a log is recorded already, and installs
// the handlers (handlers installed before are replaced, not chained: a report ends in the
// default action). Gives the calling thread an alternate stack.
void InstallCrashHandler(KOSDebugImpl* log);

// Forgets `log` when it is the recorded one, so that a report never reaches a destroyed log;
// the next log that installs becomes the target. A report already under way on another thread
// is waited for (it ends the process). The handlers that the installation replaced are put back
// (where no one has replaced these handlers since), so a copy of this code in a library leaves
// nothing behind that would take the next log's reports.
void DetachCrashHandler(KOSDebugImpl* log);

// Gives the calling thread an alternate signal stack, so that a stack overflow on it still
// gets a report. The stack is freed when the
// thread ends. An alternate stack of sufficient size set up by someone else is kept. False when
// no stack could be set up. Call it at the start of every thread that runs suite code.
bool PrepareThreadForCrashReports();

// One stack line as the report writes it, into `out` (cut to `capacity` - 1 bytes, always
// NUL-terminated); `code` 0 means none. Returns the length. Safe to call with any address.
size_t FormatCrashStackLine(char* out, size_t capacity, uintptr_t stack, uintptr_t code);

} // namespace kcore
