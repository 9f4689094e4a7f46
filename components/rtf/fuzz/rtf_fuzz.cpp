// Reads arbitrary bytes as RTF, writes the document and reads it back (the second read must
// give the same document), and lays small documents out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"
#include "krtf/RtfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  krtf::RtfDocument doc;
  if (!krtf::ReadRtf(input, doc))
    return 0;
  krtf::RtfDocument again;
  if (!krtf::ReadRtf(krtf::WriteRtf(doc), again) || !(again == doc))
    std::abort();
  if (size <= 4096) {
    krtf::RtfLayout layout(doc, 120);
    (void)layout.Lines();
  }
  return 0;
}
