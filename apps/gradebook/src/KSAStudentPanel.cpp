#include "KSAStudentPanel.h"

#include "KSAAddStudentDlg.h"
#include "KSAGradebookDialog.h"
#include "KSAGradebookRoutines.h"
#include "kos/KOSString.h"

namespace {

using Getter = bool (KVMStudent::*)(KOSString**);

KDKString Field(KVMStudent* student, Getter get)
{
    KDKPtr<KOSString> text;
    return KDKString((student->*get)(&text) && text.IsValid() ? text->GetBuffer() : u"");
}

} // namespace

void KSABirthdateOrder(const KOS_DATETIME& date, bool englishUS, int out[3])
{
    out[0] = englishUS ? date.month : date.day;
    out[1] = englishUS ? date.day : date.month;
    out[2] = date.year;
}

KSAStudentPanel::KSAStudentPanel(KWSWindow* parent)
    : KSAVotePanel(parent), m_handset(Image(u"IMAGE_VOTE_HANDSET")),
      m_genders{Image(u"IMAGE_GENDER_UNASSIGNED"), Image(u"IMAGE_GENDER_MALE"), Image(u"IMAGE_GENDER_FEMALE")},
      m_edit(Image(u"IMAGE_EDIT")), m_report(Image(u"IMAGE_MENU_STUDENT_REPORT"))
{
    SetOwner(parent);
}

void KSAStudentPanel::SetStudent(KVMClass* inClass, KVMStudent* shown)
{
    m_class = inClass;
    m_student = shown;
    ClearItems();
    m_editLink = m_reportLink = -1;
    if (inClass == nullptr || shown == nullptr) {
        Layout();
        return;
    }
    int32_t number = -1, gender = -1, handset = -1;
    if (!shown->GetStudentID(&number)) number = -1;
    if (!shown->GetGender(&gender)) gender = -1;
    if (!inClass->GetHandset(shown, &handset)) handset = -1;
    KOS_DATETIME birth{};
    shown->GetBirthdate(&birth);
    const KDKString address = Field(shown, &KVMStudent::GetAddress), city = Field(shown, &KVMStudent::GetCity),
                    state = Field(shown, &KVMStudent::GetState), zip = Field(shown, &KVMStudent::GetZipcode),
                    country = Field(shown, &KVMStudent::GetCountry);

    const int32_t group = AddGroup(KSAText(u"STR_STUDENT").GetBuffer(), -1);
    int32_t last = -1;
    if (gender >= 0 && gender <= 2) last = AddImage(group, last, m_genders[gender].Get(), 128, KSA_PANEL_NO_FRAME);
    KDKString title;
    for (Getter get : {&KVMStudent::GetFirstName, &KVMStudent::GetMiddleName, &KVMStudent::GetLastName}) {
        const KDKString part = Field(shown, get);
        if (part.IsEmpty()) continue;
        if (!title.IsEmpty()) title += u" ";
        title += part.GetBuffer();
    }
    if (number != -1) {
        KDKString id;
        id.Format(KSAText(u"STR_STUDENT_ID_FORMAT").GetBuffer(), static_cast<int>(number));
        if (!title.IsEmpty()) title += u" ";
        title += id.GetBuffer();
    }
    last = AddText(group, last, title.GetBuffer(), KSA_PANEL_TITLE_SIZE, KSA_PANEL_TITLE_COLOUR, nullptr, 255, 0);
    KDKString line;
    if (handset == -1) {
        line = KSAText(u"STR_VOTER_UNASSIGNED");
        last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, 0xFFFF0000, m_handset.Get(), 255, 0);
    } else {
        line.Format(KSAText(u"STR_VOTER_FORMAT").GetBuffer(), static_cast<int>(handset + 1));
        last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_FACT_COLOUR, m_handset.Get(), 255, 0);
    }
    if (birth.year != 0 || birth.month != 0 || birth.day != 0) {
        last = AddSeparator(group, last);
        int order[3];
        KSABirthdateOrder(birth, IsEnglishUSLocale(), order);
        line.Format(KSAText(u"STR_BIRTHDATE_FORMAT").GetBuffer(), order[0], order[1], order[2]);
        last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_FACT_COLOUR, nullptr, 255, 0);
    }
    if (!address.IsEmpty() || !city.IsEmpty() || !state.IsEmpty() || !zip.IsEmpty() || !country.IsEmpty()) {
        last = AddSeparator(group, last);
        if (!address.IsEmpty())
            last = AddText(group, last, address.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_GREY_COLOUR, nullptr, 255, 0);
        if (!city.IsEmpty() || !state.IsEmpty() || !zip.IsEmpty()) {
            line.Format(KSAText(u"STR_ADDRESS_FORMAT").GetBuffer(), city.GetBuffer(), state.GetBuffer(), zip.GetBuffer());
            last = AddText(group, last, line.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_GREY_COLOUR, nullptr, 255, 0);
        }
        if (!country.IsEmpty())
            last = AddText(group, last, country.GetBuffer(), KSA_PANEL_FACT_SIZE, KSA_PANEL_GREY_COLOUR, nullptr, 255, 0);
    }
    const int32_t actions = AddGroup(KSAText(u"STR_ACTIONS").GetBuffer(), group);
    m_editLink = Link(actions, last, u"STR_EDIT_STUDENT", m_edit.Get());
    m_reportLink = Link(actions, m_editLink, u"STR_GENERATE_REPORT", m_report.Get());
    Layout();
}

void KSAStudentPanel::OnItemClicked(int32_t id)
{
    if (id < 0) return;
    if (id == m_reportLink) {
        Post(u"MENU_ITEM_REPORT_STUDENT");
        return;
    }
    if (id != m_editLink || !m_class.IsValid() || !m_student.IsValid()) return;
    KDKPtr<KVMClass> inClass = m_class;
    KDKPtr<KVMStudent> student = m_student;
    KDKPtr<KOSString> className;
    inClass->GetName(&className);
    KSAAddStudentDlg dialog(KSAText(u"STR_EDIT_STUDENT").GetBuffer(), className.IsValid() ? className->GetBuffer() : u"");
    const KDKString first = Field(student.Get(), &KVMStudent::GetFirstName),
                    middle = Field(student.Get(), &KVMStudent::GetMiddleName),
                    last = Field(student.Get(), &KVMStudent::GetLastName),
                    address = Field(student.Get(), &KVMStudent::GetAddress),
                    city = Field(student.Get(), &KVMStudent::GetCity), state = Field(student.Get(), &KVMStudent::GetState),
                    zip = Field(student.Get(), &KVMStudent::GetZipcode),
                    country = Field(student.Get(), &KVMStudent::GetCountry);
    int32_t number = -1, handset = -1;
    if (!student->GetStudentID(&number)) number = -1;
    if (!inClass->GetHandset(student.Get(), &handset)) handset = -1;
    dialog.firstName = first;
    dialog.middleName = middle;
    dialog.lastName = last;
    dialog.studentNumber = number;
    dialog.unitNumber = handset;
    dialog.address = address;
    dialog.city = city;
    dialog.state = state;
    dialog.zip = zip;
    dialog.country = country;
    if (dialog.DoModal(Parent()) != 1) return;
    if (dialog.firstName != first.GetBuffer()) student->SetFirstName(dialog.firstName.GetBuffer());
    if (dialog.middleName != middle.GetBuffer()) student->SetMiddleName(dialog.middleName.GetBuffer());
    if (dialog.lastName != last.GetBuffer()) student->SetLastName(dialog.lastName.GetBuffer());
    if (dialog.studentNumber != number) student->SetStudentID(dialog.studentNumber);
    if (dialog.unitNumber != handset) {
        const KDKPtr<KVMStudent> holder = FindHandsetHolder(inClass.Get(), dialog.unitNumber);
        inClass->SetHandset(student.Get(), dialog.unitNumber);
        if (holder.IsValid() && holder.Get() != student.Get()) inClass->SetHandset(holder.Get(), NextFreeHandset(inClass.Get()));
    }
    if (dialog.address != address.GetBuffer()) student->SetAddress(dialog.address.GetBuffer());
    if (dialog.city != city.GetBuffer()) student->SetCity(dialog.city.GetBuffer());
    if (dialog.state != state.GetBuffer()) student->SetState(dialog.state.GetBuffer());
    if (dialog.zip != zip.GetBuffer()) student->SetZipcode(dialog.zip.GetBuffer());
    if (dialog.country != country.GetBuffer()) student->SetCountry(dialog.country.GetBuffer());
}
