// The results window and its two result displays on the headless display (1920 x 1080): the
// displays' pictures of a record, malformed records, the arrangement changed in edit mode and kept
// per result kind, the edit mode's button, the dialog's size, a record file loaded with X, and the
// toolbar's question results after a poll.
#include <cstdio>
#include <fstream>
#include <random>

#include "KVMVoteViewResultDisplays.h"
#include "KVMVoteViewResultsWindow.h"
#include "KVMVoteViewToolbarImpl.h"
#include "KVMWindowHelpers.h"
#include "PollScreenTest.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphics.h"
#include "kpl/text.h"
#include "kws/KWSButtonWindow.h"

using namespace pollscreen_test;

// Named: the test files are built together.
namespace results_window_test {

constexpr uint8_t kSpace = 75, kKeyX = 29, kLeftButton = 147;
constexpr const char16_t* kQuestionKey = u"MM_VOTE_QUESTION_RESULT";

// A question record with answers A to D chosen `counts` times; B is correct.
std::u16string QuestionRecord(std::initializer_list<uint32_t> counts)
{
    std::u16string xml = u"<MM_VOTE_QUESTION_RESULT><QUESTION TYPE=\"ABCD\" NUMBER=\"1\" SCORE=\"40\">"
                         u"<TEXT><![CDATA[Which planet is largest?]]></TEXT>";
    uint32_t total = 0;
    for (uint32_t c : counts) total += c;
    int i = 0;
    for (uint32_t c : counts) {
        const std::string count = std::to_string(c), score = std::to_string(total ? (c * 100 + total / 2) / total : 0);
        xml += u"<ANSWER" + std::u16string(i == 1 ? u" CORRECT=\"YES\"" : u"") + u" SCORE=\"" +
               kpl::FromUtf8(score) + u"\" COUNT=\"" + kpl::FromUtf8(count) + u"\"><![CDATA[x]]></ANSWER>";
        ++i;
    }
    return xml + u"</QUESTION></MM_VOTE_QUESTION_RESULT>";
}

// The display drawn at its natural size.
struct Picture {
    std::vector<uint32_t> pixels;
    uint32_t At(float x, float y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(KVMResultDisplay::kWidth) + static_cast<size_t>(x)] &
               0xFFFFFF;
    }
    // How many pixels of `colour` stand in column x from y = bottom - 1 upwards without a gap.
    int Run(float x, float bottom, uint32_t colour) const
    {
        int n = 0;
        for (float y = bottom - 1; y >= 0 && At(x, y) == (colour & 0xFFFFFF); --y) ++n;
        return n;
    }
};

Picture Draw(KMSMultimediaPlayer* display)
{
    KDKPtr<KGSGraphics> graphics;
    EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(static_cast<uint32_t>(KVMResultDisplay::kWidth),
                                                         static_cast<uint32_t>(KVMResultDisplay::kHeight), &graphics));
    display->Draw(graphics.Get());
    KGSImage* image = nullptr;
    EXPECT_TRUE(graphics->GetImage(&image));
    return {Pixels(image)};
}

KDKPtr<KMSMultimediaPlayer> NewDisplay(const GUID& type)
{
    KDKPtr<KMSMultimediaPlayer> display;
    EXPECT_TRUE(KVMCreateVoteDisplay(&type, &display));
    return display;
}

std::u16string Property(KMSMultimediaPlayer* player, const char16_t* name)
{
    KDKPtr<KOSString> value;
    return player != nullptr && player->GetProperty(name, &value) && value.IsValid() ? std::u16string(value->GetBuffer())
                                                                                     : u"";
}

std::u16string StoredArrangement(const char16_t* name)
{
    KDKPtr<KOSRegistry> key =
        KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_SYSTEM, KVMVoteViewResultsWindow::kSettingsKey);
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key.IsValid() || !key->GetValue(name, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
        return u"";
    return std::u16string(static_cast<const char16_t*>(data->GetBuffer())).substr(0, data->GetSize() / 2);
}

using ResultDisplays = PollScreen;

// The bar heights of A to D against their counts, the figures over them, the correct answer on green.
TEST_F(ResultDisplays, TheQuestionDisplayDrawsABarPerAnswerAsHighAsItsCount)
{
    KDKPtr<KMSMultimediaPlayer> display = NewDisplay(KVM_DISPLAY_QUESTION_RESULT);
    ASSERT_TRUE(display.IsValid());
    EXPECT_EQ(display->GetSize().width * 3, display->GetSize().height * 4) << "a 4:3 natural size";
    ASSERT_TRUE(display->SetProperty(kQuestionKey, QuestionRecord({2, 4, 1, 0}).c_str()));
    auto* question = static_cast<KVMQuestionResultDisplay*>(display.Get());
    ASSERT_EQ(question->GetAnswers().size(), 4u);

    const Picture picture = Draw(display.Get());
    using D = KVMQuestionResultDisplay;
    const float slot = (D::kChartRight - D::kChartLeft) / 4, full = D::kChartBottom - D::kChartTop;
    const uint32_t counts[] = {2, 4, 1, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const float centre = D::kChartLeft + slot * (static_cast<float>(i) + 0.5f);
        EXPECT_NEAR(picture.Run(centre, D::kChartBottom, question->GetColour()), full * static_cast<float>(counts[i]) / 4,
                    1.5);
        // The label box under the bar: green only for B.
        const bool green = picture.At(centre - slot * 0.25f, D::kChartBottom + 15) == (D::kCorrectColour & 0xFFFFFF);
        EXPECT_EQ(green, i == 1);
        // Something (the figures) is written over each bar.
        const float top = D::kChartBottom - full * static_cast<float>(counts[i]) / 4;
        bool ink = false;
        for (float y = top - 36; y < top - 4 && !ink; ++y)
            for (float x = centre - 30; x < centre + 30 && !ink; ++x) ink = picture.At(x, y) != 0xFFFFFF;
        EXPECT_TRUE(ink) << "the count over the bar";
    }
}

TEST_F(ResultDisplays, TheSessionDisplayRanksByScoreAndByNameOnceAClickInEditModeAsksSo)
{
    KDKPtr<KMSMultimediaPlayer> display = NewDisplay(KVM_DISPLAY_SESSION_RESULT);
    ASSERT_TRUE(display.IsValid());
    display->SetProperty(u"MM_VOTE_SESSION_RESULT",
                         u"<MM_VOTE_SESSION_RESULT><CLASS ID=\"1\" NAME=\"Math\" SCORE=\"70\">"
                         u"<STUDENT NAME=\"Cy\" SCORE=\"60\"/><STUDENT NAME=\"al\" SCORE=\"90\"/>"
                         u"<STUDENT NAME=\"Bo\" SCORE=\"75\"/><STUDENT NAME=\"Di\" SCORE=\"75\"/></CLASS>"
                         u"</MM_VOTE_SESSION_RESULT>");
    auto* session = static_cast<KVMSessionResultDisplay*>(display.Get());
    auto names = [&] {
        std::vector<std::u16string> out;
        for (const auto& row : session->GetRows()) out.push_back(row.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"al", u"Bo", u"Di", u"Cy"})) << "equal scores keep their order";

    // Each row's bar as long as its score.
    using D = KVMSessionResultDisplay;
    const Picture picture = Draw(display.Get());
    const uint32_t scores[] = {90, 75, 75, 60};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const float y = D::kRowsTop + D::kRowHeight * (static_cast<float>(i) + 0.5f);
        int length = 0;
        for (float x = D::kBarLeft + 1; x < D::kBarRight && picture.At(x, y) == (D::kBarColour & 0xFFFFFF); ++x) ++length;
        EXPECT_NEAR(length + 1, (D::kBarRight - D::kBarLeft) * static_cast<float>(scores[i]) / 100, 1.5);
    }

    // Outside edit mode a click changes nothing; in it the order becomes the names'.
    display->OnMouseUp(kLeftButton, 100, 100);
    EXPECT_FALSE(session->IsByName());
    display->SetProperty(u"MM_EDIT_MODE", u"TRUE");
    display->OnMouseUp(kLeftButton, 100, 100);
    EXPECT_EQ(Property(display.Get(), u"MM_VOTE_RESULT_PROPERTIES"), u"ORDER=NAME");
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"al", u"Bo", u"Cy", u"Di"}));
    // The arrangement comes back from its text; nonsense leaves it.
    display->SetProperty(u"MM_VOTE_RESULT_PROPERTIES", u"ORDER=SCORE");
    EXPECT_FALSE(session->IsByName());
    display->SetProperty(u"MM_VOTE_RESULT_PROPERTIES", u"ORDER=SIDEWAYS;X");
    EXPECT_FALSE(session->IsByName());
}

// A long name, markup in it or not, is one line from its start: the row begins as the same name
// cut short does, and ends in an ellipsis inside the name's column.
TEST_F(ResultDisplays, TheSessionDisplayWritesALongNameOnOneLine)
{
    auto drawn = [](const std::u16string& name) {
        KDKPtr<KMSMultimediaPlayer> display = NewDisplay(KVM_DISPLAY_SESSION_RESULT);
        display->SetProperty(u"MM_VOTE_SESSION_RESULT",
                             (u"<MM_VOTE_SESSION_RESULT><CLASS ID=\"1\" NAME=\"Math\" SCORE=\"70\"><STUDENT NAME=\"" +
                              name + u"\" SCORE=\"60\"/></CLASS></MM_VOTE_SESSION_RESULT>")
                                 .c_str());
        return Draw(display.Get());
    };
    using D = KVMSessionResultDisplay;
    const Picture full = drawn(u"Carl &lt;b&gt;Bold&lt;/b&gt; &amp; Co, the longest name of the class by far"),
                  start = drawn(u"Carl");
    const float top = D::kRowsTop, bottom = D::kRowsTop + D::kRowHeight;
    int differ = 0, ink = 0;
    for (float y = top; y < bottom; ++y)
        for (float x = 60; x < 90; ++x) {
            differ += full.At(x, y) != start.At(x, y);
            ink += start.At(x, y) != 0xFFFFFF;
        }
    EXPECT_GT(ink, 0) << "the name is written";
    EXPECT_EQ(differ, 0) << "the row shows the name's first word where it starts";
    // The name runs to the end of its column and no further.
    bool nearEnd = false;
    for (float y = top; y < bottom && !nearEnd; ++y)
        for (float x = D::kBarLeft - 40; x < D::kBarLeft - 10 && !nearEnd; ++x) nearEnd = full.At(x, y) != 0xFFFFFF;
    EXPECT_TRUE(nearEnd);
    for (float y = top; y < bottom; ++y)
        for (float x = D::kBarLeft - 9; x < D::kBarLeft; ++x) ASSERT_EQ(full.At(x, y), 0xFFFFFFu) << x << "," << y;
}

// A class name too long for the title: the title stays one line, as high as a short name's and
// off the band's edges (no wrapped lines cut by them), fills the band's width, and still shows the
// class's score after the cut name.
TEST_F(ResultDisplays, TheSessionTitleKeepsALongClassNameOnOneLineWithItsScore)
{
    auto drawn = [](const std::u16string& name, const char16_t* score) {
        KDKPtr<KMSMultimediaPlayer> display = NewDisplay(KVM_DISPLAY_SESSION_RESULT);
        display->SetProperty(u"MM_VOTE_SESSION_RESULT",
                             (u"<MM_VOTE_SESSION_RESULT><CLASS ID=\"1\" NAME=\"" + name + u"\" SCORE=\"" + score +
                              u"\"><STUDENT NAME=\"Ann\" SCORE=\"60\"/></CLASS></MM_VOTE_SESSION_RESULT>")
                                 .c_str());
        return Draw(display.Get());
    };
    using D = KVMSessionResultDisplay;
    // The first and last rows of the title's band that hold ink, and whether the columns [from, to) do.
    auto rows = [](const Picture& p) {
        int first = -1, last = -1;
        for (float y = D::kTitleTop; y < D::kTitleBottom; ++y)
            for (float x = 0; x < D::kWidth; ++x)
                if (p.At(x, y) != 0xFFFFFF) {
                    if (first < 0) first = static_cast<int>(y);
                    last = static_cast<int>(y);
                    break;
                }
        return std::pair{first, last};
    };
    auto inked = [](const Picture& p, float from, float to) {
        for (float y = D::kTitleTop; y < D::kTitleBottom; ++y)
            for (float x = from; x < to; ++x)
                if (p.At(x, y) != 0xFFFFFF) return true;
        return false;
    };
    const std::u16string name = u"Group Seven Maths";
    std::u16string longName;
    for (int i = 0; i < 10; ++i) longName += name + u" ";
    const Picture fits = drawn(name, u"70"), cut = drawn(longName, u"70"), otherScore = drawn(longName, u"5");
    const auto [top, bottom] = rows(fits);
    ASSERT_GT(top, D::kTitleTop) << "a short title is drawn inside its band";
    const auto [cutTop, cutBottom] = rows(cut);
    EXPECT_NEAR(cutTop, top, 2) << "one line";
    EXPECT_NEAR(cutBottom, bottom, 2) << "one line";
    EXPECT_TRUE(inked(cut, D::kTitleLeft, D::kTitleLeft + 20) && inked(cut, D::kTitleRight - 30, D::kTitleRight))
        << "the cut name and the score fill the line";
    EXPECT_FALSE(inked(cut, 0, D::kTitleLeft) || inked(cut, D::kTitleRight, D::kWidth));
    int differ = 0;
    for (float y = D::kTitleTop; y < D::kTitleBottom; ++y)
        for (float x = D::kTitleLeft; x < D::kTitleRight; ++x) differ += cut.At(x, y) != otherScore.At(x, y);
    EXPECT_GT(differ, 0) << "the score shows after a cut name";
}

// Records that are not what they should be: the chart stays empty and nothing breaks.
TEST_F(ResultDisplays, AMalformedRecordDrawsAnEmptyChart)
{
    KDKPtr<KMSMultimediaPlayer> display = NewDisplay(KVM_DISPLAY_QUESTION_RESULT);
    auto* question = static_cast<KVMQuestionResultDisplay*>(display.Get());
    using D = KVMQuestionResultDisplay;
    const std::u16string huge(KVM_RESULT_MAX_TEXT + 1, u' ');
    const std::u16string cases[] = {
        u"",
        u"<",
        u"<MM_VOTE_QUESTION_RESULT><QUESTION><ANSWER COUNT=\"3\">",
        u"<MM_VOTE_SESSION_RESULT><QUESTION><ANSWER COUNT=\"3\"/></QUESTION></MM_VOTE_SESSION_RESULT>",
        u"<MM_VOTE_QUESTION_RESULT><ANSWER COUNT=\"3\"/></MM_VOTE_QUESTION_RESULT>",
        u"\xFEFF\xD800<?xml?>\x01\x02",
        huge,
    };
    for (const std::u16string& xml : cases) {
        SCOPED_TRACE(kpl::ToUtf8(xml.substr(0, 60)));
        display->SetProperty(kQuestionKey, QuestionRecord({3, 3}).c_str());
        display->SetProperty(kQuestionKey, xml.c_str());
        EXPECT_TRUE(question->GetAnswers().empty());
        const Picture picture = Draw(display.Get());
        for (float x = D::kChartLeft; x < D::kChartRight; x += 7)
            ASSERT_EQ(picture.Run(x, D::kChartBottom, question->GetColour()), 0);
    }
    // Counts that are no numbers are 0 (no bar); more answers than a chart holds are cut.
    std::u16string many = u"<MM_VOTE_QUESTION_RESULT><QUESTION><ANSWER COUNT=\"-4\"/><ANSWER COUNT=\"99999999999\"/>"
                          u"<ANSWER COUNT=\"2x\"/>";
    for (int i = 0; i < 50; ++i) many += u"<ANSWER COUNT=\"1\"/>";
    display->SetProperty(kQuestionKey, (many + u"</QUESTION></MM_VOTE_QUESTION_RESULT>").c_str());
    ASSERT_EQ(question->GetAnswers().size(), KVM_RESULT_MAX_ANSWERS);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(question->GetAnswers()[i].count, 0u);

    // Random texts, some shaped like records: no crash in either display.
    KDKPtr<KMSMultimediaPlayer> session = NewDisplay(KVM_DISPLAY_SESSION_RESULT);
    std::mt19937 random(7);
    const std::u16string pieces[] = {u"<MM_VOTE_SESSION_RESULT>", u"<CLASS SCORE=\"", u"<STUDENT NAME=\"",
                                     u"<MM_VOTE_QUESTION_RESULT>", u"<QUESTION>", u"<ANSWER COUNT=\"", u"\"/>",
                                     u"\">", u"</CLASS>", u"<![CDATA[", u"]]>", u"&amp;", u"\xD800", u"\0"};
    for (int round = 0; round < 200; ++round) {
        std::u16string text;
        const int n = static_cast<int>(random() % 30);
        for (int i = 0; i < n; ++i)
            text += random() % 3 ? pieces[random() % std::size(pieces)] : std::u16string(1, static_cast<char16_t>(random()));
        display->SetProperty(kQuestionKey, text.c_str());
        session->SetProperty(u"MM_VOTE_SESSION_RESULT", text.c_str());
        Draw(display.Get());
        Draw(session.Get());
    }
}

class ResultsWindow : public PollScreen {
protected:
    void TearDown() override
    {
        KVMVoteViewResultsWindow::PickFileHook() = savedPick;
        PollScreen::TearDown();
    }
    // A question results window as the toolbar makes it; the caller releases it.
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

    KVMVoteViewResultsWindow::PickFile savedPick = KVMVoteViewResultsWindow::PickFileHook();
};

TEST_F(ResultsWindow, ItTakesTheMonitorsProportionAndSpaceTwiceLeavesEditMode)
{
    KVMVoteViewResultsWindow* w = Question(QuestionRecord({1, 2, 3, 4}));
    std::vector<std::pair<std::u16string, std::u16string>> seen;
    auto note = [&] { seen.emplace_back(Property(w->GetDisplay(), u"MM_EDIT_MODE"), Label(w)); };
    float width = 0, height = 0, x = 0, y = 0;
    KDKPtr<KGSImage> on, off, shown;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_EDIT_MODE_ON", &on) && KDKGetImage(u"IMAGE_EDIT_MODE_OFF", &off));
    std::vector<std::vector<uint32_t>> pictures;
    auto picture = [&] {
        KDKPtr<KWSButtonWindow> button;
        KDKPtr<KGSImage> image;
        if (w->GetEditButton()->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)) &&
            button->GetDefaultImage(&image))
            pictures.push_back(Pixels(image.Get()));
    };
    EXPECT_EQ(Run(w, {[&] {
                          w->GetWindow()->GetSize(&width, &height);
                          w->GetWindow()->GetPosition(&x, &y);
                          note();
                          picture();
                          w->OnKeyDown(w->GetWindow(), kSpace);
                          note();
                          picture();
                          w->OnKeyDown(w->GetDisplayWindow(), kSpace);
                          note();
                          picture();
                          return true;
                      }}),
              1u);
    // 80 % of 1920 x 1080 is 1536 x 864; the 4:3 display scaled into it gives 1152 x 864.
    EXPECT_EQ(width, 1152);
    EXPECT_EQ(height, 864);
    EXPECT_EQ(x, (1920 - 1152) / 2);
    using Seen = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(seen, (Seen{{u"FALSE", u"Edit"}, {u"TRUE", u"Save"}, {u"FALSE", u"Edit"}}));
    EXPECT_EQ(pictures, (std::vector<std::vector<uint32_t>>{Pixels(off.Get()), Pixels(on.Get()), Pixels(off.Get())}));
    // Everything but the dialog object is given back.
    EXPECT_EQ(w->GetDisplay(), nullptr);
    EXPECT_EQ(w->GetEditButton(), nullptr);
    w->Release();
}

TEST_F(ResultsWindow, AnArrangementChangedInEditModeIsKeptForTheNextWindowOfItsKind)
{
    KVMVoteViewResultsWindow* first = Question(QuestionRecord({1, 2}));
    EXPECT_EQ(Run(first, {[&] {
                              EXPECT_EQ(Property(first->GetDisplay(), u"MM_VOTE_RESULT_PROPERTIES"), u"");
                              first->OnCommand(first->GetEditButton(), first->GetCommand());
                              first->OnMouseUp(first->GetDisplayWindow(), kLeftButton, 20, 20, 0);
                              return true;
                          },
                          [&] { return StoredArrangement(u"Question Result Settings") == u"COLOR=1"; }}),
              1u);
    first->Release();

    KVMVoteViewResultsWindow* second = Question(QuestionRecord({1, 2}));
    std::u16string restored;
    uint32_t colour = 0;
    Run(second, {[&] {
            restored = Property(second->GetDisplay(), u"MM_VOTE_RESULT_PROPERTIES");
            colour = static_cast<KVMQuestionResultDisplay*>(second->GetDisplay())->GetColour();
            return true;
        }});
    second->Release();
    EXPECT_EQ(restored, u"COLOR=1");
    EXPECT_EQ(colour, KVMQuestionResultDisplay::kColours[1]);
    EXPECT_EQ(StoredArrangement(u"Session Results Settings"), u"") << "each kind keeps its own";
}

TEST_F(ResultsWindow, WithoutItsDialogTheWindowAnswersTwoAtOnce)
{
    KDKPtr<KWSWindowFactory> factory = KDKWindowFactory;
    KDKWindowFactory.Release();
    KVMVoteViewResultsWindow* w = Question(QuestionRecord({1}));
    KDKWindowFactory = factory;
    uint32_t result = 0;
    {
        // Nothing may run: a dialog that did would be ended with 0xDEAD.
        DialogScript script({});
        result = w->RunModal(window.Get());
    }
    EXPECT_EQ(result, 2u);
    w->Release();
}

TEST_F(ResultsWindow, KeyXLoadsARecordFileWithAByteOrderMark)
{
    struct Case {
        const char* what;
        std::string bytes;
        size_t answers;
    };
    auto encode = [](const std::u16string& text, bool little) {
        std::string out;
        for (char16_t c : text) {
            const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
            out += little ? std::string{low, high} : std::string{high, low};
        }
        return out;
    };
    const std::u16string record = QuestionRecord({5, 1, 2});
    const Case cases[] = {
        {"little-endian", "\xFF\xFE" + encode(record, true), 3},
        {"big-endian", "\xFE\xFF" + encode(record, false), 3},
        {"no mark", encode(record, true), 1},
        {"odd length", "\xFF\xFE" + encode(record, true) + "\x01", 3},
        {"only the mark", "\xFF\xFE", 0},
    };
    static std::string path;
    path = testing::TempDir() + "results_record.xml";
    KVMVoteViewResultsWindow::PickFileHook() = [](KWSWindow*, std::u16string* out) {
        *out = kpl::FromUtf8(path);
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary) << c.bytes;
        KVMVoteViewResultsWindow* w = Question(QuestionRecord({1}));
        size_t answers = 99;
        Run(w, {[&] {
                w->OnKeyDown(w->GetDisplayWindow(), kKeyX);
                answers = static_cast<KVMQuestionResultDisplay*>(w->GetDisplay())->GetAnswers().size();
                return true;
            }});
        w->Release();
        EXPECT_EQ(answers, c.answers);
    }
    std::remove(path.c_str());
}

// The toolbar's question results after a poll of four answers.
TEST_F(ResultsWindow, TheToolbarShowsTheRecordOfThePolledQuestion)
{
    std::vector<KDKPtr<KVMStudent>> students;
    KDKPtr<KVMClass> math;
    KDKPtr<KVMSession> session;
    KVMVoteViewManagerImpl* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(manager = PollingManager(4, &students, math, session));
    KDKPtr<KVMVoteViewToolbar> made;
    made.Attach(new KVMVoteViewToolbarImpl(0x19, nullptr, manager, window.Get()));
    auto* bar = static_cast<KVMVoteViewToolbarImpl*>(made.Get());
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(session->CreateQuestion(2, &question));
    KDKPtr<KOSArray> texts;
    KDKObjectFactory->CreateArray(&texts);
    for (const char16_t* text : {u"a", u"b", u"c", u"d"}) {
        KDKPtr<KOSString> s;
        KDKObjectFactory->CreateString(text, &s);
        texts->Add(s.Get());
    }
    question->SetAnswers(texts.Get());
    question->SetCorrectAnswer(0x2);
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    list->AddTail(question.Get());
    ASSERT_TRUE(manager->StartAssessment(list.Get(), false));
    Report(KVD_ASSESSMENT_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_RUNNING; }, 10));
    const uint32_t id = question->GetId();
    Answer(0, 0x2, id);
    Answer(1, 0x2, id);
    Answer(2, 0x1, id);
    Answer(3, 0x8, id);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() != KVM_ACTIVITY_RUNNING; }, 10));
    Report(KVD_ASSESSMENT_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetActivityState() == KVM_ACTIVITY_IDLE; }, 10));

    struct Shown {
        int runs = 0;
        std::u16string settings, key, data, title;
        GUID type{};
        std::vector<uint32_t> counts;
        bool owner = false;
    };
    static Shown shown;
    shown = {};
    static KWSWindow* toolbarWindow = nullptr;
    KDKPtr<KWSWindow> strip;
    ASSERT_TRUE(bar->GetWindow(&strip));
    toolbarWindow = strip.Get();
    KVMVoteViewToolbarImpl::RunResultsWindowHook() = [](KVMVoteViewResultsWindow* w, KWSWindow* owner) {
        ++shown.runs;
        shown.settings = w->GetSettingsName();
        shown.key = w->GetDataKey();
        shown.data = w->GetResultData();
        shown.type = w->GetType();
        shown.owner = KVMSameWindow(owner, toolbarWindow);
        DialogScript script({[w] {
            KDKPtr<KOSString> title;
            w->GetWindow()->GetText(&title);
            shown.title = Text(title.Get());
            for (const auto& answer : static_cast<KVMQuestionResultDisplay*>(w->GetDisplay())->GetAnswers())
                shown.counts.push_back(answer.count);
            return w->GetWindow()->EndModal(1);
        }});
        return w->RunModal(owner);
    };
    bar->OnCommand(nullptr, bar->GetCommand(u"BUTTON_QUESTION_RESULTS"));
    KVMVoteViewToolbarImpl::RunResultsWindowHook() = [](KVMVoteViewResultsWindow* w, KWSWindow* owner) {
        return w->RunModal(owner);
    };
    EXPECT_EQ(shown.runs, 1);
    EXPECT_EQ(shown.settings, u"Question Result Settings");
    EXPECT_EQ(shown.key, u"MM_VOTE_QUESTION_RESULT");
    EXPECT_TRUE(shown.type == KVM_DISPLAY_QUESTION_RESULT);
    EXPECT_TRUE(shown.owner);
    EXPECT_EQ(shown.title, u"Question Results");
    EXPECT_EQ(shown.data.rfind(u"<MM_VOTE_QUESTION_RESULT>", 0), 0u) << "no XML declaration";
    EXPECT_EQ(shown.counts, (std::vector<uint32_t>{1, 2, 0, 1}));
}

} // namespace results_window_test
