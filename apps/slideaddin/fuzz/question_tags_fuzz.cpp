// The question reader over arbitrary tag values: the input is cut at 0xFF bytes into fields (the
// slide's type, weight and correct answer, then for each shape its kind and tags), which become a
// slide of the stand-in host. Reading, checking, marking the correct answer and stripping must
// keep their promises on any slide.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KVMQuestionSlides.h"
#include "KVMStandInHost.h"

namespace {

std::vector<std::u16string> Fields(const uint8_t* data, size_t size)
{
    std::vector<std::u16string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) fields.emplace_back();
        else fields.back() += static_cast<char16_t>(data[i]);
    }
    return fields;
}

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::u16string> fields = Fields(data, size);
    KVMStandInHost host;
    const auto slide = host.AppendSlide();
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::u16string(); };
    slide->SetTag(KVM_TAG_QUESTION_TYPE, field(0));
    slide->SetTag(KVM_TAG_QUESTION_WEIGHT, field(1));
    slide->SetTag(KVM_TAG_CORRECT_ANSWER, field(2));
    // Each shape: kind ('q' question box, 'g' answer group, else a plain box), then two values.
    size_t groups = 0;
    std::vector<std::u16string> letters;
    for (size_t i = 3; i + 2 < fields.size() && slide->shapes.size() < 16; i += 3) {
        const std::u16string kind = fields[i];
        if (!kind.empty() && kind[0] == u'g') {
            auto box = slide->AddTextBox({}, {}, fields[i + 2]);
            auto picture = slide->AddPicture(u"p.png", {1, 2, 3, 4});
            box->SetTag(KVM_TAG_ANSWER_TEXTBOX, fields[i + 1].substr(0, 1));
            auto group = slide->Group({box, picture});
            group->SetTag(KVM_TAG_ANSWER_GROUP, fields[i + 1]);
            group->SetTag(KVM_TAG_CORRECT_ANSWER, fields[i + 2]);
            letters.push_back(fields[i + 1]);
            ++groups;
        } else {
            auto box = slide->AddTextBox({}, {}, fields[i + 2]);
            if (!kind.empty() && kind[0] == u'q') box->SetTag(KVM_TAG_QUESTION_TEXTBOX, fields[i + 1]);
            else box->SetTag(KVM_TAG_ANSWER_TEXTBOX, fields[i + 1]);
        }
    }

    const bool question = KVMIsQuestionSlide(*slide);
    Check(question || KVMIsIntact(*slide));
    KVMUpdateTextTags(*slide);
    const KVMQuestionContent content = KVMReadQuestion(*slide);
    Check(content.answers.size() <= groups);
    Check(content.hasType == !field(0).empty());
    Check(content.correct == 0 || content.correct == 1 || content.correct == 2 || content.correct == 4 ||
          content.correct == 8 || content.correct == 16);
    for (const std::u16string& answer : content.answers) Check(!answer.empty());

    KVMSetCorrectAnswer(*slide, field(2));
    size_t yes = 0;
    for (const auto& shape : slide->GetShapes())
        if (shape->IsGroup() && shape->GetTag(KVM_TAG_CORRECT_ANSWER) == u"YES") ++yes;
    // Groups that share a letter are all marked; with distinct letters at most one is.
    bool distinct = true;
    for (size_t a = 0; a < letters.size(); ++a)
        for (size_t b = a + 1; b < letters.size(); ++b) distinct = distinct && letters[a] != letters[b];
    if (distinct) Check(yes <= 1);
    if (KVMShowCorrectAnswer(*slide, u"check.png")) {
        KVMRemoveCheckPictures(*slide);
        for (const auto& shape : slide->GetShapes()) Check(shape->GetTag(KVM_TAG_CORRECT_PIC) != KVM_TAG_CORRECT_PIC);
    }
    KVMStripQuestionTags(*slide);
    Check(slide->GetTagNames().empty() && !KVMIsQuestionSlide(*slide));
    for (const auto& shape : slide->GetShapes()) Check(shape->GetTagNames().empty());
    return 0;
}
