// Reads arbitrary bytes as RTF, writes the document and reads it back (the second read must
// give the same document), and lays small documents out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"
#include "krtf/RtfWriter.h"


// Pango and fontconfig set up process-wide caches on first use; doing that before the first
// input keeps them out of the per-input leak check.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  krtf::RtfDocument doc;
  if (krtf::ReadRtf(std::string_view("{\\rtf1{\\fonttbl{\\f0 Sans;}}x\\par{\\b\\i y}}"), doc))
    (void)krtf::RtfLayout(doc, 100).Lines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  krtf::RtfDocument doc;
  if (!krtf::ReadRtf(input, doc))
    return 0;
  krtf::RtfDocument again;
  if (!krtf::ReadRtf(krtf::WriteRtf(doc), again) || !(again == doc))
    std::abort();
  if (size <= 4096) {
    // Fontconfig's matching of every new family name would dominate the run: the layout gets
    // two installed families instead.
    for (krtf::RtfFont& font : doc.fonts)
      font.name = font.number % 2 ? u"DejaVu Serif" : u"DejaVu Sans";
    krtf::RtfLayout layout(doc, 120);
    (void)layout.Lines();
  }
  return 0;
}
