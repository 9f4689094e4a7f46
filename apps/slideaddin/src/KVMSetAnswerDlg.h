// KVMSetAnswerDlg: the modal dialog behind the set-answer button. For the question slide being
// edited it offers one radio button per answer letter of the slide's type and the question's
// weight (at most three digits), built from the layout LAYOUT_SET_ANSWER_DIALOG. The caller
// reads the chosen letter and the weight text after an OK (1); 2 means nothing is to be written.
// One object serves one run, on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSModalDialogWindow.h"

class KVMSetAnswerDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    // `type`, `weight` and `correct` are the slide's tags; `parent` (may be null) owns the run.
    KVMSetAnswerDlg(std::u16string type, std::u16string weight, std::u16string correct, KWSWindow* parent);
    ~KVMSetAnswerDlg() override;

    // 1 (OK with a weight) or 2 (cancelled, or an empty weight).
    uint32_t Run();
    const std::u16string& CorrectAnswer() const { return m_correct; }
    const std::u16string& Weight() const { return m_weight; }

    // Letters A..E, T, F in this order.
    static constexpr int kLetters = 7;
    // The radio button of letter slot `i` while the dialog runs; null when the type lacks it.
    KWSWindow* RadioButton(int i) const { return m_radios[i].Get(); }
    uint16_t CommandOf(int i) const { return m_commands[i]; }

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    bool Checked(int i) const;
    void OkCheck();

    std::u16string m_type, m_weight, m_correct;
    KDKPtr<KWSWindow> m_parent;
    KDKPtr<KWSWindow> m_weightEdit;
    KDKPtr<KWSWindow> m_ok;
    KDKPtr<KWSWindow> m_radios[kLetters];
    uint16_t m_commands[kLetters] = {};
};
