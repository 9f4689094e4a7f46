// Shared-memory objects behind the platform's named objects.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "kobject.h"
#include "kpl/event.h"
#include "kpl/named.h"

namespace kpl::detail {

using ShmStatus = SharedSection::Status;

// Creates (private copy, initialised, then published under the name) or opens the named object
// and maps `size` bytes read-write into *view.
ShmStatus CreateOrOpenShm(NamedKind kind, std::string_view name, size_t size,
                          const SharedSection::Initializer& init, void** view, int* systemError);

// The last error for a failed CreateOrOpenShm. A size mismatch means an object of another
// kind or layout holds the name.
uint32_t ErrorForShmStatus(ShmStatus status, int systemError);

// named_event.cpp
HANDLE CreateNamedEvent(EventReset reset, bool initiallySignalled, std::string_view name);
bool SetNamedEvent(KernelObject* event);
bool ResetNamedEvent(KernelObject* event);

} // namespace kpl::detail
