// A saved activity, as page metadata brings it from a notebook made elsewhere: the input is the
// ACTIVITY element's text. It is parsed and read; one that reads is written back and read again,
// which must give the same element.
#include <cstdint>
#include <cstdlib>

#include "PackFuzzCore.h"
#include "kdk/KDKXML.h"
#include "kic/KICActivityData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    PackFuzzCore::Get();
    const std::u16string text = kpl::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (!KDKXMLFromString(text.c_str(), &document) || !document->GetDocumentElement(&root)) return 0;
    KDKPtr<KICActivityDataDTO> dto;
    dto.Attach(new KICActivityDataDTO());
    if (!dto->Load(root.Get())) return 0;
    KDKPtr<KOSXMLDocument> written;
    KDKPtr<KOSXMLElement> again;
    if (!dto->Write(&written) || !written->GetDocumentElement(&again)) abort();
    KDKPtr<KICActivityDataDTO> reread;
    reread.Attach(new KICActivityDataDTO());
    if (!reread->Load(again.Get())) abort();
    KDKPtr<KOSXMLDocument> twice;
    KDKPtr<KOSString> first, second;
    if (!reread->Write(&twice) || !KDKXMLToString(written.Get(), &first) || !KDKXMLToString(twice.Get(), &second) ||
        std::u16string(first->GetBuffer()) != second->GetBuffer())
        abort();
    return 0;
}
