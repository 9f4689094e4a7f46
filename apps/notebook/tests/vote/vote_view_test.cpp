// The notebook's vote dock over real documents of the object model (the staged docmodel module on
// the headless display) and the stand-in vote view of VoteViewFakes.h: which objects are
// questions, their numbers, the dock's visibility, the questions made from the blocks, the poll's
// marks on the question objects, the results, the reference count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessTestCore.h"
#include "KSANotebookIds.h"
#include "KSAVoteViewWindow.h"
#include "VoteDocumentFakes.h"
#include "VoteViewFakes.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kpl/time.h"
#include "kpl/window.h"

namespace {

HeadlessTestCore voteCore;

class VoteCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        voteCore.Start("notebook-vote", 52700, {"framekit.so", "paintkit.so", "docmodel.so"}, 2,
                       {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                        IID_KOMObjectFactory});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        voteCore.Stop();
    }
};

const bool environmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new VoteCoreEnvironment);
    return true;
}();

// Dispatches the window thread's messages for about `ms` milliseconds: the window module does
// part of its work there.
void Pump(uint32_t ms)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    do {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 2, kpl::QS_ALLINPUT);
    } while (kpl::GetTickCount64() < end);
}

std::u16string Meta(KOMObject* object, const char16_t* key)
{
    KDKPtr<KOSObject> value;
    if (object == nullptr || !object->GetMetaData(key, &value) || !value.IsValid()) return u"(none)";
    KDKPtr<KOSString> text;
    if (value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) && text.IsValid())
        return std::u16string(text->GetBuffer(), text->GetLength());
    KDKPtr<KOSXMLElement> element;
    std::u16string name;
    if (value->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)) &&
        KDKXMLGetAttribute(element.Get(), u"NAME", name))
        return u"record " + name;
    return u"(other)";
}

KDKPtr<KOSXMLElement> Block(const std::u16string& xml)
{
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> element;
    if (KDKXMLFromString(xml.c_str(), &document)) document->GetDocumentElement(&element);
    return element;
}

// <QUESTION TYPE="type"><TEXT>text</TEXT><ANSWER>..</ANSWER>...</QUESTION> with `answers` answers.
std::u16string QuestionXml(const std::u16string& type, const std::u16string& text, int answers)
{
    std::u16string xml = u"<QUESTION TYPE=\"" + type + u"\"><TEXT>" + text + u"</TEXT>";
    for (int i = 0; i < answers; ++i) xml += u"<ANSWER>a</ANSWER>";
    return xml + u"</QUESTION>";
}

class VoteDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KDKConnectCore(voteCore.root, u"app_notebook.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
        ASSERT_TRUE(objects.IsValid());
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"FRAME", 0, 0, 1024, 768, 0x4BA6, 0, nullptr, &frame));
        ASSERT_TRUE(objects->CreateDocument(nullptr, &document));
        clip = KDKPtr<SilentClip>(new SilentClip);
        clip->Release();
        previousAsk = KSAVoteViewWindow::AskHook();
        KSAVoteViewWindow::AskHook() = &RecordAsk;
        asked().clear();
        answer() = 4;
    }
    void TearDown() override
    {
        if (window.IsValid()) window->Shutdown();
        window.Release();
        KSAVoteViewWindow::AskHook() = previousAsk;
        if (holder.IsValid()) holder->Release();
        holder.Release();
        document.Release();
        if (frame.IsValid()) frame->Close();
        frame.Release();
        clip.Release();
        objects.Release();
        Pump(10);
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
    }

    static std::vector<std::u16string>& asked()
    {
        static std::vector<std::u16string> texts;
        return texts;
    }
    static uint32_t& answer()
    {
        static uint32_t value = 4;
        return value;
    }
    static uint32_t RecordAsk(KWSWindow*, const char16_t*, const char16_t* text, uint32_t)
    {
        asked().emplace_back(text != nullptr ? text : u"");
        return answer();
    }

    KDKPtr<KOMPageObject> AddPage(int32_t index = -1)
    {
        KDKPtr<KOMLayerObject> layer;
        KDKPtr<KOSList> layers;
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(objects->CreateLayer(nullptr, &layer));
        EXPECT_TRUE(KDKObjectFactory->CreateList(&layers));
        layers->AddTail(layer.Get());
        EXPECT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, layers.Get(), &page));
        if (index < 0)
            document->AddPage(page.Get());
        else
            document->InsertPage(static_cast<uint32_t>(index), page.Get());
        return page;
    }
    KDKPtr<KOMPageObject> Page(uint32_t index)
    {
        KDKPtr<KOMObject> child;
        KDKPtr<KOMPageObject> page;
        if (document->GetChild(index, &child)) child->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page));
        return page;
    }
    // A multimedia object on the page's layer with `key` set to `value` (an element) or none.
    KDKPtr<KOMObject> AddObject(KOMPageObject* page, const char16_t* key = nullptr, KOSObject* value = nullptr)
    {
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(objects->CreateMultimedia(100, 100, 300, 250, 0, clip.Get(), nullptr, 255, &object));
        if (key != nullptr) object->SetMetaData(key, value, 0);
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(page->GetCurrentLayer(&layer));
        layer->AddObject(object.Get());
        return object;
    }
    KDKPtr<KOMObject> AddQuestion(KOMPageObject* page, const std::u16string& xml = QuestionXml(u"ABCD", u"Q", 4))
    {
        return AddObject(page, KSA_VOTE_QUESTION, Block(xml).Get());
    }
    KDKPtr<KOMObject> AddHolder(KOMPageObject* page, const char16_t* key)
    {
        return AddObject(page, key, Block(u"<EMPTY/>").Get());
    }
    void Remove(KOMPageObject* page, KOMObject* object)
    {
        KDKPtr<KOMLayerObject> layer;
        ASSERT_TRUE(page->GetCurrentLayer(&layer));
        layer->RemoveObject(object);
    }
    void Open()
    {
        holder = new DocumentHolder(document.Get());
        auto* made = new KSAVoteViewWindow(&factory, holder.Get(), frame.Get());
        window = made;
        made->Release();
        ASSERT_NE(factory.manager, nullptr);
    }
    bool DockShown() { return window->Dock() != nullptr && window->Dock()->IsVisible(); }

    KDKPtr<KOMObjectFactory> objects;
    KDKPtr<KWSWindow> frame;
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<SilentClip> clip;
    FakeVoteViewFactory factory;
    KDKPtr<DocumentHolder> holder;
    KDKPtr<KSAVoteViewWindow> window;
    KSAVoteViewWindow::Ask previousAsk = nullptr;
};

TEST_F(VoteDockTest, TheDockShowsOnlyWithAVoteQuestionAndADevice)
{
    KDKPtr<KOMPageObject> first = AddPage();
    KDKPtr<KOMPageObject> second = AddPage();
    AddObject(first.Get());
    Open();
    EXPECT_EQ(factory.toolbarFlags, 0x19u);
    EXPECT_FALSE(factory.externalDropDown);
    ASSERT_NE(window->Dock(), nullptr);
    EXPECT_EQ(window->Dock()->GetDockState(), KWS_DOCK_BOTTOM);
    EXPECT_EQ(window->Dock()->GetAllowedDockStates(), KWS_DOCK_BOTTOM);
    float width = 0, height = 0;
    window->Dock()->GetSize(&width, &height);
    EXPECT_EQ(height, 44);

    factory.manager->Connect(true);
    EXPECT_FALSE(DockShown()) << "a device without questions";
    AddQuestion(second.Get());
    EXPECT_TRUE(DockShown()) << "a question on another page than the current one";
    factory.manager->Connect(false);
    EXPECT_FALSE(DockShown()) << "a question without a device";
    factory.manager->Connect(true);
    EXPECT_TRUE(DockShown());
    document->RemovePageAt(1);
    EXPECT_FALSE(DockShown()) << "the question's page removed";
}

TEST_F(VoteDockTest, QuestionsAreNumberedInPageOrderAndTheLastTrackedOfAPageCounts)
{
    KDKPtr<KOMPageObject> a = AddPage(), b = AddPage(), c = AddPage();
    KDKPtr<KOMObject> onC = AddQuestion(c.Get());
    Open();
    KDKPtr<KOMObject> onA = AddQuestion(a.Get());
    EXPECT_EQ(Meta(onA.Get(), KSA_VOTE_QUESTION_NUMBER), u"1");
    EXPECT_EQ(Meta(onC.Get(), KSA_VOTE_QUESTION_NUMBER), u"2");

    KDKPtr<KOMPageObject> front = AddPage(0);
    KDKPtr<KOMObject> onFront = AddQuestion(front.Get());
    KDKPtr<KOMObject> onB = AddQuestion(b.Get());
    EXPECT_EQ(Meta(onFront.Get(), KSA_VOTE_QUESTION_NUMBER), u"1");
    EXPECT_EQ(Meta(onA.Get(), KSA_VOTE_QUESTION_NUMBER), u"2");
    EXPECT_EQ(Meta(onB.Get(), KSA_VOTE_QUESTION_NUMBER), u"3");
    EXPECT_EQ(Meta(onC.Get(), KSA_VOTE_QUESTION_NUMBER), u"4");

    Remove(a.Get(), onA.Get());
    EXPECT_EQ(Meta(onFront.Get(), KSA_VOTE_QUESTION_NUMBER), u"1");
    EXPECT_EQ(Meta(onB.Get(), KSA_VOTE_QUESTION_NUMBER), u"2");
    EXPECT_EQ(Meta(onC.Get(), KSA_VOTE_QUESTION_NUMBER), u"3");

    // Two questions on the current page: the later one is the page's; removing the earlier one
    // leaves it, removing it leaves the page without a question.
    document->SetCurrentPage(b.Get());
    KDKPtr<KOMObject> second = AddQuestion(b.Get(), QuestionXml(u"TF", u"later", 2));
    EXPECT_TRUE(window->HasQuestions(false));
    Remove(b.Get(), onB.Get());
    EXPECT_TRUE(window->HasQuestions(false));
    EXPECT_EQ(Meta(second.Get(), KSA_VOTE_QUESTION_NUMBER), u"2");
    Remove(b.Get(), second.Get());
    EXPECT_FALSE(window->HasQuestions(false));
    EXPECT_TRUE(window->HasQuestions(true));
    EXPECT_EQ(Meta(onC.Get(), KSA_VOTE_QUESTION_NUMBER), u"2");

    // The printout's state follows the questions; the elements come in page order.
    EXPECT_NE(std::count(holder->stateRequests.begin(), holder->stateRequests.end(), KSA_PRINT_SELF_PACED_TEST), 0);
    KDKPtr<KOSList> blocks;
    ASSERT_TRUE(window->GetQuestions(&blocks));
    EXPECT_EQ(blocks->GetCount(), 2u);
}

TEST_F(VoteDockTest, APollMarksTheQuestionAndItsResultsLandOnTheCurrentPageOnly)
{
    KDKPtr<KOMPageObject> first = AddPage(), second = AddPage();
    KDKPtr<KOMObject> question = AddQuestion(first.Get(), QuestionXml(u"AB", u"first", 2));
    KDKPtr<KOMObject> here = AddHolder(first.Get(), KSA_VOTE_QUESTION_RESULT);
    KDKPtr<KOMObject> session = AddHolder(first.Get(), KSA_VOTE_SESSION_RESULT);
    KDKPtr<KOMObject> elsewhere = AddHolder(second.Get(), KSA_VOTE_QUESTION_RESULT);
    Open();
    factory.manager->Connect(true);
    EXPECT_EQ(Meta(question.Get(), KSA_VOTE_DEVICE_CONNECTED), u"TRUE");

    window->GetQuestion(false, 0, 0);
    EXPECT_EQ(factory.manager->sessionsStarted, 1) << "a poll without a session starts one";
    ASSERT_EQ(factory.manager->polled, std::vector<uint32_t>{1});
    EXPECT_EQ(Meta(question.Get(), KSA_VOTE_QUESTION_MODE), u"POLLING");
    EXPECT_EQ(Meta(question.Get(), KSA_EDIT_MODE_ENABLED), u"FALSE");

    factory.manager->StopActivity();
    factory.manager->Confirm();
    EXPECT_EQ(Meta(question.Get(), KSA_VOTE_QUESTION_MODE), u"ANSWER");
    EXPECT_EQ(Meta(question.Get(), KSA_EDIT_MODE_ENABLED), u"TRUE");
    EXPECT_EQ(Meta(here.Get(), KSA_VOTE_QUESTION_RESULT), u"record first");
    EXPECT_EQ(Meta(session.Get(), KSA_VOTE_SESSION_RESULT), u"record session");
    EXPECT_EQ(Meta(elsewhere.Get(), KSA_VOTE_QUESTION_RESULT), u"(other)") << "a holder on another page";

    // The mode and the results are part of the lesson: kept in saved notebooks.
    KDKPtr<KOSList> saved;
    ASSERT_TRUE(question->GetMetaDataList(0, KOM_METADATA_NOT_SAVED, &saved));
    std::vector<std::u16string> names;
    KDKPtr<KOSEnumeration> e;
    ASSERT_TRUE(saved->GetEnumeration(&e));
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        auto* name = static_cast<KOSString*>(item);
        names.emplace_back(name->GetBuffer(), name->GetLength());
    }
    EXPECT_NE(std::find(names.begin(), names.end(), u"MM_VOTE_QUESTION_MODE"), names.end());
}

TEST_F(VoteDockTest, TurningThePageDuringAPollLeavesTheOldQuestionAnswered)
{
    KDKPtr<KOMPageObject> first = AddPage(), second = AddPage();
    KDKPtr<KOMObject> polled = AddQuestion(first.Get());
    KDKPtr<KOMObject> next = AddQuestion(second.Get());
    KDKPtr<KOMObject> holder2 = AddHolder(second.Get(), KSA_VOTE_QUESTION_RESULT);
    Open();
    factory.manager->Connect(true);
    window->GetQuestion(false, 0, 0);
    ASSERT_EQ(Meta(polled.Get(), KSA_VOTE_QUESTION_MODE), u"POLLING");

    document->SetCurrentPage(second.Get());
    EXPECT_EQ(factory.manager->stops, 1);
    EXPECT_EQ(Meta(polled.Get(), KSA_VOTE_QUESTION_MODE), u"ANSWER");
    EXPECT_EQ(Meta(polled.Get(), KSA_EDIT_MODE_ENABLED), u"TRUE");
    EXPECT_EQ(Meta(next.Get(), KSA_VOTE_QUESTION_MODE), u"START");
    EXPECT_EQ(Meta(next.Get(), KSA_EDIT_MODE_ENABLED), u"TRUE");

    // The device's late confirmation writes the old poll's result nowhere.
    factory.manager->Confirm();
    EXPECT_EQ(Meta(holder2.Get(), KSA_VOTE_QUESTION_RESULT), u"(other)");
    EXPECT_EQ(Meta(next.Get(), KSA_VOTE_QUESTION_MODE), u"START");
}

TEST_F(VoteDockTest, AskingAQuestionAgainInOneSessionNeedsTheTeachersYes)
{
    KDKPtr<KOMPageObject> page = AddPage();
    AddQuestion(page.Get());
    Open();
    factory.manager->Connect(true);
    window->GetQuestion(false, 0, 0);
    factory.manager->Confirm();
    EXPECT_TRUE(asked().empty());

    answer() = 8;
    window->GetQuestion(false, 0, 0);
    EXPECT_EQ(asked(), std::vector<std::u16string>{KDKGetString(u"STR_ASK_QUESTION_AGAIN")});
    EXPECT_EQ(factory.manager->polled.size(), 1u) << "No asks nothing";

    answer() = 4;
    window->GetQuestion(false, 0, 0);
    EXPECT_EQ(factory.manager->polled.size(), 2u);
    factory.manager->Confirm();

    asked().clear();
    window->OnSessionChanged();
    window->GetQuestion(false, 0, 0);
    EXPECT_TRUE(asked().empty()) << "a new session has asked nothing yet";
    EXPECT_EQ(factory.manager->polled.size(), 3u);
}

TEST_F(VoteDockTest, AQuestionObjectAsksForItsModeChange)
{
    KDKPtr<KOMPageObject> page = AddPage();
    KDKPtr<KOMObject> question = AddQuestion(page.Get());
    Open();
    factory.manager->Connect(true);
    KDKPtr<KOSString> polling;
    ASSERT_TRUE(KDKObjectFactory->CreateString(u"POLLING", &polling));
    question->SetMetaData(KSA_QUESTION_CHANGE_MODE, polling.Get(), 0);
    EXPECT_EQ(factory.manager->polled.size(), 1u);
    EXPECT_EQ(Meta(question.Get(), KSA_VOTE_QUESTION_MODE), u"POLLING");
    EXPECT_EQ(Meta(question.Get(), KSA_QUESTION_CHANGE_MODE), u"(none)") << "the request is taken away";
}

TEST_F(VoteDockTest, TheDocumentManagerKeepsTheWindowUntilItLetsGo)
{
    AddQuestion(AddPage().Get());
    Open();
    ASSERT_EQ(holder->controls.size(), 1u);
    // The main window lets its reference go first: the document manager still holds the window,
    // which must go on answering it.
    KSAVoteViewWindow* raw = window.Get();
    raw->AddRef();
    window.Release();
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_TRUE(factory.managerAlive);
    EXPECT_TRUE(holder->ExecuteCommand(KSA_PRINT_SELF_PACED_TEST, nullptr));
    EXPECT_EQ(factory.manager->prints, 1);
    EXPECT_FALSE(holder->ExecuteCommand(0x40000001, nullptr));
    holder->RemoveControl(raw);
    EXPECT_FALSE(factory.managerAlive) << "destroyed when the last holder lets go";
}

TEST_F(VoteDockTest, AShutDownWindowLeavesItsDocumentManager)
{
    AddQuestion(AddPage().Get());
    Open();
    window->Shutdown();
    EXPECT_TRUE(holder->controls.empty());
    EXPECT_FALSE(factory.managerAlive);
    EXPECT_FALSE(holder->ExecuteCommand(KSA_PRINT_SELF_PACED_TEST, nullptr));
}

// ---- the question builder ----

struct BlockCase {
    const char16_t* xml;
    bool made;
    int32_t type = 0;
    int32_t correct = 0;
    float weight = 0;
    std::vector<std::u16string> answers = {};
    const char16_t* text = u"";
};

TEST_F(VoteDockTest, BlocksBecomeQuestionsOnlyWhenTheirAnswersMatchTheirType)
{
    const BlockCase cases[] = {
        {u"<QUESTION TYPE=\"ABCD\"><TEXT>q</TEXT><ANSWER>a</ANSWER><ANSWER CORRECT=\"YES\">b</ANSWER>"
         u"<ANSWER>c</ANSWER><ANSWER CORRECT=\"YES\">d</ANSWER></QUESTION>",
         true, 2, 0xA, 1.0f, {u"a", u"b", u"c", u"d"}, u"q"},
        {u"<QUESTION TYPE=\"ABC\"><TEXT>q</TEXT><ANSWER>a</ANSWER><ANSWER>b</ANSWER><ANSWER>c</ANSWER>"
         u"<ANSWER>d</ANSWER></QUESTION>",
         false},
        {u"<QUESTION TYPE=\"ABC\"><TEXT>q</TEXT><ANSWER>a</ANSWER><ANSWER>b</ANSWER></QUESTION>", false},
        {u"<QUESTION TYPE=\"TF\" WEIGHT=\"2.5\"><TEXT>t</TEXT><ANSWER>True</ANSWER>"
         u"<ANSWER CORRECT=\"YES\">False</ANSWER></QUESTION>",
         true, 1, 0x2, 2.5f, {u"True", u"False"}, u"t"},
        {u"<QUESTION TYPE=\"ABCDE\" WEIGHT=\"nan\"><TEXT>e</TEXT><ANSWER CORRECT=\"YES\">1</ANSWER><ANSWER>2</ANSWER>"
         u"<ANSWER>3</ANSWER><ANSWER>4</ANSWER><ANSWER CORRECT=\"yes\">5</ANSWER></QUESTION>",
         true, 2, 0x1, 1.0f, {u"1", u"2", u"3", u"4", u"5"}, u"e"},
        {u"<QUESTION TYPE=\"XY\"><TEXT>q</TEXT><ANSWER>a</ANSWER><ANSWER>b</ANSWER></QUESTION>", false},
        {u"<QUESTION><TEXT>q</TEXT></QUESTION>", false},
        // Texts naming an entry of the block's own string table are replaced by it.
        {u"<QUESTION TYPE=\"AB\"><TEXT>STR_Q</TEXT><ANSWER>STR_A</ANSWER><ANSWER>plain</ANSWER>"
         u"<RESOURCE><STRINGTABLE><STRING NAME=\"STR_Q\">Question?</STRING><STRING NAME=\"STR_A\">Yes</STRING>"
         u"</STRINGTABLE></RESOURCE></QUESTION>",
         true, 2, 0, 1.0f, {u"Yes", u"plain"}, u"Question?"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(std::string(c.xml, c.xml + std::char_traits<char16_t>::length(c.xml)));
        KDKPtr<FakeVoteSession> session(new FakeVoteSession);
        session->Release();
        KDKPtr<KVMQuestion> question;
        EXPECT_EQ(KSABuildVoteQuestion(Block(c.xml).Get(), session.Get(), nullptr, &question), c.made);
        EXPECT_EQ(session->made.size(), c.made ? 1u : 0u) << "nothing is left in the session";
        if (!c.made || session->made.empty()) continue;
        const FakeVoteQuestion& made = *session->made.front().Get();
        EXPECT_EQ(made.type, c.type);
        EXPECT_EQ(made.correct, c.correct);
        EXPECT_EQ(made.weight, c.weight);
        EXPECT_EQ(made.answers, c.answers);
        EXPECT_EQ(made.text, c.text);
        EXPECT_FALSE(made.image.IsValid());
    }
}

TEST_F(VoteDockTest, AnImageQuestionCarriesAPictureOfItsPage)
{
    KDKPtr<KOMPageObject> page = AddPage();
    KDKPtr<FakeVoteSession> session(new FakeVoteSession);
    session->Release();
    KDKPtr<KVMQuestion> question;
    ASSERT_TRUE(KSABuildVoteQuestion(
        Block(u"<QUESTION TYPE=\"TF\" DATA_TYPE=\"IMAGE\"><TEXT>t</TEXT><ANSWER>a</ANSWER><ANSWER>b</ANSWER></QUESTION>")
            .Get(),
        session.Get(), page.Get(), &question));
    const KDKPtr<KGSImage>& image = session->made.front()->image;
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetWidth(), 480u);
    EXPECT_EQ(image->GetHeight(), 360u);
    // The white 4:3 page fills the picture.
    KDKPtr<KGSBitmapImage> bitmap;
    ASSERT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
    std::vector<uint32_t> pixels(480 * 360);
    ASSERT_TRUE(bitmap->GetPixels(pixels.data()));
    EXPECT_EQ(pixels[180 * 480 + 240], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[359 * 480 + 479], 0xFFFFFFFFu);
}

TEST_F(VoteDockTest, PollingAllAsksEveryPagesQuestionInPageOrder)
{
    KDKPtr<KOMPageObject> a = AddPage(), b = AddPage(), c = AddPage();
    AddPage();
    AddQuestion(c.Get(), QuestionXml(u"AB", u"third", 2));
    KDKPtr<KOMObject> first = AddQuestion(a.Get(), QuestionXml(u"TF", u"first", 2));
    AddQuestion(b.Get(), QuestionXml(u"ABC", u"broken", 4));
    Open();
    factory.manager->Connect(true);

    window->GetQuestion(true, -1, 0);
    ASSERT_EQ(factory.manager->polledTexts.size(), 1u);
    EXPECT_EQ(factory.manager->polledTexts[0], (std::vector<std::u16string>{u"first", u"third"}))
        << "a block whose answers do not match its type is left out";
    EXPECT_TRUE(factory.manager->polledSelfPaced[0]);
    EXPECT_EQ(factory.manager->sessionsStarted, 1);
    // A self-paced test leaves the current page's question's mode as it is.
    EXPECT_EQ(Meta(first.Get(), KSA_VOTE_QUESTION_MODE), u"(none)");
    EXPECT_EQ(Meta(first.Get(), KSA_EDIT_MODE_ENABLED), u"TRUE");
    factory.manager->StopActivity();
    factory.manager->Confirm();

    // The questions of a test count as not asked one by one yet.
    window->GetQuestion(false, 0, 0);
    EXPECT_TRUE(asked().empty());
    ASSERT_EQ(factory.manager->polledTexts.size(), 2u);
    EXPECT_EQ(factory.manager->polledTexts[1], std::vector<std::u16string>{u"first"});
    EXPECT_FALSE(factory.manager->polledSelfPaced[1]);
    factory.manager->Confirm();

    // Without any question that can be asked, no test starts.
    document->RemovePageAt(2);
    document->RemovePageAt(0);
    window->GetQuestion(true, -1, 0);
    EXPECT_EQ(factory.manager->polledTexts.size(), 2u);
}

TEST_F(VoteDockTest, TheRainbowFollowsTheButtonsModeAndTrueFalseQuestions)
{
    struct RainbowCase {
        uint32_t buttonsMode;
        const char16_t* type;
        int answers;
        const char16_t* rainbow;
    };
    const RainbowCase cases[] = {
        {0, u"ABCD", 4, u"FALSE"}, {1, u"ABCD", 4, u"TRUE"}, {2, u"ABCD", 4, u"FALSE"},
        {0, u"TF", 2, u"TRUE"},    {2, u"TF", 2, u"TRUE"},
    };
    std::vector<KDKPtr<KOMObject>> questions;
    for (const RainbowCase& c : cases) {
        KDKPtr<KOMPageObject> page = AddPage();
        questions.push_back(AddQuestion(page.Get(), QuestionXml(c.type, u"q", c.answers)));
    }
    Open();
    factory.manager->Connect(true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].buttonsMode) + " " +
                     std::string(cases[i].type, cases[i].type + std::char_traits<char16_t>::length(cases[i].type)));
        // The page is turned under the other mode: the value checked is what the settings change writes.
        factory.manager->buttonsMode = cases[i].buttonsMode == 1 ? 0 : 1;
        document->SetCurrentPage(Page(static_cast<uint32_t>(i)).Get());
        factory.manager->buttonsMode = cases[i].buttonsMode;
        window->OnSettingsChanged();
        EXPECT_EQ(Meta(questions[i].Get(), KSA_VOTE_RAINBOW), cases[i].rainbow);
    }
    // Only the current page's question is written.
    factory.manager->buttonsMode = 1;
    window->OnSettingsChanged();
    EXPECT_EQ(Meta(questions[0].Get(), KSA_VOTE_RAINBOW), u"FALSE");
}

TEST_F(VoteDockTest, AQuestionsPictureIsThatOfItsPageByNumber)
{
    // Page 1 fills the picture; page 3, narrower than 4:3, stands in its middle.
    KDKPtr<KOMPageObject> wide = AddPage();
    AddPage();
    KDKPtr<KOMLayerObject> layer;
    KDKPtr<KOSList> layers;
    KDKPtr<KOMPageObject> narrow;
    ASSERT_TRUE(objects->CreateLayer(nullptr, &layer));
    ASSERT_TRUE(KDKObjectFactory->CreateList(&layers));
    layers->AddTail(layer.Get());
    ASSERT_TRUE(objects->CreatePage(400, 600, 0xFFFFFFFF, layers.Get(), &narrow));
    document->AddPage(narrow.Get());
    AddQuestion(narrow.Get());
    AddQuestion(wide.Get());
    Open();

    auto picture = [&](uint32_t number) {
        std::vector<uint32_t> pixels;
        KDKPtr<KGSImage> image;
        KDKPtr<KGSBitmapImage> bitmap;
        if (!window->GetQuestionImage(number, &image)) return pixels;
        EXPECT_TRUE(image.IsValid());
        EXPECT_EQ(image->GetWidth(), 480u);
        EXPECT_EQ(image->GetHeight(), 360u);
        if (!image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap))) return pixels;
        pixels.resize(480 * 360);
        EXPECT_TRUE(bitmap->GetPixels(pixels.data()));
        return pixels;
    };
    const std::vector<uint32_t> first = picture(1), second = picture(2);
    ASSERT_EQ(first.size(), 480u * 360u);
    ASSERT_EQ(second.size(), 480u * 360u);
    EXPECT_EQ(first[180 * 480 + 10], 0xFFFFFFFFu) << "question 1 is on the wide page";
    EXPECT_EQ(second[180 * 480 + 240], 0xFFFFFFFFu);
    EXPECT_NE(second[180 * 480 + 10], 0xFFFFFFFFu) << "question 2 is on the narrow page, centred";
    EXPECT_TRUE(picture(0).empty());
    EXPECT_TRUE(picture(3).empty()) << "there is no third question";
}

TEST_F(VoteDockTest, AReplacingDocumentIsFollowedAndTheOldOneLetGo)
{
    KDKPtr<KOMObject> old = AddQuestion(AddPage().Get());
    Open();
    factory.manager->Connect(true);
    ASSERT_TRUE(DockShown());
    KDKPtr<KOMDocumentObject> previous = document;

    // The new document has no question: the dock goes, and the old document is not followed.
    KDKPtr<KOMDocumentObject> replacing;
    ASSERT_TRUE(objects->CreateDocument(nullptr, &replacing));
    document = replacing;
    KDKPtr<KOMPageObject> page = AddPage(), later = AddPage();
    window->OnDocumentRenamed(replacing.Get());
    EXPECT_FALSE(DockShown());
    EXPECT_FALSE(window->HasQuestions(true));
    KDKPtr<KOMPageObject> oldPage;
    ASSERT_TRUE(previous->GetCurrentPage(&oldPage));
    AddQuestion(oldPage.Get());
    EXPECT_FALSE(DockShown()) << "a question added to the old document";

    // Its own questions are tracked and numbered.
    KDKPtr<KOMObject> second = AddQuestion(later.Get());
    KDKPtr<KOMObject> first = AddQuestion(page.Get());
    EXPECT_TRUE(DockShown());
    EXPECT_EQ(Meta(first.Get(), KSA_VOTE_QUESTION_NUMBER), u"1");
    EXPECT_EQ(Meta(second.Get(), KSA_VOTE_QUESTION_NUMBER), u"2");
    window->GetQuestion(false, 0, 0);
    EXPECT_EQ(Meta(first.Get(), KSA_VOTE_QUESTION_MODE), u"POLLING");
    EXPECT_EQ(Meta(old.Get(), KSA_VOTE_QUESTION_MODE), u"(none)") << "the old document's question is not touched";
}

} // namespace
