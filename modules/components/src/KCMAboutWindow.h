// KCMAboutWindow: the suite's about box, a modal dialog (LAYOUT_SOFTWARE_INSTALLED) that shows the
// about picture turned on its side with the suite title, and lists the installed components with
// their versions. One object serves one Run; GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kcm/KCMComponentManager.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kws/KWSGridWindow.h"
#include "kws/KWSImageWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

// A new picture of `picture` turned by 270 degrees (its top edge becomes the left edge) on
// `background`, with `title` in its bottom-right corner in opaque black. Null when it cannot be
// made.
KDKPtr<KGSImage> KCMMakeAboutImage(KGSImage* picture, const std::u16string& title, const std::u16string& font,
                                   uint32_t background);

class KCMAboutWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    static constexpr uint32_t kCancelled = 2;
    // The OK button's command, and the Cancel command that Escape gives: either ends the run
    // with its own id.
    static constexpr uint16_t kCommandOk = 1;
    static constexpr uint16_t kCommandCancel = 2;

    // `manager` lists the components and outlives the box; the row of the component named
    // `componentName` is selected (the first row when none is named or found).
    KCMAboutWindow(KCMComponentManager* manager, std::u16string componentName, std::u16string title);
    ~KCMAboutWindow() override;

    // Runs the box over `parent` (may be null) until it is closed: the dialog's result, kCancelled
    // when the layout cannot be made or the dialog cannot run.
    uint32_t Run(KWSWindow* parent);

    // Borrowed, while the box runs.
    KWSModalDialogWindow* Dialog() const { return m_window; }
    KWSGridWindow* Grid() const { return m_grid.Get(); }
    KWSImageWindow* Image() const { return m_image.Get(); }
    KWSTextWindow* Text() const { return m_text.Get(); }
    // The component of a grid row; null for no row.
    KCMComponent* RowComponent(uint16_t row) const;

    void OnInitDialog(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    void FillGrid();
    void FreeRows();
    void ReleaseControls();

    KDKPtr<KCMComponentManager> m_manager;
    std::u16string m_componentName;
    std::u16string m_title;
    KDKPtr<KWSGridWindow> m_grid;
    KDKPtr<KWSTextWindow> m_text;
    KDKPtr<KWSImageWindow> m_image;
    std::map<uint16_t, KDKPtr<KCMComponent>> m_rows;
};
