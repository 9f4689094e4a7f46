// KOMObjectViewFactoryImpl: the door through which programs and other modules get the editor's
// document managers, views and list selection managers without linking the editor. It keeps no
// reference to what it makes. Each operation answers false and null while the class it makes is
// not part of the module (the page list and attachment views).
#pragma once

#include "KOMEditorCounted.h"
#include "kom/KOMEditorServices.h"

class KOMObjectViewFactoryImpl final : public KOMEditorCounted<KOMObjectViewFactory> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMObjectViewFactory, IID_KOSInterface);
    }
    bool CreateDocumentManager(const char16_t* name, KWSWindow* hostWindow, uint32_t flags,
                               KOMDocumentManager** out) override;
    bool CreateSinglePageView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags, uint32_t deskColor,
                              uint32_t borderColor, uint32_t shadowColor, uint32_t selectionColor1,
                              uint32_t selectionColor2, uint32_t selectionColor3, uint32_t selectionColor4,
                              float handleSize, uint32_t bandFillColor, uint32_t bandLineColor, uint32_t zoomFillColor,
                              uint32_t zoomLineColor, KOMView** out) override;
    bool CreateMultiPageView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags, uint32_t color1,
                             uint32_t color2, uint32_t color3, uint32_t color4, uint32_t color5, uint32_t color6,
                             uint32_t color7, KOMView** out) override;
    bool CreateFileAttachmentView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags, uint32_t color1,
                                  uint32_t color2, uint32_t color3, uint32_t color4, uint32_t color5, uint32_t color6,
                                  uint32_t color7, KOMView** out) override;
    bool CreateSelectionManager(KOMView* view, KWSWindow* window, KOMSelectionManagerCallback* callback, uint32_t flags,
                                int32_t horizontalSpacing, int32_t verticalSpacing, int32_t inflateX, int32_t inflateY,
                                int32_t value1, int32_t value2, uint8_t showInsertPoint, uint8_t copyOnly,
                                uint32_t color1, uint32_t color2, uint32_t color3, uint32_t color4,
                                KOMSelectionManager** out) override;
};
