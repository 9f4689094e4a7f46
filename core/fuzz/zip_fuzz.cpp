// Fuzz target: any bytes opened as a zip archive list their entries and read every entry
// without crashing, or fail cleanly.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "KOSIOFactoryImpl.h"
#include "KOSRef.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KOSIOFactoryImpl* factory = KOSIOFactoryImpl::Create();
    static const std::string path = "/tmp/kavra-zip-fuzz-" + std::to_string(getpid()) + ".zip";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    KOSRef<KOSZipFileIO> zip;
    if (!factory->CreateZipFileIO(zip.out())) return 0;
    std::u16string name = kpl::FromUtf8(path);
    if (zip->Open(name.c_str(), KOS_IO_READ)) {
        KOSRef<KOSArray> names;
        zip->GetEntryNames(names.out());
        char block[4096];
        for (bool more = zip->OpenFirstEntry(); more; more = zip->OpenNextEntry()) {
            uint32_t done = 0;
            // Reads are bounded however large an entry claims to be.
            for (int i = 0; i < 64 && zip->Read(block, 1, sizeof block, &done) && done > 0; ++i) {
            }
            zip->CloseEntry();
        }
        zip->Close();
    }
    return 0;
}
