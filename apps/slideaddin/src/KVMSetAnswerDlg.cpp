#include "KVMSetAnswerDlg.h"

#include <utility>

#include "kdk/KDKModule.h"
#include "kos/KOSString.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr char16_t kLetterChars[KVMSetAnswerDlg::kLetters] = {u'A', u'B', u'C', u'D', u'E', u'T', u'F'};
// Caption and system menu, centred over the owner.
constexpr uint32_t kDialogStyle = 160;
constexpr uint32_t kDialogPlacement = 34;
// Message box: error icon, OK button.
constexpr uint32_t kErrorBox = 0x80001;
constexpr int32_t kWeightDigits = 3;

std::u16string Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

} // namespace

KVMSetAnswerDlg::KVMSetAnswerDlg(std::u16string type, std::u16string weight, std::u16string correct, KWSWindow* parent)
    : m_type(std::move(type)), m_weight(std::move(weight)), m_correct(std::move(correct)), m_parent(parent)
{
    if (KDKWindowSystem.IsValid())
        for (uint16_t& command : m_commands) command = KDKWindowSystem->AllocateCommandID();
    if (!KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_SET_ANSWER_DIALOG", 0, 0, 0, 0, kDialogStyle,
                                                 kDialogPlacement, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KVMSetAnswerDlg::~KVMSetAnswerDlg()
{
    if (KDKWindowSystem.IsValid())
        for (uint16_t command : m_commands) KDKWindowSystem->FreeCommandID(command);
    for (auto& radio : m_radios) radio.Release();
    m_weightEdit.Release();
    m_ok.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KVMSetAnswerDlg::Run()
{
    if (m_window == nullptr) return 2;
    const uint32_t result = m_window->DoModal(m_parent.Get());
    for (auto& radio : m_radios) radio.Release();
    return result == 1 ? 1 : 2;
}

void KVMSetAnswerDlg::OnInitDialog(KWSWindow* window)
{
    if (!SameWindow(window, m_window) || !KDKWindowFactory.IsValid()) return;
    KDKPtr<KWSWindow> group;
    if (!m_window->GetElement(u"GROUP_ANSWERS", true, &group)) group.Release();
    KWSWindow* previous = nullptr;
    for (int i = 0; i < kLetters; ++i) {
        if (m_type.find(kLetterChars[i]) == std::u16string::npos) continue;
        const std::u16string text = i < 5 ? std::u16string(1, kLetterChars[i])
                                          : Text(i == 5 ? u"STR_ANSWER_T" : u"STR_ANSWER_F");
        if (!KDKWindowFactory->CreateRadioButtonWindow(u"STR_ANSWER_SET", 0, 0, 0, 0, 0, 0, m_window,
                                                       m_commands[i], text.c_str(), &m_radios[i]) ||
            !m_radios[i].IsValid()) {
            m_radios[i].Release();
            continue;
        }
        if (previous != nullptr) m_window->AddWindow(m_radios[i].Get(), previous, KWS_POSITION_BELOW, nullptr);
        else if (group.IsValid()) m_window->AddWindow(m_radios[i].Get(), group.Get(), KWS_POSITION_INSIDE, nullptr);
        else m_window->AddWindow(m_radios[i].Get(), nullptr, KWS_POSITION_INSIDE, nullptr);
        previous = m_radios[i].Get();
    }
    if (!m_window->GetElement(u"BUTTON_OK", true, &m_ok)) m_ok.Release();
    if (!m_window->GetElement(u"EDIT_QUESTION_WEIGHT_NAME", true, &m_weightEdit)) m_weightEdit.Release();
    m_window->UpdateLayout(true);
    KDKPtr<KWSEditWindow> edit;
    if (m_weightEdit.IsValid() &&
        m_weightEdit->QueryInterface(&IID_KWSEditWindow, reinterpret_cast<void**>(&edit)) && edit.IsValid()) {
        edit->SetTextLimit(kWeightDigits);
        edit->SetWindowText(m_weight.c_str());
    }
    for (int i = 0; i < kLetters; ++i) {
        if (m_correct != std::u16string_view(&kLetterChars[i], 1)) continue;
        KDKPtr<KWSButtonWindow> radio;
        if (m_radios[i].IsValid() &&
            m_radios[i]->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&radio)) && radio.IsValid())
            radio->SetChecked(true);
        break;
    }
    m_window->UpdateLayout(true);
}

bool KVMSetAnswerDlg::Checked(int i) const
{
    KDKPtr<KWSButtonWindow> radio;
    return m_radios[i].IsValid() &&
           m_radios[i]->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&radio)) && radio.IsValid() &&
           radio->IsChecked();
}

void KVMSetAnswerDlg::OnEditTextChanged(KWSWindow* window)
{
    if (SameWindow(window, m_weightEdit.Get()) && m_ok.IsValid() && !m_ok->IsEnabled()) m_ok->SetEnabled(true);
}

void KVMSetAnswerDlg::OnCommand(KWSWindow*, uint16_t command)
{
    if (m_window == nullptr) return;
    if (command == 1) OkCheck();
    else if (command == 2) m_window->EndModal(2);
}

void KVMSetAnswerDlg::OkCheck()
{
    if (m_type == u"TF") {
        if (Checked(5)) m_correct = u"T";
        else if (Checked(6)) m_correct = u"F";
    } else {
        for (int i = 0; i < 5; ++i)
            if (Checked(i)) m_correct = std::u16string(1, kLetterChars[i]);
    }
    m_weight.clear();
    KDKPtr<KWSTextWindow> edit;
    KDKPtr<KOSString> text;
    if (m_weightEdit.IsValid() && m_weightEdit->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&edit)) &&
        edit.IsValid() && edit->GetWindowText(&text) && text.IsValid() && text->GetBuffer() != nullptr)
        m_weight = text->GetBuffer();
    bool digits = true;
    for (char16_t c : m_weight) digits = digits && c >= u'0' && c <= u'9';
    if (digits) {
        m_window->EndModal(m_weight.empty() ? 2 : 1);
        return;
    }
    KDKPtr<KWSMessageWindow> box;
    if (KDKWindowFactory.IsValid() &&
        KDKWindowFactory->CreateMessageWindow(Text(u"STR_ANSWER_SET").c_str(), Text(u"STR_ERROR_SET_WEIGHT").c_str(),
                                              kErrorBox, &box) &&
        box.IsValid())
        box->DoModal(nullptr);
    if (m_weightEdit.IsValid()) m_weightEdit->SetFocus();
}
