// The question dialog (layout LAYOUT_ADD_QUESTION_DIALOG): a session question's text, its type
// (true/false, or multiple choice with two to five answers), the answer texts, the correct
// answers and the weight. The caller sets the fields before and reads them (and GetAnswers)
// after an end code of 1.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "KSAGradebookDialog.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

class KSAAddQuestionDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    static constexpr int32_t kTrueFalse = 1;
    static constexpr int32_t kMultipleChoice = 2;
    static constexpr uint32_t kRows = 5;

    explicit KSAAddQuestionDlg(const char16_t* caption);
    ~KSAAddQuestionDlg() override;

    uint32_t DoModal(KWSWindow* parent);

    // The remembered texts of rows 1 to the answer count, in order.
    bool GetAnswers(std::vector<KDKString>* out) const;

    KDKString question;
    std::vector<KDKString> answers;
    uint32_t correctBits = 0;
    float weight = 1.0f;
    int32_t type = kMultipleChoice;

    // The type drop-down's items while the dialog runs (0 after DoModal).
    size_t GetTypeItemCount() const { return m_itemToCode.size(); }

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    void OnAnswerPressed(uint32_t row);
    void ShowRows(const KDKString& code);
    void CheckWeight();
    void OnOK();
    void FreeTypes();

    KDKString m_caption;
    KSADialogButtons m_buttons;
    KDKPtr<KWSEditWindow> m_questionEdit, m_weightEdit;
    std::array<KDKPtr<KWSEditWindow>, kRows> m_answerEdits;
    std::array<KDKPtr<KWSButtonWindow>, kRows> m_answerButtons;
    std::array<KDKString, kRows> m_remembered;
    uint32_t m_answerCount = 0;
    KDKString m_acceptedWeight;
    KDKPtr<KWSListWindow> m_typeList;
    std::map<uint16_t, KDKString> m_itemToCode;
    bool m_checking = false;
};
