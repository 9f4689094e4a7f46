// Bytes as a report's template set: the text before the first NUL byte is "template.html", the
// rest "data.html"; a Class Students Report of the small gradebook runs over them.
#include <algorithm>
#include <cstring>

#include "vote_file_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_gradebook = new KVMSmallGradebook("kavra-report-fuzz", 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t first = split != nullptr ? static_cast<size_t>(split - data) : size;
    FuzzWrite("template.html", data, first);
    FuzzWrite("data.html", data + std::min(size, first + 1), size - std::min(size, first + 1));
    KOSList* items = nullptr;
    if (!KDKObjectFactory->CreateList(&items)) abort();
    items->AddTail(g_gradebook->owner);
    for (KVMStudent* student : g_gradebook->roster) items->AddTail(student);
    const std::u16string folder = kpl::FromUtf8(FuzzFolder()), output = FuzzPath("out.html");
    const int32_t result = FuzzSerializer(u"kavra/vote-report-class-students")
                               ->Export(output.c_str(), items, nullptr, folder.c_str());
    items->Release();
    if (result != KVM_SERIALIZER_OK && result != KVM_SERIALIZER_FAILED) abort();
    return 0;
}
