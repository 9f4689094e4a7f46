// The transition dialog's preview: the selected sample page plays its transition (animation set
// 1) from the start each time the selection changes, advanced by a 50 ms timer whose ticks come
// back to the window thread through the dialog's event manager, and is painted scaled into the
// preview window through an off-screen picture.
#include <cmath>
#include <memory>

#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KSAModalDialogRun.h"
#include "KSAPageTransitionDlg.h"
#include "KSAPageTransitionPreview.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSSystem.h"

namespace {

constexpr uint32_t kPreviewGroup = 2;
constexpr uint32_t kPreviewTick = 1;
constexpr uint32_t kPreviewBackground = 0xFFF6F8FC;
constexpr uint32_t kPreviewFrame = 0xFF8197C5;
constexpr float kPreviewMargin = 10.0f;
constexpr uint32_t kPreviewDrawFlags = 0x8000;
constexpr uint32_t kRedrawFlags = 2;

uint32_t PreviewNow() { return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0; }

KDKPtr<KOMAnimation> PreviewAnimation(KOSInterface* object)
{
    KDKPtr<KOMAnimation> animation;
    if (object != nullptr) object->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation));
    return animation;
}

void RedrawPreviewWindow(KWSWindow* preview)
{
    if (preview != nullptr) preview->Redraw(kRedrawFlags, nullptr);
}

} // namespace

uint32_t KSATransitionPreviewTickCode()
{
    return KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), kPreviewGroup, kPreviewTick);
}

void KSADrawTransitionPreview(KGSGraphics* picture, float width, float height, KOMObject* sample)
{
    if (picture == nullptr) return;
    picture->FillRectangle(0, 0, width, height, kPreviewBackground);
    picture->SetSmoothing(false);
    const KOSRECT pageRect{0, 0, 1024, 768};
    const KOSRECT inner{kPreviewMargin, kPreviewMargin, width - kPreviewMargin, height - kPreviewMargin};
    KDKPtr<KOSTransform> fit;
    fit.Attach(FitRectKeepingAspect(&pageRect, &inner));
    KOSRECT area = inner;
    if (fit.IsValid()) {
        KOS_POINTF corners[2] = {{0, 0}, {1024, 768}};
        for (KOS_POINTF& corner : corners) fit->TransformPoint(&corner);
        area = KOSRECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    KDKPtr<KOSShape> clip;
    if (KDKGeometryFactory.IsValid() &&
        KDKGeometryFactory->CreateRectShape(area.left, area.top, area.right, area.bottom, nullptr, &clip))
        picture->SetClip(clip.Get(), 0);
    if (sample != nullptr && fit.IsValid()) {
        picture->SetTransform(fit.Get());
        sample->Draw(picture, kPreviewDrawFlags);
    } else if (sample == nullptr) {
        const KDKString font = KDKGetDefaultFontName();
        picture->DrawText(u"?", inner.left, inner.top, inner.right, inner.bottom, font.GetBuffer(), 18, 1,
                          KGS_TEXT_NO_WRAP, KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER, 0xFF000000);
    }
    picture->SetClip(nullptr, 0);
    picture->SetTransform(nullptr);
    KOSRECT frame{};
    KDKInflateRect(&frame, area, 1, 1);
    frame.right -= 1;
    frame.bottom -= 1;
    picture->DrawRectangle(frame.left, frame.top, frame.right, frame.bottom, kPreviewFrame, 0, 0, 0, true);
}

void KSAPaintTransitionPreview(KGSGraphics* target, float width, float height, KOMObject* sample)
{
    KDKPtr<KGSGraphicsFactory> graphics = KDKGraphicsFactory;
    if (!graphics.IsValid()) graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    if (target == nullptr || width < 1 || height < 1 || !graphics.IsValid()) return;
    KDKPtr<KGSOffScreenGraphics> picture;
    if (!graphics->CreateOffScreenGraphics(static_cast<uint32_t>(width), static_cast<uint32_t>(height), &picture) ||
        !picture.IsValid())
        return; // nothing is drawn without a picture
    picture->BeginPaint();
    KSADrawTransitionPreview(picture.Get(), width, height, sample);
    picture->EndPaint();
    picture->CopyAllToPoint(target, 0, 0);
}

void KSAPageTransitionDlg::OnSelectionChanged(KWSWindow* window)
{
    if (!m_list.IsValid() || !KSAIsWindow(window, m_list.Get())) return;
    KDKPtr<KWSWindow> ok = KSAFindElement<KWSWindow>(m_window, u"BUTTON_OK", IID_KWSWindow);
    const bool anySelected = m_list->GetSelectedItem() != KWS_NO_COMMAND_ID;
    if (ok.IsValid() && ok->IsEnabled() != anySelected) ok->SetEnabled(anySelected);
    StartPreview();
}

void KSAPageTransitionDlg::StartPreview()
{
    if (!m_events.IsValid()) return;
    StopPreview();
    KDKPtr<KOMPageObject> sample;
    if (!GetSelectedSample(&sample)) return;
    if (const KDKPtr<KOMAnimation> animation = PreviewAnimation(sample.Get()); animation.IsValid()) {
        const uint32_t now = PreviewNow();
        const float t = static_cast<float>(now) / 1000.0f;
        if (animation->PlayAnimation(1, t)) {
            // The second set's start state, then the transition's first frame.
            if (animation->PlayAnimation(2, 0.0f)) {
                animation->UpdateAnimation(2, 0.0f, nullptr);
                animation->StopAnimation(2, false);
            }
            animation->UpdateAnimation(1, t, nullptr);
            KOS_EVENT_DATA record{};
            record.size = sizeof record;
            record.code = KSATransitionPreviewTickCode();
            KDKPtr<KOSEvent> tick;
            if (KDKEventFactory.IsValid() && KDKEventFactory->CreateEvent(&record, &tick) &&
                KDKEventFactory->CreateTimerEventSource(nullptr, kFrameInterval, true, tick.Get(), &m_timer) &&
                m_timer.IsValid()) {
                m_events->Attach(m_timer.Get());
                m_lastFrame = now;
                m_timer->Start();
            }
        }
    }
    RedrawPreviewWindow(m_preview.Get());
}

void KSAPageTransitionDlg::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const uint32_t code = event->GetType();
    if (code == KSATransitionPreviewTickCode()) {
        UpdatePreview();
        return;
    }
    KDKWindow<KWSModalDialogWindow>::OnEvent(event);
}

void KSAPageTransitionDlg::UpdatePreview()
{
    KDKPtr<KOMPageObject> sample;
    if (!GetSelectedSample(&sample)) return;
    const KDKPtr<KOMAnimation> animation = PreviewAnimation(sample.Get());
    if (!animation.IsValid() || !animation->IsAnimationPlaying(KOM_ANIMATION_ALL_SETS)) return;
    const uint32_t now = PreviewNow();
    if (now - m_lastFrame < kFrameInterval) return;
    m_lastFrame = now;
    KOSRECT changed{0, 0, 0, 0};
    const bool updated = animation->UpdateAnimation(KOM_ANIMATION_ALL_SETS, static_cast<float>(now) / 1000.0f, &changed);
    // An update that fails while the transition still plays ends the preview. One that answers
    // false because the transition has just ended draws its last frame, which stays shown; the
    // ticks that follow find nothing playing and do nothing.
    if (!updated && animation->IsAnimationPlaying(KOM_ANIMATION_ALL_SETS)) {
        StopPreview();
        RedrawPreviewWindow(m_preview.Get());
        return;
    }
    if (std::fabs(changed.right - changed.left) >= 0.0001f && std::fabs(changed.bottom - changed.top) >= 0.0001f)
        RedrawPreviewWindow(m_preview.Get());
}

void KSAPageTransitionDlg::StopPreview()
{
    if (!m_timer.IsValid()) return;
    if (m_samples.IsValid()) {
        const uint32_t count = m_samples->GetChildCount();
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMObject> page;
            if (!m_samples->GetChild(i, &page)) continue;
            if (const KDKPtr<KOMAnimation> animation = PreviewAnimation(page.Get()); animation.IsValid())
                animation->StopAnimation(KOM_ANIMATION_ALL_SETS, true);
        }
    }
    m_timer->Stop();
    if (m_events.IsValid()) m_events->Detach(m_timer.Get());
    m_timer.Release();
}

void KSAPageTransitionDlg::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!m_preview.IsValid() || !KSAIsWindow(window, m_preview.Get())) return;
    float width = 0, height = 0;
    m_preview->GetClientSize(&width, &height);
    KDKPtr<KOMPageObject> sample;
    GetSelectedSample(&sample);
    KSAPaintTransitionPreview(graphics, width, height, sample.Get());
}
