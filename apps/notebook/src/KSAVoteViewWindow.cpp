#include "KSAVoteViewWindow.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KOMTypes.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"
#include "kpl/text.h"
#include "kws/KWSWindowFactory.h"

namespace {

constexpr uint32_t kDockBottom = 2;
constexpr uint32_t kAnswerYes = 4;
constexpr uint32_t kYesNo = 12;
constexpr uint32_t kSessionTest = 0;
constexpr float kImageWidth = 480, kImageHeight = 360;

// The poll's state and the number describe the lesson and are saved with it; the device and
// colour marks hold only while this notebook runs. Neither is an undoable change.
constexpr uint32_t kSavedFlags = KOM_METADATA_NO_NOTIFY_BEFORE;
constexpr uint32_t kTransientFlags = KOM_METADATA_NO_NOTIFY_BEFORE | KOM_METADATA_NOT_SAVED;

const char16_t* Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

template <class T>
KDKPtr<T> As(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> face;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&face));
    return face;
}

void SetText(KOMObject* object, const char16_t* key, const char16_t* value, uint32_t flags)
{
    KDKPtr<KOSString> text;
    if (object == nullptr || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(value, &text)) return;
    object->SetMetaData(key, text.Get(), flags);
}

bool HasMetaData(KOMObject* object, const char16_t* key)
{
    KDKPtr<KOSObject> value;
    return object != nullptr && object->GetMetaData(key, &value) && value.IsValid();
}

std::u16string MetaDataText(KOMObject* object, const char16_t* key)
{
    KDKPtr<KOSObject> value;
    if (object == nullptr || !object->GetMetaData(key, &value)) return {};
    KDKPtr<KOSString> text = As<KOSString>(value.Get(), IID_KOSString);
    return text.IsValid() ? std::u16string(text->GetBuffer(), text->GetLength()) : std::u16string();
}

// The object's MM_VOTE_QUESTION element (a copy); null when it has none.
KDKPtr<KOSXMLElement> QuestionBlock(KOMObject* object)
{
    KDKPtr<KOSObject> value;
    if (object == nullptr || !object->GetMetaData(KSA_VOTE_QUESTION, &value) || !value.IsValid()) return {};
    if (KDKPtr<KOSXMLElement> element = As<KOSXMLElement>(value.Get(), IID_KOSXMLElement); element.IsValid())
        return element;
    KDKPtr<KOSXMLElement> root;
    if (KDKPtr<KOSXMLDocument> document = As<KOSXMLDocument>(value.Get(), IID_KOSXMLDocument); document.IsValid())
        document->GetDocumentElement(&root);
    return root;
}

// The first page at or above `object`; null when it lies on none.
KDKPtr<KOMObject> PageOf(KOMObject* object)
{
    KDKPtr<KOMObject> current(object);
    while (current.IsValid() && current->GetType() != KOM_TYPE_PAGE) {
        KDKPtr<KOMObject> parent;
        if (!current->GetParent(&parent)) return {};
        current = parent;
    }
    return current;
}

KDKPtr<KOMObject> ChildAt(KOMGroupObject* group, uint32_t index)
{
    KDKPtr<KOMObject> child;
    if (group != nullptr) group->GetChild(index, &child);
    return child;
}

bool IsContainer(KOMObject* object)
{
    const uint32_t type = object != nullptr ? object->GetType() : 0;
    return type == KOM_TYPE_PAGE || type == KOM_TYPE_LAYER || type == KOM_TYPE_GROUP;
}

// Calls `visit` with every object below `container` that holds no others, depth first.
template <typename Visit>
void ForEachLeaf(KOMObject* container, const Visit& visit)
{
    KDKPtr<KOMGroupObject> group = As<KOMGroupObject>(container, IID_KOMGroupObject);
    if (!group.IsValid()) return;
    const uint32_t count = group->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child = ChildAt(group.Get(), i);
        if (!child.IsValid()) continue;
        if (IsContainer(child.Get()))
            ForEachLeaf(child.Get(), visit);
        else
            visit(child.Get());
    }
}

// The text of `node`, replaced by the string table's entry of that name when there is one.
std::u16string ResourceText(KOSXMLNode* node, KOSXMLElement* block)
{
    KDKPtr<KOSString> text;
    if (node == nullptr || !KDKXMLGetText(node, &text) || !text.IsValid()) return {};
    KDKPtr<KOSString> replacement;
    if (KDKFindResourceString(block, text->GetBuffer(), &replacement) && replacement.IsValid()) text = replacement;
    return std::u16string(text->GetBuffer(), text->GetLength());
}

std::u16string NumberText(uint32_t number)
{
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

struct QuestionKind {
    const char16_t* type;
    int32_t kind;
    uint32_t answers;
};
constexpr QuestionKind kKinds[] = {
    {u"TF", 1, 2}, {u"AB", 2, 2}, {u"ABC", 2, 3}, {u"ABCD", 2, 4}, {u"ABCDE", 2, 5}};

} // namespace

bool KSABuildVoteQuestion(KOSXMLElement* block, KVMSession* session, KOMObject* page, KVMQuestion** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (block == nullptr || session == nullptr || !KDKObjectFactory.IsValid()) return false;
    std::u16string type;
    KDKXMLGetAttribute(block, u"TYPE", type);
    const QuestionKind* kind = nullptr;
    for (const QuestionKind& k : kKinds)
        if (type == k.type) kind = &k;
    if (kind == nullptr) return false;

    float weight = 1.0f;
    if (std::u16string text; KDKXMLGetAttribute(block, u"WEIGHT", text)) {
        float read = 0;
        if (std::sscanf(kpl::ToUtf8(text).c_str(), "%f", &read) == 1 && std::isfinite(read)) weight = read;
    }
    KDKPtr<KOSXMLElement> textElement;
    KDKXMLGetChildElement(block, u"TEXT", &textElement);
    const std::u16string questionText = ResourceText(textElement.Get(), block);

    // Counted before anything is made: a block with more answers than its type stops here.
    std::vector<KDKPtr<KOSXMLElement>> answers;
    for (KDKPtr<KOSXMLElement>& child : KDKXMLChildElementList(block)) {
        if (KDKXMLTagName(child.Get()) != u"ANSWER") continue;
        if (answers.size() == kind->answers) return false;
        answers.push_back(std::move(child));
    }
    if (answers.size() != kind->answers) return false;

    KDKPtr<KOSArray> texts;
    if (!KDKObjectFactory->CreateArray(&texts)) return false;
    int32_t correct = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        KDKPtr<KOSString> text;
        if (!KDKObjectFactory->CreateString(ResourceText(answers[i].Get(), block).c_str(), &text)) return false;
        texts->Add(text.Get());
        std::u16string mark;
        if (KDKXMLGetAttribute(answers[i].Get(), u"CORRECT", mark) && mark == u"YES") correct |= 1 << i;
    }

    KDKPtr<KVMQuestion> question;
    if (!session->CreateQuestion(kind->kind, &question) || !question.IsValid()) return false;
    question->SetText(questionText.c_str());
    question->SetAnswers(texts.Get());
    question->SetCorrectAnswer(correct);
    question->SetWeight(weight);
    if (std::u16string dataType; KDKXMLGetAttribute(block, u"DATA_TYPE", dataType) && dataType == u"IMAGE") {
        KDKPtr<KGSImage> image;
        if (KSARenderPageImage(page, &image)) question->SetImage(image.Get());
    }
    *out = question.Get();
    (*out)->AddRef();
    return true;
}

bool KSARenderPageImage(KOMObject* page, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (page == nullptr || !KDKGraphicsFactory.IsValid() || !KDKGeometryFactory.IsValid()) return false;
    KOSRECT bounds{};
    page->GetBoundingRect(&bounds);
    const float width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (!(width > 0) || !(height > 0)) return false;
    const float sx = (kImageWidth + 1) / width, sy = (kImageHeight + 1) / height;
    float scale = sy, dx = 0, dy = 0;
    if (sy > sx) {
        scale = sx;
        dy = std::floor((kImageHeight + 1 - height * sx) / 2);
    } else {
        dx = std::floor((kImageWidth + 1 - width * sy) / 2);
    }
    KDKPtr<KGSBitmapImage> bitmap;
    KDKPtr<KGSGraphics> graphics;
    KDKPtr<KOSTransform> transform;
    if (!KDKGraphicsFactory->CreateBitmapImage(static_cast<uint32_t>(kImageWidth), static_cast<uint32_t>(kImageHeight),
                                               nullptr, &bitmap) ||
        !KDKGraphicsFactory->CreateImageGraphics(bitmap.Get(), &graphics) ||
        !KDKGeometryFactory->CreateScaling(scale, scale, &transform))
        return false;
    transform->Translate(dx, dy);
    graphics->SetTransform(transform.Get());
    graphics->SetSmoothing(true);
    page->Draw(graphics.Get(), 0);
    graphics.Release();
    *out = bitmap.Get();
    (*out)->AddRef();
    return true;
}

// ---- the window ----

KSAVoteViewWindow::Ask& KSAVoteViewWindow::AskHook()
{
    static Ask ask = KDKMessageBox;
    return ask;
}

KSAVoteViewWindow::KSAVoteViewWindow(KVMVoteViewFactory* factory, KOMDocumentManager* documents, KWSWindow* frame)
    : m_documents(documents)
{
    if (KDKEventFactory.IsValid())
        m_documentEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL) & 0xFFF;
    if (factory == nullptr || documents == nullptr || frame == nullptr || !KDKWindowFactory.IsValid() ||
        !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&m_assessment))
        return;
    KDKPtr<KWSWindow> dock;
    if (!KDKWindowFactory->CreateDockWindow(u"CONST_STR_VOTE_VIEW_WINDOW", 0, 0, 0, 100, 100, kDockBottom,
                                            kDockBottom, frame, &dock) ||
        !dock->QueryInterface(&IID_KWSDockWindow, reinterpret_cast<void**>(&m_dock)))
        return;
    m_window = m_dock.Get();
    if (factory->CreateManager(m_dock.Get(), this, &m_voteManager) && m_voteManager.IsValid())
        factory->CreateToolbar(0x19, nullptr, m_voteManager.Get(), m_dock.Get(), &m_toolbar);
    KDKPtr<KWSWindow> strip;
    if (m_toolbar.IsValid() && m_toolbar->GetWindow(&strip) && strip.IsValid()) {
        float width = 0, height = 0;
        strip->GetSize(&width, &height);
        m_dock->SetSize(width, height);
        m_dock->SetContent(strip.Get());
    }
    if (m_listener.IsValid()) m_dock->AddListener(m_listener.Get());

    m_documents->AddControl(this);
    KDKPtr<KOMDocumentObject> document;
    m_documents->GetDocument(&document);
    SetDocument(document.Get());
}

KSAVoteViewWindow::~KSAVoteViewWindow()
{
    // At 0 the document manager holds the window no more: it let go of its control.
    Close();
    m_toolbar.Release();
    m_voteManager.Release();
    m_dock.Release();
    m_assessment.Release();
    m_documents.Release();
}

void KSAVoteViewWindow::Shutdown()
{
    if (m_shutDown) return;
    // The document manager's reference goes here; it may be calling this window right now.
    AddRef();
    if (m_documents.IsValid()) m_documents->RemoveControl(this);
    Close();
    Release();
}

void KSAVoteViewWindow::Close()
{
    if (m_shutDown) return;
    m_shutDown = true;
    SetDocument(nullptr);
    m_asked.clear();
    if (m_assessment.IsValid()) m_assessment->Clear();
    if (m_dock.IsValid()) {
        m_dock->SetContent(nullptr);
        m_toolbar.Release();
        if (m_voteManager.IsValid()) m_voteManager->StopActivity();
        m_voteManager.Release();
        m_dock->Close();
        if (m_listener.IsValid()) m_dock->RemoveListener(m_listener.Get());
    }
    m_window = nullptr;
}

uint32_t KSAVoteViewWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAVoteViewWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    AddRef();
    *out = static_cast<KOMControl*>(this);
    return true;
}

bool KSAVoteViewWindow::CanClose()
{
    if (!m_voteManager.IsValid() || m_voteManager->GetActivityState() == KVM_ACTIVITY_IDLE) return true;
    return AskHook()(m_dock.Get(), Text(u"STR_NOTEBOOK_NAME"), Text(u"STR_STOP_POLLING_CLOSE"), kYesNo) == kAnswerYes;
}

bool KSAVoteViewWindow::OnCommand(uint32_t command)
{
    if (command != KSA_PRINT_SELF_PACED_TEST) return false;
    if (m_voteManager.IsValid()) m_voteManager->PrintSelfPacedTest();
    return true;
}

// ---- the document ----

void KSAVoteViewWindow::SetDocument(KOMDocumentObject* document)
{
    if (m_document.IsValid() && m_listener.IsValid()) m_document->RemoveListener(m_listener.Get());
    m_document.Release();
    m_questions.clear();
    m_questionPages.clear();
    m_numbers.clear();
    ClearResultHolders();
    m_currentPageId = 0xFFFFFFFF;
    if (document == nullptr || m_shutDown || !m_dock.IsValid()) {
        UpdateDockVisibility();
        return;
    }
    m_document = document;
    if (m_listener.IsValid()) m_document->AddListener(m_listener.Get());
    m_currentPageId = m_document->GetCurrentPageId();
    const uint32_t count = m_document->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) Scan(ChildAt(m_document.Get(), i).Get());
    UpdateCommandState();
    UpdateDockVisibility();
}

void KSAVoteViewWindow::Scan(KOMObject* container)
{
    ForEachLeaf(container, [this](KOMObject* object) {
        if (object->GetType() == KOM_TYPE_MULTIMEDIA) Track(object);
    });
}

bool KSAVoteViewWindow::IsOnCurrentPage(KOMObject* object)
{
    KDKPtr<KOMObject> page = PageOf(object);
    return m_document.IsValid() && page.IsValid() && page->GetId() == m_document->GetCurrentPageId();
}

void KSAVoteViewWindow::Track(KOMObject* object)
{
    if (object == nullptr || !m_document.IsValid()) return;
    if (HasMetaData(object, KSA_VOTE_QUESTION)) {
        KDKPtr<KOMObject> page = PageOf(object);
        if (page.IsValid()) {
            const uint32_t pageId = page->GetId();
            m_questionPages[object->GetId()] = pageId;
            m_questions[pageId] = KDKPtr<KOMObject>(object);
            NumberQuestions();
            UpdateCommandState();
            UpdateDeviceConnected();
            UpdateRainbow();
            if (m_toolbar.IsValid()) m_toolbar->UpdateState();
        }
    } else if (IsOnCurrentPage(object)) {
        if (HasMetaData(object, KSA_VOTE_QUESTION_RESULT)) {
            m_questionResultHolders.emplace_back(object);
            WriteQuestionResults();
        } else if (HasMetaData(object, KSA_VOTE_SESSION_RESULT)) {
            m_sessionResultHolders.emplace_back(object);
            WriteSessionResults();
        }
    }
    UpdateDockVisibility();
}

void KSAVoteViewWindow::Untrack(KOMObject* object)
{
    if (object == nullptr) return;
    const uint32_t id = object->GetId();
    if (auto it = m_questionPages.find(id); it != m_questionPages.end()) {
        // An earlier question of the page that a later one replaced leaves the later one alone.
        if (auto page = m_questions.find(it->second); page != m_questions.end() && page->second->GetId() == id)
            m_questions.erase(page);
        m_questionPages.erase(it);
        m_asked.erase(id);
        NumberQuestions();
        UpdateCommandState();
        if (m_toolbar.IsValid()) m_toolbar->UpdateState();
    } else {
        for (auto* holders : {&m_questionResultHolders, &m_sessionResultHolders})
            std::erase_if(*holders, [&](const KDKPtr<KOMObject>& held) { return held->GetId() == id; });
    }
    UpdateDockVisibility();
}

void KSAVoteViewWindow::UntrackAll(KOMObject* container)
{
    ForEachLeaf(container, [this](KOMObject* object) { Untrack(object); });
}

void KSAVoteViewWindow::ForEachQuestionPage(const std::function<void(KOMObject* page, KOMObject* question)>& visit)
{
    if (!m_document.IsValid()) return;
    const uint32_t count = m_document->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> page = ChildAt(m_document.Get(), i);
        auto it = page.IsValid() ? m_questions.find(page->GetId()) : m_questions.end();
        if (it != m_questions.end()) visit(page.Get(), it->second.Get());
    }
}

void KSAVoteViewWindow::NumberQuestions()
{
    m_numbers.clear();
    uint32_t number = 1;
    ForEachQuestionPage([&](KOMObject* page, KOMObject* question) {
        SetText(question, KSA_VOTE_QUESTION_NUMBER, NumberText(number).c_str(), kSavedFlags);
        m_numbers[number++] = page->GetId();
    });
}

void KSAVoteViewWindow::UpdateCommandState()
{
    if (m_documents.IsValid()) m_documents->UpdateCommandStates(&KSA_PRINT_SELF_PACED_TEST, 1);
}

void KSAVoteViewWindow::UpdateDockVisibility()
{
    if (!m_dock.IsValid()) return;
    const bool shown = !m_shutDown && !m_questions.empty() && m_voteManager.IsValid() &&
                       m_voteManager->IsDeviceConnected();
    if (m_dock->IsVisible() != shown) m_dock->SetVisible(shown);
}

KDKPtr<KOMObject> KSAVoteViewWindow::CurrentQuestion()
{
    if (!m_document.IsValid()) return {};
    auto it = m_questions.find(m_document->GetCurrentPageId());
    return it != m_questions.end() ? it->second : KDKPtr<KOMObject>();
}

void KSAVoteViewWindow::UpdateQuestionModes()
{
    KDKPtr<KOMObject> question = CurrentQuestion();
    if (!question.IsValid() || !m_voteManager.IsValid()) return;
    const char16_t* edit = u"TRUE";
    if (m_assessment.IsValid() && !m_assessment->IsEmpty()) {
        const uint32_t state = m_voteManager->GetActivityState();
        const bool polling = m_voteManager->GetActivityKind() == KVM_KIND_POLLING;
        if (polling && state == KVM_ACTIVITY_IDLE) {
            SetText(question.Get(), KSA_VOTE_QUESTION_MODE, u"ANSWER", kSavedFlags);
        } else if (polling && (state == KVM_ACTIVITY_STARTING || state == KVM_ACTIVITY_RUNNING)) {
            SetText(question.Get(), KSA_VOTE_QUESTION_MODE, u"POLLING", kSavedFlags);
            edit = u"FALSE";
        }
    } else {
        SetText(question.Get(), KSA_VOTE_QUESTION_MODE, u"START", kSavedFlags);
    }
    SetText(question.Get(), KSA_EDIT_MODE_ENABLED, edit, kSavedFlags);
}

void KSAVoteViewWindow::UpdateDeviceConnected()
{
    KDKPtr<KOMObject> question = CurrentQuestion();
    if (question.IsValid() && m_voteManager.IsValid())
        SetText(question.Get(), KSA_VOTE_DEVICE_CONNECTED, m_voteManager->IsDeviceConnected() ? u"TRUE" : u"FALSE",
                kTransientFlags);
    UpdateDockVisibility();
}

void KSAVoteViewWindow::UpdateRainbow()
{
    KDKPtr<KOMObject> question = CurrentQuestion();
    if (!question.IsValid() || !m_voteManager.IsValid()) return;
    std::u16string type;
    if (KDKPtr<KOSXMLElement> block = QuestionBlock(question.Get()); block.IsValid())
        KDKXMLGetAttribute(block.Get(), u"TYPE", type);
    const bool rainbow = m_voteManager->GetButtonsMode() == 1 || type == u"TF";
    SetText(question.Get(), KSA_VOTE_RAINBOW, rainbow ? u"TRUE" : u"FALSE", kTransientFlags);
}

void KSAVoteViewWindow::ClearResultHolders()
{
    m_questionResultHolders.clear();
    m_sessionResultHolders.clear();
}

void KSAVoteViewWindow::OnCurrentPageChanged(KOMObject* page)
{
    // The poll on the page being left ends here, before the device confirms the stop, and that
    // confirmation finds no question of this page any more: its object is set as a stopped poll
    // leaves it, or it would keep polling with editing off (and be saved so).
    if (m_assessment.IsValid() && !m_assessment->IsEmpty()) {
        if (auto it = m_questions.find(m_currentPageId); it != m_questions.end()) {
            SetText(it->second.Get(), KSA_VOTE_QUESTION_MODE, u"ANSWER", kSavedFlags);
            SetText(it->second.Get(), KSA_EDIT_MODE_ENABLED, u"TRUE", kSavedFlags);
        }
    }
    m_currentPageId = page != nullptr ? page->GetId() : 0xFFFFFFFF;
    if (m_voteManager.IsValid()) m_voteManager->StopActivity();
    if (m_assessment.IsValid()) m_assessment->Clear();
    UpdateQuestionModes();
    ClearResultHolders();
    if (page != nullptr) Scan(page);
    UpdateDeviceConnected();
    UpdateRainbow();
    if (m_toolbar.IsValid()) m_toolbar->UpdateState();
}

void KSAVoteViewWindow::OnQuestionChangeMode(KOMObject* object, const char16_t* key)
{
    if (object == nullptr || key == nullptr || m_changingMode || !m_voteManager.IsValid() || !m_document.IsValid() ||
        std::u16string_view(key) != KSA_QUESTION_CHANGE_MODE || !m_questionPages.contains(object->GetId()))
        return;
    KDKPtr<KOMPageObject> current;
    if (!m_document->GetCurrentPage(&current) || !current.IsValid()) return;
    m_changingMode = true;
    KDKPtr<KOMObject> held(object);
    const std::u16string mode = MetaDataText(object, KSA_QUESTION_CHANGE_MODE);
    const bool idle = m_voteManager->GetActivityState() == KVM_ACTIVITY_IDLE;
    if (mode == u"START") {
        if (idle) SetText(object, KSA_VOTE_QUESTION_MODE, u"START", kSavedFlags);
    } else if (mode == u"POLLING") {
        if (m_voteManager->CanStartActivity()) GetQuestion(false, 0, 0);
    } else if (mode == u"ANSWER") {
        if (!idle) m_voteManager->StopActivity();
    }
    object->SetMetaData(KSA_QUESTION_CHANGE_MODE, nullptr, kTransientFlags);
    m_changingMode = false;
}

void KSAVoteViewWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    const uint32_t code = event->GetType();
    if (m_documentEventType == 0 || KOSEventTypeOf(code) != m_documentEventType) {
        KDKWindow<KWSDockWindow>::OnEvent(event);
        return;
    }
    if (!m_document.IsValid() || m_shutDown) return;
    KDKPtr<KSAVoteViewWindow> alive(this); // a handler may end the window's last holder
    const uint32_t group = KOSEventGroupOf(code), what = KOSEventCodeOf(code);
    auto access = [](void* context, KOSEventAccessorProc accessor) {
        return accessor != nullptr ? static_cast<KOMObject*>(accessor(context, 1)) : nullptr;
    };
    if (group == KOM_GROUP_OBJECT && what == KOM_CODE_METADATA) {
        const auto* r = static_cast<const KOM_METADATA_RECORD*>(event->GetData());
        const auto* key = r->keyAccessor != nullptr ? static_cast<const char16_t*>(r->keyAccessor(
                                                          const_cast<char16_t*>(r->key), 1))
                                                    : nullptr;
        OnQuestionChangeMode(access(r->object, r->objectAccessor), key);
    } else if (group == KOM_GROUP_CHILDREN && (what == KOM_CODE_CHILD_ADDED || what == KOM_CODE_CHILD_REMOVED)) {
        const auto* r = static_cast<const KOM_CHILD_RECORD*>(event->GetData());
        KOMObject* child = access(r->child, r->childAccessor);
        if (child == nullptr) return;
        if (what == KOM_CODE_CHILD_ADDED) {
            if (child->GetType() == KOM_TYPE_MULTIMEDIA)
                Track(child);
            else if (IsContainer(child))
                Scan(child);
        } else if (IsContainer(child)) {
            UntrackAll(child);
        } else {
            Untrack(child);
        }
    } else if (group == KOM_GROUP_DOCUMENT && what == KOM_CODE_CURRENT_PAGE) {
        const auto* r = static_cast<const KOM_CHILD_RECORD*>(event->GetData());
        OnCurrentPageChanged(access(r->child, r->childAccessor));
    }
}

// ---- the manager's host ----

void KSAVoteViewWindow::OnDeviceConnectionChanged(KVDDevice*) { UpdateDeviceConnected(); }

void KSAVoteViewWindow::OnSessionChanged() { m_asked.clear(); }

void KSAVoteViewWindow::OnAssessmentStarted() { UpdateQuestionModes(); }

void KSAVoteViewWindow::OnAssessmentStopped()
{
    WriteQuestionResults();
    WriteSessionResults();
    UpdateQuestionModes();
}

void KSAVoteViewWindow::GetQuestion(bool all, int32_t, int32_t)
{
    if (!m_voteManager.IsValid() || !m_assessment.IsValid() || !m_document.IsValid()) return;
    m_assessment->Clear();
    KDKPtr<KVMSession> session;
    if (!m_voteManager->GetSession(&session) || !session.IsValid()) {
        m_voteManager->StartSession(kSessionTest);
        session.Release();
        m_voteManager->GetSession(&session);
    }
    if (!session.IsValid()) return;
    if (all) {
        ForEachQuestionPage([&](KOMObject* page, KOMObject* object) {
            KDKPtr<KVMQuestion> question;
            if (KSABuildVoteQuestion(QuestionBlock(object).Get(), session.Get(), page, &question))
                m_assessment->AddTail(question.Get());
        });
    } else {
        KDKPtr<KOMObject> object = CurrentQuestion();
        if (!object.IsValid()) return;
        if (m_asked.contains(object->GetId()) &&
            AskHook()(m_dock.Get(), Text(u"STR_NOTEBOOK_NAME"), Text(u"STR_ASK_QUESTION_AGAIN"), kYesNo) != kAnswerYes)
            return;
        KDKPtr<KVMQuestion> question;
        if (KSABuildVoteQuestion(QuestionBlock(object.Get()).Get(), session.Get(), PageOf(object.Get()).Get(),
                                 &question)) {
            m_asked[object->GetId()] = question;
            m_assessment->AddTail(question.Get());
        }
    }
    if (!m_assessment->IsEmpty() && m_voteManager->StartAssessment(m_assessment.Get(), all)) UpdateQuestionModes();
}

bool KSAVoteViewWindow::HasQuestions(bool all)
{
    return all ? !m_questions.empty() : CurrentQuestion().IsValid();
}

bool KSAVoteViewWindow::GetQuestions(KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> list;
    if (!m_document.IsValid() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return false;
    ForEachQuestionPage([&](KOMObject*, KOMObject* question) {
        if (KDKPtr<KOSXMLElement> block = QuestionBlock(question); block.IsValid()) list->AddTail(block.Get());
    });
    if (list->IsEmpty()) return false;
    *out = list.Get();
    (*out)->AddRef();
    return true;
}

bool KSAVoteViewWindow::GetQuestionImage(uint32_t number, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    auto it = m_numbers.find(number);
    if (it == m_numbers.end()) return false;
    bool made = false;
    ForEachQuestionPage([&](KOMObject* page, KOMObject*) {
        if (!made && page->GetId() == it->second) made = KSARenderPageImage(page, out);
    });
    return made;
}

void KSAVoteViewWindow::OnSettingsChanged() { UpdateRainbow(); }

void KSAVoteViewWindow::WriteQuestionResults()
{
    if (m_questionResultHolders.empty() || !m_voteManager.IsValid() || !m_assessment.IsValid() ||
        m_assessment->GetCount() != 1)
        return;
    KOSInterface* question = nullptr;
    KDKPtr<KOSXMLElement> result;
    if (!m_assessment->GetHead(&question) || question == nullptr ||
        !m_voteManager->GetQuestionResult(static_cast<KVMQuestion*>(question), &result) || !result.IsValid())
        return;
    for (const KDKPtr<KOMObject>& holder : std::vector<KDKPtr<KOMObject>>(m_questionResultHolders))
        holder->SetMetaData(KSA_VOTE_QUESTION_RESULT, result.Get(), kSavedFlags);
}

void KSAVoteViewWindow::WriteSessionResults()
{
    if (m_sessionResultHolders.empty() || !m_voteManager.IsValid()) return;
    KDKPtr<KOSXMLElement> result;
    if (!m_voteManager->GetSessionResult(nullptr, &result) || !result.IsValid()) return;
    for (const KDKPtr<KOMObject>& holder : std::vector<KDKPtr<KOMObject>>(m_sessionResultHolders))
        holder->SetMetaData(KSA_VOTE_SESSION_RESULT, result.Get(), kSavedFlags);
}
