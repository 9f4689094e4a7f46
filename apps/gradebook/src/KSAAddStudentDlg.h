// The student dialog (layout LAYOUT_ADD_STUDENT_DIALOG): a student's names, number, handset and
// address. The caller sets every field before (the student's values when editing) and reads
// them after an end code of 1 (store the student) or 3 (the same names in another class: merge
// with that student); 2 changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "KSAGradebookDialog.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

class KSAAddStudentDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    // The unit number of automatic handset assignment; 0 to 63 are handsets 1 to 64.
    static constexpr int32_t kAutoAssign = -1;
    static constexpr int32_t kUnitCount = 64;

    KSAAddStudentDlg(const char16_t* caption, const char16_t* className);
    ~KSAAddStudentDlg() override;

    uint32_t DoModal(KWSWindow* parent);

    KDKString firstName, middleName, lastName;
    int32_t studentNumber = -1;
    int32_t unitNumber = kAutoAssign;
    KDKString address, city, state, zip, country;

    // The unit drop-down's items while the dialog runs (0 after DoModal: their ids are given back).
    size_t GetUnitItemCount() const { return m_itemToUnit.size(); }

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    bool IsEditMode() const;
    std::array<KDKPtr<KWSEditWindow>*, 9> Edits();
    void FillUnits();
    void FreeUnits();
    void OnOK();
    KDKString Trimmed(const KDKPtr<KWSEditWindow>& edit) const;

    KDKString m_caption;
    KSADialogButtons m_buttons;
    KDKString m_acceptedNumberText;
    KDKPtr<KWSEditWindow> m_firstEdit, m_middleEdit, m_lastEdit, m_numberEdit;
    KDKPtr<KWSListWindow> m_unitList;
    KDKPtr<KWSEditWindow> m_addressEdit, m_cityEdit, m_stateEdit, m_zipEdit, m_countryEdit;
    std::map<uint16_t, int32_t> m_itemToUnit;
    std::map<int32_t, uint16_t> m_unitToItem;
    KDKString m_className;
};
