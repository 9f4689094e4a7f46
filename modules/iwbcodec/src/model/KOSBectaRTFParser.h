// KOSBectaRTFParser: cuts the RTF of a text object into the runs the IWB text is built from:
// stretches of text in one format and a break run at the end of each paragraph. The RTF is read
// by the suite's RTF reader (krtf::ReadRtf), so Unicode escapes, code-page bytes, font names with
// blanks, \ul0 and bullet paragraphs are read as RTF means them; bullet text (\pntext) and
// ignorable destinations add no text.
//
// Calling order: FeedText, Parse, and only when it answers 0, Finish and the run queries for
// indexes below GetRunCount.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KOSSVGStyle.h"

struct KOS_RTF_RUN {
    int32_t listItem = 0;   // 1 in a bulleted or numbered paragraph
    int32_t alignment = 0;  // 0 left, 1 right, 2 centre, 3 justified
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool isBreak = false;
    std::u16string fontName;
    uint32_t color = 0xFF000000;  // 0xAARRGGBB
    float size = 0;               // pixels: half-points / 2 x 4 / 3
    std::u16string text;
};

class KOSBectaRTFParser {
public:
    void FeedText(std::u16string_view rtf) { m_input.append(rtf); }
    // 0 when the input is RTF (begins with "{\rtf"), else 1. The reader recovers from anything
    // else malformed.
    int32_t Parse();
    // Nothing is left pending after Parse; kept for the calling order.
    void Finish() {}

    size_t GetRunCount() const { return m_runs.size(); }
    bool IsBreakRun(size_t index) const { return m_runs[index].isBreak; }
    int32_t GetRunListFlag(size_t index) const { return m_runs[index].listItem; }
    // A new style: size, fill, white second colour, italic, weight, underline, alignment
    // ("left" and "right" stored as "start" and "end") and font family of the run.
    KDKPtr<KOSSVGTextStyle> GetRunStyle(size_t index) const;
    const std::u16string& GetRunText(size_t index) const { return m_runs[index].text; }
    const KOS_RTF_RUN& GetRun(size_t index) const { return m_runs[index]; }

private:
    std::u16string m_input;
    std::vector<KOS_RTF_RUN> m_runs;
};
