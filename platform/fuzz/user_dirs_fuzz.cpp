// Feeds arbitrary bytes to the reader of the user's folder list as if they were the file: the
// folder it finds must be absolute UTF-8 without a zero byte or a trailing '/', or nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kpl/folders.h"
#include "kpl/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view home : {std::string_view("/home/user"), std::string_view()}) {
        const std::string folder = kpl::ParseDocumentsFolder(text, home);
        if (folder.empty()) continue;
        std::u16string check;
        if (folder[0] != '/' || folder.find('\0') != std::string::npos || !kpl::Utf8ToUtf16(folder, check) ||
            (folder.size() > 1 && folder.back() == '/'))
            __builtin_trap();
    }
    return 0;
}
