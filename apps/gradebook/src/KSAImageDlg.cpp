#include "KSAImageDlg.h"

#include <algorithm>

#include "KSAGradebookDialog.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowSystem.h"

namespace {

// The window system's colour of the picture's surround, and its Escape key.
constexpr uint32_t kSurroundColour = 13;
constexpr uint8_t kEscapeKey = 71;

} // namespace

KOSRECT KSAFitImage(float imageWidth, float imageHeight, float width, float height)
{
    if (imageWidth <= 0 || imageHeight <= 0) return KOSRECT{0, 0, 0, 0};
    const float scale = std::min({width / imageWidth, height / imageHeight, 1.0f});
    const float w = imageWidth * scale, h = imageHeight * scale;
    const float left = (width - w) / 2, top = (height - h) / 2;
    return KOSRECT{left, top, left + w, top + h};
}

KSAImageDlg::KSAImageDlg(KGSImage* image) : m_image(image) {}

uint32_t KSAImageDlg::DoModal(KWSWindow* parent)
{
    const uint32_t result = KSARunGradebookDialog(u"LAYOUT_IMAGE_DIALOG", KSA_GRADEBOOK_IMAGE_DIALOG_STYLE, m_window,
                                                  m_listener.Get(), parent);
    if (m_picture.IsValid() && m_listener.IsValid()) m_picture->RemoveListener(m_listener.Get());
    m_picture.Release();
    return result;
}

void KSAImageDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_picture = KSADialogElement<KWSWindow>(m_window, u"IMAGE_QUESTION_SCREENSHOT", IID_KWSWindow);
    // The picture's own paint and clicks come to the dialog.
    if (m_picture.IsValid() && m_listener.IsValid()) m_picture->AddListener(m_listener.Get());
}

void KSAImageDlg::OnPaint(KWSWindow* window, KGSGraphics* g, KOSRECT)
{
    if (window == nullptr || g == nullptr || !m_picture.IsValid() || window->GetID() != m_picture->GetID()) return;
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    g->SetSmoothing(false);
    g->FillRectangle(0, 0, width, height, KDKWindowSystem->GetSystemColor(kSurroundColour));
    g->SetSmoothing(true);
    if (!m_image.IsValid() || m_image->GetWidth() == 0 || m_image->GetHeight() == 0) return;
    const KOSRECT fit = KSAFitImage(static_cast<float>(m_image->GetWidth()), static_cast<float>(m_image->GetHeight()),
                                    width, height);
    g->DrawImageStretched(m_image.Get(), fit.left, fit.top, fit.right, fit.bottom);
}

void KSAImageDlg::OnMouseUp(KWSWindow*, uint8_t, float, float, uint32_t)
{
    if (m_window != nullptr) m_window->EndModal(1);
}

void KSAImageDlg::OnKeyUp(KWSWindow*, uint8_t key)
{
    if (m_window != nullptr && key == kEscapeKey) m_window->EndModal(2);
}
