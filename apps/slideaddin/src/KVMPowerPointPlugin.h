// KVMPowerPointPlugin: the add-in's logic inside the presentation program, over a
// KVMPresentationHost. It keeps the class list in step with the vote view manager, inserts and
// edits question slides from the tool bar's commands, follows the window's selection, and during
// a slide show with question slides carries the vote tool bar over the show, turns the shown
// slide into a vote question and marks the correct answer when the poll ends.
//
// Every call runs on the add-in's GUI thread, the thread of the vote view manager's owner window.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KVMDropdownList.h"
#include "KVMPresentationHost.h"
#include "KVMQuestionSlides.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"

// The tool bar's buttons: the five insertions and the set-answer button.
enum class KVMAddinButton : int { InsertTF = 0, InsertAB, InsertABC, InsertABCD, InsertABCDE, SetAnswer };

// The folder (inside the process's temporary folder) that holds the answer pictures.
inline constexpr char16_t KVM_IMAGES_FOLDER[] = u"kavra-powerpoint-plugin";

class KVMPowerPointPlugin final : public KDKWindow<KWSWindow>, public KVMVoteViewManagerCallback {
public:
    // `host` is borrowed and outlives the add-in.
    explicit KVMPowerPointPlugin(KVMPresentationHost* host);
    ~KVMPowerPointPlugin() override;
    KVMPowerPointPlugin(const KVMPowerPointPlugin&) = delete;
    KVMPowerPointPlugin& operator=(const KVMPowerPointPlugin&) = delete;

    // The set-up's last steps: the answer pictures, the class list with its placeholder, the vote
    // host window and the vote view manager of `factory` (may be null: no manager).
    void Connect(KVMVoteViewFactory* factory);
    // The tear-down: the show's windows, the manager, the class list and the maps.
    void Disconnect();

    // Writes the eight answer pictures of the resource package into the images folder; true when
    // all were written (the folder is then known).
    bool WriteAnswerPictures();
    const std::u16string& ImagesFolder() const { return m_imagesFolder; }
    // For tests: answer pictures from a folder of the caller's.
    void SetImagesFolder(std::u16string folder) { m_imagesFolder = std::move(folder); }

    // The tool bar.
    void OnButtonClick(KVMAddinButton button);
    void OnDropDownChange();
    // The window's selection changed.
    void OnSelectionChange();

    // The slide show.
    void OnSlideShowBegin();
    void OnSlideShowNextSlide();
    void OnSlideShowEnd();

    // The vote view manager's callbacks.
    void OnClassAdded(KVMClass* cls) override;
    void OnClassRemoved(KVMClass* cls) override;
    void OnClassChanged(KVMClass* cls) override;
    void OnClassSelected(const char16_t* name) override;
    void GetQuestion(bool selfPaced, int32_t questionType, int32_t answerCount) override;
    void OnActivityEnded() override;
    bool HasQuestions(bool all) override;
    bool GetQuestions(KOSList** out) override { return *out = nullptr, false; }

    // The show tool bar window's events.
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnMenuDestroyed(KWSWindow* window) override;

    // Reading the state.
    KVMDropdownList<0>* ClassList() const { return m_classList; }
    KVMVoteViewManager* Manager() const { return m_manager.Get(); }
    KWSWindow* VoteHostWindow() const { return m_voteHostWindow.Get(); }
    KWSWindow* ShowToolbarWindow() const { return m_window; }
    KVMVoteViewToolbar* Toolbar() const { return m_toolbar.Get(); }
    KVMQuestion* CurrentQuestion() const { return m_question.Get(); }
    bool PlaceholderRemoved() const { return m_placeholderRemoved; }
    uint16_t PlaceholderId() const { return m_placeholderId; }
    bool AnswerShown() const { return m_answerShown; }
    // The item id of a class id; KWS_NO_ITEM when the class is not listed.
    uint16_t ItemOfClass(uint32_t classId) const;

    // Builds the question of `slide` in the manager's session; null without a session.
    KDKPtr<KVMQuestion> BuildQuestion(KVMHostSlide& slide);

private:
    void InsertSlide(int32_t count, bool trueFalse);
    void SetAnswerAction();
    void SelectById(uint16_t id);
    void RemovePlaceholder();
    bool AnyQuestionSlide();
    void CloseShowToolbar();
    void FitShowToolbar();

    KVMPresentationHost* m_host;
    KVMDropdownList<0>* m_classList = nullptr;
    std::u16string m_imagesFolder;
    KDKPtr<KWSWindow> m_voteHostWindow;
    KDKPtr<KVMVoteViewFactory> m_factory;
    KDKPtr<KVMVoteViewManager> m_manager;
    KDKPtr<KVMVoteViewToolbar> m_toolbar;
    KDKPtr<KVMQuestion> m_question;
    bool m_questionAsked = false;
    std::map<uint32_t, uint16_t> m_classToItem;
    std::map<uint16_t, KDKPtr<KVMClass>> m_itemToClass;
    bool m_answerShown = false;
    int32_t m_askedSlideNumber = 0;
    bool m_placeholderRemoved = false;
    uint16_t m_placeholderId = 0xFFFF;
};
