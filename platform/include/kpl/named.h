// Objects shared between the processes of one user: named mutexes (CreateMutex, ReleaseMutex)
// and shared-memory sections. Named events are made by CreateEvent with a name (kpl/event.h).
//
// Every named object is a POSIX shared-memory object of the current user,
// "/kavra.<uid>.<kind>.<name>" (see SharedMemoryName), created 0600. Windows names are per
// session and vanish with their last handle; here they are per user (and namespace, below) and
// stay while a process that made or opened one of them runs: the last such process of the
// namespace to end (by exit, not by a signal) removes them all, and UnlinkNamedObject removes one
// at any time. So the state they hold (the log ring, a published port) outlives the process that
// wrote it only while another process of the namespace runs. An object that another user owns is
// never opened.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kpl/export.h"
#include "kpl/handle.h"

namespace kpl {

enum class NamedKind { Section, Mutex, Event };

// The shared-memory object name behind a named object: "/kavra.<uid>.<s|m|e>.<name>", where
// the name keeps ASCII letters, digits and "-_.{}" and writes every other byte as %XX; a name
// that would not fit a file name is cut and ended with "~" and a 64-bit hash of the whole name.
// Notes: when the environment variable KPL_OBJECT_NAMESPACE is set, its text (encoded alike, at
// most 32 bytes) and a '.' follow the uid, so that processes started with another namespace
// (tests that run whole programs side by side) share no named object, window directory or
// global atom with this one.
KPL_API std::string SharedMemoryName(NamedKind kind, std::string_view name);

// Removes the named object so that the next create makes a new one. Processes that have it
// open keep using the old one. True when it existed and was removed.
KPL_API bool UnlinkNamedObject(NamedKind kind, std::string_view name);

// CreateMutex (with a name, not initially owned): creates or opens a mutex shared by the user's
// processes. The last error is ERROR_ALREADY_EXISTS when it existed, else ERROR_SUCCESS.
// Returns null with the last error set on failure. Wait for it with WaitForSingleObject:
// WAIT_ABANDONED means its owner ended while holding it, and the caller owns it now.
// Notes: the name is UTF-8 and required (an unnamed mutex fails with ERROR_NOT_SUPPORTED;
// use kpl::CriticalSection in a process); never initially owned. Ownership is recursive and
// per thread, as on Windows. A handle closed while one of its waits still owns the mutex
// keeps its mapping, so that the owner's end still marks the mutex abandoned.
KPL_API HANDLE CreateMutex(std::string_view name);

// ReleaseMutex: gives up one level of ownership; ERROR_NOT_OWNER when the caller does not own
// the mutex.
KPL_API bool ReleaseMutex(HANDLE mutex);

// Named mutexes and events pinned for code that runs in a signal handler (the crash report).
// Pinning resolves a handle once, outside the handler; the pinned object is then waited for,
// released or set without the handle table and its lock and without allocating: atomic
// operations and futex calls only. A pin holds its own reference, so the object outlives the
// closing of its handle until it is unpinned.
struct PinnedObject;
// Null (last error ERROR_INVALID_HANDLE) for a handle that is not a named mutex or event.
KPL_API PinnedObject* PinNamedObject(HANDLE handle);
KPL_API void UnpinNamedObject(PinnedObject* object);
// WaitForSingleObject and ReleaseMutex on a pinned named mutex; WAIT_FAILED / false for another
// kind of object.
KPL_API uint32_t PinnedWaitForMutex(PinnedObject* mutex, uint32_t milliseconds);
KPL_API bool PinnedReleaseMutex(PinnedObject* mutex);
// SetEvent on a pinned named event; false for another kind of object.
KPL_API bool PinnedSetEvent(PinnedObject* event);

// A named section of shared memory, mapped read-write into this process.
class KPL_API SharedSection {
public:
    // Writes the initial content of a new section. It runs on a zero-filled private copy that
    // is published under the name only once it returns, so no process ever sees the section
    // before it is initialised. When several processes create the same name at once, each may
    // run its initialiser but only one copy is published: it must only write the view.
    using Initializer = std::function<void(void* view, size_t size)>;

    enum class Status {
        Created,         // this call made the section (and ran the initialiser)
        Opened,          // it existed already ("already exists")
        InvalidArgument, // empty name or size 0
        SizeMismatch,    // it exists with another size; left untouched
        AccessDenied,    // it exists and belongs to another user, or is not a plain object
        Failed,          // a system call failed; systemError holds errno
    };

    struct Result {
        std::unique_ptr<SharedSection> section; // set for Created and Opened
        Status status;
        int systemError = 0;
    };

    // Creates the section with exactly `size` bytes, zero-filled, then initialised by `init`,
    // or opens the existing one after checking its owner and size.
    static Result CreateOrOpen(std::string_view name, size_t size, const Initializer& init = {});

    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;
    // Unmaps the view; the section itself stays.
    ~SharedSection();

    void* View() const { return m_view; }
    size_t Size() const { return m_size; }
    bool AlreadyExisted() const { return m_alreadyExisted; }

private:
    SharedSection(void* view, size_t size, bool alreadyExisted)
        : m_view(view), m_size(size), m_alreadyExisted(alreadyExisted)
    {
    }

    void* m_view;
    size_t m_size;
    bool m_alreadyExisted;
};

} // namespace kpl
