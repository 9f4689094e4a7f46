#include "KOMObjectViewFactoryImpl.h"

#include "KOMDocumentManagerImpl.h"
#include "KSASinglePageWindow.h"
#include "lists/KSAFileAttachmentWindow.h"
#include "lists/KSAMultiPageWindow.h"
#include "lists/KSASelectionManager.h"

bool KOMObjectViewFactoryImpl::CreateDocumentManager(const char16_t* name, KWSWindow* hostWindow, uint32_t flags,
                                                     KOMDocumentManager** out)
{
    if (out == nullptr) return false;
    *out = KOMDocumentManagerImpl::Create(name, hostWindow, flags);
    return *out != nullptr;
}

bool KOMObjectViewFactoryImpl::CreateSinglePageView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags,
                                                    uint32_t deskColor, uint32_t borderColor, uint32_t shadowColor,
                                                    uint32_t selectionColor1, uint32_t selectionColor2,
                                                    uint32_t selectionColor3, uint32_t selectionColor4,
                                                    float handleSize, uint32_t bandFillColor, uint32_t bandLineColor,
                                                    uint32_t zoomFillColor, uint32_t zoomLineColor, KOMView** out)
{
    if (out == nullptr) return false;
    KSA_SINGLE_PAGE_ARGS args;
    args.flags = flags;
    args.deskColor = deskColor;
    args.borderColor = borderColor;
    args.shadowColor = shadowColor;
    args.selectionColorA = selectionColor1;
    args.selectionColorB = selectionColor2;
    args.selectionColorC = selectionColor3;
    args.selectionColorD = selectionColor4;
    args.handleSize = handleSize;
    args.bandFillColor = bandFillColor;
    args.bandLineColor = bandLineColor;
    args.zoomFillColor = zoomFillColor;
    args.zoomLineColor = zoomLineColor;
    *out = KSASinglePageWindow::Create(manager, parent, args);
    return *out != nullptr;
}

bool KOMObjectViewFactoryImpl::CreateMultiPageView(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags,
                                                   uint32_t color1, uint32_t color2, uint32_t color3, uint32_t color4,
                                                   uint32_t color5, uint32_t color6, uint32_t color7, KOMView** out)
{
    if (out == nullptr) return false;
    *out = KSAMultiPageWindow::Create(manager, parent, flags,
                                      {color1, color2, color3, color4, color5, color6, color7});
    return *out != nullptr;
}

bool KOMObjectViewFactoryImpl::CreateFileAttachmentView(KOMDocumentManager* manager, KWSWindow* parent,
                                                        uint32_t flags, uint32_t color1, uint32_t color2,
                                                        uint32_t color3, uint32_t color4, uint32_t color5,
                                                        uint32_t color6, uint32_t color7, KOMView** out)
{
    if (out == nullptr) return false;
    *out = KSAFileAttachmentWindow::Create(manager, parent, flags,
                                           {color1, color2, color3, color4, color5, color6, color7});
    return *out != nullptr;
}

bool KOMObjectViewFactoryImpl::CreateSelectionManager(KOMView* view, KWSWindow* window,
                                                      KOMSelectionManagerCallback* callback, uint32_t flags,
                                                      int32_t horizontalSpacing, int32_t verticalSpacing,
                                                      int32_t inflateX, int32_t inflateY, int32_t value1,
                                                      int32_t value2, uint8_t showInsertPoint, uint8_t copyOnly,
                                                      uint32_t color1, uint32_t color2, uint32_t color3,
                                                      uint32_t color4, KOMSelectionManager** out)
{
    if (out == nullptr) return false;
    *out = KSASelectionManager::Create(
        view, window, callback,
        {flags, static_cast<float>(horizontalSpacing), static_cast<float>(verticalSpacing), static_cast<float>(inflateX),
         static_cast<float>(inflateY), static_cast<float>(value1), static_cast<float>(value2), showInsertPoint != 0,
         copyOnly != 0, color1, color2, color3, color4});
    return *out != nullptr;
}
