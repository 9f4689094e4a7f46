#include "KVMPowerPointPlugin.h"

#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"
#include "KVMSetAnswerDlg.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

// Message box: warning icon, OK button.
constexpr uint32_t kWarningBox = 0x40001;
constexpr uint32_t kVoteHostStyle = 0x15C80;
constexpr uint32_t kShowToolbarStyle = 0x5CA0;
constexpr uint32_t kShowToolbarButtons = 40;
constexpr float kShowToolbarSize = 100;
constexpr float kPictureWidth = 1024, kPictureHeight = 768;

struct Picture {
    const char16_t* image;
    const char16_t* file;
};
constexpr Picture kPictures[] = {
    {u"IMAGE_ANSWER_A", u"answer-a.png"}, {u"IMAGE_ANSWER_B", u"answer-b.png"},
    {u"IMAGE_ANSWER_C", u"answer-c.png"}, {u"IMAGE_ANSWER_D", u"answer-d.png"},
    {u"IMAGE_ANSWER_E", u"answer-e.png"}, {u"IMAGE_ANSWER_T", u"answer-t.png"},
    {u"IMAGE_ANSWER_F", u"answer-f.png"}, {u"IMAGE_CORRECT_ANSWER", u"check.png"},
};
constexpr char16_t kCheckPicture[] = u"check.png";

std::u16string Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

std::u16string StringOf(KOSString* string)
{
    return string != nullptr && string->GetBuffer() != nullptr ? std::u16string(string->GetBuffer()) : std::u16string();
}

std::u16string ClassName(KVMClass* cls)
{
    KDKPtr<KOSString> name;
    if (cls == nullptr || !cls->GetName(&name)) return {};
    return StringOf(name.Get());
}

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

std::u16string JoinPath(const std::u16string& folder, const char16_t* name)
{
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'/') path += u'/';
    return path + name;
}

} // namespace

KVMPowerPointPlugin::KVMPowerPointPlugin(KVMPresentationHost* host) : m_host(host) {}

KVMPowerPointPlugin::~KVMPowerPointPlugin() { Disconnect(); }

void KVMPowerPointPlugin::Connect(KVMVoteViewFactory* factory)
{
    WriteAnswerPictures();
    if (KVMHostComboBox* combo = m_host->GetClassList(); combo != nullptr && m_classList == nullptr) {
        m_classList = new KVMDropdownList<0>(combo);
        m_classList->RemoveAllItems();
        if (KDKWindowSystem.IsValid()) m_placeholderId = KDKWindowSystem->AllocateCommandID();
        m_classList->AddItem(m_placeholderId, Text(u"STR_CHOOSE_CLASS").c_str(), nullptr);
        m_classList->SetSelectedItem(m_placeholderId);
    }
    if (KDKWindowFactory.IsValid() && !m_voteHostWindow.IsValid() &&
        !KDKWindowFactory->CreateWindow(u"Vote Host Window", 0, 0, 50, 50, kVoteHostStyle, 0, nullptr,
                                        &m_voteHostWindow))
        m_voteHostWindow.Release();
    m_factory = KDKPtr<KVMVoteViewFactory>(factory);
    m_manager.Release();
    if (m_factory.IsValid() && m_voteHostWindow.IsValid() &&
        !m_factory->CreateManager(m_voteHostWindow.Get(), this, &m_manager))
        m_manager.Release();
}

void KVMPowerPointPlugin::Disconnect()
{
    CloseShowToolbar();
    if (KDKWindowSystem.IsValid())
        for (const auto& [item, cls] : m_itemToClass) KDKWindowSystem->FreeCommandID(item);
    m_itemToClass.clear();
    m_classToItem.clear();
    m_imagesFolder.clear();
    m_question.Release();
    m_toolbar.Release();
    m_manager.Release();
    if (m_voteHostWindow.IsValid()) m_voteHostWindow->Close();
    m_voteHostWindow.Release();
    m_factory.Release();
    if (m_classList != nullptr) {
        m_classList->Release();
        m_classList = nullptr;
    }
    if (m_placeholderId != 0xFFFF && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_placeholderId);
    m_placeholderId = 0xFFFF;
}

bool KVMPowerPointPlugin::WriteAnswerPictures()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> folder;
    if (!KDKSystem.IsValid() || !KDKIOFactory.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP) || !files->GetFullPath(KVM_IMAGES_FOLDER, &folder) ||
        !folder.IsValid() || !files->CreateDirectory(folder->GetBuffer()) ||
        !files->ChangeDirectoryPath(folder->GetBuffer()))
        return false;
    for (const Picture& picture : kPictures) {
        KDKPtr<KGSImage> image;
        KDKPtr<KOSString> path;
        KDKPtr<KOSIO> stream;
        if (!KDKGetImage(picture.image, &image) || !image.IsValid() || !files->GetFullPath(picture.file, &path) ||
            !path.IsValid() || !KDKIOFactory->CreateFileIO(&stream) || !stream.IsValid() ||
            !stream->Open(path->GetBuffer(), KOS_IO_WRITE | KOS_IO_CREATE))
            return false;
        const bool saved = image->Save(stream.Get(), u"image/png");
        stream->Close();
        if (!saved) return false;
    }
    m_imagesFolder = StringOf(folder.Get());
    return true;
}

uint16_t KVMPowerPointPlugin::ItemOfClass(uint32_t classId) const
{
    const auto it = m_classToItem.find(classId);
    return it != m_classToItem.end() ? it->second : KWS_NO_ITEM;
}

void KVMPowerPointPlugin::OnButtonClick(KVMAddinButton button)
{
    switch (button) {
    case KVMAddinButton::InsertTF: InsertSlide(2, true); break;
    case KVMAddinButton::InsertAB: InsertSlide(2, false); break;
    case KVMAddinButton::InsertABC: InsertSlide(3, false); break;
    case KVMAddinButton::InsertABCD: InsertSlide(4, false); break;
    case KVMAddinButton::InsertABCDE: InsertSlide(5, false); break;
    case KVMAddinButton::SetAnswer: SetAnswerAction(); break;
    }
}

void KVMPowerPointPlugin::InsertSlide(int32_t count, bool trueFalse)
{
    const KVMSlideTexts texts{Text(u"STR_QUESTION_TEXT_DEFAULT"), Text(u"STR_ANSWER_TEXT_DEFAULT"),
                              Text(u"STR_ANSWER_T"), Text(u"STR_ANSWER_F")};
    KVMInsertQuestionSlide(*m_host, count, trueFalse, texts, m_imagesFolder);
}

void KVMPowerPointPlugin::SetAnswerAction()
{
    const std::shared_ptr<KVMHostSlide> slide = KVMCurrentSlide(*m_host);
    if (slide == nullptr) return;
    KVMSetAnswerDlg dialog(slide->GetTag(KVM_TAG_QUESTION_TYPE), slide->GetTag(KVM_TAG_QUESTION_WEIGHT),
                           slide->GetTag(KVM_TAG_CORRECT_ANSWER), nullptr);
    if (dialog.Run() != 1) return;
    KVMSetCorrectAnswer(*slide, dialog.CorrectAnswer());
    KVMSetWeight(*slide, dialog.Weight());
}

void KVMPowerPointPlugin::SelectById(uint16_t id)
{
    if (m_classList != nullptr && id != KWS_NO_ITEM) m_classList->SetSelectedItem(id);
}

void KVMPowerPointPlugin::RemovePlaceholder()
{
    if (m_classList != nullptr) m_classList->RemoveItem(m_placeholderId);
    m_placeholderRemoved = true;
}

void KVMPowerPointPlugin::OnDropDownChange()
{
    if (m_classList == nullptr) return;
    const uint16_t id = m_classList->GetSelectedItem();
    if (m_classList->TextOf(id) == Text(u"STR_CHOOSE_CLASS")) return;
    if (m_classList->GetItemIndex(m_placeholderId) < m_classList->GetItemCount()) {
        RemovePlaceholder();
        SelectById(id);
    }
    const auto it = m_itemToClass.find(id);
    if (it != m_itemToClass.end() && m_manager.IsValid()) m_manager->SetClass(it->second.Get());
}

void KVMPowerPointPlugin::OnClassAdded(KVMClass* cls)
{
    if (cls == nullptr || m_classToItem.count(cls->GetId()) != 0 || !KDKWindowSystem.IsValid()) return;
    const uint16_t item = KDKWindowSystem->AllocateCommandID();
    m_classToItem[cls->GetId()] = item;
    m_itemToClass[item] = KDKPtr<KVMClass>(cls);
    if (m_classList == nullptr) return;
    const std::u16string name = ClassName(cls);
    const bool selected = m_host->GetClassList() != nullptr && m_host->GetClassList()->GetListIndex() > 0;
    const uint16_t remembered = selected ? m_classList->GetSelectedItem() : KWS_NO_ITEM;

    KDKPtr<KOSString> newName;
    uint16_t position = m_classList->GetItemCount();
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(name.c_str(), &newName) && newName.IsValid()) {
        for (uint16_t i = m_placeholderRemoved ? 0 : 1; i < m_classList->GetItemCount(); ++i) {
            const std::u16string entry = m_classList->TextOf(m_classList->GetItemID(i));
            // The entry compares greater than or equal to the new name.
            if (newName->IsLessOrEqual(entry.c_str())) {
                position = i;
                break;
            }
        }
    }
    m_classList->InsertItem(position, item, name.c_str(), nullptr);
    SelectById(remembered);
}

void KVMPowerPointPlugin::OnClassRemoved(KVMClass* cls)
{
    if (cls == nullptr) return;
    const auto known = m_classToItem.find(cls->GetId());
    if (known == m_classToItem.end()) return;
    const uint16_t item = known->second;
    m_classToItem.erase(known);
    m_itemToClass.erase(item);
    if (m_classList != nullptr) {
        const bool wasSelected = m_classList->IsItemSelected(item);
        const bool selected = m_host->GetClassList() != nullptr && m_host->GetClassList()->GetListIndex() > 0;
        const uint16_t remembered = selected ? m_classList->GetSelectedItem() : KWS_NO_ITEM;
        m_classList->RemoveItem(item);
        if (wasSelected) SelectById(m_classList->GetItemCount() > 0 ? m_classList->GetItemID(0) : KWS_NO_ITEM);
        else SelectById(remembered);
    }
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(item);
}

void KVMPowerPointPlugin::OnClassChanged(KVMClass* cls)
{
    if (cls == nullptr || m_classList == nullptr) return;
    const auto known = m_classToItem.find(cls->GetId());
    if (known == m_classToItem.end()) return;
    const uint16_t item = known->second;
    const std::u16string name = ClassName(cls);
    const bool selected = m_host->GetClassList() != nullptr && m_host->GetClassList()->GetListIndex() > 0;
    const uint16_t remembered = selected ? m_classList->GetSelectedItem() : KWS_NO_ITEM;
    const uint16_t position = m_classList->GetItemIndex(item);
    m_classList->RemoveItem(item);
    m_classList->InsertItem(position, item, name.c_str(), nullptr);
    SelectById(remembered);
}

void KVMPowerPointPlugin::OnClassSelected(const char16_t* name)
{
    if (name == nullptr || m_classList == nullptr) return;
    for (const auto& [item, cls] : m_itemToClass) {
        if (ClassName(cls.Get()) != name) continue;
        RemovePlaceholder();
        SelectById(item);
    }
}

void KVMPowerPointPlugin::OnSelectionChange()
{
    const std::shared_ptr<KVMHostSlide> slide = KVMCurrentSlide(*m_host);
    if (slide == nullptr) {
        m_host->SetAnswerButtonEnabled(false);
        return;
    }
    const bool question = KVMIsQuestionSlide(*slide);
    m_host->SetAnswerButtonEnabled(question);
    if (!question || m_host->GetViewType() != KVM_VIEW_SLIDE || m_host->GetSelectionType() == KVM_SELECTION_NONE ||
        KVMIsIntact(*slide))
        return;
    KDKPtr<KWSMessageWindow> box;
    if (KDKWindowFactory.IsValid() &&
        KDKWindowFactory->CreateMessageWindow(Text(u"STR_KAVRA_POWERPOINT_TOOLBAR").c_str(),
                                              Text(u"STR_ERROR_DELETED_OBJECT").c_str(), kWarningBox, &box) &&
        box.IsValid())
        box->DoModal(nullptr);
    // Only the damaged slide stops being a question: the presentation's other questions stay.
    KVMStripQuestionTags(*slide);
    m_host->SetAnswerButtonEnabled(false);
}

bool KVMPowerPointPlugin::AnyQuestionSlide()
{
    for (int32_t i = 1; i <= m_host->GetSlideCount(); ++i)
        if (const auto slide = m_host->GetSlide(i); slide != nullptr && KVMIsQuestionSlide(*slide)) return true;
    return false;
}

void KVMPowerPointPlugin::OnSlideShowBegin()
{
    if (!AnyQuestionSlide()) return;
    if (m_classList != nullptr && m_classList->GetItemIndex(m_placeholderId) < m_classList->GetItemCount() &&
        m_classList->GetItemCount() < 3) {
        const uint16_t id = m_classList->GetItemID(1);
        RemovePlaceholder();
        SelectById(id);
    }
    if (!m_factory.IsValid() || !m_manager.IsValid() || !KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid())
        return;
    CloseShowToolbar();
    const KOSRECT monitor = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_DEFAULT);
    const float x = (monitor.right - monitor.left) / 2 - kShowToolbarSize;
    if (!KDKWindowFactory->CreateWindow(Text(u"STR_KAVRA_POWERPOINT_TOOLBAR").c_str(), x, 0, kShowToolbarSize,
                                        kShowToolbarSize, kShowToolbarStyle, 0, nullptr, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_toolbar.Release();
    if (!m_factory->CreateToolbar(kShowToolbarButtons, nullptr, m_manager.Get(), m_window, &m_toolbar))
        m_toolbar.Release();
    FitShowToolbar();
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    m_window->SetVisible(true);
    m_host->ParentToShow(m_window);
}

void KVMPowerPointPlugin::FitShowToolbar()
{
    KDKPtr<KWSWindow> bar;
    if (m_window == nullptr || !m_toolbar.IsValid() || !m_toolbar->GetWindow(&bar) || !bar.IsValid()) return;
    float width = 0, height = 0, clientWidth = 0, clientHeight = 0, barWidth = 0, barHeight = 0;
    m_window->GetSize(&width, &height);
    m_window->GetClientSize(&clientWidth, &clientHeight);
    bar->GetSize(&barWidth, &barHeight);
    m_window->SetSize(width - clientWidth + barWidth, height - clientHeight + barHeight);
}

void KVMPowerPointPlugin::CloseShowToolbar()
{
    if (m_window == nullptr) return;
    if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_window->Close();
    m_window->Release();
    m_window = nullptr;
}

void KVMPowerPointPlugin::OnSlideShowNextSlide()
{
    if (m_window == nullptr) return;
    if (m_toolbar.IsValid()) m_toolbar->UpdateState();
    const auto slide = m_host->GetShowSlide();
    if (slide != nullptr && slide->GetSlideNumber() != m_askedSlideNumber) m_answerShown = false;
}

void KVMPowerPointPlugin::OnSlideShowEnd()
{
    if (m_window == nullptr) return;
    m_questionAsked = false;
    m_question.Release();
    CloseShowToolbar();
    for (int32_t i = 1; i <= m_host->GetSlideCount(); ++i)
        if (const auto slide = m_host->GetSlide(i)) KVMRemoveCheckPictures(*slide);
}

KDKPtr<KVMQuestion> KVMPowerPointPlugin::BuildQuestion(KVMHostSlide& slide)
{
    KDKPtr<KVMSession> session;
    KDKPtr<KVMQuestion> question;
    if (!m_manager.IsValid() || !m_manager->GetSession(&session) || !session.IsValid() ||
        !session->CreateQuestion(0, &question) || !question.IsValid())
        return {};
    const KVMQuestionContent content = KVMReadQuestion(slide);
    if (content.hasType) question->SetType(content.type);
    if (content.hasWeight) question->SetWeight(content.weight);
    if (content.hasText) question->SetText(content.text.c_str());
    if (content.hasCorrect) question->SetCorrectAnswer(content.correct);
    KDKPtr<KOSArray> answers;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateArray(&answers) && answers.IsValid()) {
        for (const std::u16string& answer : content.answers) {
            KDKPtr<KOSString> text;
            if (KDKObjectFactory->CreateString(answer.c_str(), &text) && text.IsValid()) answers->Add(text.Get());
        }
        question->SetAnswers(answers.Get());
    }
    return question;
}

void KVMPowerPointPlugin::GetQuestion(bool selfPaced, int32_t, int32_t)
{
    KDKPtr<KOSList> questions;
    if (!m_manager.IsValid() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&questions) ||
        !questions.IsValid())
        return;
    std::shared_ptr<KVMHostSlide> shown;
    if (selfPaced) {
        for (int32_t i = 1; i <= m_host->GetSlideCount(); ++i) {
            const auto slide = m_host->GetSlide(i);
            if (slide == nullptr || !KVMIsQuestionSlide(*slide)) continue;
            KVMUpdateTextTags(*slide);
            if (KDKPtr<KVMQuestion> question = BuildQuestion(*slide); question.IsValid())
                questions->AddTail(question.Get());
        }
    } else {
        m_questionAsked = true;
        shown = m_host->GetShowSlide();
        if (shown != nullptr) {
            m_askedSlideNumber = shown->GetSlideNumber();
            if (m_answerShown) KVMRemoveCheckPictures(*shown);
            KVMUpdateTextTags(*shown);
            m_question.Release();
            m_question = BuildQuestion(*shown);
            if (m_question.IsValid()) questions->AddTail(m_question.Get());
            // Clicks on the show keep its slide from here on, before the poll reaches the
            // handsets and the screen is captured.
            shown->SetAdvanceOnClick(false);
        }
    }
    m_manager->StartAssessment(questions.Get(), selfPaced);
    if (!selfPaced && m_question.IsValid() && KDKWindowSystem.IsValid()) {
        KDKPtr<KGSImage> screen, picture;
        if (KDKWindowSystem->CaptureMonitorBehindWindows(KWS_MONITOR_DEFAULT, &screen) &&
            KDKFitImage(screen.Get(), kPictureWidth, kPictureHeight, &picture))
            m_question->SetImage(picture.Get());
    }
}

void KVMPowerPointPlugin::OnActivityEnded()
{
    m_question.Release();
    const auto shown = m_host->GetShowSlide();
    if (m_questionAsked && shown != nullptr) {
        KVMShowCorrectAnswer(*shown, JoinPath(m_imagesFolder, kCheckPicture));
        m_answerShown = true;
    }
    if (shown != nullptr) shown->SetAdvanceOnClick(true);
}

bool KVMPowerPointPlugin::HasQuestions(bool all)
{
    if (all) return AnyQuestionSlide();
    const auto shown = m_host->GetShowSlide();
    return shown != nullptr && !shown->GetTag(KVM_TAG_QUESTION_TYPE).empty();
}

void KVMPowerPointPlugin::OnVisibilityChanged(KWSWindow* window)
{
    if (!SameWindow(window, m_window)) return;
    const bool visible = m_window->IsVisible();
    m_host->ShowMainWindow(visible);
    m_host->ShowShowWindow(visible);
}

void KVMPowerPointPlugin::OnMenuDestroyed(KWSWindow* window)
{
    if (!SameWindow(window, m_window)) return;
    m_host->ExitShow();
    if (!m_host->IsMainWindowVisible()) m_host->ShowMainWindow(true);
}
