#include "KSADatePanel.h"

#include "KSAAddSessionDlg.h"
#include "KSAGradebookDialog.h"
#include "KSAGradebookRoutines.h"
#include "kdk/KDKModule.h"

KSADateData::KSADateData(const KOS_DATETIME& date, KVMSession* first) : m_date(date)
{
    if (first != nullptr) AddSession(first);
}

uint32_t KSADateData::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KSADateData::QueryInterface(const GUID* id, void** out)
{
    *out = nullptr;
    if (*id != IID_KOSInterface) return false;
    *out = static_cast<KOSInterface*>(this);
    AddRef();
    return true;
}

void KSADateData::AddSession(KVMSession* session)
{
    if (session == nullptr) return;
    for (const auto& listed : m_sessions)
        if (listed->GetId() == session->GetId()) return;
    m_sessions.emplace_back(session);
}

bool KSADateData::RemoveSession(KVMSession* session)
{
    if (session == nullptr) return false;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
        if ((*it)->GetId() == session->GetId()) {
            m_sessions.erase(it);
            return true;
        }
    return false;
}

bool KSADateData::GetSessions(KOSList** out) const
{
    if (out == nullptr || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    for (const auto& session : m_sessions) (*out)->AddTail(session.Get());
    return true;
}

KSADatePanel::KSADatePanel(KWSWindow* parent, bool attendanceOnly)
    : KSAVotePanel(parent), m_attendanceOnly(attendanceOnly), m_spacer(Image(u"IMAGE_SPACER")),
      m_students(Image(u"IMAGE_STUDENTS")), m_absent(Image(u"IMAGE_ABSENT")), m_tardy(Image(u"IMAGE_TARDY")),
      m_excused(Image(u"IMAGE_EXCUSED")), m_test(Image(u"IMAGE_TEST")), m_homework(Image(u"IMAGE_HOMEWORK")),
      m_misc(Image(u"IMAGE_MISC"))
{
    SetOwner(parent);
}

void KSADatePanel::SetDate(KVMClass* shown, KSADateData* day)
{
    ClearItems();
    if (shown == nullptr || day == nullptr) {
        Layout();
        return;
    }
    int counts[3] = {};
    KDKPtr<KOSList> sessions;
    day->GetSessions(&sessions);
    KDKPtr<KOSEnumeration> items;
    if (sessions.IsValid() && sessions->GetEnumeration(&items) && items.IsValid())
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            int32_t type = -1;
            if (!items->GetNextElement(&item) || item == nullptr || !static_cast<KVMSession*>(item)->GetType(&type))
                continue;
            if (type == KSAAddSessionDlg::kTest) ++counts[0];
            else if (type == KSAAddSessionDlg::kHomework) ++counts[1];
            else if (type == KSAAddSessionDlg::kOther) ++counts[2];
        }
    KSAAttendanceLists lists;
    ListStudentsByAttendance(shown, day->GetDate(), lists);

    int32_t group = -1, last = -1;
    KDKString line;
    if (!m_attendanceOnly && (counts[0] != 0 || counts[1] != 0 || counts[2] != 0)) {
        group = AddGroup(KSAText(u"STR_SESSIONS").GetBuffer(), -1);
        const struct {
            const char16_t *many, *one;
            KGSImage* icon;
        } kinds[3] = {{u"STR_TEST_FORMAT", u"STR_ONE_TEST_FORMAT", m_test.Get()},
                      {u"STR_HOMEWORK_FORMAT", u"STR_HOMEWORK_FORMAT", m_homework.Get()},
                      {u"STR_MISC_FORMAT", u"STR_ONE_MISC_FORMAT", m_misc.Get()}};
        for (int i = 0; i < 3; ++i) {
            if (counts[i] == 0) continue;
            line.Format(KSAText(counts[i] == 1 ? kinds[i].one : kinds[i].many).GetBuffer(), counts[i]);
            last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_FACT_COLOUR, kinds[i].icon, 255, 0);
        }
    }
    if (lists.present.empty() && lists.absent.empty() && lists.tardy.empty() && lists.excused.empty()) {
        Layout();
        return;
    }
    const int32_t attendance = AddGroup(KSAText(u"STR_ATTENDANCE").GetBuffer(), group);
    const struct {
        const std::vector<KDKString>* names;
        const char16_t* format;
        uint32_t colour;
        KGSImage* icon;
        bool listed;
    } sections[4] = {{&lists.present, u"STR_ATTENDANCE_PRESENT_FORMAT", 0xFF00A400, m_students.Get(), false},
                     {&lists.absent, u"STR_ATTENDANCE_ABSENT_FORMAT", 0xFFFF0000, m_absent.Get(), true},
                     {&lists.tardy, u"STR_ATTENDANCE_TARDY_FORMAT", KSA_PANEL_FACT_COLOUR, m_tardy.Get(), true},
                     {&lists.excused, u"STR_ATTENDANCE_EXCUSED_FORMAT", KSA_PANEL_FACT_COLOUR, m_excused.Get(), true}};
    bool before = false;
    for (const auto& section : sections) {
        if (section.names->empty()) continue;
        // A separator between two shown sections.
        if (before) last = AddSeparator(attendance, last);
        before = true;
        line.Format(KSAText(section.format).GetBuffer(), static_cast<int>(section.names->size()));
        last = AddText(attendance, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, section.colour, section.icon, 255, 0);
        if (!section.listed) continue;
        for (const KDKString& name : *section.names)
            last = AddText(attendance, last, name.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_FACT_COLOUR, m_spacer.Get(),
                           255, 0);
    }
    Layout();
}
