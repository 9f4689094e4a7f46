// What happens on the attached board becomes changes of the notebook without a page view: stylus
// strokes become ink on the current page, the eraser cuts the ink it passes (batched by a 200 ms
// timer, one undo step per erase), the board's buttons turn, add, copy and print pages, and the
// ink the board stored while away is written in when it downloads (one undo step per download).
#include "KOMDocumentManagerImpl.h"
#include "KOMDocumentMedia.h"
#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMPageQueries.h"
#include "KOMPrintPage.h"
#include "KOMStoredStroke.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSLocalStorage.h"
#include "kdk/KDKGeometry.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMObjectPen.h"

namespace {

// Device button and command codes.
enum : uint32_t {
    kButtonNewPage = 0,
    kButtonCopyPage = 1,
    kButtonPrint = 2,
    kButtonPreviousPage = 3,
    kButtonNextPage = 4,
    kButtonFirstPage = 5,
    kButtonLastPage = 6,
    kButtonWindowState = 0x20000,
};

template <class T>
T* Resolve(T* object, KOSEventAccessorProc accessor)
{
    return accessor != nullptr ? static_cast<T*>(accessor(object, 1)) : object;
}

uint32_t Now() { return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0; }

KDKPtr<KOMObjectFactory> ObjectFactory()
{
    if (KOMEditorModule().objectFactory.IsValid()) return KOMEditorModule().objectFactory;
    return KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
}

} // namespace

bool KOMDocumentManagerImpl::CurrentLayer(KDKPtr<KOMLayerObject>& layer)
{
    KDKPtr<KOMPageObject> page;
    return m_document.IsValid() && m_document->GetCurrentPage(&page) && page.IsValid() &&
           page->GetCurrentLayer(&layer) && layer.IsValid();
}

void KOMDocumentManagerImpl::OnPenEvent(const KOS_EVENT_DATA* data)
{
    const uint32_t code = KOSEventCodeOf(data->code);
    if (code == 3) {
        if (data->size >= sizeof(KCS_COMMAND_EVENT_DATA))
            OnDeviceButton(static_cast<const KCS_COMMAND_EVENT_DATA*>(data)->command);
        return;
    }
    if (code > 2 || data->size < sizeof(KCS_INPUT_EVENT_DATA)) return;
    const auto* input = static_cast<const KCS_INPUT_EVENT_DATA*>(data);
    KCSPen* pen = Resolve(input->pen, input->penAccessor);
    if (pen == nullptr) return;
    const KOS_POINTF point = DeviceToPagePoint(input->x, input->y);
    switch (pen->GetKind()) {
    case KCS_PEN_STYLUS:
        if (code == 0) StylusDown(point, pen);
        else if (code == 1) StylusUp(point);
        else StylusMove(point);
        break;
    case KCS_PEN_ERASER:
        if (code == 0) EraserDown(point, pen);
        else if (code == 1) EraserUp(point);
        else EraserMove(point);
        break;
    default: break;
    }
}

void KOMDocumentManagerImpl::StylusDown(KOS_POINTF point, KCSPen* stylus)
{
    KDKPtr<KCSStylus> face = KOMQuery<KCSStylus>(stylus, IID_KCSStylus);
    const float width = face.IsValid() ? DeviceToPageLength(face->GetWidth()) : 0.0f;
    const uint32_t colour = face.IsValid() ? face->GetColor() : 0xFF000000;
    EndDeviceStroke();
    if (!m_devicePen.IsValid()) return;
    m_strokeState = 1;
    m_lastDevicePoint = point;
    m_devicePen->SetLineWidth(width);
    m_devicePen->SetLineColor(colour);
    m_devicePen->PenDown(point.x, point.y, Now(), 0, 0);
}

void KOMDocumentManagerImpl::StylusMove(KOS_POINTF point)
{
    if (m_strokeState == 2) {
        EraserUp(m_lastDevicePoint);
    } else if (m_strokeState == 1) {
        m_lastDevicePoint = point;
        m_devicePen->PenMove(point.x, point.y, Now(), 0, 0);
        for (const auto& view : Views()) view->InvalidatePenArea(m_devicePen.Get());
    }
}

void KOMDocumentManagerImpl::StylusUp(KOS_POINTF point)
{
    if (m_strokeState == 2) {
        EraserUp(m_lastDevicePoint);
    } else if (m_strokeState == 1) {
        m_strokeState = 0;
        m_lastDevicePoint = point;
        KDKPtr<KOMObject> stroke;
        KDKPtr<KOMLayerObject> layer;
        if (m_devicePen->PenUp(point.x, point.y, Now(), &stroke, 0, 0) && stroke.IsValid() && CurrentLayer(layer))
            layer->AddObject(stroke.Get());
        RedrawViews();
    }
}

void KOMDocumentManagerImpl::EraserDown(KOS_POINTF point, KCSPen* eraser)
{
    KDKPtr<KCSEraser> face = KOMQuery<KCSEraser>(eraser, IID_KCSEraser);
    const float width = face.IsValid() ? DeviceToPageLength(face->GetWidth()) : 0.0f;
    EndDeviceStroke();
    m_strokeState = 2;
    m_lastDevicePoint = point;
    if (m_document.IsValid()) m_document->BeginUndoGroup();
    m_eraserWidth = width;
    m_eraserPath.push_back(point);
    if (m_eraserTimer.IsValid()) m_eraserTimer->Start();
}

void KOMDocumentManagerImpl::EraserMove(KOS_POINTF point)
{
    if (m_strokeState == 1) {
        StylusUp(m_lastDevicePoint);
    } else if (m_strokeState == 2) {
        m_lastDevicePoint = point;
        m_eraserPath.push_back(point);
    }
}

void KOMDocumentManagerImpl::EraserUp(KOS_POINTF point)
{
    if (m_strokeState == 1) {
        StylusUp(m_lastDevicePoint);
    } else if (m_strokeState == 2) {
        m_strokeState = 0;
        m_lastDevicePoint = point;
        m_eraserPath.push_back(point);
        if (m_eraserTimer.IsValid()) m_eraserTimer->Stop();
        FlushEraserPath();
        if (m_document.IsValid()) m_document->EndUndoGroup(0);
        m_eraserPath.clear();
    }
}

void KOMDocumentManagerImpl::EndDeviceStroke()
{
    if (m_strokeState == 1) StylusUp(m_lastDevicePoint);
    else if (m_strokeState == 2) EraserUp(m_lastDevicePoint);
}

void KOMDocumentManagerImpl::FlushEraserPath()
{
    if (m_eraserPath.empty()) return;
    std::vector<KOS_POINTF> kept(m_eraserPath.size());
    const uint32_t count = KDKSimplifyPolyline(m_eraserPath.data(), static_cast<uint32_t>(m_eraserPath.size()), 0.5f,
                                               kept.data());
    KDKPtr<KOMLayerObject> layer;
    if (CurrentLayer(layer)) layer->EraseAlongPath(kept.data(), count, m_eraserWidth / 2);
    const KOS_POINTF last = m_eraserPath.back();
    m_eraserPath.clear();
    m_eraserPath.push_back(last);
    UpdateViewCursors();
}

void KOMDocumentManagerImpl::OnDeviceButton(uint32_t command)
{
    const int32_t index = CurrentPageIndex();
    const uint32_t count = PageCount();
    switch (command) {
    case kButtonNewPage: NewPageFromDevice(true); break;
    case kButtonCopyPage: CopyPageFromDevice(true); break;
    case kButtonPrint: PrintPageFromDevice(true); break;
    // Without a current page (index -1) there is nowhere to go back from.
    case kButtonPreviousPage:
        if (index > 0) m_document->SetCurrentPageAt(static_cast<uint32_t>(index - 1));
        break;
    case kButtonNextPage:
        if (index < 0) break;
        if (static_cast<uint32_t>(index) + 1 >= count) NewPageFromDevice(true);
        else m_document->SetCurrentPageAt(static_cast<uint32_t>(index + 1));
        break;
    case kButtonFirstPage:
        if (count != 0) m_document->SetCurrentPageAt(0);
        break;
    case kButtonLastPage:
        if (count != 0) m_document->SetCurrentPageAt(count - 1);
        break;
    case kButtonWindowState: CycleHostWindowState(); break;
    default: break;
    }
}

void KOMDocumentManagerImpl::NewPageFromDevice(bool sound)
{
    if (sound) PlayModuleSound(u"AUDIO_NEW_PAGE");
    NewPage();
}

void KOMDocumentManagerImpl::CopyPageFromDevice(bool sound)
{
    if (sound) PlayModuleSound(u"AUDIO_NEW_PAGE");
    CopyPage();
}

std::u16string KOMDocumentManagerImpl::PrintTitle()
{
    KDKPtr<KOSString> title;
    if (GetFileTitle(&title) && title.IsValid()) return KOMText(title.Get());
    return KOMResourceString(u"STR_UNTITLED");
}

void KOMDocumentManagerImpl::PrintPageFromDevice(bool sound)
{
    if (sound) PlayModuleSound(u"AUDIO_PRINT_PAGE");
    KDKPtr<KOMPageObject> page;
    if (!m_document.IsValid() || !m_document->GetCurrentPage(&page) || !page.IsValid()) return;
    KDKPtr<KGSGraphicsFactory> factory = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KGSPrinterGraphics> printer;
    if (!factory.IsValid() || !factory->CreatePrinterGraphics(&printer) || !printer.IsValid()) return;
    const std::u16string title = PrintTitle();
    printer->StartDocument(title.c_str());
    PrintPage(printer.Get(), page.Get(), KOM_PRINT_FRAME | KOM_PRINT_TITLE | KOM_PRINT_PAGE_NUMBER, title.c_str(), nullptr,
              m_document->GetCurrentPageIndex() + 1);
    printer->EndDocument();
}

void KOMDocumentManagerImpl::CycleHostWindowState()
{
    switch (m_hostWindow->GetShowState()) {
    case KWS_SHOW_NORMAL:
    case KWS_SHOW_MINIMIZED:
        m_hostWindow->SetShowState(m_hostWindow->GetShowState() == KWS_SHOW_NORMAL ? KWS_SHOW_MAXIMIZED : KWS_SHOW_NORMAL);
        m_hostWindow->BringToForeground();
        m_hostWindow->SetFocus();
        break;
    case KWS_SHOW_MAXIMIZED: m_hostWindow->SetShowState(KWS_SHOW_MINIMIZED); break;
    default: break;
    }
}

void KOMDocumentManagerImpl::SetDownloading(bool on, bool newPageFirst)
{
    if (m_downloading == on) return;
    m_downloading = on;
    if (!m_document.IsValid()) return;
    if (!on) {
        m_document->EndUndoGroup(0);
        return;
    }
    m_document->BeginUndoGroup();
    KDKPtr<KOMPageObject> current;
    if (newPageFirst && m_document->GetCurrentPage(&current) && current.IsValid() && !IsPageBlank(current.Get()))
        NewPageFromDevice(false);
}

void KOMDocumentManagerImpl::OnDeviceStorageEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return;
    switch (data->code & 0xFFFF) {
    case KCS_STORAGE_BUTTON: {
        if (data->size < sizeof(KCS_STORAGE_BUTTON_DATA)) break;
        const int32_t marker = static_cast<const KCS_STORAGE_BUTTON_DATA*>(data)->command;
        if (marker == 0) {
            SetDownloading(true, false);
            NewPageFromDevice(false);
        } else if (marker == 1) {
            SetDownloading(true, false);
            CopyPageFromDevice(false);
        }
        break;
    }
    case KCS_STORAGE_STROKE: {
        std::vector<KOS_POINTF> points;
        if (!KOMReadStoredStrokePoints(data, points)) break;
        const auto* record = static_cast<const KCS_STORAGE_STROKE_DATA*>(data);
        KCSPen* pen = Resolve(record->pen, record->penAccessor);
        if (pen == nullptr) break;
        const uint32_t kind = pen->GetKind();
        if (kind == KCS_PEN_STYLUS) {
            SetDownloading(true, true);
            KDKPtr<KCSStylus> stylus = KOMQuery<KCSStylus>(pen, IID_KCSStylus);
            KDKPtr<KOMObjectFactory> factory = ObjectFactory();
            KDKPtr<KOMObject> stroke;
            KDKPtr<KOMLayerObject> layer;
            if (stylus.IsValid() && factory.IsValid() &&
                factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()),
                                      DeviceToPageLength(stylus->GetWidth()), stylus->GetColor(), 0xFF, 0, nullptr,
                                      &stroke) &&
                stroke.IsValid() && CurrentLayer(layer))
                layer->AddObject(stroke.Get());
        } else if (kind == KCS_PEN_ERASER) {
            SetDownloading(true, true);
            KDKPtr<KCSEraser> eraser = KOMQuery<KCSEraser>(pen, IID_KCSEraser);
            KDKPtr<KOMLayerObject> layer;
            if (eraser.IsValid() && CurrentLayer(layer))
                layer->EraseAlongPath(points.data(), static_cast<uint32_t>(points.size()),
                                      DeviceToPageLength(eraser->GetWidth()) / 2);
        }
        break;
    }
    case KCS_STORAGE_DECODE_FAILED:
    case KCS_STORAGE_DECODED: {
        SetDownloading(false, false);
        KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
        if ((data->code & 0xFFFF) == KCS_STORAGE_DECODED && settings != nullptr && settings->GetClearLocalStorage() &&
            m_deviceStorage.IsValid()) {
            m_deviceStorage->ClearStorage();
            RefreshDownloadState();
        }
        InvalidateViewGraphics();
        RedrawViews();
        break;
    }
    default: break;
    }
}
