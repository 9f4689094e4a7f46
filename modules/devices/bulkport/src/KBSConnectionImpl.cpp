#include "KBSConnectionImpl.h"

uint32_t KBSConnectionImpl::GetType()
{
    std::lock_guard lock(m_mutex);
    if (!m_io.IsValid() || !m_io->IsOpen()) return KBS_CONNECTION_UNKNOWN;
    switch (m_io->PacketSize()) {
    case 8: return KBS_CONNECTION_USB8;
    case 64: return KBS_CONNECTION_USB64;
    default: return KBS_CONNECTION_UNKNOWN;
    }
}
