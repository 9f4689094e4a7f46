#include "KOMPdfObjects.h"

#include <zlib.h>

#include <memory>
#include <new>
#include <vector>

#include "kpl/format.h"

namespace {

constexpr char16_t kLineEnd[] = u"\r\n";

KDKPtr<KOSString> NewString(const char16_t* text)
{
    KDKPtr<KOSString> s;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(text, &s);
    return s;
}

}  // namespace

bool KOMPdfWriteText(KOSIO* stream, std::u16string_view text)
{
    if (text.empty()) return false;
    std::string bytes(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<char>(text[i] & 0xFF);
    uint32_t written = 0;
    const auto n = static_cast<uint32_t>(bytes.size());
    return stream->Write(bytes.data(), 1, n, &written) && written == n;
}

bool KOMPdfObject::Read(KOSIO*) { return true; }

bool KOMPdfObject::WriteObjectHeader(KOSIO* stream)
{
    if (m_direct) return true;
    if (!stream->GetPosition(&m_offset)) return false;
    return KOMPdfWriteText(stream, kpl::Format(u"%d %d obj\r\n", m_number, GetGeneration()));
}

bool KOMPdfObject::WriteObjectEnd(KOSIO* stream) { return m_direct || KOMPdfWriteText(stream, u"endobj\r\n"); }

bool KOMPdfObject::WriteValue(KOSIO* stream, KOSInterface* value)
{
    if (value == nullptr) return true;
    KDKPtr<KOSString> text;
    if (value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text))) return KOMPdfWriteText(stream, text->GetBuffer());
    auto* object = static_cast<KOMPdfObject*>(value);
    if (object->IsDirect()) return object->Write(stream);
    return KOMPdfWriteText(stream, kpl::Format(u"%d %d R", object->GetNumber(), object->GetGeneration()));
}

KOMPdfDictionaryObject* KOMPdfDictionaryObject::Create(bool direct, int32_t number)
{
    if (!KDKObjectFactory.IsValid()) return nullptr;
    auto* dictionary = new (std::nothrow) KOMPdfDictionaryObject(direct, number);
    if (dictionary == nullptr) return nullptr;
    if (!KDKObjectFactory->CreateList(&dictionary->m_keys) || !KDKObjectFactory->CreateMap(&dictionary->m_values)) {
        dictionary->Release();
        return nullptr;
    }
    return dictionary;
}

bool KOMPdfDictionaryObject::Set(const char16_t* key, KOSInterface* value)
{
    KDKPtr<KOSString> name = NewString(key);
    if (!name.IsValid() || value == nullptr) return false;
    KOSInterface* before = nullptr;
    if (!m_values->Lookup(name.Get(), &before)) m_keys->AddTail(name.Get());
    m_values->SetAt(name.Get(), value);
    return true;
}

bool KOMPdfDictionaryObject::SetText(const char16_t* key, const char16_t* text)
{
    KDKPtr<KOSString> value = NewString(text);
    return value.IsValid() && Set(key, value.Get());
}

bool KOMPdfDictionaryObject::SetObject(const char16_t* key, KOMPdfObject* object) { return Set(key, object); }

void KOMPdfDictionaryObject::SetData(KOSData* data) { m_data = data; }

void KOMPdfDictionaryObject::DropValues()
{
    m_values->Clear();
    m_keys->Clear();
    m_data.Release();
}

bool KOMPdfDictionaryObject::Write(KOSIO* stream)
{
    bool ok = WriteObjectHeader(stream) && KOMPdfWriteText(stream, u"<<\r\n");

    std::vector<Bytef> compressed;
    uLongf compressedLength = 0;
    const bool hasStream = m_data.IsValid();
    if (ok && hasStream) {
        const uint32_t size = m_data->GetSize();
        const auto* bytes = static_cast<const Bytef*>(m_data->GetBuffer());
        compressedLength = compressBound(size);
        try {
            compressed.resize(compressedLength);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // A failed compression (memory) fails the write rather than writing a broken stream.
        ok = compress2(compressed.data(), &compressedLength, bytes != nullptr ? bytes : compressed.data(), size,
                       Z_DEFAULT_COMPRESSION) == Z_OK;
        ok = ok && SetText(u"/Length", kpl::Format(u"%d", static_cast<int>(compressedLength)).c_str()) &&
             SetText(u"/Filter", u"/FlateDecode");
    }

    if (ok) {
        KDKPtr<KOSEnumeration> keys;
        ok = m_keys->GetEnumeration(&keys);
        while (ok && keys->HasMoreElements()) {
            KOSInterface* element = nullptr;
            keys->GetNextElement(&element);
            auto* key = static_cast<KOSString*>(element);
            KOSInterface* value = nullptr;
            if (!m_values->Lookup(key, &value)) continue;
            ok = KOMPdfWriteText(stream, key->GetBuffer()) && KOMPdfWriteText(stream, u" ") &&
                 WriteValue(stream, value) && KOMPdfWriteText(stream, kLineEnd);
        }
    }
    ok = ok && KOMPdfWriteText(stream, u">>\r\n");

    if (ok && hasStream) {
        uint32_t written = 0;
        const auto length = static_cast<uint32_t>(compressedLength);
        ok = KOMPdfWriteText(stream, u"stream\r\n") && stream->Write(compressed.data(), 1, length, &written) &&
             written == length && KOMPdfWriteText(stream, u"\r\nendstream\r\n");
    }
    return ok && WriteObjectEnd(stream);
}

KOMPdfArrayObject* KOMPdfArrayObject::Create(bool direct, int32_t number)
{
    if (!KDKObjectFactory.IsValid()) return nullptr;
    auto* array = new (std::nothrow) KOMPdfArrayObject(direct, number);
    if (array == nullptr) return nullptr;
    if (!KDKObjectFactory->CreateArray(&array->m_elements)) {
        array->Release();
        return nullptr;
    }
    return array;
}

void KOMPdfArrayObject::Add(KOSInterface* element) { m_elements->Add(element); }

bool KOMPdfArrayObject::Write(KOSIO* stream)
{
    bool ok = WriteObjectHeader(stream) && KOMPdfWriteText(stream, u"[");
    const uint32_t count = m_elements->GetCount();
    for (uint32_t i = 0; ok && i < count; ++i) {
        KOSInterface* element = nullptr;
        m_elements->GetAt(i, &element);
        ok = WriteValue(stream, element);
        if (ok && i + 1 < count) ok = KOMPdfWriteText(stream, u" ");
    }
    return ok && KOMPdfWriteText(stream, u"]") && WriteObjectEnd(stream);
}

bool KOMPdfNameObject::Write(KOSIO* stream) { return KOMPdfWriteText(stream, u"/" + m_name); }

bool KOMPdfNumberObject::Write(KOSIO* stream)
{
    return KOMPdfWriteText(stream, m_isReal ? kpl::Format(u"%f", static_cast<double>(m_real))
                                            : kpl::Format(u"%d", m_integer));
}

bool KOMPdfBooleanObject::Write(KOSIO* stream) { return KOMPdfWriteText(stream, m_value ? u"true" : u"false"); }
