// KOMPDFDocumentSerializerImpl: the "pdf" serializer. Load prints the file to the virtual
// printer like the Office serializers (the backend draws each page upright, so the pictures
// are not turned; the file's rotation is read and logged); Save draws every notebook page into a bitmap and writes each as one page of a PDF file.
#pragma once

#include "KOMOfficeDocumentSerializerImpl.h"

class KOMPdfPageObject;

class KOMPDFDocumentSerializerImpl final : public KOMPrintSerializerBase {
public:
    // `eventType` is the object model's event type, the type of the progress events.
    KOMPDFDocumentSerializerImpl(KOMObjectFactory* factory, uint32_t eventType);

    uint32_t GetCapabilities() override { return 7; }
    // `objects` holds documents and pages; every page is drawn into a `width` x `height` bitmap (0:
    // the page's own size) and becomes one PDF page. 0 when the file was written; 1 when it could
    // not be opened, a page could not be drawn (the file is then removed) or writing failed.
    // Progress events (phase 2) go to `progress`.
    uint32_t Save(KOSCollection* objects, const char16_t* path, uint32_t width, uint32_t height,
                  const char16_t* reserved, KOSEventListener* progress, uint32_t flag) override;

    // How far the printed pages of the PDF file are turned clockwise: 0 or 90 for files whose
    // rotation is a multiple of 90. Read from the first top-level dictionary that holds a
    // MediaBox, CropBox or Rotate key; 0 for a file that cannot be read or holds none.
    static int32_t GetFileRotation(const char16_t* path);
    // The same over bytes already read.
    static int32_t GetRotationOfBytes(const uint8_t* data, size_t size);

    // Draws `page` scaled by `scale` into a W x H bitmap placed on the PDF page; false when no
    // bitmap could be made.
    static bool DrawPage(KOMPdfPageObject* pdfPage, KOMObject* page, uint32_t width, uint32_t height, float scale);

protected:
    uint32_t Import(KOSList* documents, const char16_t* path, KOSEventListener* progress,
                    const std::atomic<bool>* stop) override;
};
