// The fuzzers' input as a memory stream of the suite, positioned at its start; null when none
// can be made. The I/O factory is made on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KOSIOFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSIO.h"

inline KDKPtr<KOSIO> FuzzMemoryStream(const uint8_t* data, size_t size)
{
    if (!KDKIOFactory.IsValid()) KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE))
        return {};
    uint32_t done = 0;
    if (size > 0) stream->Write(data, 1, static_cast<uint32_t>(size), &done);
    stream->SetPosition(0);
    return stream;
}
