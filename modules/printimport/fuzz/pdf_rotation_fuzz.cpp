// The bytes as a PDF file read for its page rotation: the answer is always 0 to 179.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KOMPDFDocumentSerializerImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int32_t rotation = KOMPDFDocumentSerializerImpl::GetRotationOfBytes(data, size);
    if (rotation < 0 || rotation >= 180) abort();
    return 0;
}
