// Question slides on the stand-in host: what an insertion lays out and tags, where the new slide
// goes, which slides count as (intact) questions, the question read back from the tags, the
// correct answer and weight, the check picture, and a damaged slide found while editing.
#include <functional>

#include "KVMQuestionSlides.h"
#include "SlideAddinTest.h"
#include "kpl/msgbox.h"

namespace {

struct Expected {
    KVMAddinButton button;
    std::u16string type;
    std::u16string letters;
};

bool SameRect(const KVMHostRect& a, const KVMHostRect& b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The slide's answer groups, in shape order.
std::vector<std::shared_ptr<KVMStandInShape>> Groups(const KVMStandInSlide& slide)
{
    std::vector<std::shared_ptr<KVMStandInShape>> groups;
    for (const auto& shape : slide.shapes)
        if (shape->group) groups.push_back(shape);
    return groups;
}

// A slide of `type` with `boxes` question boxes and `groups` answer groups, made by hand.
std::shared_ptr<KVMStandInSlide> HandMade(KVMStandInHost& host, const std::u16string& type, int boxes, int groups)
{
    auto slide = host.AppendSlide();
    slide->SetTag(KVM_TAG_QUESTION_TYPE, type);
    for (int i = 0; i < boxes; ++i)
        slide->AddTextBox({}, {}, u"Q")->SetTag(KVM_TAG_QUESTION_TEXTBOX, KVM_TAG_QUESTION_TEXTBOX);
    for (int i = 0; i < groups; ++i) {
        const std::u16string letter(1, static_cast<char16_t>(u'A' + i));
        auto group = slide->Group({slide->AddTextBox({}, {}, u"x"), slide->AddPicture(u"p.png", {})});
        group->SetTag(KVM_TAG_ANSWER_GROUP, letter);
    }
    return slide;
}

} // namespace

using QuestionSlides = SlideAddinTest;

TEST_F(QuestionSlides, EachInsertionLaysOutAndTagsItsSlide)
{
    ASSERT_FALSE(plugin->ImagesFolder().empty()) << "the answer pictures were not written";
    const Expected cases[] = {
        {KVMAddinButton::InsertTF, u"TF", u"TF"},
        {KVMAddinButton::InsertAB, u"AB", u"AB"},
        {KVMAddinButton::InsertABC, u"ABC", u"ABC"},
        {KVMAddinButton::InsertABCD, u"ABCD", u"ABCD"},
        {KVMAddinButton::InsertABCDE, u"ABCDE", u"ABCDE"},
    };
    const std::u16string answerDefault = ResourceText(u"STR_ANSWER_TEXT_DEFAULT");
    for (const Expected& c : cases) {
        SCOPED_TRACE(std::string(c.type.begin(), c.type.end()));
        const auto slide = Insert(c.button);
        ASSERT_NE(slide, nullptr);
        EXPECT_EQ(slide->layout, KVM_LAYOUT_BLANK);
        EXPECT_EQ(slide->tags, (std::vector<std::pair<std::u16string, std::u16string>>{
                                   {u"QUESTION TYPE", c.type}, {u"QUESTION WEIGHT", u"1"}, {u"CORRECT ANSWER", u""}}));
        ASSERT_EQ(slide->shapes.size(), 1 + c.letters.size());
        const auto& question = slide->shapes[0];
        EXPECT_TRUE(SameRect(question->bounds, {36, 22, 648, 122}));
        EXPECT_EQ(question->format.horizontalAnchor, KVM_ANCHOR_CENTER);
        EXPECT_EQ(question->format.verticalAnchor, KVM_ANCHOR_MIDDLE);
        EXPECT_EQ(question->format.fontSize, 28);
        EXPECT_EQ(question->text, ResourceText(u"STR_QUESTION_TEXT_DEFAULT"));
        EXPECT_EQ(question->GetTag(KVM_TAG_QUESTION_TEXTBOX), u"QUESTION TEXTBOX");
        EXPECT_EQ(question->GetTag(KVM_TAG_QUESTION_TEXT), question->text);

        const auto groups = Groups(*slide);
        ASSERT_EQ(groups.size(), c.letters.size());
        for (size_t i = 0; i < groups.size(); ++i) {
            const std::u16string letter(1, c.letters[i]);
            const KVMAnswerPlace* place = KVMAnswerPlaceOf(c.letters[i]);
            ASSERT_NE(place, nullptr);
            EXPECT_EQ(groups[i]->GetTag(KVM_TAG_ANSWER_GROUP), letter);
            EXPECT_EQ(groups[i]->GetTag(KVM_TAG_CORRECT_ANSWER), u"NO");
            ASSERT_EQ(groups[i]->items.size(), 2u);
            const auto& box = groups[i]->items[0];
            const auto& picture = groups[i]->items[1];
            EXPECT_TRUE(SameRect(box->bounds, {114, place->textTop, 570, 48}));
            EXPECT_EQ(box->format.horizontalAnchor, KVM_ANCHOR_NONE);
            EXPECT_EQ(box->GetTag(KVM_TAG_ANSWER_TEXTBOX), letter);
            EXPECT_EQ(box->GetTag(KVM_TAG_ANSWER_TEXT), answerDefault);
            const std::u16string shown = c.type == u"TF" ? ResourceText(i == 0 ? u"STR_ANSWER_T" : u"STR_ANSWER_F")
                                                         : answerDefault;
            EXPECT_EQ(box->text, shown);
            EXPECT_TRUE(SameRect(picture->bounds, {48, place->pictureTop, 54, 54}));
            EXPECT_EQ(picture->picture, plugin->ImagesFolder() + u"/" + place->file);
            EXPECT_EQ(picture->GetTag(KVM_TAG_ANSWER_PIC), u"DEFAULT");
        }
        EXPECT_TRUE(KVMIsQuestionSlide(*slide));
        EXPECT_TRUE(KVMIsIntact(*slide));
    }
    // The tops of A and B are those of T and F.
    EXPECT_EQ(KVMAnswerPlaceOf(u'A')->textTop, 171);
    EXPECT_EQ(KVMAnswerPlaceOf(u'B')->pictureTop, 242);
}

TEST_F(QuestionSlides, TheNewSlideGoesAfterTheCurrentOrTheLastSelected)
{
    struct Case {
        const char* what;
        std::vector<int32_t> selected;
        int32_t view;
        int32_t expected;
    };
    const Case cases[] = {
        {"nothing selected", {}, 2, 1},
        {"one slide", {2}, 2, 3},
        {"two slides, the later first", {3, 1}, 1, 4},
        {"two slides, the later last", {1, 3}, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.slides.clear();
        for (int i = 0; i < 4; ++i) host.AppendSlide();
        host.selectedSlides = c.selected;
        host.selectionType = c.selected.empty() ? KVM_SELECTION_NONE : KVM_SELECTION_SLIDES;
        host.viewSlide = c.view;
        plugin->OnButtonClick(KVMAddinButton::InsertABC);
        ASSERT_EQ(host.slides.size(), 5u);
        EXPECT_EQ(host.At(c.expected)->GetTag(KVM_TAG_QUESTION_TYPE), u"ABC");
        EXPECT_EQ(host.viewSlide, c.expected) << "the view goes to the new slide";
    }
}

TEST_F(QuestionSlides, WhatCountsAsAnIntactQuestionSlide)
{
    struct Case {
        std::u16string type;
        int boxes, groups;
        bool question, intact;
    };
    const Case cases[] = {
        {u"abc", 1, 3, false, true}, {u"ABC ", 1, 3, false, true}, {u"", 0, 0, false, true},
        {u"ABC", 1, 3, true, true},  {u"ABC", 1, 2, true, false},  {u"ABC", 2, 3, true, false},
        {u"ABC", 0, 3, true, false}, {u"TF", 1, 2, true, true},    {u"TF", 1, 3, true, false},
        {u"ABCDE", 1, 5, true, true},
    };
    for (const Case& c : cases) {
        const auto slide = HandMade(host, c.type, c.boxes, c.groups);
        const std::string what(c.type.begin(), c.type.end());
        EXPECT_EQ(KVMIsQuestionSlide(*slide), c.question) << what << " " << c.boxes << "/" << c.groups;
        EXPECT_EQ(KVMIsIntact(*slide), c.intact) << what << " " << c.boxes << "/" << c.groups;
    }
}

TEST_F(QuestionSlides, ATrueFalseQuestionReadsTheDefaultsUntilTheTextTagsAreUpdated)
{
    const auto slide = Insert(KVMAddinButton::InsertTF);
    ASSERT_NE(slide, nullptr);
    KDKPtr<KVMQuestion> before = plugin->BuildQuestion(*slide);
    ASSERT_EQ(session.questions.size(), 1u);
    const FakeQuestion& first = *session.questions[0];
    EXPECT_EQ(first.type, KVM_QUESTION_TRUE_FALSE);
    const std::u16string answerDefault = ResourceText(u"STR_ANSWER_TEXT_DEFAULT");
    EXPECT_EQ(first.answers, (std::vector<std::u16string>{answerDefault, answerDefault}));
    EXPECT_EQ(first.text, ResourceText(u"STR_QUESTION_TEXT_DEFAULT"));

    Groups(*slide)[1]->items[0]->text = u"Not at all";
    slide->shapes[0]->text = u"Is the sea salty?";
    KVMUpdateTextTags(*slide);
    KDKPtr<KVMQuestion> after = plugin->BuildQuestion(*slide);
    ASSERT_EQ(session.questions.size(), 2u);
    EXPECT_EQ(session.questions[1]->answers, (std::vector<std::u16string>{ResourceText(u"STR_ANSWER_T"), u"Not at all"}));
    EXPECT_EQ(session.questions[1]->text, u"Is the sea salty?");

    // Without a session nothing is built.
    factory.manager.session = nullptr;
    EXPECT_FALSE(plugin->BuildQuestion(*slide).IsValid());
}

TEST_F(QuestionSlides, TheWeightTagIsReadAsADecimalNumber)
{
    const auto slide = Insert(KVMAddinButton::InsertABC);
    struct Case {
        std::u16string tag;
        float weight;
    };
    // An empty tag leaves the vote model's own weight (1 in the fake).
    const Case cases[] = {{u"3", 3.0f}, {u"", 1.0f}, {u"x", 0.0f}, {u"2.5", 2.5f}, {u"12abc", 12.0f}};
    for (const Case& c : cases) {
        slide->SetTag(KVM_TAG_QUESTION_WEIGHT, c.tag);
        plugin->BuildQuestion(*slide);
        EXPECT_EQ(session.questions.back()->weight, c.weight) << std::string(c.tag.begin(), c.tag.end());
    }
}

TEST_F(QuestionSlides, AnEmptiedAnswerBoxKeepsItsLastText)
{
    const auto slide = Insert(KVMAddinButton::InsertABC);
    auto box = Groups(*slide)[1]->items[0];
    box->text = u"Paris";
    KVMUpdateTextTags(*slide);
    box->text = u"";
    KVMUpdateTextTags(*slide);
    EXPECT_EQ(box->GetTag(KVM_TAG_ANSWER_TEXT), u"Paris");
    const KVMQuestionContent content = KVMReadQuestion(*slide);
    ASSERT_EQ(content.answers.size(), 3u);
    EXPECT_EQ(content.answers[1], u"Paris");
}

TEST_F(QuestionSlides, SettingTheCorrectAnswerMarksExactlyOneGroup)
{
    const auto slide = Insert(KVMAddinButton::InsertABCD);
    auto marked = [&] {
        std::u16string yes;
        for (const auto& group : Groups(*slide))
            if (group->GetTag(KVM_TAG_CORRECT_ANSWER) == u"YES") yes += group->GetTag(KVM_TAG_ANSWER_GROUP);
        return yes;
    };
    KVMSetCorrectAnswer(*slide, u"A");
    KVMSetCorrectAnswer(*slide, u"C");
    EXPECT_EQ(marked(), u"C");
    EXPECT_EQ(slide->GetTag(KVM_TAG_CORRECT_ANSWER), u"C");
    EXPECT_EQ(KVMReadQuestion(*slide).correct, 4);
    // A letter of no group leaves every group "NO" and the slide's tag as it was.
    KVMSetCorrectAnswer(*slide, u"Z");
    EXPECT_EQ(marked(), u"");
    EXPECT_EQ(slide->GetTag(KVM_TAG_CORRECT_ANSWER), u"C");
    // Only the first character of the letter counts.
    KVMSetCorrectAnswer(*slide, u"Dx");
    EXPECT_EQ(marked(), u"D");
    KVMSetWeight(*slide, u"7");
    EXPECT_EQ(slide->GetTag(KVM_TAG_QUESTION_WEIGHT), u"7");
}

TEST_F(QuestionSlides, TheCheckPictureSitsBesideTheCorrectAnswerUntilRemoved)
{
    const auto slide = Insert(KVMAddinButton::InsertABCD);
    const size_t shapes = slide->shapes.size();
    EXPECT_FALSE(KVMShowCorrectAnswer(*slide, u"/x/check.png")) << "no answer is marked";
    EXPECT_EQ(slide->shapes.size(), shapes);

    KVMSetCorrectAnswer(*slide, u"C");
    ASSERT_TRUE(KVMShowCorrectAnswer(*slide, u"/x/check.png"));
    ASSERT_EQ(slide->shapes.size(), shapes + 1);
    const auto& check = slide->shapes.back();
    EXPECT_TRUE(SameRect(check->bounds, {0, 314, 54, 54}));
    EXPECT_EQ(check->picture, u"/x/check.png");
    EXPECT_EQ(check->GetTag(KVM_TAG_CORRECT_PIC), u"CORRECT PIC");
    ASSERT_TRUE(KVMShowCorrectAnswer(*slide, u"/x/check.png"));
    KVMRemoveCheckPictures(*slide);
    EXPECT_EQ(slide->shapes.size(), shapes) << "every check picture goes";
    EXPECT_TRUE(KVMIsIntact(*slide));
}

TEST_F(QuestionSlides, ADamagedSlideLosesOnlyItsOwnTags)
{
    std::vector<kpl::MessageBoxRequest> boxes;
    kpl::SetMessageBoxScript([&](const kpl::MessageBoxRequest& request) {
        boxes.push_back(request);
        return static_cast<int>(kpl::IDOK);
    });
    const auto first = Insert(KVMAddinButton::InsertABC);
    const auto second = Insert(KVMAddinButton::InsertTF);
    host.AppendSlide();
    host.viewType = KVM_VIEW_SLIDE;
    host.selectionType = KVM_SELECTION_SHAPES;

    // An intact question slide enables the set-answer button without a word.
    host.GoToSlide(1);
    plugin->OnSelectionChange();
    EXPECT_TRUE(host.answerButtonEnabled);
    host.GoToSlide(3);
    plugin->OnSelectionChange();
    EXPECT_FALSE(host.answerButtonEnabled);
    EXPECT_TRUE(boxes.empty());

    // The second slide loses an answer group.
    Groups(*second)[1]->Delete();
    host.GoToSlide(2);
    host.selectionType = KVM_SELECTION_SHAPES;
    plugin->OnSelectionChange();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ResourceText(u"STR_ERROR_DELETED_OBJECT"));
    EXPECT_EQ(boxes[0].caption, ResourceText(u"STR_KAVRA_POWERPOINT_TOOLBAR"));
    EXPECT_FALSE(host.answerButtonEnabled);
    EXPECT_FALSE(KVMIsQuestionSlide(*second));
    for (const auto& shape : second->shapes) EXPECT_TRUE(shape->tags.empty());
    EXPECT_TRUE(KVMIsQuestionSlide(*first)) << "the other question slides keep their questions";
    EXPECT_TRUE(KVMIsIntact(*first));
    EXPECT_EQ(Groups(*first)[0]->GetTag(KVM_TAG_ANSWER_GROUP), u"A");

    // Outside the slide view the damage is not reported.
    const auto third = Insert(KVMAddinButton::InsertAB);
    Groups(*third)[0]->Delete();
    host.viewType = 7;
    host.selectionType = KVM_SELECTION_SHAPES;
    plugin->OnSelectionChange();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(KVMIsQuestionSlide(*third));
    kpl::SetMessageBoxScript({});
}
