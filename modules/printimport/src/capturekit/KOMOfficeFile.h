// What the kit does with a Word or PowerPoint file before printing it: checks that it is a
// package or compound file of its kind, and runs the office application that turns it into PDF.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

// What a file's name says it is.
enum class KOMOfficeKind { None, WordDocument, WordPackage, PowerPointDocument, PowerPointPackage };
KOMOfficeKind KOMOfficeKindOf(const std::string& path);

// True when the file at `path` is a zip archive (its central directory read from the end record,
// 64-bit records included) holding "[Content_Types].xml" and a part of the package's kind: under
// "word/" for a Word package, under "ppt/" for a PowerPoint package.
bool KOMIsOfficePackage(const std::string& path, KOMOfficeKind kind);

// True when the file at `path` is a compound file (its header, allocation table and directory
// read) holding the stream of the document's kind: "WordDocument" for a Word document,
// "PowerPoint Document" for a PowerPoint one.
bool KOMIsOfficeCompoundFile(const std::string& path, KOMOfficeKind kind);

// One run of the office application: `argv` (argv[0] looked up in PATH; output to /dev/null) is
// run by the guard program `guard` (kavracapture-office) in a process group of its own, with
// TMPDIR set to `folder`/tmp. The guard ends every process of the group when the program ends,
// when the run is cut short (`limit` passed, or `cancel` set), and when the calling process ends
// in any way, killed included; in the last two cases it also removes `folder`.
struct KOMOfficeRun {
    std::string guard;
    std::vector<std::string> argv;
    std::string folder;  // an existing folder of the run's own
    std::chrono::milliseconds limit{120000};
    const std::atomic<bool>* cancel = nullptr;  // polled while the program runs
};

// Runs `run` and waits for its end; true when the program exited with 0 within the limit.
// `guard`, when given, receives the guard's process id.
bool KOMRunOffice(const KOMOfficeRun& run, pid_t* guard = nullptr);
