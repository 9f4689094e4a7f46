#include "KVMQuestionSlides.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include <algorithm>

namespace {

constexpr std::u16string_view kTypes[] = {u"TF", u"AB", u"ABC", u"ABCD", u"ABCDE"};

constexpr KVMAnswerPlace kPlaces[] = {
    {u'A', 171, 170, u"answer-a.png"}, {u'B', 243, 242, u"answer-b.png"}, {u'C', 315, 314, u"answer-c.png"},
    {u'D', 387, 386, u"answer-d.png"}, {u'E', 459, 458, u"answer-e.png"}, {u'T', 171, 170, u"answer-t.png"},
    {u'F', 243, 242, u"answer-f.png"},
};

constexpr KVMHostRect kQuestionBox{36, 22, 648, 122};
constexpr float kAnswerBoxLeft = 114, kAnswerBoxWidth = 570, kAnswerBoxHeight = 48;
constexpr float kPictureLeft = 48, kPictureSize = 54;
constexpr float kQuestionFontSize = 28;

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name)
{
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'/') path += u'/';
    path += name;
    return path;
}

} // namespace

const KVMAnswerPlace* KVMAnswerPlaceOf(char16_t letter)
{
    for (const KVMAnswerPlace& place : kPlaces)
        if (place.letter == letter) return &place;
    return nullptr;
}

int32_t KVMAnswerBit(std::u16string_view letter)
{
    if (letter.empty()) return 0;
    switch (letter.front()) {
    case u'A':
    case u'T': return 1;
    case u'B':
    case u'F': return 2;
    case u'C': return 4;
    case u'D': return 8;
    case u'E': return 16;
    default: return 0;
    }
}

bool KVMIsQuestionSlide(KVMHostSlide& slide)
{
    const std::u16string type = slide.GetTag(KVM_TAG_QUESTION_TYPE);
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

bool KVMIsIntact(KVMHostSlide& slide)
{
    if (!KVMIsQuestionSlide(slide)) return true;
    size_t questionBoxes = 0, groups = 0;
    for (const auto& shape : slide.GetShapes()) {
        if (!shape->GetTag(KVM_TAG_QUESTION_TEXTBOX).empty()) ++questionBoxes;
        if (!shape->GetTag(KVM_TAG_ANSWER_GROUP).empty()) ++groups;
    }
    return questionBoxes == 1 && groups == slide.GetTag(KVM_TAG_QUESTION_TYPE).size();
}

void KVMStripQuestionTags(KVMHostSlide& slide)
{
    // One name at a time until none is left; a tag the host refuses to delete ends the loop.
    auto strip = [](KVMHostTagged& tagged) {
        for (std::vector<std::u16string> names = tagged.GetTagNames(); !names.empty(); names = tagged.GetTagNames())
            if (!tagged.DeleteTag(names.front())) return;
    };
    strip(slide);
    for (const auto& shape : slide.GetShapes()) strip(*shape);
}

std::shared_ptr<KVMHostShape> KVMAnswerTextBox(KVMHostShape& group)
{
    const std::u16string letter = group.GetTag(KVM_TAG_ANSWER_GROUP);
    std::shared_ptr<KVMHostShape> box;
    for (const auto& item : group.GetGroupItems())
        if (item->GetTag(KVM_TAG_ANSWER_TEXTBOX) == letter) box = item;
    return box;
}

void KVMUpdateTextTags(KVMHostSlide& slide)
{
    for (auto shape : slide.GetShapes()) {
        if (shape->IsGroup()) shape = KVMAnswerTextBox(*shape);
        std::u16string text;
        if (shape == nullptr || !shape->HasTextFrame() || !shape->GetText(&text) || text.empty()) continue;
        if (shape->HasTag(KVM_TAG_QUESTION_TEXTBOX)) shape->SetTag(KVM_TAG_QUESTION_TEXT, text);
        else if (shape->HasTag(KVM_TAG_ANSWER_TEXTBOX)) shape->SetTag(KVM_TAG_ANSWER_TEXT, text);
    }
}

float KVMParseWeight(std::u16string_view text)
{
    // Only ASCII can be part of a number; anything else ends it where it stands.
    std::string narrow;
    for (char16_t c : text) {
        if (c == 0 || c > 0x7F) break;
        narrow += static_cast<char>(c);
    }
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c != static_cast<locale_t>(nullptr) ? strtof_l(narrow.c_str(), nullptr, c)
                                               : std::strtof(narrow.c_str(), nullptr);
}

KVMQuestionContent KVMReadQuestion(KVMHostSlide& slide)
{
    KVMQuestionContent content;
    const std::u16string type = slide.GetTag(KVM_TAG_QUESTION_TYPE);
    if (!type.empty()) {
        content.hasType = true;
        content.type = type == u"TF" ? KVM_QUESTION_TRUE_FALSE : KVM_QUESTION_MULTIPLE_CHOICE;
    }
    const std::u16string weight = slide.GetTag(KVM_TAG_QUESTION_WEIGHT);
    if (!weight.empty()) {
        content.hasWeight = true;
        content.weight = KVMParseWeight(weight);
    }
    for (const auto& shape : slide.GetShapes()) {
        const std::u16string text = shape->GetTag(KVM_TAG_QUESTION_TEXT);
        if (!text.empty()) {
            content.hasText = true;
            content.text = text;
        }
        if (shape->GetTag(KVM_TAG_CORRECT_ANSWER) == u"YES") {
            content.hasCorrect = true;
            content.correct = KVMAnswerBit(shape->GetTag(KVM_TAG_ANSWER_GROUP));
        }
        if (shape->IsGroup()) {
            const std::shared_ptr<KVMHostShape> box = KVMAnswerTextBox(*shape);
            const std::u16string answer = box != nullptr ? box->GetTag(KVM_TAG_ANSWER_TEXT) : std::u16string();
            if (!answer.empty()) content.answers.push_back(answer);
        }
    }
    return content;
}

void KVMSetCorrectAnswer(KVMHostSlide& slide, std::u16string_view letter)
{
    const std::u16string first(letter.substr(0, 1));
    for (const auto& shape : slide.GetShapes()) {
        if (!shape->IsGroup()) continue;
        if (shape->GetTag(KVM_TAG_CORRECT_ANSWER) == u"YES") shape->SetTag(KVM_TAG_CORRECT_ANSWER, u"NO");
        if (!first.empty() && shape->GetTag(KVM_TAG_ANSWER_GROUP) == first) {
            shape->SetTag(KVM_TAG_CORRECT_ANSWER, u"YES");
            slide.SetTag(KVM_TAG_CORRECT_ANSWER, first);
        }
    }
}

void KVMSetWeight(KVMHostSlide& slide, std::u16string_view weight) { slide.SetTag(KVM_TAG_QUESTION_WEIGHT, weight); }

bool KVMShowCorrectAnswer(KVMHostSlide& slide, std::u16string_view file)
{
    for (const auto& shape : slide.GetShapes()) {
        if (shape->GetTag(KVM_TAG_CORRECT_ANSWER) != u"YES") continue;
        for (const auto& item : shape->GetGroupItems()) {
            if (item->HasTextFrame()) continue;
            const KVMHostRect picture = item->GetBounds();
            const auto check = slide.AddPicture(file, {0, picture.top, picture.width, picture.height});
            return check != nullptr && check->SetTag(KVM_TAG_CORRECT_PIC, KVM_TAG_CORRECT_PIC);
        }
        return false;
    }
    return false;
}

void KVMRemoveCheckPictures(KVMHostSlide& slide)
{
    for (const auto& shape : slide.GetShapes())
        if (shape->GetTag(KVM_TAG_CORRECT_PIC) == KVM_TAG_CORRECT_PIC) shape->Delete();
}

std::shared_ptr<KVMHostSlide> KVMCurrentSlide(KVMPresentationHost& host)
{
    return host.GetSelectedSlideIndices().empty() ? nullptr : host.GetViewSlide();
}

std::shared_ptr<KVMHostSlide> KVMInsertQuestionSlide(KVMPresentationHost& host, int32_t count, bool trueFalse,
                                                     const KVMSlideTexts& texts, std::u16string_view imagesFolder)
{
    if (count < 2 || count > 5) return nullptr;
    const bool tf = trueFalse && count == 2;
    if (host.GetSelectionType() == KVM_SELECTION_NONE) {
        const int32_t view = host.GetViewType();
        host.SetViewType(KVM_VIEW_SLIDE);
        host.SetViewType(view);
    }
    int32_t position = 0;
    if (const auto current = KVMCurrentSlide(host)) position = current->GetIndex();
    const std::vector<int32_t> selected = host.GetSelectedSlideIndices();
    if (selected.size() > 1) position = *std::max_element(selected.begin(), selected.end());

    const std::shared_ptr<KVMHostSlide> slide = host.AddSlide(position + 1, KVM_LAYOUT_BLANK);
    if (slide == nullptr) return nullptr;
    host.GoToSlide(slide->GetIndex());

    const auto question = slide->AddTextBox(kQuestionBox, {KVM_ANCHOR_CENTER, KVM_ANCHOR_MIDDLE, kQuestionFontSize},
                                            texts.question);
    if (question == nullptr || !question->SetTag(KVM_TAG_QUESTION_TEXTBOX, KVM_TAG_QUESTION_TEXTBOX) ||
        !question->SetTag(KVM_TAG_QUESTION_TEXT, texts.question))
        return nullptr;

    const char16_t* letters = tf ? u"TF" : u"ABCDE";
    for (int32_t i = 0; i < count; ++i) {
        const KVMAnswerPlace* place = KVMAnswerPlaceOf(letters[i]);
        const std::u16string letter(1, place->letter);
        const auto box = slide->AddTextBox({kAnswerBoxLeft, place->textTop, kAnswerBoxWidth, kAnswerBoxHeight},
                                           {KVM_ANCHOR_NONE, KVM_ANCHOR_MIDDLE, 0}, texts.answer);
        if (box == nullptr || !box->SetTag(KVM_TAG_ANSWER_TEXT, texts.answer)) return nullptr;
        if (tf && !box->SetText(i == 0 ? texts.answerTrue : texts.answerFalse)) return nullptr;
        if (!box->SetTag(KVM_TAG_ANSWER_TEXTBOX, letter)) return nullptr;

        const auto picture = slide->AddPicture(JoinPath(imagesFolder, place->file),
                                               {kPictureLeft, place->pictureTop, kPictureSize, kPictureSize});
        if (picture == nullptr || !picture->SetTag(KVM_TAG_ANSWER_PIC, u"DEFAULT")) return nullptr;

        host.SelectShape(box, false);
        host.SelectShape(picture, true);
        const auto group = slide->Group({box, picture});
        if (group == nullptr || !group->SetTag(KVM_TAG_ANSWER_GROUP, letter) ||
            !group->SetTag(KVM_TAG_CORRECT_ANSWER, u"NO"))
            return nullptr;
    }
    static constexpr std::u16string_view kTypeOfCount[] = {u"", u"", u"AB", u"ABC", u"ABCD", u"ABCDE"};
    slide->SetTag(KVM_TAG_QUESTION_TYPE, tf ? u"TF" : kTypeOfCount[count]);
    slide->SetTag(KVM_TAG_QUESTION_WEIGHT, u"1");
    slide->SetTag(KVM_TAG_CORRECT_ANSWER, u"");
    return slide;
}
