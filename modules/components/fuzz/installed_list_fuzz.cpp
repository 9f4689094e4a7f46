// Reads arbitrary bytes as the installed list: the reader answers a list or none without
// crashing, and every component it keeps has files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KCMInstalledList.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KDKPtr<KOSIO> stream;
    uint32_t written = 0;
    if (!KDKIOFactory->CreateMemoryIO(&stream) || !stream->Open(nullptr, 7) ||
        (size != 0 && !stream->Write(data, 1, static_cast<uint32_t>(size), &written)) || !stream->SetPosition(0))
        abort();
    KCMInstalledFiles files;
    if (!KCMReadInstalledComponents(stream.Get(), files)) {
        if (!files.empty()) abort();
        return 0;
    }
    for (const auto& [name, locations] : files)
        if (locations.empty()) abort();
    return 0;
}
