#include "krtf/RtfDocument.h"

#include "krtf/RtfLayout.h"

namespace krtf {

std::u16string RtfParagraph::Text() const {
  std::u16string text;
  for (const RtfRun& run : runs)
    text += run.text;
  return text;
}

const RtfFont* RtfDocument::FindFont(int number) const {
  for (const RtfFont& font : fonts) {
    if (font.number == number)
      return &font;
  }
  return nullptr;
}

uint32_t RtfDocument::ColorArgb(int index, uint32_t fallback) const {
  if (index < 0 || static_cast<size_t>(index) >= colors.size())
    return fallback;
  const RtfColor& c = colors[static_cast<size_t>(index)];
  if (c.automatic)
    return fallback;
  return 0xFF000000u | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

std::u16string RtfDocument::PlainText() const {
  std::u16string text;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0)
      text += u'\r';
    text += paragraphs[i].Text();
  }
  return text;
}

bool CutToShown(RtfDocument& doc) {
  RtfShownBudget shown;
  for (size_t p = 0; p < doc.paragraphs.size(); ++p) {
    if (!shown.Paragraph()) {
      doc.paragraphs.resize(p);
      return true;
    }
    std::vector<RtfRun>& runs = doc.paragraphs[p].runs;
    for (size_t r = 0; r < runs.size(); ++r) {
      const size_t size = runs[r].text.size();
      runs[r].text.resize(shown.Take(runs[r].text).size());
      if (runs[r].text.size() < size || (shown.Spent() && r + 1 < runs.size())) {
        runs.resize(r + 1);
        doc.paragraphs.resize(p + 1);
        return true;
      }
    }
  }
  return false;
}

} // namespace krtf
