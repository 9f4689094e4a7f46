// Voting during a slide show on the stand-in host: the tool bar over the show, a poll of the shown
// slide with its check mark, a self-paced start, the show's clicks, and the tool bar's window
// closed or hidden by the teacher.
#include "KVMQuestionSlides.h"
#include "SlideAddinTest.h"

namespace {

class SlideShow : public SlideAddinTest {
protected:
    // Slides: 1 plain, 2 ABCD with C correct, 3 plain, 4 true/false.
    void MakeDeck()
    {
        host.AppendSlide();
        auto abcd = Insert(KVMAddinButton::InsertABCD);
        KVMSetCorrectAnswer(*abcd, u"C");
        host.AppendSlide();
        Insert(KVMAddinButton::InsertTF);
        ASSERT_EQ(host.slides.size(), 4u);
    }
    size_t Checks(int32_t slide) const
    {
        size_t count = 0;
        for (const auto& shape : host.At(slide)->shapes)
            if (shape->GetTag(KVM_TAG_CORRECT_PIC) == u"CORRECT PIC") ++count;
        return count;
    }
    void Begin(int32_t slide)
    {
        host.Show(slide);
        plugin->OnSlideShowBegin();
    }
    void Move(int32_t slide)
    {
        host.Show(slide);
        plugin->OnSlideShowNextSlide();
    }
};

} // namespace

TEST_F(SlideShow, AShowWithoutQuestionSlidesMakesNoToolbar)
{
    host.AppendSlide();
    host.AppendSlide()->SetTag(KVM_TAG_QUESTION_TYPE, u"abc");
    Begin(1);
    EXPECT_EQ(plugin->ShowToolbarWindow(), nullptr);
    EXPECT_EQ(factory.toolbars, 0);
    EXPECT_TRUE(host.showChildren.empty());
    EXPECT_FALSE(plugin->HasQuestions(true));
    plugin->OnSlideShowEnd();
    EXPECT_EQ(factory.toolbar.updates, 0);
}

TEST_F(SlideShow, AShowWithQuestionsCarriesTheToolbarOverTheShow)
{
    FakeClass only{7, u"Only class"};
    plugin->OnClassAdded(&only);
    MakeDeck();
    Begin(1);
    KWSWindow* window = plugin->ShowToolbarWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(factory.flags, 40u);
    EXPECT_TRUE(window->IsVisible());
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    EXPECT_EQ(width, 180);
    EXPECT_EQ(height, 40);
    EXPECT_EQ(host.showChildren, std::vector<uint32_t>{window->GetID()});
    // With one class the placeholder goes and the class is chosen, without telling the manager.
    EXPECT_EQ(host.classList.items, std::vector<std::u16string>{u"Only class"});
    EXPECT_EQ(host.classList.listIndex, 1);
    EXPECT_TRUE(factory.manager.classesSet.empty());

    Move(2);
    EXPECT_EQ(factory.toolbar.updates, 1);
    plugin->OnSlideShowEnd();
    EXPECT_EQ(plugin->ShowToolbarWindow(), nullptr);
    // The add-in holds the class: it goes before the class does.
    plugin.reset();
}

TEST_F(SlideShow, APollKeepsTheSlideAndItsEndMarksTheCorrectAnswer)
{
    MakeDeck();
    Begin(2);
    plugin->GetQuestion(false, 0, 0);
    ASSERT_EQ(factory.manager.starts.size(), 1u);
    ASSERT_EQ(factory.manager.starts[0].questions.size(), 1u);
    EXPECT_FALSE(factory.manager.starts[0].selfPaced);
    const FakeQuestion* asked = session.questions.back().get();
    EXPECT_EQ(asked->type, KVM_QUESTION_MULTIPLE_CHOICE);
    EXPECT_EQ(asked->correct, 4);
    EXPECT_EQ(asked->answers.size(), 4u);
    EXPECT_TRUE(asked->hasImage) << "a single question carries a picture of the screen";
    EXPECT_FALSE(host.At(2)->advanceOnClick) << "clicks do not advance during a poll";
    EXPECT_TRUE(plugin->HasQuestions(false));

    plugin->OnActivityEnded();
    EXPECT_TRUE(host.At(2)->advanceOnClick);
    EXPECT_EQ(Checks(2), 1u);
    EXPECT_EQ(plugin->CurrentQuestion(), nullptr);

    // The same slide asked again loses its first check mark first.
    plugin->GetQuestion(false, 0, 0);
    EXPECT_EQ(Checks(2), 0u);
    plugin->OnActivityEnded();
    EXPECT_EQ(Checks(2), 1u);

    // Away and back: the second poll adds a second check mark.
    Move(3);
    Move(2);
    plugin->GetQuestion(false, 0, 0);
    plugin->OnActivityEnded();
    EXPECT_EQ(Checks(2), 2u);

    plugin->OnSlideShowEnd();
    EXPECT_EQ(Checks(2), 0u) << "the show's end takes the check marks away";
}

TEST_F(SlideShow, ASelfPacedStartSendsEveryQuestionSlideInOrder)
{
    MakeDeck();
    Begin(1);
    plugin->GetQuestion(true, 0, 0);
    ASSERT_EQ(factory.manager.starts.size(), 1u);
    const auto& start = factory.manager.starts[0];
    EXPECT_TRUE(start.selfPaced);
    ASSERT_EQ(start.questions.size(), 2u);
    EXPECT_EQ(start.questions[0]->GetType(), KVM_QUESTION_MULTIPLE_CHOICE);
    EXPECT_EQ(start.questions[1]->GetType(), KVM_QUESTION_TRUE_FALSE);
    for (const auto& question : session.questions) EXPECT_FALSE(question->hasImage);
    plugin->OnActivityEnded();
    EXPECT_EQ(Checks(2), 0u) << "no check mark after a self-paced test";
}

TEST_F(SlideShow, WhichSlidesOfferAQuestion)
{
    MakeDeck();
    EXPECT_FALSE(plugin->HasQuestions(false)) << "no show runs";
    EXPECT_TRUE(plugin->HasQuestions(true));
    host.At(3)->SetTag(KVM_TAG_QUESTION_TYPE, u"anything");
    Begin(3);
    EXPECT_TRUE(plugin->HasQuestions(false));
    Move(1);
    EXPECT_FALSE(plugin->HasQuestions(false));
    // No show window: an empty start.
    host.ExitShow();
    plugin->GetQuestion(false, 0, 0);
    ASSERT_EQ(factory.manager.starts.size(), 1u);
    EXPECT_TRUE(factory.manager.starts[0].questions.empty());
}

TEST_F(SlideShow, ClosingTheToolbarWindowEndsTheShowAndShowsTheMainWindow)
{
    MakeDeck();
    Begin(2);
    KWSWindow* window = plugin->ShowToolbarWindow();
    ASSERT_NE(window, nullptr);

    window->SetVisible(false);
    SlidePump();
    EXPECT_FALSE(host.mainWindowVisible);
    EXPECT_FALSE(host.showWindowVisible);
    window->SetVisible(true);
    SlidePump();
    EXPECT_TRUE(host.mainWindowVisible);
    EXPECT_TRUE(host.showWindowVisible);

    host.mainWindowVisible = false;
    window->Close();
    const uint64_t deadline = kpl::GetTickCount64() + 10000;
    while (host.showing && kpl::GetTickCount64() < deadline) SlidePump(10);
    EXPECT_FALSE(host.showing);
    EXPECT_TRUE(host.mainWindowVisible);
    plugin->OnSlideShowEnd();
    EXPECT_EQ(plugin->ShowToolbarWindow(), nullptr);
}
