#include "KSAAskWindow.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSSystem.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr char16_t kSettingsNode[] = u"SnapPoll";
constexpr char16_t kWindowPosition[] = u"Window Position";
// The tool bar's buttons: start and stop, the class list left out.
constexpr uint32_t kToolbarFlags = 0x23;
constexpr uint32_t kFaceColour = 13, kShadowColour = 10;
constexpr float kGap = 5;

const char16_t* Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

} // namespace

uint32_t KSAAnswerMask(int32_t type, uint32_t count)
{
    if (type == KSA_QUESTION_TRUE_FALSE) return 3;
    if (type == KSA_QUESTION_MULTIPLE_CHOICE && count >= 2 && count <= 5) return (1u << count) - 1;
    return 0;
}

KDKPtr<KOSRegistry> OpenAppSettingsNode()
{
    return KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kSettingsNode);
}

bool SaveWindowPosition(KOSRegistry* node, float left, float top)
{
    const float position[2] = {left, top};
    return KDKWriteSettingBytes(node, kWindowPosition, position, sizeof position);
}

bool LoadWindowPosition(KOSRegistry* node, float* left, float* top)
{
    float position[2] = {};
    if (left == nullptr || top == nullptr || !KDKReadSettingBytes(node, kWindowPosition, position, sizeof position))
        return false;
    *left = position[0];
    *top = position[1];
    return true;
}

KSAAskWindow::KSAAskWindow(KVMVoteViewFactory* factory)
{
    if (factory == nullptr || !KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid() ||
        !KDKWindowFactory->CreateWindow(Text(u"STR_ASK_APPLICATION"), 0, 0, 100, 100, 0x65CA0, 0x22, nullptr,
                                        &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    if (factory->CreateManager(m_window, this, &m_manager) && m_manager.IsValid() &&
        factory->CreateToolbar(kToolbarFlags, nullptr, m_manager.Get(), m_window, &m_toolbar) && m_toolbar.IsValid())
        m_toolbar->GetWindow(&m_toolbarWindow);

    if (KDKWindowTable.IsValid() &&
        KDKWindowTable->CreateLayoutWindow(u"LAYOUT_ANSWERS", 0, 0, 0, 0, 0x1000, 0, m_window, &m_panel) &&
        m_panel.IsValid()) {
        if (!m_panel->GetElement(u"TEXT_CORRECT_ANSWER", true, &m_caption)) m_caption.Release();
        for (Button& button : m_buttons) {
            if (!m_panel->GetElement(button.name, true, &button.window)) button.window.Release();
            button.command = KDKWindowTable->GetCommandID(button.name);
        }
        m_panel->UpdateLayout(true);
        m_panel->SetVisible(false);
    }

    if (m_listener.IsValid()) {
        m_window->AddListener(m_listener.Get());
        if (m_panel.IsValid()) m_panel->AddListener(m_listener.Get());
    }
    FitToToolbar();
    ShowCentred();
}

KSAAskWindow::~KSAAskWindow()
{
    if (m_panel.IsValid() && m_listener.IsValid()) m_panel->RemoveListener(m_listener.Get());
    for (Button& button : m_buttons) button.window.Release();
    m_caption.Release();
    m_panel.Release();
    // The tool bar goes before its manager.
    m_toolbarWindow.Release();
    m_toolbar.Release();
    m_manager.Release();
    m_question.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

KWSWindow* KSAAskWindow::Element(const char16_t* name) const
{
    for (const Button& button : m_buttons)
        if (std::u16string_view(button.name) == name) return button.window.Get();
    return std::u16string_view(u"TEXT_CORRECT_ANSWER") == name ? m_caption.Get() : nullptr;
}

float KSAAskWindow::ToolbarHeight() const
{
    float width = 0, height = 0;
    if (m_toolbarWindow.IsValid()) m_toolbarWindow->GetSize(&width, &height);
    return height;
}

void KSAAskWindow::FitToToolbar()
{
    if (m_window == nullptr) return;
    float width = 0, height = 0, clientWidth = 0, clientHeight = 0, barWidth = 0, barHeight = 0;
    m_window->GetSize(&width, &height);
    m_window->GetClientSize(&clientWidth, &clientHeight);
    if (m_toolbarWindow.IsValid()) m_toolbarWindow->GetSize(&barWidth, &barHeight);
    m_window->SetSize(width - clientWidth + barWidth, height - clientHeight + barHeight);
}

void KSAAskWindow::ShowCentred()
{
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KWS_MONITOR_DEFAULT);
    float width = 0, height = 0;
    m_window->GetSize(&width, &height);
    float left = std::ceil((work.right - work.left) / 2 - width / 2) + work.left;
    float top = std::ceil((work.bottom - work.top) / 2 - height / 2) + work.top;
    // A stored place counts only where the window then overlaps the work area: one far off to any
    // side would open the window out of reach.
    float storedLeft = 0, storedTop = 0;
    if (KDKPtr<KOSRegistry> node = OpenAppSettingsNode();
        node.IsValid() && LoadWindowPosition(node.Get(), &storedLeft, &storedTop) && storedLeft < work.right &&
        storedTop < work.bottom && storedLeft + width > work.left && storedTop + height > work.top) {
        left = storedLeft;
        top = storedTop;
    }
    m_window->SetPosition(left, top);
    m_window->SetVisible(true);
    m_window->BringToForeground();
    m_window->SetFocus();
}

void KSAAskWindow::GetQuestion(bool selfPaced, int32_t questionType, int32_t answerCount)
{
    if (selfPaced || !m_manager.IsValid() || !KDKObjectFactory.IsValid()) return;
    HideAnswers();
    KDKPtr<KVMSession> session;
    if (!m_manager->GetSession(&session) || !session.IsValid()) return;
    KDKPtr<KVMQuestion> question;
    if (!session->CreateQuestion(questionType, &question) || !question.IsValid()) return;
    KDKPtr<KOSArray> answers;
    if (KDKObjectFactory->CreateArray(&answers) && answers.IsValid()) {
        for (int32_t i = 0; answerCount >= 2 && answerCount <= 5 && i < answerCount; ++i) {
            KDKPtr<KOSString> empty;
            if (KDKObjectFactory->CreateEmptyString(&empty)) answers->Add(empty.Get());
        }
        question->SetAnswers(answers.Get());
    }
    question->SetWeight(1.0f);
    m_question = question;

    KDKPtr<KOSList> questions;
    if (!KDKObjectFactory->CreateList(&questions) || !questions.IsValid()) return;
    questions->AddTail(question.Get());
    if (!m_manager->StartAssessment(questions.Get(), false) || !m_manager->GetCaptureImage()) return;
    KDKPtr<KGSImage> screen, picture;
    if (KDKWindowSystem.IsValid() && KDKWindowSystem->CaptureMonitorBehindWindows(KWS_MONITOR_DEFAULT, &screen) &&
        KDKFitImage(screen.Get(), 1024, 768, &picture))
        question->SetImage(picture.Get());
}

void KSAAskWindow::OnAssessmentStopped()
{
    if (m_question.IsValid() && m_manager.IsValid() && m_manager->GetActivityKind() == KVM_KIND_POLLING)
        ShowAnswers();
    else
        HideAnswers();
}

void KSAAskWindow::ShowAnswers()
{
    if (m_window == nullptr || !m_panel.IsValid() || !m_question.IsValid()) return;
    const int32_t type = m_question->GetType();
    KDKPtr<KOSArray> answers;
    const uint32_t count = m_question->GetAnswers(&answers) && answers.IsValid() ? answers->GetCount() : 0;
    const uint32_t mask = KSAAnswerMask(type, count);
    // The letters offered by a multiple-choice question, true and false for theirs; "None" always.
    auto offered = [&](size_t i) {
        const Button& button = m_buttons[i];
        if (button.bit == 0) return true;
        return i < 5 ? type == KSA_QUESTION_MULTIPLE_CHOICE && (mask & button.bit) != 0 : type == KSA_QUESTION_TRUE_FALSE;
    };
    for (size_t i = 0; i < std::size(m_buttons); ++i)
        if (m_buttons[i].window.IsValid() && m_buttons[i].bit != 0) m_buttons[i].window->SetVisible(offered(i));

    // One row of the children after the caption; a hidden panel's children all read as hidden,
    // so the buttons' own choice above decides which take a place.
    auto shown = [&](KWSWindow* child) {
        for (size_t i = 0; i < std::size(m_buttons); ++i)
            if (SameWindow(m_buttons[i].window.Get(), child)) return offered(i);
        return child->IsVisible();
    };
    float x = kGap;
    for (uint32_t i = 1; i < m_panel->GetElementCount(); ++i) {
        KDKPtr<KWSWindow> child;
        if (!m_panel->GetElementAt(i, &child) || !child.IsValid() || !shown(child.Get())) continue;
        float left = 0, top = 0, width = 0, height = 0;
        child->GetPosition(&left, &top);
        child->GetSize(&width, &height);
        child->SetPosition(x, top);
        x += width + kGap;
    }
    const float rowWidth = x;
    float panelWidth = 0, panelHeight = 0;
    m_panel->GetSize(&panelWidth, &panelHeight);
    if (m_caption.IsValid()) {
        float captionLeft = 0, captionTop = 0, captionWidth = 0, captionHeight = 0;
        m_caption->GetPosition(&captionLeft, &captionTop);
        m_caption->GetSize(&captionWidth, &captionHeight);
        if (rowWidth > captionWidth) m_caption->SetPosition(std::floor((rowWidth - captionWidth) / 2), captionTop);
    }
    m_panel->SetSize(rowWidth, panelHeight);

    FitToToolbar();
    float width = 0, height = 0, clientWidth = 0, clientHeight = 0;
    m_window->GetSize(&width, &height);
    m_window->GetClientSize(&clientWidth, &clientHeight);
    const float panelLeft = clientWidth > rowWidth ? std::floor((clientWidth - rowWidth) / 2) : 0;
    m_panel->SetPosition(panelLeft, ToolbarHeight() + 2);
    m_window->SetSize(std::max(width, width - clientWidth + rowWidth), height + panelHeight + 1);
    m_panel->SetVisible(true);
    m_window->Redraw(0, nullptr);
}

void KSAAskWindow::HideAnswers()
{
    FitToToolbar();
    if (m_panel.IsValid()) m_panel->SetVisible(false);
    for (Button& button : m_buttons) {
        KDKPtr<KWSButtonWindow> pressable;
        if (button.window.IsValid() &&
            button.window->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&pressable)) &&
            pressable.IsValid())
            pressable->SetChecked(false);
    }
}

void KSAAskWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr || window == nullptr || !KDKWindowSystem.IsValid()) return;
    const bool main = SameWindow(window, m_window);
    if (!main && !SameWindow(window, m_panel.Get())) return;
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    graphics->FillRectangle(0, 0, width, height, KDKWindowSystem->GetSystemColor(kFaceColour));
    if (main) {
        const float line = ToolbarHeight() + 1;
        graphics->FillRectangle(0, line, width, line + 1, KDKWindowSystem->GetSystemColor(kShadowColour));
    }
}

void KSAAskWindow::OnCommand(KWSWindow*, uint16_t id)
{
    if (id == 0 || id == KWS_NO_COMMAND_ID) return;
    for (size_t i = 0; i < std::size(m_buttons); ++i) {
        const Button& button = m_buttons[i];
        if (button.command != id) continue;
        if (button.bit != 0 && m_question.IsValid()) m_question->SetCorrectAnswer(static_cast<int32_t>(button.bit));
        HideAnswers();
        if (button.bit != 0 && m_toolbar.IsValid()) m_toolbar->UpdateState();
        return;
    }
}

void KSAAskWindow::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (!SameWindow(window, m_window) || cancel == nullptr) return;
    if (KDKSystem.IsValid() && !KDKSystem->IsIdle()) {
        *cancel = true;
        return;
    }
    if (m_manager.IsValid() && m_manager->GetActivityState() != KVM_ACTIVITY_IDLE &&
        KDKAskYesNo(m_window, Text(u"STR_ASK_APPLICATION"), Text(u"STR_STOP_POLLING_CLOSE")) != KWS_MESSAGE_YES) {
        *cancel = true;
        return;
    }
    float left = 0, top = 0;
    m_window->GetPosition(&left, &top);
    if (KDKPtr<KOSRegistry> node = OpenAppSettingsNode(); node.IsValid()) SaveWindowPosition(node.Get(), left, top);
}

void KSAAskWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (SameWindow(window, m_window) && KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
}
