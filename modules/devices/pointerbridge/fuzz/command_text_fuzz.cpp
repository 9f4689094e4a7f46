// Key command texts as stored bindings carry them: any UTF-16 text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "KISManagerHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    KIS_COMMAND out;
    KISParseCommandText(text.c_str(), out);
    return 0;
}
