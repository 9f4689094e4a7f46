// Bytes as a student list, comma- or TAB-separated, after no mark or a UTF-16 or UTF-8
// byte-order mark (chosen by the first byte), imported into the small gradebook's class.
#include "vote_file_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_gradebook = new KVMSmallGradebook("kavra-list-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const std::string marks[] = {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"};
    std::string bytes = marks[data[0] & 3];
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    FuzzWrite("in.txt", bytes.data(), bytes.size());
    const char16_t* type =
        (data[0] & 4) != 0 ? u"kavra/vote-archive-students-csv" : u"kavra/vote-archive-students-txt";
    const std::u16string path = FuzzPath("in.txt");
    const int32_t result = FuzzSerializer(type)->Import(path.c_str(), g_gradebook->owner, nullptr);
    if (result != KVM_SERIALIZER_OK && result != KVM_SERIALIZER_FILE_ERROR && result != KVM_SERIALIZER_UNREADABLE)
        abort();
    return 0;
}
