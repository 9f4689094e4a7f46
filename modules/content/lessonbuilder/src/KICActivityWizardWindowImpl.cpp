#include "kic/KICActivityWizardWindowImpl.h"

#include "KICLessonCommon.h"
#include "KICWizardStepFactory.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kom/KOMObjectFactory.h"
#include "kws/KWSImageWindow.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"

namespace {

// The wizard's own four steps unless a test puts others in their place.
KICActivityWizardStepFactory g_stepFactory = &KICMakeWizardStep;

constexpr const char16_t* kIndicatorNames[] = {u"IMAGE_BUTTON_DEFINE", u"IMAGE_BUTTON_SELECT", u"IMAGE_BUTTON_REFINE",
                                               u"IMAGE_BUTTON_REVIEW"};
constexpr const char16_t* kButtonNames[] = {u"BUTTON_BACK", u"BUTTON_NEXT", u"BUTTON_CANCEL", u"BUTTON_HELP",
                                            u"BUTTON_FINISH"};
constexpr size_t kBack = 0, kNext = 1, kFinish = 4;

// Dialog style and placement of the wizard (caption, close box; centred over the owner).
constexpr uint32_t kDialogStyle = 0x40A0;
constexpr uint32_t kDialogPlacement = 0x22;

// Sets the label of a button or text window.
void SetLabel(KWSWindow* window, const char16_t* text)
{
    KDKPtr<KWSTextWindow> label;
    if (window != nullptr && window->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&label)) &&
        label.IsValid())
        label->SetWindowText(text);
}

KDKString ModuleString(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? KDKString(text) : KDKString(name);
}

} // namespace

KICActivityWizardWindowImpl::KICActivityWizardWindowImpl() : m_title(ModuleString(u"STR_WIZARD_DIALOG_TITLE")) {}

KICActivityWizardWindowImpl::~KICActivityWizardWindowImpl() = default;

bool KICActivityWizardWindowImpl::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(static_cast<KICRefCounted<KICActivityWizardWindow>*>(this), id, out, IID_KOSInterface);
}

void KICActivityWizardWindowImpl::SetStepFactory(KICActivityWizardStepFactory factory)
{
    g_stepFactory = factory != nullptr ? factory : &KICMakeWizardStep;
}

const char16_t* KICActivityWizardWindowImpl::HelpTopic(uint32_t step)
{
    switch (step) {
    case 0: return u"AW_1_Define.htm";
    case 1: return u"AW_2_Select.htm";
    case 2: return u"AW_3_Refine.htm";
    case 3: return u"AW_4_Review.htm";
    default: return u"Activity Wizard.htm";
    }
}

void KICActivityWizardWindowImpl::MeasureLayout(const char16_t* text, float* width, float* height)
{
    *width = *height = 0;
    if (!KDKWindowFactory.IsValid()) return;
    KDKPtr<KWSLayoutWindow> layout;
    if (!KDKWindowFactory->CreateLayoutWindow(u"MEAURE_LAYOUT_WINDOW", 0, 0, 0, 0, 0, 0, nullptr, &layout) ||
        !layout.IsValid())
        return;
    KDKPtr<KWSWindow> button;
    if (KDKWindowFactory->CreateButtonWindow(u"MEAURE_BUTTON_WINDOW", 0, 0, 0, 0, 0, 0, layout.Get(), 0, nullptr,
                                             &button) &&
        button.IsValid()) {
        SetLabel(button.Get(), text != nullptr ? text : u"");
        KWS_LAYOUT_PROPERTIES properties{};
        layout->AddWindow(button.Get(), layout.Get(), KWS_POSITION_INSIDE, &properties);
        layout->UpdateLayout(true);
        button->GetSize(width, height);
    }
    layout->Close();
}

uint32_t KICActivityWizardWindowImpl::Run(KWSWindow* parent, uint32_t mode, KOSXMLElement* saved)
{
    m_mode = mode;
    m_saved = saved;
    if (mode > 2 || ((mode == 1 || mode == 2) && saved == nullptr)) return KIC_WIZARD_RESULT_CANCELLED;
    if (mode == 1) m_title = ModuleString(u"STR_EDIT_ACTIVITY");
    if (mode == 2) m_title = ModuleString(u"STR_UPDATE_CHOICES");
    m_manager.Attach(new KICActivityWizardMgr(this));
    m_manager->SetTitle(m_title.GetBuffer());
    KDKArray<KIC_DEFINE_ACTIVITY_DATA> subjects;
    if (!m_manager->AvailableSubjects(subjects)) {
        Message(nullptr, u"STR_ERROR_ACTIVITY_WIZARD_NO_DATA");
        return KIC_WIZARD_RESULT_CANCELLED;
    }
    if (!KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_WIZARD_WINDOW", 0, 0, 365.0f, 325.0f, kDialogStyle,
                                                 kDialogPlacement, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return KIC_WIZARD_RESULT_CANCELLED;
    }
    m_window->AddListener(m_listener.Get());
    m_window->DoModal(parent);
    const uint32_t result = m_manager->GetResult();
    m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
    return result;
}

bool KICActivityWizardWindowImpl::GetActivityPage(KOMDocumentObject** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOMObjectFactory> factory;
    KDKPtr<KICActivityData> activity;
    if (!KDKRoot.IsValid() || !KDKRoot->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&factory)) ||
        !factory.IsValid() || !m_manager.IsValid() || !m_manager->GetActivityData(&activity))
        return false;
    KDKPtr<KOMObject> page = activity->GetTemplatePage();
    KDKPtr<KOSList> pages;
    pages.Attach(KICNewList());
    if (!page.IsValid() || !pages.IsValid()) return false;
    pages->AddTail(page.Get());
    return factory->CreateDocument(pages.Get(), out) && *out != nullptr;
}

bool KICActivityWizardWindowImpl::ResetSteps()
{
    if (m_steps.size() > KIC_STEP_REFINE && m_steps[KIC_STEP_REFINE].IsValid()) m_steps[KIC_STEP_REFINE]->ReleasePanels();
    for (auto& step : m_steps) step.Release();
    m_steps.clear();
    return true;
}

void KICActivityWizardWindowImpl::SetButtonEnabled(size_t index, bool enabled)
{
    if (index < m_buttons.size()) m_buttons[index]->SetEnabled(enabled);
}

void KICActivityWizardWindowImpl::EnableNext()
{
    for (auto& button : m_buttons)
        if (button->GetID() == m_nextId) button->SetEnabled(true);
}

void KICActivityWizardWindowImpl::DisableNext()
{
    for (auto& button : m_buttons)
        if (button->GetID() == m_nextId) button->SetEnabled(false);
}

void KICActivityWizardWindowImpl::Message(KWSWindow* parent, const char16_t* name)
{
    KDKMessageBox(parent, m_title.GetBuffer(), ModuleString(name).GetBuffer(), 1);
}

void KICActivityWizardWindowImpl::Close()
{
    if (m_window != nullptr) m_window->EndModal(0);
}

void KICActivityWizardWindowImpl::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() == 0 || window->GetID() != m_window->GetID()) return;
    for (int step = 1; step <= 4; ++step) {
        KDKString selected, up;
        selected.Format(u"BUTTON_%d_SELECTED", step);
        up.Format(u"BUTTON_%d_UP", step);
        KDKPtr<KGSImage> on, off;
        if (KDKGetImage(selected.GetBuffer(), &on) && KDKGetImage(up.GetBuffer(), &off))
            m_indicatorImages.emplace_back(on, off);
    }
    for (const char16_t* name : kIndicatorNames) {
        KDKPtr<KWSWindow> element;
        if (m_window->GetElement(name, true, &element) && element.IsValid()) m_indicators.push_back(element);
    }
    for (size_t i = 0; i < std::size(kButtonNames); ++i) {
        KDKPtr<KWSWindow> button;
        if (!m_window->GetElement(kButtonNames[i], true, &button) || !button.IsValid()) continue;
        const uint32_t id = button->GetID();
        uint32_t* ids[] = {&m_backId, &m_nextId, &m_cancelId, &m_helpId, &m_finishId};
        *ids[i] = id;
        m_buttons.push_back(button);
        m_buttonCommands.push_back(KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(kButtonNames[i]) : 0);
        if (i == kBack || i == kNext || i == kFinish) button->SetEnabled(false);
    }
    CreateSteps();
    m_window->UpdateLayout(true);
    // Laying out shows what it places: only the current step's window stays visible.
    if (m_manager->GetResult() == KIC_WIZARD_RESULT_CLOSED) ShowStep(m_manager->GetCurrentStep());
    if (m_buttons.size() > kFinish) m_buttons[kFinish]->SetVisible(false);
    m_window->SetFocus();
}

int32_t KICActivityWizardWindowImpl::RestoreSavedActivity()
{
    KDKPtr<KICActivityData> activity;
    m_manager->GetActivityData(&activity);
    KDKPtr<KICActivityDataDTO> reader;
    reader.Attach(new KICActivityDataDTO());
    if (!reader->Load(m_saved.Get())) return -1;
    const bool update = m_mode == 2;
    for (uint32_t i = 0; i < m_steps.size() && i < KIC_STEP_COUNT; ++i) {
        if (m_steps[i]->Initialize(activity.Get(), reader.Get(), update) != 0) return i == KIC_STEP_REVIEW ? 3 : i;
        if (i < KIC_STEP_REVIEW) m_steps[i]->StoreChoices(activity.Get());
    }
    return m_steps.size() == KIC_STEP_COUNT ? 3 : static_cast<int32_t>(m_steps.size());
}

void KICActivityWizardWindowImpl::CreateSteps()
{
    if (!m_window->GetElement(u"GROUP_WIZARD_PANE", true, &m_pane) || !m_pane.IsValid()) {
        m_pane.Release();
        return;
    }
    for (uint32_t i = 0; i < KIC_STEP_COUNT; ++i) {
        KDKPtr<KICActivityWizardView> step;
        if (g_stepFactory == nullptr || !g_stepFactory(i, m_manager.Get(), m_pane.Get(), &step) || !step.IsValid())
            break;
        m_steps.push_back(step);
        KWSWindow* stepWindow = step->GetWindow();
        if (stepWindow == nullptr) continue;
        // The whole pane: a share of its container's size (the same size as a containing window
        // would leave the step with none).
        KWS_LAYOUT_PROPERTIES properties{};
        properties.flags = KWS_LAYOUT_SIZE;
        properties.widthUnit = properties.heightUnit = KWS_UNIT_PERCENT;
        properties.width = properties.height = 100;
        m_window->AddWindow(stepWindow, m_pane.Get(), KWS_POSITION_INSIDE, &properties);
        stepWindow->SetVisible(false);
    }
    uint32_t start = KIC_STEP_DEFINE;
    bool ok = true;
    if (m_saved.IsValid()) {
        const int32_t reached = RestoreSavedActivity();
        ok = reached == 3;
        start = KIC_STEP_REFINE;
    }
    m_window->SetText(m_title.GetBuffer());
    if (ok && m_mode == 2) {
        KDKPtr<KICActivityData> activity;
        m_manager->GetActivityData(&activity);
        m_steps[KIC_STEP_REVIEW]->StoreChoices(activity.Get());
        m_manager->SetResult(KIC_WIZARD_RESULT_FINISHED);
        Close();
        return;
    }
    if (!ok) {
        m_manager->SetResult(m_mode == 2   ? KIC_WIZARD_RESULT_UPDATE_FAILED
                             : m_mode == 1 ? KIC_WIZARD_RESULT_EDIT_FAILED
                                           : KIC_WIZARD_RESULT_CANCELLED);
        Close();
        return;
    }
    if (start < m_steps.size() && m_steps[start]->GetWindow() != nullptr) m_steps[start]->GetWindow()->SetVisible(true);
    m_manager->SetCurrentStep(start);
    UpdateIndicators(start);
    SetButtonEnabled(kBack, start != KIC_STEP_DEFINE);
    m_pane->SetVisible(true);
    m_window->GetElement(u"LABEL_INSTRUCTION_1", true, &m_instruction);
    UpdateInstruction();
}

void KICActivityWizardWindowImpl::UpdateIndicators(uint32_t step)
{
    if (step > 3) return;
    for (size_t i = 0; i < m_indicators.size() && i < m_indicatorImages.size(); ++i) {
        KDKPtr<KWSImageWindow> image;
        if (m_indicators[i]->QueryInterface(&IID_KWSImageWindow, reinterpret_cast<void**>(&image)) && image.IsValid())
            image->SetImage(i == step ? m_indicatorImages[i].first.Get() : m_indicatorImages[i].second.Get());
    }
}

void KICActivityWizardWindowImpl::UpdateInstruction()
{
    const uint32_t step = m_manager->GetCurrentStep();
    if (!m_instruction.IsValid() || step > 3) return;
    KDKString name;
    name.Format(u"STR_INSTRUCTION_PAGE_%d", static_cast<int>(step + 1));
    SetLabel(m_instruction.Get(), ModuleString(name.GetBuffer()).GetBuffer());
}

void KICActivityWizardWindowImpl::SetNextText(const char16_t* name)
{
    if (m_buttons.size() > kNext && m_buttons[kNext]->GetID() == m_nextId)
        SetLabel(m_buttons[kNext].Get(), ModuleString(name).GetBuffer());
}

void KICActivityWizardWindowImpl::ShowStep(uint32_t shown)
{
    for (uint32_t i = 0; i < m_steps.size(); ++i)
        if (KWSWindow* w = m_steps[i]->GetWindow(); w != nullptr) w->SetVisible(i == shown);
}

void KICActivityWizardWindowImpl::OnCommand(KWSWindow* window, uint16_t command)
{
    const uint32_t source = window != nullptr ? window->GetID() : 0;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const uint32_t id = m_buttons[i]->GetID();
        if (source != id && (command == 0 || command != m_buttonCommands[i])) continue;
        if (id == m_cancelId) {
            m_manager->SetResult(KIC_WIZARD_RESULT_CANCELLED);
            Close();
        } else if (id == m_helpId) {
            // The step's page lies in the help's folder on making activities.
            const std::u16string topic =
                std::u16string(KIC_ACTIVITY_HELP_FOLDER) + HelpTopic(m_manager->GetCurrentStep());
            KDKShowHelp(topic.c_str());
        } else if (id == m_nextId) {
            Next();
        } else if (id == m_backId) {
            Back();
        }
        return;
    }
}

bool KICActivityWizardWindowImpl::AllChoicesMade()
{
    KDKPtr<KICActivityData> activity;
    m_manager->GetActivityData(&activity);
    KDKPtr<KICTemplateInfo> info = activity->GetTemplate();
    if (info->GetTopicCount() == 0) return false;
    const KDKString topicSelect = ModuleString(u"STR_TOPIC_SELECT"), categorySelect = ModuleString(u"STR_CATEGORY_SELECT");
    auto chosen = [](KWSListWindow* list, const KDKString& placeholder) {
        KDKPtr<KOSString> text;
        if (list == nullptr || list->GetSelectedCount() == 0) return false;
        return list->GetItemText(list->GetSelectedItem(), &text) && text.IsValid() && placeholder != text->GetBuffer();
    };
    for (uint32_t t = 0; t < info->GetTopicCount(); ++t) {
        const KIC_TOPIC_DATA topic = info->GetTopic(t);
        if (!chosen(topic.DropDown.Get(), topicSelect)) return false;
        for (const KIC_CATEGORY_DATA& category : KICValues(topic.Categories))
            if (!chosen(category.DropDown.Get(), categorySelect)) return false;
    }
    return true;
}

bool KICActivityWizardWindowImpl::HasValidItems()
{
    KDKPtr<KOSList> buckets;
    if (!m_manager->GetBuckets(&buckets) || !buckets.IsValid()) return false;
    const int32_t mode = m_manager->GetSupportedMode();
    for (KICActivityBucketDAO* bucket : KICElements<KICActivityBucketDAO>(buckets.Get())) {
        KDKPtr<KOSString> name;
        if (bucket->GetProperty(m_manager->GetLocale()->GetBuffer(), &name) && name.IsValid() &&
            name->GetLength() > 0 && bucket->CountItems(mode, KIC_INCLUSION_ANY) > 0)
            return true;
    }
    return false;
}

void KICActivityWizardWindowImpl::Next()
{
    KDKPtr<KICActivityData> activity;
    m_manager->GetActivityData(&activity);
    const uint32_t step = m_manager->GetCurrentStep();
    if (step >= m_steps.size()) return;
    switch (step) {
    case KIC_STEP_DEFINE: {
        KDKPtr<KICActivityData> fresh;
        fresh.Attach(new KICActivityData());
        m_steps[KIC_STEP_DEFINE]->StoreChoices(fresh.Get());
        // The template counts as changed by its package: two templates may share a name.
        const bool changed = fresh->GetSubjectName() != activity->GetSubjectName().GetBuffer() ||
                             !KICActivityWizardMgr::CompareAgeLists(fresh->GetAges(), activity->GetAges()) ||
                             fresh->GetTemplate()->GetPath() != activity->GetTemplate()->GetPath().GetBuffer();
        int32_t answer = 0;
        if (changed) {
            activity->SetChanged(true);
            activity->SetSubjectName(fresh->GetSubjectName());
            activity->SetSubject(fresh->GetSubject());
            activity->SetAges(fresh->GetAges());
            KDKPtr<KICTemplateInfo> chosen = fresh->GetTemplate();
            chosen->AddRef();
            activity->SetTemplate(chosen.Get());
            answer = m_steps.size() > KIC_STEP_SELECT ? m_steps[KIC_STEP_SELECT]->Initialize(activity.Get(), nullptr, false)
                                                      : 1;
            if (answer != 0) {
                activity->SetSubjectName(u"");
                activity->SetSubject(u"");
            } else {
                DisableNext();
            }
        } else if (!AllChoicesMade()) {
            DisableNext();
        }
        if (answer == 0) {
            ShowStep(KIC_STEP_SELECT);
            SetButtonEnabled(kBack, true);
            m_manager->SetCurrentStep(KIC_STEP_SELECT);
            UpdateIndicators(KIC_STEP_SELECT);
            UpdateInstruction();
        } else {
            Message(m_window, answer == 2 ? u"STR_ERROR_TEMPLATE_NO_TRANSLATIONS" : u"STR_ERROR_TEMPLATE_NOT_ENOUGH_ITEMS");
        }
        break;
    }
    case KIC_STEP_SELECT:
        m_steps[KIC_STEP_SELECT]->StoreChoices(activity.Get());
        if (m_steps.size() > KIC_STEP_REFINE) m_steps[KIC_STEP_REFINE]->Initialize(activity.Get(), nullptr, false);
        if (!HasValidItems()) {
            Message(m_window, u"STR_ERROR_TEMPLATE_NO_VALID_ITEMS");
            break;
        }
        ShowStep(KIC_STEP_REFINE);
        m_manager->SetCurrentStep(KIC_STEP_REFINE);
        UpdateIndicators(KIC_STEP_REFINE);
        UpdateInstruction();
        break;
    case KIC_STEP_REFINE:
        activity->SetChanged(false);
        m_steps[KIC_STEP_REFINE]->StoreChoices(activity.Get());
        if (m_steps.size() > KIC_STEP_REVIEW) m_steps[KIC_STEP_REVIEW]->Initialize(activity.Get(), nullptr, false);
        UpdateIndicators(KIC_STEP_REVIEW);
        ShowStep(KIC_STEP_REVIEW);
        m_manager->SetCurrentStep(KIC_STEP_REVIEW);
        UpdateInstruction();
        SetNextText(u"STR_FINISH_BUTTON");
        break;
    case KIC_STEP_REVIEW:
        m_steps[KIC_STEP_REVIEW]->StoreChoices(activity.Get());
        m_manager->SetResult(KIC_WIZARD_RESULT_FINISHED);
        Close();
        break;
    default: break;
    }
}

void KICActivityWizardWindowImpl::Back()
{
    KDKPtr<KICActivityData> activity;
    m_manager->GetActivityData(&activity);
    const uint32_t step = m_manager->GetCurrentStep();
    if (step >= m_steps.size()) return;
    switch (step) {
    case KIC_STEP_SELECT:
        m_steps[KIC_STEP_SELECT]->StoreChoices(activity.Get());
        ShowStep(KIC_STEP_DEFINE);
        UpdateIndicators(KIC_STEP_DEFINE);
        EnableNext();
        SetButtonEnabled(kBack, false);
        m_manager->SetCurrentStep(KIC_STEP_DEFINE);
        break;
    case KIC_STEP_REFINE:
        m_steps[KIC_STEP_REFINE]->StoreChoices(activity.Get());
        ShowStep(KIC_STEP_SELECT);
        SetButtonEnabled(kBack, true);
        EnableNext();
        UpdateIndicators(KIC_STEP_SELECT);
        m_manager->SetCurrentStep(KIC_STEP_SELECT);
        break;
    case KIC_STEP_REVIEW:
        SetNextText(u"STR_NEXT_BUTTON");
        ShowStep(KIC_STEP_REFINE);
        m_steps[KIC_STEP_REFINE]->Initialize(activity.Get(), nullptr, false);
        m_manager->SetCurrentStep(KIC_STEP_REFINE);
        UpdateIndicators(KIC_STEP_REFINE);
        EnableNext();
        break;
    default: break;
    }
    UpdateInstruction();
}
