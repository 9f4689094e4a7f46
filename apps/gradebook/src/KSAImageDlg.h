// The picture dialog (layout LAYOUT_IMAGE_DIALOG): a question's screenshot fitted into the image
// window, never enlarged, centred; any click or Escape closes it.
#pragma once

#include <cstdint>

#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSModalDialogWindow.h"

// Where an image of `imageWidth` x `imageHeight` is drawn in a `width` x `height` window: scaled
// by the smaller ratio but not above 1, centred. Empty for a zero-sized image.
KOSRECT KSAFitImage(float imageWidth, float imageHeight, float width, float height);

class KSAImageDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    explicit KSAImageDlg(KGSImage* image);

    uint32_t DoModal(KWSWindow* parent);

    void OnInitDialog(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyUp(KWSWindow* window, uint8_t key) override;

private:
    KDKPtr<KGSImage> m_image;
    KDKPtr<KWSWindow> m_picture;
};
