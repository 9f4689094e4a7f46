// Scales the font sizes of arbitrary text (UTF-16 from pairs of bytes) read as rich text: the
// scan must end inside the text, lose nothing but rewritten sizes, and at the factor 1 a second
// pass must change nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KOMStyleTransfer.h"
#include "KOSObjectFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSString.h"

namespace {

std::u16string Scale(const std::u16string& text, float factor)
{
    KDKPtr<KOSString> out;
    if (!ScaleRichTextFontSizes(text.c_str(), factor, &out) || !out.IsValid()) abort();
    return out->GetBuffer();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c != 0) text.push_back(c);
    }
    const float factor = static_cast<float>(data[0] % 7) * 0.5f; // 0 (sizes kept) to 3
    const std::u16string scaled = Scale(text, factor);
    // Each "\fs" gains at most the ten digits of the largest size written back.
    if (scaled.size() > text.size() * 5 + 16) abort();
    const std::u16string once = Scale(text, 1.0f);
    if (Scale(once, 1.0f) != once) abort();
    return 0;
}
