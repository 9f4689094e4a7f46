#include "KICReviewActivityStep.h"

#include <algorithm>
#include <cmath>

#include "KICLessonCommon.h"
#include "KICStepCommon.h"
#include "KICWizardHelpers.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityItem.h"
#include "kom/KOMTypes.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr char kSource[] = "KICReviewActivityStep.cpp";
constexpr uint8_t kTab = 73;

KDKPtr<KWSWindow> Element(KWSWindow* parent, const char16_t* name)
{
    KDKPtr<KWSWindow> element;
    if (parent == nullptr || !parent->GetElement(name, true, &element)) element.Release();
    return element;
}

KDKPtr<KWSEditWindow> TextOf(KWSWindow* window)
{
    KDKPtr<KWSEditWindow> text;
    if (window != nullptr) window->QueryInterface(&IID_KWSEditWindow, reinterpret_cast<void**>(&text));
    return text;
}

} // namespace

KICReviewActivityStep::KICReviewActivityStep(KICActivityWizardManagerCallback* manager) : m_manager(manager)
{
    m_title = KICModuleString(u"STR_LABEL_REVIEW");
    m_label = KICModuleString(u"STR_OBJECTIVE");
    m_font = KDKGetDefaultFontName();
    if (m_manager.IsValid() && m_manager->GetLocale() != nullptr) m_locale = *m_manager->GetLocale();
    m_data.Attach(new KICActivityData());
    m_measure = CreateMeasureGraphics();
    KWSWindow* pane = m_manager.IsValid() ? m_manager->GetWizardPane() : nullptr;
    if (pane == nullptr || !KDKWindowFactory.IsValid()) return;
    pane->GetClientSize(&m_clientWidth, &m_clientHeight);
    if (!KDKWindowFactory->CreateWindow(u"****Review Activity Window****", 0, 0, m_clientWidth, m_clientHeight,
                                        KIC_STEP_CHILD_STYLE, 0, pane, &m_window) ||
        m_window == nullptr)
        return;
    if (KDKWindowTable.IsValid() &&
        KDKWindowTable->CreateLayoutWindow(u"LAYOUT_OBJECTIVE", 0, 0, 0, 0, KIC_STEP_CHILD_STYLE, 0, m_window, &m_layout) &&
        m_layout.IsValid()) {
        m_helpButton = Element(m_layout.Get(), u"BUTTON_OBJECTIVE_HELP");
        m_textBox = Element(m_layout.Get(), u"EDIT_OBJECTIVE_TEXT_BOX");
        m_labelWindow = Element(m_layout.Get(), u"TEXT_OBJECTIVE_LABEL");
        m_layout->UpdateLayout(true);
    }
    if (m_helpButton.IsValid()) m_helpButton->AddToolTip(KICModuleString(u"STR_TOOLTIP_OBJECTIVE_HELP_BUTTON"), nullptr);
    if (auto text = TextOf(m_textBox.Get()); text.IsValid()) text->SetTextLimit(kObjectiveLimit);
    // The first layout: the preview above, the objective row at the bottom.
    float m = 0, labelY = 0;
    if (m_labelWindow.IsValid()) m_labelWindow->GetPosition(&m, &labelY);
    m_previewArea = KOSRECT{10, 10, m_clientWidth - 20, (m_clientHeight - (2 * m + 40)) - 30};
    LayoutObjectiveRow(m_previewArea.right, -1);
    if (KDKRoot.IsValid()) KDKRoot->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&m_objects));
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KICReviewActivityStep::~KICReviewActivityStep()
{
    KICCloseStepWindow(m_window, m_listener.Get());
}

bool KICReviewActivityStep::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface, IID_KICActivityWizardView);
}

bool KICReviewActivityStep::EnsureTransform()
{
    if (m_transform.IsValid()) return true;
    KOSTransform* transform = nullptr;
    if (!CreateFitTransform(&transform, m_page.Get(), m_previewArea.left, m_previewArea.top,
                            m_previewArea.left + m_previewArea.right, m_previewArea.top + m_previewArea.bottom))
        return false;
    m_transform.Attach(transform);
    return true;
}

void KICReviewActivityStep::PositionObjectiveLayout()
{
    static constexpr char kFunction[] = "KICReviewActivityStep::PositionObjectiveLayoutWindow";
    if (!m_page.IsValid()) {
        KIC_LOG(kFunction, 2, u"Page is invalid, unable to create the Objective Layout Window.");
        return;
    }
    if (!EnsureTransform()) {
        KIC_LOG(kFunction, 2, u"Failed to create transform for the image, Review step.");
        return;
    }
    KOSRECT page{};
    m_page->GetBoundingRect(&page);
    LayoutObjectiveRow((page.right - page.left) * static_cast<float>(m_transform->GetScaleX()), m_previewArea.bottom + 20);
}

void KICReviewActivityStep::LayoutObjectiveRow(float width, float top)
{
    if (!m_layout.IsValid() || !m_textBox.IsValid() || !m_helpButton.IsValid() || !m_labelWindow.IsValid()) return;
    float m = 0, labelY = 0, labelWidth = 0, labelHeight = 0, buttonWidth = 0, buttonHeight = 0;
    m_labelWindow->GetPosition(&m, &labelY);
    m_labelWindow->GetSize(&labelWidth, &labelHeight);
    m_helpButton->GetSize(&buttonWidth, &buttonHeight);
    const float boxWidth = (width - 3 * m) - labelWidth - buttonWidth;
    m_textBox->SetSize(boxWidth, 40);
    float boxX = 0, boxY = 0, buttonX = 0, buttonY = 0, layoutWidth = 0, layoutHeight = 0;
    m_textBox->GetPosition(&boxX, &boxY);
    m_helpButton->GetPosition(&buttonX, &buttonY);
    m_helpButton->SetPosition(boxX + boxWidth + m, buttonY);
    m_layout->GetSize(&layoutWidth, &layoutHeight);
    layoutWidth = boxX + boxWidth + m + buttonWidth + m;
    m_layout->SetSize(layoutWidth, layoutHeight);
    m_layout->SetPosition((m_clientWidth - layoutWidth) / 2, top >= 0 ? top : (m_clientHeight - 10) - layoutHeight);
}

int32_t KICReviewActivityStep::Initialize(KICActivityData* activity, KICActivityDataDTO* saved, bool)
{
    static constexpr char kFunction[] = "KICReviewActivityStep::Initialize";
    m_itemFontSize = kLargestFont;
    m_records.clear();
    m_homes.clear();
    if (activity == nullptr) return 0;
    m_data->SetMode(activity->GetMode());
    m_data->SetAges(activity->GetAges());
    if (activity->GetTemplatePage().IsValid()) m_data->SetTemplatePage(activity->GetTemplatePage().Get());
    if (KDKPtr<KICTemplateInfo> info = activity->GetTemplate(); info.IsValid()) {
        info->AddRef();
        m_data->SetTemplate(info.Get());
    }
    m_data->SetFeedback(activity->GetFeedback());
    m_page.Release();
    m_layer.Release();
    if (KDKPtr<KOMObject> page = activity->GetTemplatePage(); page.IsValid())
        page->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&m_page));
    if (m_page.IsValid() && m_page->GetCurrentLayer(&m_layer) && m_layer.IsValid()) {
        const uint32_t count = m_layer->GetChildCount();
        KIC_LOG(kFunction, 0, u"Entering KICReviewActivityStep::Initialize(), Number of objects on the page -- %d",
                static_cast<int>(count));
        for (uint32_t i = count; i > 0; --i) {
            KIC_LOG(kFunction, 0, u"Removing Object # %d", static_cast<int>(i));
            m_layer->RemoveObjectAt(i - 1);
        }
    }
    PositionObjectiveLayout();
    auto text = TextOf(m_textBox.Get());
    if (text.IsValid()) {
        if (m_first) {
            KDKString objective;
            if (saved != nullptr) objective = saved->Objective;
            else if (KDKPtr<KICTemplateInfo> info = activity->GetTemplate(); info.IsValid()) objective = info->GetObjective();
            text->SetWindowText(objective.GetBuffer() != nullptr ? objective.GetBuffer() : u"");
            m_textBox->SetFocus();
            m_first = false;
        }
        KDKPtr<KOSString> current;
        const int32_t end = text->GetWindowText(&current) && current.IsValid()
                                ? static_cast<int32_t>(std::u16string(current->GetBuffer()).size())
                                : 0;
        text->SetSelection(end, end);
    }
    if (m_layer.IsValid() && m_objects.IsValid()) {
        SetupCategoryTextAreas();
        KIC_LOG(kFunction, 0, u"Number of Objects on the page -- %d", static_cast<int>(m_layer->GetChildCount()));
        std::vector<KDKPtr<KICActivityItemDAO>> items;
        KDKPtr<KOSCollection> pool;
        if (activity->GetChoicePool(&pool) && pool.IsValid())
            for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(pool.Get())) items.emplace_back(item);
        LayoutHomeLocations(static_cast<uint32_t>(items.size()));
        CreateItemObjects(items, activity->GetMode());
        AlignRowsAndAddItems();
        AddClip();
    }
    if (m_textBox.IsValid()) m_textBox->SetFocus();
    return 0;
}

void KICReviewActivityStep::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (!m_manager.IsValid()) return;
    KWSModalDialogWindow* wizard = m_manager->GetWizardWindow();
    if (key == KIC_KEY_ESCAPE) {
        if (wizard != nullptr) wizard->Close();
    } else if (key == kTab && IsWindow(window, m_textBox.Get()) && wizard != nullptr) {
        KDKPtr<KWSWindow> back;
        if (wizard->GetElement(u"BUTTON_BACK", true, &back) && back.IsValid()) back->SetFocus();
    }
}

void KICReviewActivityStep::OnCommand(KWSWindow* window, uint16_t)
{
    if (IsWindow(window, m_helpButton.Get())) KDKShowHelp(KIC_ACTIVITY_HELP_FOLDER u"Write an Objective.htm");
}

void KICReviewActivityStep::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    static constexpr char kFunction[] = "KICReviewActivityStep::OnPaint";
    if (graphics == nullptr || window == nullptr) return;
    const uint32_t face = KICDialogFaceColour();
    if (IsWindow(window, m_window)) {
        KICPaintStepFrame(graphics, m_clientWidth, m_clientHeight);
        if (!m_page.IsValid()) return;
        if (!EnsureTransform()) {
            KIC_LOG(kFunction, 2, u"Failed to create transform for the image, Review step.");
            return;
        }
        graphics->SetTransform(m_transform.Get());
        m_page->Draw(graphics, 0);
        graphics->SetClip(nullptr, 0);
        graphics->SetTransform(nullptr);
    } else if (IsWindow(window, m_layout.Get())) {
        float width = 0, height = 0;
        window->GetClientSize(&width, &height);
        graphics->FillRectangle(0, 0, width, height, face);
    }
}
