// Ink, erasing, buttons and stored ink of the attached board.
#include <fstream>
#include <sstream>

#include "BoardTest.h"

class BoardInkTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        MakeBoard();
        device = AddDevice(1);
        manager->ConnectDevice(device.Get());
        ASSERT_TRUE(Attached().IsValid());
    }
    // A horizontal stroke across the page at y 10 device units.
    void DrawLine()
    {
        Pen(0, KCS_PEN_STYLUS, 5, 10);
        for (float x = 6; x <= 40; x += 1) Pen(2, KCS_PEN_STYLUS, x, 10);
        Pen(1, KCS_PEN_STYLUS, 40, 10);
    }
    KDKPtr<BoardDevice> device;
};

TEST_F(BoardInkTest, AStylusStrokeBecomesOneInkObjectInThePensColourAndWidth)
{
    DrawLine();
    ASSERT_EQ(Objects(0), 1u);
    KDKPtr<KOMObject> stroke;
    ASSERT_TRUE(Layer(0)->GetChild(0, &stroke));
    EXPECT_EQ(stroke->GetLineColor(), 0xFF0000FFu);
    EXPECT_NEAR(stroke->GetLineWidth(), 2.0f, 0.001f) << "0.1 device units are 2 page units";
    EXPECT_GE(board->log.Count("InvalidatePenArea"), 30u) << "each move redraws the stroke so far";
    // A plain pen writes nothing.
    Pen(0, KCS_PEN_GENERIC, 5, 20);
    Pen(1, KCS_PEN_GENERIC, 30, 20);
    EXPECT_EQ(Objects(0), 1u);
}

TEST_F(BoardInkTest, AnEraseOverSeveralTimerFlushesIsOneUndoStep)
{
    // A line of ink across the page at y 200, as a download leaves it.
    std::vector<KOS_POINTF> points;
    for (int i = 0; i <= 40; ++i) points.push_back({100.0f + i * 20, 200});
    KDKPtr<KOMObject> line;
    ASSERT_TRUE(factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()), 2, 0xFF000000, 0xFF, 0,
                                      nullptr, &line));
    Layer(0)->AddObject(line.Get());
    KDKPtr<KOMDocumentObject> document = Document();
    document->ClearUndo();

    // Down above the line, then three stretches crossing it, each flushed by the timer.
    Pen(0, KCS_PEN_ERASER, 10, 0);
    for (int flush = 0; flush < 3; ++flush) {
        Pen(2, KCS_PEN_ERASER, 10 + flush * 10.0f, 20);
        Pen(2, KCS_PEN_ERASER, 15 + flush * 10.0f, 0);
        const size_t refreshes = board->log.Count("FlushRedraw");
        Flush();
        EXPECT_GE(Objects(0), 2u) << "flush " << flush << " cut the line";
        EXPECT_EQ(board->log.Count("FlushRedraw"), refreshes + 1) << "each flush refreshes the views' pointer";
    }
    Pen(1, KCS_PEN_ERASER, 40, 0);
    EXPECT_GE(Objects(0), 4u);
    ASSERT_TRUE(document->CanUndo());
    document->Undo();
    EXPECT_EQ(Objects(0), 1u) << "one undo brings the whole line back";
    EXPECT_FALSE(document->CanUndo()) << "the erase was one step";
}

TEST_F(BoardInkTest, APenOfTheOtherKindEndsTheRunningStrokeFirst)
{
    // A stylus down while erasing ends the erase (its undo group closed), then draws.
    Pen(0, KCS_PEN_ERASER, 10, 10);
    Pen(0, KCS_PEN_STYLUS, 5, 30);
    Pen(2, KCS_PEN_STYLUS, 30, 30);
    Pen(1, KCS_PEN_STYLUS, 30, 30);
    ASSERT_EQ(Objects(0), 1u);
    Document()->Undo();
    EXPECT_EQ(Objects(0), 0u) << "the stroke is its own undo step";

    // An eraser move during a stroke ends the stroke and is dropped: nothing is erased.
    Pen(0, KCS_PEN_STYLUS, 5, 10);
    Pen(2, KCS_PEN_STYLUS, 40, 10);
    Pen(2, KCS_PEN_ERASER, 20, 10);
    EXPECT_EQ(Objects(0), 1u) << "the stroke ended at its last point";
    Pen(1, KCS_PEN_ERASER, 20, 10);
    EXPECT_EQ(Objects(0), 1u) << "no erase started without an eraser down";
}

TEST_F(BoardInkTest, ButtonsTurnAndAddPages)
{
    struct Step {
        uint32_t button;
        uint32_t pages;
        int32_t current;
        size_t sounds;
    };
    // From one page: next on the last page adds one (with the sound); previous and first move back;
    // previous on the first page does nothing; last goes to the end; copy adds a page.
    const Step steps[] = {{4, 2, 1, 1}, {3, 2, 0, 1}, {3, 2, 0, 1}, {4, 2, 1, 1}, {5, 2, 0, 1},
                          {6, 2, 1, 1}, {1, 3, 2, 2}, {0, 4, 3, 3}, {0x7777, 4, 3, 3}};
    for (const Step& step : steps) {
        SetFeedback(true);
        Button(step.button);
        SCOPED_TRACE(testing::Message() << "button " << step.button);
        EXPECT_EQ(Document()->GetChildCount(), step.pages);
        EXPECT_EQ(Document()->GetCurrentPageIndex(), step.current);
        EXPECT_EQ(sounds->Played().size(), step.sounds);
    }
    EXPECT_EQ(sounds->Played().front(), u"AUDIO_NEW_PAGE");
}

TEST_F(BoardInkTest, PreviousPageWithoutACurrentPageDoesNothing)
{
    KDKPtr<KOMDocumentObject> document = Document();
    document->RemovePageAt(0);
    ASSERT_EQ(document->GetCurrentPageIndex(), -1);
    Button(3);
    Button(4);
    EXPECT_EQ(document->GetChildCount(), 0u);
    EXPECT_EQ(document->GetCurrentPageIndex(), -1);
}

TEST_F(BoardInkTest, ADownloadStartingWithAStrokeOnAPageWithContentStartsANewPageInOneUndoStep)
{
    DrawLine();
    KDKPtr<KOMDocumentObject> document = Document();
    StoredStroke(KCS_PEN_STYLUS, {{1, 1}, {5, 5}, {9, 1}});
    StoredStroke(KCS_PEN_STYLUS, {{1, 20}, {5, 25}});
    Stored(0x301);
    ASSERT_EQ(document->GetChildCount(), 2u);
    EXPECT_EQ(Objects(1), 2u);
    EXPECT_EQ(Objects(0), 1u);
    document->Undo();
    EXPECT_EQ(document->GetChildCount(), 1u) << "the whole download is one undo step";
    EXPECT_EQ(Objects(0), 1u);

    // A download that starts with a page marker adds no page before it.
    Stored(0x100, 0);
    StoredStroke(KCS_PEN_STYLUS, {{1, 1}, {5, 5}});
    Stored(0x301);
    EXPECT_EQ(document->GetChildCount(), 2u);
    EXPECT_EQ(Objects(1), 1u);
}

TEST_F(BoardInkTest, AStoredStrokeIsReadOnlyWhenItsRecordHoldsItsPoints)
{
    // The record claims more points than it carries: nothing is read past its end.
    StoredStroke(KCS_PEN_STYLUS, {{1, 1}, {5, 5}}, 1000000);
    StoredStroke(KCS_PEN_STYLUS, {{1, 1}, {5, 5}}, 3);
    EXPECT_EQ(Objects(0), 0u);
    StoredStroke(KCS_PEN_STYLUS, {{1, 1}, {5, 5}}, 1);
    EXPECT_EQ(Objects(0), 1u) << "fewer points than carried are fine";
    Stored(0x301);
}

TEST_F(BoardInkTest, TheEndOfADownloadClearsTheBoardOnlyWhenAskedTo)
{
    DropBoard();
    struct Case {
        uint32_t end;
        bool setting;
        int clears;
    };
    for (const Case c : {Case{0x302, true, 1}, Case{0x302, false, 0}, Case{0x301, true, 0}}) {
        SCOPED_TRACE(testing::Message() << "end " << c.end << " setting " << c.setting);
        SetFeedback(false, false, c.setting);
        MakeBoard();
        KDKPtr<BoardDevice> withStorage = AddDevice(5);
        withStorage->storage.Attach(new BoardStorage);
        withStorage->storage->stored = 100;
        manager->ConnectDevice(withStorage.Get());
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_DOWNLOAD_INK, nullptr));
        EXPECT_EQ(withStorage->storage->downloads, 1);
        StoredStroke(KCS_PEN_STYLUS, {{1, 1}, {5, 5}});
        Stored(c.end);
        EXPECT_EQ(withStorage->storage->clears, c.clears);
        DropBoard();
        devices->devices.clear();
    }
}

TEST_F(BoardInkTest, PrintingFromTheBoardPrintsTheCurrentPageOfAnUntitledNotebook)
{
    SetFeedback(false);
    const std::string pdf = folder + "/board.pdf";
    const char* before = std::getenv("LPDEST");
    const std::string saved = before != nullptr ? before : "";
    setenv("LPDEST", ("file:" + pdf).c_str(), 1);
    Button(4);
    Button(2);
    if (before != nullptr) setenv("LPDEST", saved.c_str(), 1);
    else unsetenv("LPDEST");
    std::ifstream file(pdf, std::ios::binary);
    ASSERT_TRUE(file.good()) << "no default printer reached";
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    EXPECT_EQ(text.rfind("%PDF", 0), 0u);
    EXPECT_NE(text.find("Untitled"), std::string::npos) << "the title of an untitled notebook";
    size_t sheets = 0;
    for (size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        sheets += text.compare(at, 12, "/Type /Pages") != 0;
    EXPECT_EQ(sheets, 1u);
    EXPECT_EQ(sounds->Played().size(), 0u) << "audio feedback is off";
}
