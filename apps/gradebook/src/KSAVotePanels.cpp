#include "KSAVotePanels.h"

#include <cmath>
#include <vector>

#include "KSAAddClassDlg.h"
#include "KSAAddQuestionDlg.h"
#include "KSAImageDlg.h"
#include "KSAAddSessionDlg.h"
#include "KSAGradebookDialog.h"
#include "KSAGradebookRoutines.h"
#include "kdk/KDKModule.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

KDKString NameOf(KOSString* text) { return KDKString(text != nullptr ? text->GetBuffer() : u""); }

uint32_t CountOf(KOSList* list) { return list != nullptr ? list->GetCount() : 0; }

} // namespace

KDKPtr<KGSImage> KSAVotePanel::Image(const char16_t* name)
{
    KDKPtr<KGSImage> image;
    KDKGetImage(name, &image);
    return image;
}

void KSAVotePanel::Post(const char16_t* name)
{
    if (m_owner == nullptr || !KDKWindowSystem.IsValid() || !KDKWindowTable.IsValid()) return;
    const uint16_t command = KDKWindowTable->GetCommandID(name);
    if (command != 0 && command != KWS_NO_COMMAND_ID) KDKWindowSystem->PostCommand(m_owner, command);
}

int32_t KSAVotePanel::Link(int32_t group, int32_t after, const char16_t* textName, KGSImage* icon)
{
    return AddText(group, after, KSAText(textName).GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_LINK_COLOUR, icon, 255,
                   KSA_PANEL_LINK);
}

KSAClassPanel::KSAClassPanel(KWSWindow* parent)
    : KSAVotePanel(parent), m_students(Image(u"IMAGE_STUDENTS")), m_sessions(Image(u"IMAGE_SESSIONS")),
      m_edit(Image(u"IMAGE_EDIT")), m_addStudent(Image(u"IMAGE_MENU_ADD_STUDENT")),
      m_report(Image(u"IMAGE_MENU_CLASS_REPORT"))
{
    SetOwner(parent);
}

void KSAClassPanel::SetClass(KVMClass* shown, KOSList* sessions)
{
    m_class = shown;
    ClearItems();
    m_editLink = m_addLink = m_reportLink = -1;
    if (shown == nullptr) {
        Layout();
        return;
    }
    KDKPtr<KOSString> name;
    shown->GetName(&name);
    KDKPtr<KOSList> students, own;
    shown->GetStudents(&students, 1);
    const uint32_t studentCount = CountOf(students.Get());
    uint32_t sessionCount = 0;
    if (sessions != nullptr) {
        sessionCount = sessions->GetCount();
    } else {
        shown->GetSessions(&own, 1);
        sessionCount = CountOf(own.Get());
    }
    const int32_t group = AddGroup(KSAText(u"STR_CLASS").GetBuffer(), -1);
    int32_t last = AddText(group, -1, NameOf(name.Get()).GetBuffer(), KSA_PANEL_TITLE_SIZE, KSA_PANEL_TITLE_COLOUR,
                           nullptr, 255, 0);
    KDKString line;
    if (studentCount > 0) {
        line.Format(KSAText(studentCount == 1 ? u"STR_NUM_STUDENT_FORMAT" : u"STR_NUM_STUDENTS_FORMAT").GetBuffer(),
                    static_cast<int>(studentCount));
        last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_FACT_COLOUR, m_students.Get(), 255, 0);
    }
    if (sessionCount > 0) {
        line.Format(KSAText(sessionCount == 1 ? u"STR_NUM_SESSION_FORMAT" : u"STR_NUM_SESSIONS_FORMAT").GetBuffer(),
                    static_cast<int>(sessionCount));
        last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_FACT_COLOUR, m_sessions.Get(), 255, 0);
    }
    const int32_t actions = AddGroup(KSAText(u"STR_ACTIONS").GetBuffer(), group);
    m_editLink = Link(actions, last, u"STR_EDIT_CLASS", m_edit.Get());
    m_addLink = Link(actions, m_editLink, u"STR_ADD_STUDENT", m_addStudent.Get());
    m_reportLink = Link(actions, m_addLink, u"STR_GENERATE_REPORT", m_report.Get());
    Layout();
}

void KSAClassPanel::OnItemClicked(int32_t id)
{
    if (id < 0) return;
    if (id == m_addLink) {
        Post(u"BUTTON_ADD_STUDENT");
    } else if (id == m_reportLink) {
        Post(u"MENU_ITEM_REPORT_CLASS");
    } else if (id == m_editLink && m_class.IsValid()) {
        KDKPtr<KOSString> name;
        m_class->GetName(&name);
        const KDKString current = NameOf(name.Get());
        KSAAddClassDlg dialog(KSAText(u"STR_EDIT_CLASS").GetBuffer());
        dialog.SetClassName(current.GetBuffer());
        if (dialog.DoModal(Parent()) == 1 && dialog.GetClassName() != current.GetBuffer())
            m_class->SetName(dialog.GetClassName().GetBuffer());
    }
}

KSASessionPanel::KSASessionPanel(KWSWindow* parent)
    : KSAVotePanel(parent), m_edit(Image(u"IMAGE_EDIT")), m_report(Image(u"IMAGE_MENU_CLASS_REPORT"))
{
    SetOwner(parent);
}

namespace {

KDKString SessionTypeText(int32_t type)
{
    switch (type) {
    case KSAAddSessionDlg::kTest: return KSAText(u"STR_SESSION_TYPE_TEST");
    case KSAAddSessionDlg::kHomework: return KSAText(u"STR_SESSION_TYPE_HOMEWORK");
    case KSAAddSessionDlg::kOther: return KSAText(u"STR_SESSION_TYPE_MISC");
    default: return KDKString(u"");
    }
}

} // namespace

void KSASessionPanel::SetSession(KVMSession* shown)
{
    m_session = shown;
    ClearItems();
    m_editLink = m_reportLink = -1;
    if (shown == nullptr) {
        Layout();
        return;
    }
    KDKPtr<KOSString> name;
    shown->GetName(&name);
    float points = 0;
    bool fixed = false;
    shown->GetPoints(&points, &fixed);
    KDKPtr<KOSList> questions;
    shown->GetQuestions(&questions, 0);
    int32_t type = 0;
    shown->GetType(&type);

    const int32_t group = AddGroup(KSAText(u"STR_SESSION").GetBuffer(), -1);
    KDKString line;
    line.Format(KSAText(u"STR_SESSION_NAME_FORMAT").GetBuffer(), NameOf(name.Get()).GetBuffer(),
                SessionTypeText(type).GetBuffer());
    int32_t last = AddText(group, -1, line.GetBuffer(), KSA_PANEL_TITLE_SIZE, KSA_PANEL_TITLE_COLOUR, nullptr, 255, 0);
    if (CountOf(questions.Get()) > 0) {
        const uint32_t count = CountOf(questions.Get());
        line.Format(KSAText(count == 1 ? u"STR_NUM_QUESTION_FORMAT" : u"STR_NUM_QUESTIONS_FORMAT").GetBuffer(),
                    static_cast<int>(count));
        last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_FACT_COLOUR, nullptr, 255, 0);
    }
    last = AddSeparator(group, last);
    KDKString shownPoints;
    FormatTwoDecimals(points, shownPoints);
    line = KSAText(u"STR_POINTS");
    line += u" ";
    line += shownPoints.GetBuffer();
    last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_GREY_COLOUR, nullptr, 255, 0);
    const int32_t actions = AddGroup(KSAText(u"STR_ACTIONS").GetBuffer(), group);
    m_editLink = Link(actions, last, u"STR_EDIT_SESSION", m_edit.Get());
    m_reportLink = Link(actions, m_editLink, u"STR_GENERATE_REPORT", m_report.Get());
    Layout();
}

void KSASessionPanel::OnItemClicked(int32_t id)
{
    if (id < 0) return;
    if (id == m_reportLink) {
        Post(u"MENU_ITEM_REPORT_CLASS");
        return;
    }
    if (id != m_editLink || !m_session.IsValid()) return;
    KDKPtr<KVMClass> owner;
    KDKPtr<KOSString> className, name;
    if (m_session->GetClass(&owner) && owner.IsValid()) owner->GetName(&className);
    m_session->GetName(&name);
    float points = 0;
    bool fixed = false;
    m_session->GetPoints(&points, &fixed);
    int32_t type = 0;
    m_session->GetType(&type);
    KSAAddSessionDlg dialog(KSAText(u"STR_EDIT_SESSION").GetBuffer(), NameOf(className.Get()).GetBuffer(),
                            KOS_DATETIME{}, points, fixed);
    dialog.name = NameOf(name.Get());
    dialog.type = type;
    m_session->GetDate(&dialog.date);
    KDKPtr<KVMSession> session = m_session;
    if (dialog.DoModal(Parent()) != 1) return;
    if (dialog.name != NameOf(name.Get()).GetBuffer()) session->SetName(dialog.name.GetBuffer());
    if (dialog.type != type) session->SetType(dialog.type);
    session->SetWeight(1);
    if (!fixed && std::fabs(dialog.points - points) >= 0.0001f) session->SetPoints(dialog.points);
}

KSAQuestionPanel::KSAQuestionPanel(KWSWindow* parent) : KSAVotePanel(parent), m_edit(Image(u"IMAGE_EDIT"))
{
    const char16_t* names[7] = {u"IMAGE_ANSWER_A", u"IMAGE_ANSWER_B", u"IMAGE_ANSWER_C", u"IMAGE_ANSWER_D",
                                u"IMAGE_ANSWER_E", u"IMAGE_ANSWER_T", u"IMAGE_ANSWER_F"};
    for (int i = 0; i < 7; ++i) m_answers[i] = Image(names[i]);
    SetOwner(parent);
}

namespace {

std::vector<KDKString> AnswerTexts(KVMQuestion* question)
{
    std::vector<KDKString> texts;
    KDKPtr<KOSArray> answers;
    if (!question->GetAnswers(&answers) || !answers.IsValid()) return texts;
    for (uint32_t i = 0; i < answers->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSString> text;
        if (answers->GetAt(i, &item) && item != nullptr)
            item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text));
        texts.push_back(NameOf(text.Get()));
    }
    return texts;
}

} // namespace

void KSAQuestionPanel::SetQuestion(KVMQuestion* shown)
{
    m_question = shown;
    ClearItems();
    m_editLink = m_pictureItem = -1;
    if (shown == nullptr) {
        Layout();
        return;
    }
    KDKPtr<KOSString> textString;
    shown->GetText(&textString);
    const KDKString text = NameOf(textString.Get());
    const std::vector<KDKString> answers = AnswerTexts(shown);
    int32_t correct = 0;
    shown->GetCorrectAnswer(&correct);
    float weight = -1.0f;
    if (!shown->GetWeight(&weight)) weight = -1.0f;
    KDKPtr<KGSImage> picture;
    shown->GetImage(&picture);
    const int start = shown->GetType() == KSAAddQuestionDlg::kTrueFalse ? 5 : 0;

    const int32_t group = AddGroup(KSAText(u"STR_QUESTION").GetBuffer(), -1);
    int32_t last = -1;
    if (!text.IsEmpty())
        last = AddText(group, last, text.GetBuffer(), KSA_PANEL_TITLE_SIZE, KSA_PANEL_TITLE_COLOUR, nullptr, 255, 0);
    if (!answers.empty() && !text.IsEmpty()) last = AddSeparator(group, last);
    for (size_t i = 0; i < answers.size(); ++i) {
        const bool right = (static_cast<uint32_t>(correct) & (1u << i)) != 0;
        last = AddText(group, last, answers[i].GetBuffer(), 9, right ? KSA_PANEL_FACT_COLOUR : kWrongColour,
                       GetAnswerImage(start + static_cast<int>(i)), right ? 255 : kWrongOpacity, 0);
    }
    if (picture.IsValid()) {
        if (!answers.empty() || !text.IsEmpty()) last = AddSeparator(group, last);
        m_pictureItem = last = AddImage(group, last, picture.Get(), 255, KSA_PANEL_LINK);
    }
    last = AddSeparator(group, last);
    if (weight <= -1.0001f || weight >= -0.9999f) {
        KDKString line;
        line.Format(KSAText(u"STR_WEIGHT_FORMAT").GetBuffer(), static_cast<double>(RoundDecimals(2, weight)));
        last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_GREY_COLOUR, nullptr, 255, 0);
    }
    const int32_t actions = AddGroup(KSAText(u"STR_ACTIONS").GetBuffer(), group);
    m_editLink = Link(actions, last, u"STR_EDIT_QUESTION", m_edit.Get());
    Layout();
}

void KSAQuestionPanel::OnItemClicked(int32_t id)
{
    if (id < 0 || !m_question.IsValid()) return;
    KDKPtr<KVMQuestion> question = m_question;
    if (id == m_pictureItem) {
        KDKPtr<KGSImage> picture;
        question->GetImage(&picture);
        KSAImageDlg dialog(picture.Get());
        dialog.DoModal(Parent());
        return;
    }
    if (id != m_editLink) return;
    KDKPtr<KOSString> textString;
    question->GetText(&textString);
    int32_t correct = 0;
    question->GetCorrectAnswer(&correct);
    float weight = -1.0f;
    if (!question->GetWeight(&weight)) weight = -1.0f;
    const int32_t type = question->GetType();
    const std::vector<KDKString> answers = AnswerTexts(question.Get());
    KSAAddQuestionDlg dialog(KSAText(u"STR_EDIT_QUESTION").GetBuffer());
    dialog.question = NameOf(textString.Get());
    dialog.answers = answers;
    dialog.correctBits = static_cast<uint32_t>(correct);
    dialog.weight = weight;
    dialog.type = type;
    if (dialog.DoModal(Parent()) != 1) return;
    if (dialog.type != type) question->SetType(dialog.type);
    if (dialog.question != NameOf(textString.Get()).GetBuffer()) question->SetText(dialog.question.GetBuffer());
    std::vector<KDKString> edited;
    dialog.GetAnswers(&edited);
    bool same = edited.size() == answers.size();
    for (size_t i = 0; same && i < edited.size(); ++i) same = edited[i] == answers[i].GetBuffer();
    KDKPtr<KOSArray> list;
    if (!same && KDKObjectFactory->CreateArray(&list)) {
        for (const KDKString& answer : edited) {
            KDKPtr<KOSString> copy;
            if (KDKObjectFactory->CreateString(answer.GetBuffer(), &copy)) list->Add(copy.Get());
        }
        question->SetAnswers(list.Get());
    }
    if (dialog.correctBits != static_cast<uint32_t>(correct)) question->SetCorrectAnswer(static_cast<int32_t>(dialog.correctBits));
    if (std::fabs(dialog.weight - weight) >= 0.0001f) question->SetWeight(dialog.weight);
}
