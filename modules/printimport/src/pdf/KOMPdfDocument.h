// KOMPdfDocument: a PDF 1.2 file of pages, built page by page and written once.
//
// File layout (every line ends in CR LF; "%%EOF" ends the file with nothing after it):
//
//   "%PDF-1.2", then "%" and the bytes E2 E3 CF D3         17 bytes; object 1 starts at 17
//   1 0 obj  catalog      /Type /Catalog, /Pages 2 0 R
//   2 0 obj  pages        /Type /Pages, /Count n, /Kids [3 0 R 7 0 R ...]
//   per page, in the order added: its page dictionary, resources, contents (a Flate stream) and
//   the image XObjects drawn on it, numbered in that order
//   "xref", "0 <objects + 1>", "0000000000 65535 f", then one 20-byte line per object,
//   "<offset, 10 digits> 00000 n", in object-number order
//   "trailer", << /Root 1 0 R, /Size <objects + 1> >>, "startxref", the offset of "xref"
//
// Objects are numbered as they are made (NewDictionary, NewArray, AddPage, an image drawn), so
// a caller that draws each page before adding the next gets the file in number order; the
// cross-reference table records each object's own offset either way.
#pragma once

#include <cstdint>

#include "KOMPdfObjects.h"

class KOMPdfPageObject;

class KOMPdfDocument final : public KOMPdfRefCounted<KOSInterface> {
public:
    // An empty document (catalog 1, pages 2) with one reference for the caller; null when the
    // SDK is not connected to a core or memory runs out.
    static KOMPdfDocument* Create();

    // A new dictionary or array with one reference for the caller; null on failure. An indirect
    // object takes the next object number and joins the object table; a direct one has number -1.
    KOMPdfDictionaryObject* NewDictionary(bool direct);
    KOMPdfArrayObject* NewArray(bool direct);

    // A page for a rectangle of that shape (taller than wide: 612 x 792 points, otherwise
    // 792 x 612), added after the others, with one reference for the caller; null on failure.
    // The caller draws on it and releases it; the document keeps it until it goes.
    KOMPdfPageObject* AddPage(float left, float top, float right, float bottom);
    uint32_t GetPageCount() { return m_pageList->GetCount(); }

    // Reading PDF is not part of the writer: reads nothing and answers true.
    bool Read(KOSIO* stream);
    // Writes the whole file. False when a byte could not be written or a stream could not be
    // compressed (the stream keeps what was written until then), and for every Write after the
    // first, which writes nothing: the write itself sets entries of the document's objects.
    bool Write(KOSIO* stream);

private:
    KOMPdfDocument() = default;
    ~KOMPdfDocument() override;
    bool Build();

    int32_t m_nextNumber = 1;
    KDKPtr<KOSArray> m_objects;   // every indirect object, in number order
    KDKPtr<KOSArray> m_pageList;  // KOMPdfPageObject, in the order added
    KDKPtr<KOMPdfDictionaryObject> m_catalog;
    KDKPtr<KOMPdfDictionaryObject> m_pages;
    KDKPtr<KOMPdfDictionaryObject> m_trailer;
    bool m_written = false;
};
