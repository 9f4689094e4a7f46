#include "KICDefineActivityStep.h"

#include <algorithm>
#include <cmath>

#include "KICStepCommon.h"
#include "KICWizardHelpers.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityData.h"
#include "kic/KICTemplateInfo.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTypes.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr float kFontSize = 8.0f;
constexpr uint32_t kCentred = 0x12;
const char16_t* const kStripNames[] = {u"SubjectVirtualScrollWindow", u"AgeVirtualScrollWindow",
                                       u"TemplateVirtualScrollWindow"};
const char16_t* const kHeadingNames[] = {u"STR_LABEL_SUBJECT", u"STR_LABEL_GRADE", u"STR_LABEL_TEMPLATES"};

bool Available(const KIC_DEFINE_ACTIVITY_DATA& entry) { return entry.Available != 0 || entry.Enabled != 0; }

bool Intersects(const KOSRECT& a, const KOSRECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

// ---- The strips' selection callbacks ----

uint32_t KICDefineActivityStep::StripCallback::GetItemCount()
{
    return static_cast<uint32_t>(m_step->m_strips[m_strip].entries.size());
}

KOSRECT* KICDefineActivityStep::StripCallback::GetItemBounds(KOSRECT* out, uint32_t index)
{
    const auto& entries = m_step->m_strips[m_strip].entries;
    *out = index < entries.size() ? entries[index].hit : KOSRECT{};
    return out;
}

void KICDefineActivityStep::StripCallback::RequestRepaint()
{
    if (m_step->m_window != nullptr) m_step->m_window->Redraw(1, nullptr);
}

void KICDefineActivityStep::StripCallback::OnSelectionCommitted()
{
    switch (m_strip) {
    case SUBJECTS: m_step->OnSubjectChosen(1); break;
    case AGES: m_step->OnAgesChosen(1); break;
    default: m_step->OnTemplateChosen(1); break;
    }
}

bool KICDefineActivityStep::StripCallback::GetPointTransform(KOSTransform** out)
{
    *out = nullptr;
    KWSWindow* window = m_step->m_strips[m_strip].window.Get();
    if (window == nullptr || !KDKGeometryFactory.IsValid()) return false;
    const KOSRECT visible = m_step->VisibleContentRect(window);
    return KDKGeometryFactory->CreateTranslation(visible.left, visible.top, out) && *out != nullptr;
}

// ---- The step ----

KICDefineActivityStep::KICDefineActivityStep(KICActivityWizardManagerCallback* manager) : m_manager(manager)
{
    // 1. Texts and font.
    m_title = KICModuleString(u"STR_LABEL_DEFINE");
    for (uint32_t s = 0; s < STRIP_COUNT; ++s) m_strips[s].headingText = KICModuleString(kHeadingNames[s]);
    m_font = KDKGetDefaultFontName();
    // 2. The caption height: a two-line sample.
    if (KDKPtr<KGSGraphics> measure = CreateMeasureGraphics(); measure.IsValid()) {
        const KOSSIZE sample = measure->MeasureText(u"X\ng", m_font.GetBuffer(), kFontSize, 0, 0, kCentred);
        m_captionWidth = std::ceil(sample.width);
        m_captionHeight = std::ceil(sample.height);
    }
    // 3. The step window, filling the pane.
    KWSWindow* pane = m_manager.IsValid() ? m_manager->GetWizardPane() : nullptr;
    if (pane == nullptr || !KDKWindowFactory.IsValid()) return;
    pane->GetClientSize(&m_clientWidth, &m_clientHeight);
    if (!KDKWindowFactory->CreateWindow(u"****Define Step Window****", 0, 0, m_clientWidth, m_clientHeight,
                                        KWS_STYLE_VISIBLE | KWS_STYLE_DOUBLE_BUFFER, 0, pane, &m_window) ||
        m_window == nullptr)
        return;
    // 4. Layout; 5. the lists.
    ComputeLayout();
    KDKArray<KIC_DEFINE_ACTIVITY_DATA> subjects, ages, templates;
    m_manager->AvailableSubjects(subjects);
    m_manager->GetAgeRanges(ages);
    m_manager->AvailableTemplates(templates);
    SetEntries(SUBJECTS, subjects);
    SetEntries(AGES, ages);
    SetEntries(TEMPLATES, templates);
    // 6. The strip windows, scrolling by one entry; 7. their selection managers.
    KDKPtr<KOMObjectViewFactory> views;
    if (KDKRoot.IsValid()) KDKRoot->GetService(&IID_KOMObjectViewFactory, reinterpret_cast<KOSInterface**>(&views));
    for (uint32_t s = 0; s < STRIP_COUNT; ++s) {
        StripState& strip = m_strips[s];
        const KOSSIZE content = s == TEMPLATES ? KOSSIZE{m_stripWidth, m_stripHeight} : ContentSize(Strip(s));
        if (!KDKWindowFactory->CreateVirtualScrollWindow(kStripNames[s], strip.x, strip.y, m_stripWidth, m_stripHeight,
                                                         KWS_STYLE_VISIBLE | KWS_STYLE_FORWARD_EVENTS |
                                                             KWS_STYLE_WHOLE_BUFFER,
                                                         0, m_window, content.width, content.height, &strip.window) ||
            !strip.window.IsValid())
            continue;
        KDKPtr<KWSRangeWindow> bar;
        if (strip.window->GetScrollBar(KDK_SCROLL_BAR_HORIZONTAL, &bar) && bar.IsValid())
            bar->SetLineSize(static_cast<int32_t>(m_captionHeight + kPicture + kGap));
        strip.callback = std::make_unique<StripCallback>(this, Strip(s));
        if (views.IsValid())
            views->CreateSelectionManager(nullptr, strip.window.Get(), strip.callback.get(), 0, 0, 0, 2, 2, 0, 0, 0,
                                          0, kSelectionFill, kHeadingColour, kSelectionFill, kHeadingColour,
                                          &strip.selection);
    }
    // 8. The tiles; 9. the listener (the strips forward their events to the step window).
    for (uint32_t s = 0; s < STRIP_COUNT; ++s) LayoutItems(Strip(s));
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KICDefineActivityStep::~KICDefineActivityStep()
{
    for (StripState& strip : m_strips) strip.selection.Release();
    for (StripState& strip : m_strips) {
        if (strip.window.IsValid()) strip.window->Close();
        strip.window.Release();
    }
    KICCloseStepWindow(m_window, m_listener.Get());
}

bool KICDefineActivityStep::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface, IID_KICActivityWizardView);
}

void KICDefineActivityStep::ComputeLayout()
{
    const float rowHeight = static_cast<float>(static_cast<uint16_t>(std::ceil(15 + m_captionHeight + kPicture + 20)));
    m_scrollBarHeight = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemSize(2).y : 0;
    m_stripHeight = rowHeight - m_scrollBarHeight;
    m_stripWidth = m_clientWidth - 20;
    KDKPtr<KGSGraphics> measure = CreateMeasureGraphics();
    float top = 10;
    for (StripState& strip : m_strips) {
        KOSSIZE size{};
        if (measure.IsValid())
            size = measure->MeasureText(strip.headingText.GetBuffer(), m_font.GetBuffer(), kFontSize, 1, 0, 0);
        strip.heading = KOSRECT{10, top, 10 + size.width, top + size.height};
        strip.x = 10;
        strip.y = strip.heading.bottom;
        top = strip.y + m_stripHeight + 5 + 15;
    }
}

void KICDefineActivityStep::SetEntries(Strip strip, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& list)
{
    auto& entries = m_strips[strip].entries;
    entries.clear();
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        Entry entry;
        entry.data = list.GetAt(i);
        entries.push_back(std::move(entry));
    }
}

bool KICDefineActivityStep::LayoutItems(Strip strip)
{
    StripState& state = m_strips[strip];
    const float ch = m_captionHeight;
    float right = kGap;
    if (state.window.IsValid()) state.window->RemoveToolTips();
    for (Entry& entry : state.entries) {
        RenderTile(entry, kPicture, kPicture + ch);
        entry.picture = KOSRECT{right + ch, kGap, right + ch + kPicture, kGap + kPicture};
        if (state.window.IsValid()) {
            const float tip[4] = {entry.picture.left, entry.picture.top, entry.picture.right, entry.picture.bottom};
            state.window->AddToolTip(entry.data.Caption.GetBuffer(), tip);
        }
        entry.hit = Available(entry.data) ? KOSRECT{entry.picture.left - ch / 2, entry.picture.top,
                                                    entry.picture.right + ch / 2, entry.picture.bottom + ch}
                                          : KOSRECT{};
        right = entry.picture.right + kGap;
    }
    if (state.window.IsValid()) state.window->Redraw(1, nullptr);
    return true;
}

bool KICDefineActivityStep::RenderTile(Entry& entry, float width, float height)
{
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory.IsValid() ||
        !KDKGraphicsFactory->CreateBitmapGraphics(static_cast<uint32_t>(width), static_cast<uint32_t>(std::ceil(height)),
                                                  &graphics) ||
        !graphics.IsValid())
        return false;
    graphics->SetSmoothing(true);
    const uint32_t colour = Available(entry.data) ? 0xFF000000 : 0xFF969696;
    const KDKString caption = FitTextToRect(graphics.Get(), entry.data.Caption, 0, kPicture, width, height,
                                            m_font.GetBuffer(), kFontSize, 0, kCentred, -1);
    graphics->DrawText(caption.GetBuffer() != nullptr ? caption.GetBuffer() : u"", 0, kPicture, width, height,
                       m_font.GetBuffer(), kFontSize, 0, 0, kCentred, colour);
    if (entry.data.ShownImage.IsValid()) graphics->DrawImageStretched(entry.data.ShownImage.Get(), 0, 0, kPicture, kPicture);
    KGSImage* image = nullptr;
    if (!graphics->GetImage(&image) || image == nullptr) return false;
    entry.tile = image;
    return true;
}

KOSSIZE KICDefineActivityStep::ContentSize(Strip strip) const
{
    const float n = static_cast<float>(m_strips[strip].entries.size());
    return KOSSIZE{(m_captionHeight + kPicture + kGap) * n + kGap + m_captionHeight, m_stripHeight};
}

KOSRECT KICDefineActivityStep::VisibleContentRect(KWSWindow* window) const
{
    KOSRECT out{};
    if (window == nullptr) return out;
    for (uint32_t which : {KDK_SCROLL_BAR_HORIZONTAL, static_cast<uint32_t>(KWS_SCROLL_BAR_VERTICAL)}) {
        KDKPtr<KWSRangeWindow> bar;
        if (!window->GetScrollBar(which, &bar) || !bar.IsValid() || !bar->IsVisible()) continue;
        (which == KDK_SCROLL_BAR_HORIZONTAL ? out.left : out.top) = static_cast<float>(bar->GetRangePosition());
    }
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    out.right = out.left + width;
    out.bottom = out.top + height;
    return out;
}

int32_t KICDefineActivityStep::StripOf(KWSWindow* window) const
{
    if (window == nullptr) return -1;
    const uint32_t id = window->GetID();
    for (uint32_t s = 0; s < STRIP_COUNT; ++s)
        if (m_strips[s].window.IsValid() && m_strips[s].window->GetID() == id) return static_cast<int32_t>(s);
    return -1;
}

bool KICDefineActivityStep::IsStepWindow(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KICDefineActivityStep::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (graphics == nullptr) return;
    if (IsStepWindow(window)) {
        KICPaintStepFrame(graphics, m_clientWidth, m_clientHeight);
        for (const StripState& strip : m_strips)
            graphics->DrawText(strip.headingText.GetBuffer(), strip.heading.left, strip.heading.top,
                               strip.heading.right, strip.heading.bottom, m_font.GetBuffer(), kFontSize, 1, 0, 0,
                               kHeadingColour);
        return;
    }
    const int32_t strip = StripOf(window);
    if (strip < 0) return;
    DrawStrip(Strip(strip), graphics, update);
    const KOSRECT visible = VisibleContentRect(window);
    graphics->DrawRectangle(visible.left, visible.top, visible.right - 1, visible.bottom - 1, kFrameColour, 0, 0, 0,
                            false);
}

void KICDefineActivityStep::DrawStrip(Strip strip, KGSGraphics* graphics, const KOSRECT& update)
{
    const StripState& state = m_strips[strip];
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, 0xFFFFFFFF);
    const KOSRECT visible = VisibleContentRect(state.window.Get());
    for (const Entry& entry : state.entries)
        if (entry.tile.IsValid() && Intersects(entry.picture, visible))
            graphics->DrawImageAt(entry.tile.Get(), entry.picture.left, entry.picture.top);
    if (state.selection.IsValid()) state.selection->Draw(graphics);
}

void KICDefineActivityStep::OnMouseDown(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (window != nullptr) window->SetFocus();
}

void KICDefineActivityStep::OnKeyUp(KWSWindow*, uint8_t key)
{
    if (key == KIC_KEY_ESCAPE) KICCloseWizard(m_manager.Get());
}

void KICDefineActivityStep::OnRangeTrack(KWSWindow* window, int32_t position) { TrackScrollBar(window, position); }

void KICDefineActivityStep::OnRangeTrackEnd(KWSWindow* window, int32_t)
{
    if (window != nullptr) window->Redraw(1, nullptr);
}

// ---- Picks ----

void KICDefineActivityStep::OnSubjectChosen(uint8_t)
{
    KOMSelectionManager* subjects = m_strips[SUBJECTS].selection.Get();
    const int32_t focus = subjects != nullptr ? subjects->GetFocusItem() : -1;
    if (focus >= 0 && static_cast<size_t>(focus) < m_strips[SUBJECTS].entries.size()) {
        m_subject = std::make_unique<KIC_DEFINE_ACTIVITY_DATA>(m_strips[SUBJECTS].entries[focus].data);
        subjects->ClearSelection();
        subjects->SelectItem(static_cast<uint32_t>(focus));
        if (m_strips[AGES].selection.IsValid()) m_strips[AGES].selection->ClearSelection();
        KDKArray<KIC_DEFINE_ACTIVITY_DATA> ages;
        m_manager->AvailableAgeRanges(m_subject->Key, ages);
        SetEntries(AGES, ages);
        if (m_strips[TEMPLATES].selection.IsValid()) m_strips[TEMPLATES].selection->ClearSelection();
        OnAgesChosen(0);
        LayoutItems(AGES);
    }
    UpdateNext();
}

void KICDefineActivityStep::OnAgesChosen(uint8_t)
{
    m_ages.clear();
    KOMSelectionManager* selection = m_strips[AGES].selection.Get();
    for (uint32_t i = 0; selection != nullptr && i < m_strips[AGES].entries.size(); ++i)
        if (selection->IsItemSelected(i)) m_ages.push_back(m_strips[AGES].entries[i].data);
    SetTemplatesAvailable(!m_ages.empty());
    UpdateNext();
}

void KICDefineActivityStep::OnTemplateChosen(uint8_t)
{
    KOMSelectionManager* templates = m_strips[TEMPLATES].selection.Get();
    const int32_t focus = templates != nullptr ? templates->GetFocusItem() : -1;
    if (focus >= 0 && static_cast<size_t>(focus) < m_strips[TEMPLATES].entries.size()) {
        m_template = std::make_unique<KIC_DEFINE_ACTIVITY_DATA>(m_strips[TEMPLATES].entries[focus].data);
        templates->ClearSelection();
        templates->SelectItem(static_cast<uint32_t>(focus));
    }
    UpdateNext();
}

void KICDefineActivityStep::SetTemplatesAvailable(bool available)
{
    StripState& strip = m_strips[TEMPLATES];
    for (Entry& entry : strip.entries) {
        entry.data.ShownImage = available ? entry.data.PreviewImage : entry.data.DisabledImage;
        entry.data.Enabled = available ? 1 : 0;
    }
    if (strip.window.IsValid()) {
        const KOSSIZE content = ContentSize(TEMPLATES);
        if (available && content.width > m_stripWidth) {
            strip.window->SetSize(m_stripWidth, m_stripHeight + m_scrollBarHeight);
            strip.window->SetVirtualSize(content.width, content.height);
        } else if (!available) {
            strip.window->SetSize(m_stripWidth, m_stripHeight);
            strip.window->SetVirtualSize(m_stripWidth, m_stripHeight);
        }
    }
    LayoutItems(TEMPLATES);
}

void KICDefineActivityStep::UpdateNext()
{
    if (!m_manager.IsValid()) return;
    bool all = true;
    for (const StripState& strip : m_strips) all = all && strip.selection.IsValid() && strip.selection->GetSelectedCount() > 0;
    if (all) m_manager->EnableNext();
    else m_manager->DisableNext();
}

// ---- Choices ----

void KICDefineActivityStep::StoreChoices(KICActivityData* activity)
{
    if (activity == nullptr) return;
    if (m_subject != nullptr) {
        activity->SetSubjectName(m_subject->Caption);
        activity->SetSubject(m_subject->Key);
    }
    if (m_template != nullptr && m_template->Template.IsValid()) {
        auto* info = static_cast<KICTemplateInfo*>(m_template->Template.Get());
        info->AddRef();
        activity->SetTemplate(info);
    }
    KDKArray<uint32_t> ages;
    ages.Create();
    for (const KIC_DEFINE_ACTIVITY_DATA& range : m_ages)
        for (uint32_t i = 0; i < range.Ages.GetCount(); ++i) ages.Add(range.Ages.GetAt(i));
    activity->SetAges(ages);
}

int32_t KICDefineActivityStep::Initialize(KICActivityData*, KICActivityDataDTO* saved, bool)
{
    if (saved == nullptr) return 0;
    return RestoreChoices(saved) ? 0 : 1;
}

bool KICDefineActivityStep::RestoreChoices(KICActivityDataDTO* saved)
{
    m_subject.reset();
    m_ages.clear();
    m_template.reset();
    for (StripState& strip : m_strips)
        if (strip.selection.IsValid()) strip.selection->ClearSelection();
    // The subject by key; the ranges it has content for.
    auto& subjects = m_strips[SUBJECTS].entries;
    for (size_t i = 0; i < subjects.size(); ++i) {
        if (subjects[i].data.Key != saved->Subject.GetBuffer()) continue;
        m_subject = std::make_unique<KIC_DEFINE_ACTIVITY_DATA>(subjects[i].data);
        if (m_strips[SUBJECTS].selection.IsValid()) m_strips[SUBJECTS].selection->SelectItem(static_cast<uint32_t>(i));
        KDKArray<KIC_DEFINE_ACTIVITY_DATA> ages;
        m_manager->AvailableAgeRanges(m_subject->Key, ages);
        SetEntries(AGES, ages);
        LayoutItems(AGES);
        break;
    }
    // The ranges whose first age lies in the saved span.
    if (m_subject != nullptr) {
        auto& ages = m_strips[AGES].entries;
        for (size_t i = 0; i < ages.size(); ++i) {
            if (ages[i].data.Ages.GetCount() == 0) continue;
            const int64_t first = ages[i].data.Ages.GetAt(0);
            if (first < saved->MinAge || first > saved->MaxAge) continue;
            m_ages.push_back(ages[i].data);
            if (m_strips[AGES].selection.IsValid()) m_strips[AGES].selection->SelectItem(static_cast<uint32_t>(i));
        }
    }
    SetTemplatesAvailable(!m_ages.empty());
    // The template by id.
    if (!m_ages.empty()) {
        auto& templates = m_strips[TEMPLATES].entries;
        for (size_t i = 0; i < templates.size(); ++i) {
            auto* info = static_cast<KICTemplateInfo*>(templates[i].data.Template.Get());
            if (info == nullptr || info->GetId() != saved->Template.GetBuffer()) continue;
            m_template = std::make_unique<KIC_DEFINE_ACTIVITY_DATA>(templates[i].data);
            if (m_strips[TEMPLATES].selection.IsValid())
                m_strips[TEMPLATES].selection->SelectItem(static_cast<uint32_t>(i));
            break;
        }
    }
    const bool all = m_subject != nullptr && !m_ages.empty() && m_template != nullptr;
    if (all) m_manager->EnableNext();
    else m_manager->DisableNext();
    return all;
}
