#include "KMSIOMediaSource.h"

#include <cstdio>

int KMSIOMediaSource::Read(uint8_t* buffer, int size)
{
    if (size <= 0) return 0;
    uint32_t done = 0;
    if (!m_stream->Read(buffer, 1, static_cast<uint32_t>(size), &done))
        return m_stream->GetLastError() == KOS_IO_ERROR_END ? 0 : -1;
    return static_cast<int>(done);
}

int64_t KMSIOMediaSource::Seek(int64_t offset, int whence)
{
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        uint32_t position = 0;
        if (!m_stream->GetPosition(&position)) return -1;
        base = position;
    } else if (whence == SEEK_END) {
        base = Size();
        if (base < 0) return -1;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(UINT32_MAX)) return -1;
    if (!m_stream->SetPosition(static_cast<uint32_t>(target))) return -1;
    return target;
}

int64_t KMSIOMediaSource::Size()
{
    uint32_t size = 0;
    return m_stream->GetSize(&size) ? static_cast<int64_t>(size) : -1;
}
