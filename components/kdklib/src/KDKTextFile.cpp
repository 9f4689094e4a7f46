#include "kdk/KDKTextFile.h"

#include <string>
#include <vector>

#include "kdk/KDKCore.h"

bool KDKReadTextFile(const char16_t* path, KDKString& out)
{
    if (path == nullptr || !KDKIOFactory.IsValid()) return false;
    KDKPtr<KOSIO> file;
    if (!KDKIOFactory->CreateFileIO(&file) || !file.IsValid() || !file->Open(path, KOS_IO_READ)) return false;
    std::vector<uint8_t> bytes;
    uint8_t block[8192];
    for (;;) {
        uint32_t done = 0;
        const bool read = file->Read(block, 1, sizeof block, &done);
        bytes.insert(bytes.end(), block, block + done);
        if (!read || done < sizeof block) break;
    }
    file->Close();
    if (bytes.empty()) return false;
    const bool little = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool big = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (little || big) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(little ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1]));
        out = text.c_str();
        return true;
    }
    const std::string narrow(bytes.begin(), bytes.end());
    out = KDKString(narrow.c_str());
    return true;
}
