// XDND (version 5) between this process and other programs.
#include "dragdrop_internal.h"

namespace kpl::dnd {

std::unique_ptr<Xdnd> MakeXdnd() { return nullptr; }

bool HandleClientMessage(uint32_t, uint32_t, const uint32_t*) { return false; }

} // namespace kpl::dnd
