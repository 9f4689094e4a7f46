// Bytes as a gradebook archive imported into a small gradebook.
#include "vote_file_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_gradebook = new KVMSmallGradebook("kavra-archive-fuzz", 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWrite("in.kva", data, size);
    const std::u16string path = FuzzPath("in.kva");
    const int32_t result = FuzzSerializer(u"kavra/vote-archive-database")->Import(path.c_str(), nullptr, nullptr);
    if (result != KVM_SERIALIZER_OK && result != KVM_SERIALIZER_UNREADABLE) abort();
    return 0;
}
