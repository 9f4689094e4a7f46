// Events: CreateEvent, SetEvent, ResetEvent and PulseEvent, waited on with
// WaitForSingleObject / WaitForMultipleObjects (kpl/handle.h).
#pragma once

#include <string_view>

#include "kpl/export.h"
#include "kpl/handle.h"

namespace kpl {

enum class EventReset { Auto, Manual };

// CreateEvent: an auto-reset event (a satisfied wait resets it, releasing one waiter per Set)
// or a manual-reset one (stays signalled until ResetEvent), initially signalled or not.
// Without a name the event belongs to this process. With a name it is shared by every process
// of the user that creates or opens that name: when it already existed the existing event is
// opened (its reset mode and state are kept) and the last error is ERROR_ALREADY_EXISTS, else
// ERROR_SUCCESS. Returns null with the last error set on failure.
// Notes: the name is UTF-8 and maps to the shared-memory object
// SharedMemoryName(NamedKind::Event, name) (kpl/named.h), which stays after every handle is
// closed, until the namespace's last process ends or UnlinkNamedObject removes it. An existing object of
// another user is refused (ERROR_ACCESS_DENIED). Named events cannot join
// WaitForMultipleObjects and do not support PulseEvent.
KPL_API HANDLE CreateEvent(EventReset reset, bool initiallySignalled, std::string_view name = {});

// SetEvent / ResetEvent: signal or unsignal. Setting a signalled event changes nothing.
// A manual-reset event releases every thread waiting at the time of SetEvent, even when it is
// reset again before they run.
KPL_API bool SetEvent(HANDLE event);
KPL_API bool ResetEvent(HANDLE event);

// PulseEvent: releases the threads waiting right now (all of them for a manual-reset event,
// one for an auto-reset event) and leaves the event unsignalled; with nobody waiting it only
// resets the event.
// Notes: unnamed events only; a named one fails with ERROR_NOT_SUPPORTED (asserts in debug).
KPL_API bool PulseEvent(HANDLE event);

} // namespace kpl
