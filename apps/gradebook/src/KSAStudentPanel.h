// The information panel of one student of a class: names and number, handset, birth date and
// address, with links to edit the student and to report on them.
#pragma once

#include <cstdint>

#include "KSAVotePanels.h"
#include "kos/KOSSystem.h"

// The birth-date line's three numbers in the order the format takes them: month, day, year for
// English (United States), else day, month, year.
void KSABirthdateOrder(const KOS_DATETIME& date, bool englishUS, int out[3]);

class KSAStudentPanel final : public KSAVotePanel {
public:
    explicit KSAStudentPanel(KWSWindow* parent);

    void SetStudent(KVMClass* inClass, KVMStudent* shown);
    void OnItemClicked(int32_t id) override;

    int32_t GetEditLink() const { return m_editLink; }
    int32_t GetReportLink() const { return m_reportLink; }

private:
    KDKPtr<KVMClass> m_class;
    KDKPtr<KVMStudent> m_student;
    KDKPtr<KGSImage> m_handset, m_genders[3], m_edit, m_report;
    int32_t m_editLink = -1, m_reportLink = -1;
};
