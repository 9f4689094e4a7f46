#include "kdk/KDKTextFile.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"

namespace {

constexpr uint32_t kBlock = 8192;

// Reads up to `count` bytes into `bytes`, across short reads, until the stream ends. False when a
// read fails for any reason but the end of the stream.
bool ReadUpTo(KOSIO* stream, std::vector<uint8_t>& bytes, size_t count)
{
    uint8_t block[kBlock];
    while (bytes.size() < count) {
        const auto want = static_cast<uint32_t>(std::min<size_t>(sizeof block, count - bytes.size()));
        uint32_t done = 0;
        const bool read = stream->Read(block, 1, want, &done);
        // A failed read stores its code; a read that moves nothing without failing is an end too.
        if (!read || done == 0) return read || stream->GetLastError() == KOS_IO_ERROR_END;
        bytes.insert(bytes.end(), block, block + std::min(done, want));
    }
    return true;
}

} // namespace

bool KDKReadUTF16Text(KOSIO* stream, bool littleEndian, KDKString& out)
{
    if (stream == nullptr) return false;
    std::vector<uint8_t> bytes;
    // One byte past the limit tells a text of exactly the limit from a longer one.
    if (!ReadUpTo(stream, bytes, size_t{KDK_TEXT_MAX_BYTES} + 1) || bytes.size() > KDK_TEXT_MAX_BYTES) return false;
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(littleEndian ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1]));
    out += text.c_str();
    return true;
}

bool KDKReadUTF8Text(KOSIO* stream, KDKString& out)
{
    uint32_t size = 0;
    if (stream == nullptr || !stream->SetPosition(0) || !stream->GetSize(&size) || size > KDK_TEXT_MAX_BYTES)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    if (!ReadUpTo(stream, bytes, size) || bytes.size() != size) return false;
    const std::string narrow(bytes.begin(), bytes.end());
    out = KDKString(narrow.c_str());
    return true;
}

bool KDKReadTextFile(const char16_t* path, KDKString& out)
{
    if (path == nullptr || !KDKIOFactory.IsValid()) return false;
    KDKPtr<KOSIO> file;
    if (!KDKIOFactory->CreateFileIO(&file) || !file.IsValid() || !file->Open(path, KOS_IO_READ)) return false;
    std::vector<uint8_t> mark;
    KDKString text;
    bool read = ReadUpTo(file.Get(), mark, 2) && !mark.empty();
    if (read) {
        const bool little = mark.size() == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
        const bool big = mark.size() == 2 && mark[0] == 0xFE && mark[1] == 0xFF;
        read = little || big ? KDKReadUTF16Text(file.Get(), little, text) : KDKReadUTF8Text(file.Get(), text);
    }
    file->Close();
    if (read) out = text;
    return read;
}
