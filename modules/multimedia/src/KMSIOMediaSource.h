// The bytes of a KOSIO as the platform decoder reads them (our own AVIO over the suite's
// streams). Positions and sizes of KOSIO are 32-bit; a seek outside them fails.
#pragma once

#include "kos/KOSIO.h"
#include "kpl/media.h"

class KMSIOMediaSource final : public kpl::MediaSource {
public:
    // Borrowed: the stream must outlive the source.
    explicit KMSIOMediaSource(KOSIO* stream) : m_stream(stream) {}
    int Read(uint8_t* buffer, int size) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Size() override;

private:
    KOSIO* m_stream;
};
