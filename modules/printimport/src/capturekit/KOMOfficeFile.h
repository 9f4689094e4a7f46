// What the kit does with a Word or PowerPoint file before printing it: checks that it is an
// Office Open XML package of its kind, and runs the office application that turns it into PDF.
#pragma once

#include <sys/types.h>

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

// Runs `argv` (argv[0] looked up in PATH; output to /dev/null) in a process group of its own
// and waits for it up to `limit`. Whatever the outcome, every process left in the group is then
// killed, so that no helper the program started outlives it. True when the program exited with
// 0 within the limit. `group`, when given, receives the group's id.
bool KOMRunProcessGroup(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                        pid_t* group = nullptr);
