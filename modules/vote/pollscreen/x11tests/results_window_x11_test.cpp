// The results window on an X display of its own of 1920 x 1080: its place and size read back from
// the server, its chart read from the screen, Space pressed on the keyboard twice, and an
// arrangement changed by a click in edit mode shown again by the next window of its kind, and a
// record file chosen in the open dialog that key X brings up.
//
// KAVRA_VOTE_SHOTS names a folder that keeps the windows' pictures.
#include <cstdio>
#include <fstream>

#include "KVMVoteViewResultDisplays.h"
#include "KVMVoteViewResultsWindow.h"
#include "VoteViewDisplay.h"
#include "kdk/KDKSettings.h"
#include "kpl/text.h"

using namespace pollscreen_test;
using namespace pollscreen_x11;

namespace {

constexpr const char16_t* kQuestionKey = u"MM_VOTE_QUESTION_RESULT";

// A question record with answers A to D chosen `counts` times; B is correct.
std::u16string QuestionRecord(std::initializer_list<uint32_t> counts)
{
    std::u16string xml = u"<MM_VOTE_QUESTION_RESULT><QUESTION TYPE=\"ABCD\" NUMBER=\"1\" SCORE=\"40\">"
                         u"<TEXT><![CDATA[Which planet is largest?]]></TEXT>";
    int i = 0;
    for (uint32_t c : counts) {
        xml += u"<ANSWER" + std::u16string(i == 1 ? u" CORRECT=\"YES\"" : u"") + u" SCORE=\"0\" COUNT=\"" +
               kpl::FromUtf8(std::to_string(c)) + u"\"><![CDATA[x]]></ANSWER>";
        ++i;
    }
    return xml + u"</QUESTION></MM_VOTE_QUESTION_RESULT>";
}

// The bars standing on the chart's grey base line, in `argb`: each one's left edge and height, left
// to right.
std::vector<std::pair<int, int>> Bars(const XWindowShot& shot, uint32_t argb)
{
    const uint32_t colour = argb & 0xFFFFFF;
    std::vector<std::pair<int, int>> bars;
    int lineRow = -1, longest = 0;
    for (int y = 0; y < shot.Height(); ++y) {
        int n = 0;
        for (int x = 0; x < shot.Width(); ++x) n += shot.Pixel(x, y) == 0xD0D0D0;
        if (n > longest) longest = n, lineRow = y;
    }
    if (longest < shot.Width() / 2) return bars;
    const int foot = lineRow - 3; // above the line's blended edge
    for (int x = 1; x < shot.Width(); ++x) {
        if (shot.Pixel(x, foot) != colour || shot.Pixel(x - 1, foot) == colour) continue;
        int top = foot;
        while (shot.Pixel(x + 2, top - 1) == colour) --top;
        bars.emplace_back(x, foot - top + 1);
    }
    return bars;
}

std::vector<int> Heights(const std::vector<std::pair<int, int>>& bars)
{
    std::vector<int> heights;
    for (const auto& bar : bars) heights.push_back(bar.second);
    return heights;
}

class ResultsWindowOnX : public PollScreen {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(onOwnDisplay) << "no X server of the test's own (Xvfb)";
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd && command -v xwininfo"), 0)
            << "xdotool, xwd or xwininfo is missing (scripts/deps installs them)";
        PollScreen::SetUp();
    }
    static KVMVoteViewResultsWindow* Question(const std::u16string& xml)
    {
        return new KVMVoteViewResultsWindow(u"Question Result Settings", KVM_DISPLAY_QUESTION_RESULT,
                                            u"Question Results", kQuestionKey, xml.c_str());
    }
    // Runs `w` over the host with `steps`, then ends it with 1.
    uint32_t Run(KVMVoteViewResultsWindow* w, std::vector<DialogScript::Step> steps)
    {
        steps.push_back([w] { return w->GetWindow()->EndModal(1); });
        DialogScript script(std::move(steps));
        return w->RunModal(window.Get());
    }
    static std::u16string Label(KVMVoteViewResultsWindow* w)
    {
        KDKPtr<KOSString> text;
        return w->GetEditButton() != nullptr && w->GetEditButton()->GetText(&text) ? Text(text.Get()) : u"";
    }
};

} // namespace

TEST_F(ResultsWindowOnX, ItStandsCentredAt1152By864WithItsBarsAndSpaceTwiceLeavesEditMode)
{
    KVMVoteViewResultsWindow* w = Question(QuestionRecord({1, 2, 3, 4}));
    std::string id;
    XWindowPlace place;
    std::vector<int> heights;
    std::vector<std::u16string> modes, labels;
    auto note = [&] {
        modes.push_back(Property(w->GetDisplay(), u"MM_EDIT_MODE"));
        labels.push_back(Label(w));
    };
    EXPECT_EQ(Run(w, {[&] { return !(id = ShownWindowId("Question Results")).empty(); },
                      [&] {
                          place = XWindowPlaceOf(id);
                          heights = Heights(Bars(Shot(id, "results"), KVMQuestionResultDisplay::kColours[0]));
                          return heights.size() == 4;
                      },
                      [&] {
                          note();
                          RunCommand("xdotool windowfocus " + id + " key space");
                          return true;
                      },
                      [&] { return Property(w->GetDisplay(), u"MM_EDIT_MODE") == u"TRUE"; },
                      [&] {
                          note();
                          Shot(id, "results-edit");
                          RunCommand("xdotool windowfocus " + id + " key space");
                          return true;
                      },
                      [&] { return Property(w->GetDisplay(), u"MM_EDIT_MODE") == u"FALSE"; },
                      [&] {
                          note();
                          return true;
                      }}),
              1u);
    w->Release();
    // 80 % of 1920 x 1080 is 1536 x 864; the 4:3 display scaled into it gives 1152 x 864, centred.
    EXPECT_EQ(place.width, 1152);
    EXPECT_EQ(place.height, 864);
    EXPECT_EQ(place.x, (1920 - 1152) / 2);
    EXPECT_EQ(place.y, (1080 - 864) / 2);
    // Bars as high as their counts, 1 to 4: each one answer higher than the one before (the part
    // of each bar on the line's edge is not counted).
    ASSERT_EQ(heights.size(), 4u);
    const int step = heights[1] - heights[0];
    EXPECT_GT(step, 50);
    EXPECT_NEAR(heights[0], step, 4);
    for (int i = 2; i < 4; ++i) EXPECT_NEAR(heights[i] - heights[i - 1], step, 2) << "bar " << i;
    EXPECT_EQ(modes, (std::vector<std::u16string>{u"FALSE", u"TRUE", u"FALSE"}));
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"Edit", u"Save", u"Edit"}));
}

TEST_F(ResultsWindowOnX, AClickInEditModeChangesTheColourAndTheNextWindowShowsIt)
{
    KVMVoteViewResultsWindow* first = Question(QuestionRecord({1, 2}));
    std::string id;
    EXPECT_EQ(Run(first, {[&] { return !(id = ShownWindowId("Question Results")).empty(); },
                          [&] {
                              RunCommand("xdotool windowfocus " + id + " key space");
                              return true;
                          },
                          [&] { return Property(first->GetDisplay(), u"MM_EDIT_MODE") == u"TRUE"; },
                          [&] {
                              const XWindowPlace place = XWindowPlaceOf(id);
                              RunCommand("xdotool mousemove " + std::to_string(place.x + place.width / 2) + " " +
                                         std::to_string(place.y + place.height / 2) + " click 1");
                              return true;
                          },
                          [&] { return Property(first->GetDisplay(), u"MM_VOTE_RESULT_PROPERTIES") == u"COLOR=1"; }}),
              1u);
    first->Release();

    // The first window may still be on the screen a moment after it was released: the second is
    // the one with another id.
    const std::string firstId = id;
    KVMVoteViewResultsWindow* second = Question(QuestionRecord({1, 2}));
    std::vector<int> heights;
    Run(second, {[&] { return !(id = ShownWindowId("Question Results")).empty() && id != firstId; },
                 [&] {
                     heights = Heights(Bars(Shot(id, "results-recoloured"), KVMQuestionResultDisplay::kColours[1]));
                     return heights.size() == 2;
                 }});
    second->Release();
    ASSERT_EQ(heights.size(), 2u) << "the next window's bars are not in the chosen colour";
    EXPECT_NEAR(heights[1], 2 * heights[0], 3);
}

TEST_F(ResultsWindowOnX, KeyXOpensTheFileDialogAndTheChosenUtf16RecordIsDrawn)
{
    // The record as a file: UTF-16, little-endian, with its byte-order mark.
    const std::string path = ::testing::TempDir() + "vote-results-" + std::to_string(getpid()) + ".xml";
    {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : QuestionRecord({4, 1, 3, 2}))
            bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        std::ofstream(path, std::ios::binary) << bytes;
    }
    KVMVoteViewResultsWindow* w = Question(QuestionRecord({1}));
    std::string id, dialog;
    size_t barsBefore = 0;
    std::vector<int> heights;
    auto answers = [w] { return static_cast<KVMQuestionResultDisplay*>(w->GetDisplay())->GetAnswers().size(); };
    EXPECT_EQ(Run(w, {[&] { return !(id = ShownWindowId("Question Results")).empty(); },
                      [&] {
                          barsBefore = Bars(Shot(id, "results-before-file"), KVMQuestionResultDisplay::kColours[0]).size();
                          return barsBefore == 1;
                      },
                      [&] {
                          RunCommand("xdotool windowfocus " + id + " key x");
                          return true;
                      },
                      // The open dialog runs inside the results window's loop; these steps go on.
                      [&] { return !(dialog = ShownWindowId("Open")).empty() && XWindowViewable(dialog); },
                      [&] {
                          Shot(dialog, "results-open-dialog");
                          RunCommand("xdotool windowfocus " + dialog + " type --delay 20 '" + path + "'");
                          RunCommand("xdotool key Return");
                          return true;
                      },
                      [&] { return answers() == 4 && ShownWindowId("Open").empty(); },
                      [&] {
                          heights = Heights(Bars(Shot(id, "results-from-file"), KVMQuestionResultDisplay::kColours[0]));
                          return heights.size() == 4;
                      }}),
              1u);
    w->Release();
    std::remove(path.c_str());
    EXPECT_EQ(barsBefore, 1u);
    // Bars as high as the file's counts 4, 1, 3 and 2 (the part of each on the line's edge not
    // counted).
    ASSERT_EQ(heights.size(), 4u) << "the file's four bars are not on the screen";
    const int step = (heights[0] - heights[1]) / 3;
    EXPECT_GT(step, 50);
    EXPECT_NEAR(heights[1], step, 4);
    EXPECT_NEAR(heights[2] - heights[1], 2 * step, 3);
    EXPECT_NEAR(heights[3] - heights[1], step, 3);
}
