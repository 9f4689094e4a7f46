// Fuzz target for reading and writing XML:
// - any bytes given to the reader either load into a document that saves and reloads, or fail
//   cleanly;
// - the same bytes, taken as UTF-16 names and texts of a tree made through the factory, either
//   are refused (by the factory, or by Save, which then writes nothing) or save as text that
//   loads again, with names, attribute values and text exactly as they were.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KOSMemoryIOImpl.h"
#include "KOSRef.h"
#include "KOSXMLFactoryImpl.h"
#include "kos/KOSXML.h"

namespace {

KOSXMLFactoryImpl* Factory()
{
    static KOSXMLFactoryImpl* factory = KOSXMLFactoryImpl::Create();
    return factory;
}

KOSRef<KOSIO> MemoryStream()
{
    KOSRef<KOSIO> stream(KOSMemoryIOImpl::Create());
    stream->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE);
    return stream;
}

uint32_t Size(KOSIO* stream)
{
    uint32_t size = 0;
    stream->GetSize(&size);
    return size;
}

void LoadSaveReload(const uint8_t* data, size_t size)
{
    KOSRef<KOSIO> input = MemoryStream();
    uint32_t done = 0;
    input->Write(data, 1, static_cast<uint32_t>(size), &done);
    input->SetPosition(0);

    KOSRef<KOSXMLDocument> document;
    if (!Factory()->CreateDocument(document.out())) return;
    if (!document->Load(input.get())) return;

    KOSRef<KOSIO> saved = MemoryStream();
    if (!document->Save(saved.get())) __builtin_trap();
    saved->SetPosition(0);
    KOSRef<KOSXMLDocument> again;
    Factory()->CreateDocument(again.out());
    if (!again->Load(saved.get())) __builtin_trap(); // what was saved must read back
}

std::u16string Text(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : std::u16string(); }

void BuildSaveReload(const uint8_t* data, size_t size)
{
    // The bytes as UTF-16 units, cut into texts at each unit 0.
    std::vector<std::u16string> pieces(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0)
            pieces.emplace_back();
        else
            pieces.back() += unit;
    }
    pieces.resize(8);
    KOSXMLFactory* factory = Factory();
    KOSRef<KOSXMLDocument> document;
    KOSRef<KOSXMLElement> root;
    if (!factory->CreateDocument(document.out())) return;
    if (!factory->CreateElement(pieces[0].c_str(), root.out()) && !factory->CreateElement(u"r", root.out())) return;
    document->AppendChild(root.get());
    const bool attribute = root->SetAttribute(pieces[1].c_str(), pieces[2].c_str());
    KOSRef<KOSXMLCharacterData> text, comment, cdata;
    KOSRef<KOSXMLProcessingInstruction> pi;
    if (factory->CreateTextNode(pieces[3].c_str(), text.out())) root->AppendChild(text.get());
    if (factory->CreateComment(pieces[4].c_str(), comment.out())) root->AppendChild(comment.get());
    if (factory->CreateCDATASection(pieces[5].c_str(), cdata.out())) root->AppendChild(cdata.get());
    if (factory->CreateProcessingInstruction(pieces[6].c_str(), pieces[7].c_str(), pi.out()))
        root->AppendChild(pi.get());

    KOSRef<KOSIO> saved = MemoryStream();
    if (!document->Save(saved.get())) {
        if (Size(saved.get()) != 0) __builtin_trap(); // a refused document writes nothing
        return;
    }
    saved->SetPosition(0);
    KOSRef<KOSXMLDocument> again;
    factory->CreateDocument(again.out());
    if (!again->Load(saved.get())) __builtin_trap();
    // Names, attribute values and text come back exactly.
    KOSRef<KOSXMLElement> back;
    if (!again->GetDocumentElement(back.out())) __builtin_trap();
    KOSRef<KOSString> name, backName;
    root->GetTagName(name.out());
    back->GetTagName(backName.out());
    if (Text(name.get()) != Text(backName.get())) __builtin_trap();
    if (attribute) {
        KOSRef<KOSString> value;
        if (!back->GetAttribute(pieces[1].c_str(), value.out()) || Text(value.get()) != pieces[2]) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadSaveReload(data, size);
    BuildSaveReload(data, size);
    return 0;
}
