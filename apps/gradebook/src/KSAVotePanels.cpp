#include "KSAVotePanels.h"

#include <cmath>

#include "KSAAddClassDlg.h"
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
        line.Format(KSAText(u"STR_NUM_STUDENTS_FORMAT").GetBuffer(), static_cast<int>(studentCount));
        last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_FACT_COLOUR, m_students.Get(), 255, 0);
    }
    if (sessionCount > 0) {
        line.Format(KSAText(u"STR_NUM_SESSIONS_FORMAT").GetBuffer(), static_cast<int>(sessionCount));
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
        line.Format(KSAText(u"STR_NUM_QUESTIONS_FORMAT").GetBuffer(), static_cast<int>(CountOf(questions.Get())));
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
