#include "KSAAddQuestionDlg.h"

#include <cstdlib>

#include "KSAGradebookDialog.h"
#include "KSAGradebookFormats.h"
#include "KSAGradebookRoutines.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowSystem.h"

namespace {

struct QuestionType {
    const char16_t* code;
    int32_t type;
    uint32_t count;
    const char16_t* images[KSAAddQuestionDlg::kRows];
};

constexpr QuestionType kTypes[] = {
    {u"TF", KSAAddQuestionDlg::kTrueFalse, 2, {u"IMAGE_ANSWER_T", u"IMAGE_ANSWER_F"}},
    {u"AB", KSAAddQuestionDlg::kMultipleChoice, 2, {u"IMAGE_ANSWER_A", u"IMAGE_ANSWER_B"}},
    {u"ABC", KSAAddQuestionDlg::kMultipleChoice, 3, {u"IMAGE_ANSWER_A", u"IMAGE_ANSWER_B", u"IMAGE_ANSWER_C"}},
    {u"ABCD", KSAAddQuestionDlg::kMultipleChoice, 4,
     {u"IMAGE_ANSWER_A", u"IMAGE_ANSWER_B", u"IMAGE_ANSWER_C", u"IMAGE_ANSWER_D"}},
    {u"ABCDE", KSAAddQuestionDlg::kMultipleChoice, 5,
     {u"IMAGE_ANSWER_A", u"IMAGE_ANSWER_B", u"IMAGE_ANSWER_C", u"IMAGE_ANSWER_D", u"IMAGE_ANSWER_E"}},
};

const QuestionType* FindType(const KDKString& code)
{
    for (const QuestionType& t : kTypes)
        if (code == t.code) return &t;
    return nullptr;
}

// The code a question of `type` with `count` answers opens with; empty for none.
const char16_t* CodeFor(int32_t type, uint32_t count)
{
    if (type == KSAAddQuestionDlg::kTrueFalse) return u"TF";
    if (type != KSAAddQuestionDlg::kMultipleChoice || count < 2) return u"";
    for (const QuestionType& t : kTypes)
        if (t.type == KSAAddQuestionDlg::kMultipleChoice && t.count == count) return t.code;
    return u"";
}

} // namespace

KSAAddQuestionDlg::KSAAddQuestionDlg(const char16_t* caption) : m_caption(caption != nullptr ? caption : u"") {}

KSAAddQuestionDlg::~KSAAddQuestionDlg() { FreeTypes(); }

uint32_t KSAAddQuestionDlg::DoModal(KWSWindow* parent)
{
    const uint32_t result = KSARunGradebookDialog(u"LAYOUT_ADD_QUESTION_DIALOG", KSA_GRADEBOOK_DIALOG_STYLE, m_window,
                                                  m_listener.Get(), parent);
    FreeTypes();
    m_typeList.Release();
    for (auto& edit : m_answerEdits) edit.Release();
    for (auto& button : m_answerButtons) button.Release();
    m_questionEdit.Release();
    m_weightEdit.Release();
    m_buttons.Release();
    return result;
}

void KSAAddQuestionDlg::FreeTypes()
{
    if (m_typeList.IsValid()) m_typeList->RemoveAllItems();
    if (KDKWindowSystem.IsValid())
        for (const auto& [item, code] : m_itemToCode) KDKWindowSystem->FreeCommandID(item);
    m_itemToCode.clear();
}

bool KSAAddQuestionDlg::GetAnswers(std::vector<KDKString>* out) const
{
    if (out == nullptr) return false;
    out->clear();
    for (uint32_t row = 0; row < m_answerCount && row < kRows; ++row) out->push_back(m_remembered[row]);
    return true;
}

void KSAAddQuestionDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_buttons.Find(m_window);
    m_questionEdit = KSADialogElement<KWSEditWindow>(m_window, u"EDIT_QUESTION", IID_KWSEditWindow);
    m_weightEdit = KSADialogElement<KWSEditWindow>(m_window, u"EDIT_WEIGHT", IID_KWSEditWindow);
    m_typeList = KSADialogElement<KWSListWindow>(m_window, u"DROP_DOWN_QUESTION_TYPE", IID_KWSListWindow);
    for (uint32_t row = 0; row < kRows; ++row) {
        KDKString name;
        name.Format(u"EDIT_ANSWER_%d", static_cast<int>(row + 1));
        m_answerEdits[row] = KSADialogElement<KWSEditWindow>(m_window, name.GetBuffer(), IID_KWSEditWindow);
        name.Format(u"BUTTON_ANSWER_%d", static_cast<int>(row + 1));
        m_answerButtons[row] = KSADialogElement<KWSButtonWindow>(m_window, name.GetBuffer(), IID_KWSButtonWindow);
    }
    m_checking = true;
    if (m_typeList.IsValid() && KDKWindowSystem.IsValid())
        for (const QuestionType& t : kTypes) {
            const uint16_t item = KDKWindowSystem->AllocateCommandID();
            if (item == 0) continue;
            m_typeList->AddItem(item, t.code, nullptr);
            m_itemToCode[item] = t.code;
        }
    if (m_weightEdit.IsValid()) m_weightEdit->SetTextLimit(6);
    if (m_questionEdit.IsValid()) {
        m_questionEdit->SetTextLimit(250);
        m_questionEdit->SetWindowText(question.GetBuffer());
    }
    m_answerCount = 0;
    for (uint32_t row = 0; row < kRows; ++row) {
        if (m_answerEdits[row].IsValid()) {
            m_answerEdits[row]->SetTextLimit(250);
            m_answerEdits[row]->SetWindowText(row < answers.size() ? answers[row].GetBuffer() : u"");
        }
        if (row < answers.size()) m_answerCount = row + 1;
    }
    for (uint32_t row = 0; row < kRows; ++row) {
        const bool enabled = row < m_answerCount;
        if (m_answerEdits[row].IsValid()) m_answerEdits[row]->SetEnabled(enabled);
        if (m_answerButtons[row].IsValid()) {
            m_answerButtons[row]->SetEnabled(enabled);
            m_answerButtons[row]->SetChecked(false);
        }
    }
    if (type == kTrueFalse) {
        const uint32_t row = (correctBits & 1) != 0 ? 0 : (correctBits & 2) != 0 ? 1 : kRows;
        if (row < kRows && m_answerButtons[row].IsValid()) m_answerButtons[row]->SetChecked(true);
    } else if (type == kMultipleChoice) {
        for (uint32_t row = 0; row < kRows; ++row)
            if ((correctBits & (1u << row)) != 0 && m_answerButtons[row].IsValid()) m_answerButtons[row]->SetChecked(true);
    }
    const KDKString code = CodeFor(type, m_answerCount);
    if (m_typeList.IsValid())
        for (const auto& [item, itemCode] : m_itemToCode)
            if (itemCode == code.GetBuffer() && !code.IsEmpty()) m_typeList->SetSelectedItem(item);
    KDKString shown;
    FormatTwoDecimals(weight, shown);
    m_acceptedWeight = shown;
    if (m_weightEdit.IsValid()) m_weightEdit->SetWindowText(shown.GetBuffer());
    for (uint32_t row = 0; row < kRows; ++row) m_remembered[row] = KSAWindowText(m_answerEdits[row].Get());
    // An unknown type shows no rows: its count is 0.
    const QuestionType* known = FindType(code);
    if (known == nullptr) m_answerCount = 0;
    ShowRows(code);
    m_checking = false;

    m_window->SetText(m_caption.GetBuffer());
    m_window->SetDefaultButton(m_buttons.okCommand);
    if (m_caption == KSAText(u"STR_EDIT_QUESTION").GetBuffer()) m_buttons.ShowOkText();
    if (m_buttons.ok.IsValid()) m_buttons.ok->SetEnabled(false);
    if (m_questionEdit.IsValid()) m_questionEdit->SetFocus();
}

void KSAAddQuestionDlg::ShowRows(const KDKString& code)
{
    const QuestionType* t = FindType(code);
    const uint32_t count = t != nullptr ? t->count : 0;
    const bool wasChecking = m_checking;
    m_checking = true;
    for (uint32_t row = 0; row < kRows; ++row) {
        KWSButtonWindow* button = m_answerButtons[row].Get();
        KWSEditWindow* edit = m_answerEdits[row].Get();
        if (row >= count) {
            if (button != nullptr) {
                button->SetVisible(false);
                button->SetChecked(false);
            }
            if (edit != nullptr) {
                edit->SetWindowText(u"");
                edit->SetEnabled(false);
            }
            continue;
        }
        if (button != nullptr) {
            KDKPtr<KGSImage> image, gray;
            if (KDKGetImage(t->images[row], &image) && image.IsValid()) {
                KDKCreateGrayImage(image.Get(), &gray);
                button->SetImages(gray.IsValid() ? gray.Get() : image.Get(), nullptr, image.Get(), nullptr);
            }
            button->SetVisible(true);
            button->SetEnabled(true);
        }
        if (edit != nullptr) {
            edit->SetWindowText(m_remembered[row].GetBuffer());
            edit->SetEnabled(true);
        }
    }
    m_checking = wasChecking;
}

void KSAAddQuestionDlg::OnSelectionChanged(KWSWindow* window)
{
    if (window == nullptr || !m_typeList.IsValid() || window->GetID() != m_typeList->GetID()) return;
    const auto item = m_itemToCode.find(m_typeList->GetSelectedItem());
    if (item == m_itemToCode.end()) return;
    const QuestionType* t = FindType(item->second);
    if (t == nullptr) return;
    type = t->type;
    m_answerCount = t->count;
    ShowRows(item->second);
    CheckWeight();
}

void KSAAddQuestionDlg::OnEditTextChanged(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || m_checking) return;
    for (uint32_t row = 0; row < kRows; ++row) {
        if (!m_answerEdits[row].IsValid() || window->GetID() != m_answerEdits[row]->GetID()) continue;
        const KDKString text = KSAWindowText(window);
        // An emptied answer keeps its former text.
        if (!text.IsEmpty()) m_remembered[row] = text;
    }
    CheckWeight();
}

void KSAAddQuestionDlg::CheckWeight()
{
    if (!m_weightEdit.IsValid()) return;
    const KDKString text = KSAWindowText(m_weightEdit.Get());
    if (IsDecimalText(text.GetBuffer())) {
        m_acceptedWeight = text;
    } else {
        m_checking = true;
        m_weightEdit->SetWindowText(m_acceptedWeight.GetBuffer());
        const int32_t end = static_cast<int32_t>(m_acceptedWeight.GetLength());
        m_weightEdit->SetSelection(end, end);
        m_checking = false;
    }
    const bool lonePoint = m_acceptedWeight == u".";
    if (m_buttons.ok.IsValid()) m_buttons.ok->SetEnabled(!m_acceptedWeight.IsEmpty() && !lonePoint);
}

void KSAAddQuestionDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    if (m_buttons.IsCancel(command)) {
        m_window->EndModal(2);
        return;
    }
    if (command == m_buttons.okCommand) {
        OnOK();
        return;
    }
    if (command == m_buttons.helpCommand) {
        KDKShowHelp(u"kavraVote/Using the Gradebook/Modifying the Gradebook/Editing Questions.htm");
        return;
    }
    for (uint32_t row = 0; row < kRows; ++row)
        if (m_answerButtons[row].IsValid() && m_answerButtons[row]->GetCommandID() == command) OnAnswerPressed(row);
}

void KSAAddQuestionDlg::OnAnswerPressed(uint32_t row)
{
    // A press leaves the pressed answer the only correct one.
    m_checking = true;
    for (uint32_t other = 0; other < kRows; ++other)
        if (m_answerButtons[other].IsValid()) m_answerButtons[other]->SetChecked(other == row);
    m_checking = false;
    CheckWeight();
}

void KSAAddQuestionDlg::OnOK()
{
    question = KSAWindowText(m_questionEdit.Get());
    answers.clear();
    for (uint32_t row = 0; row < m_answerCount && row < kRows; ++row)
        answers.push_back(KSAWindowText(m_answerEdits[row].Get()));
    auto checked = [this](uint32_t row) { return m_answerButtons[row].IsValid() && m_answerButtons[row]->IsChecked(); };
    uint32_t bits = 0;
    if (type == kTrueFalse) {
        bits = checked(0) ? 1u : checked(1) ? 2u : 0u;
    } else if (type == kMultipleChoice) {
        // Every checked answer stays correct: a question may have several.
        for (uint32_t row = 0; row < m_answerCount && row < kRows; ++row)
            if (checked(row)) bits |= 1u << row;
    }
    correctBits = bits;
    ReadFloat(KSAWindowText(m_weightEdit.Get()).GetBuffer(), &weight); // no number keeps the weight
    m_window->EndModal(1);
}
