// KSAAskWindow: the instant-vote program's window. It hosts the vote view's tool bar; when the
// teacher starts a vote there, the window makes an empty question of the chosen type and number
// of answers (with a picture of the screen when the vote settings ask for one) and, after an
// ordinary vote, shows a panel below the tool bar where the teacher marks the correct answer.
//
// Made and used on the program's main thread, which is also the thread of the vote view's
// callbacks.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSLayoutWindow.h"

class KGSImage;
class KOSRegistry;

// Question types of the vote model.
inline constexpr int32_t KSA_QUESTION_TRUE_FALSE = 1;
inline constexpr int32_t KSA_QUESTION_MULTIPLE_CHOICE = 2;

// The answers a question offers, as its correct-answer bits: T 1 and F 2 for true/false, the
// first `count` letters (A 1 ... E 16) for 2 to 5 answers of multiple choice, none otherwise.
uint32_t KSAAnswerMask(int32_t type, uint32_t count);

// The program's settings node "SnapPoll" of the user's applications section, made when missing;
// null without a registry.
KDKPtr<KOSRegistry> OpenAppSettingsNode();
// "Window Position": left and top as two floats.
bool SaveWindowPosition(KOSRegistry* node, float left, float top);
bool LoadWindowPosition(KOSRegistry* node, float* left, float* top);


class KSAAskWindow final : public KDKWindow<KWSWindow>, public KVMVoteViewManagerCallback {
public:
    // Builds and shows the window. `factory` is borrowed for the construction only; the window
    // keeps the manager and the tool bar it makes.
    explicit KSAAskWindow(KVMVoteViewFactory* factory);
    ~KSAAskWindow() override;
    KSAAskWindow(const KSAAskWindow&) = delete;
    KSAAskWindow& operator=(const KSAAskWindow&) = delete;

    KWSWindow* Window() const { return m_window; }
    KWSLayoutWindow* Panel() const { return m_panel.Get(); }
    KVMVoteViewManager* Manager() const { return m_manager.Get(); }
    KVMVoteViewToolbar* Toolbar() const { return m_toolbar.Get(); }
    // The question of the last vote started here; null before the first.
    KVMQuestion* Question() const { return m_question.Get(); }
    // The panel's element `name` (caption or button), borrowed; null when the layout lacks it.
    KWSWindow* Element(const char16_t* name) const;

    // The vote view's callbacks.
    void GetQuestion(bool selfPaced, int32_t questionType, int32_t answerCount) override;
    void OnAssessmentStopped() override;
    bool HasQuestions(bool all) override { return !all; }
    bool GetQuestions(KOSList**) override { return false; }

    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t id) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnMenuDestroyed(KWSWindow* window) override;

private:
    struct Button {
        const char16_t* name;
        uint32_t bit;
        KDKPtr<KWSWindow> window;
        uint16_t command;
    };

    void FitToToolbar();
    void ShowCentred();
    void ShowAnswers();
    void HideAnswers();
    float ToolbarHeight() const;

    KDKPtr<KVMVoteViewManager> m_manager;
    KDKPtr<KVMVoteViewToolbar> m_toolbar;
    KDKPtr<KWSWindow> m_toolbarWindow;
    KDKPtr<KWSLayoutWindow> m_panel;
    KDKPtr<KWSWindow> m_caption;
    KDKPtr<KVMQuestion> m_question;
    // A..E, then T and F (whose bits are 1 and 2 of a true/false question), then close (no bit).
    Button m_buttons[8] = {{u"BUTTON_A", 1, {}, 0},  {u"BUTTON_B", 2, {}, 0}, {u"BUTTON_C", 4, {}, 0},
                           {u"BUTTON_D", 8, {}, 0},  {u"BUTTON_E", 16, {}, 0}, {u"BUTTON_T", 1, {}, 0},
                           {u"BUTTON_F", 2, {}, 0},  {u"BUTTON_CLOSE", 0, {}, 0}};
};
