// Process utilities of the core library: security for the objects the core creates, opening a
// file or program through the shell, and the questions about the process's platform.
#pragma once

#include <cstdint>

// Security attributes for the objects the core creates (registry keys). On Linux an object is
// created with the permissions of the user who creates it, so there are none: both pointers
// are null and callers create their objects with default security.
class KOSOpenSecurity {
public:
    KOSOpenSecurity() = default;
    KOSOpenSecurity(const KOSOpenSecurity&) = delete;
    KOSOpenSecurity& operator=(const KOSOpenSecurity&) = delete;

    // Borrowed: valid while this object lives.
    void* GetSecurityDescriptor() const { return m_descriptor; }
    void* GetSecurityAttributes() const { return m_attributes; }

private:
    void* m_descriptor = nullptr;
    void* m_attributes = nullptr;
};

// Opens `file` the way the shell's "open" verb does (kpl::ShellOpen): a program is started with
// `parameters` (null: none) as its command line, a document, folder or URL goes to the desktop's
// default program. True when a process was started; then, when processId is given, it receives
// the started process's id. The process handle is always closed again.
bool KOSShellOpen(const char16_t* file, const char16_t* parameters, uint32_t* processId);

// Whether the process is a 32-bit process on a 64-bit system: never, the suite runs natively.
bool KOSIsWow64();

// Whether the system is at least of the generation the suite requires: always.
bool KOSIsWindowsXPOrLater();
