// The PDF writer's objects: dictionaries (with optional stream data), arrays, names, numbers and
// booleans, and the one output primitive every fragment of a written file goes through.
//
// An object is either indirect (it has an object number, is written once at top level as
// "N 0 obj" ... "endobj" and referred to elsewhere as "N 0 R") or direct (number -1, written
// inline inside its parent). Every line the writer emits ends in CR LF; every text is ASCII and
// goes out one byte per UTF-16 unit (the low byte).
//
// Dictionary values and array elements are either core strings (KOSString), written verbatim,
// or PDF objects of this family. The writer keeps scalars as ready-made text ("/Page", "612",
// "[/PDF /Text]"), so names, numbers and booleans exist as kinds but the document never makes
// them.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCollections.h"
#include "kos/KOSIO.h"
#include "kos/KOSString.h"

// Writes the low byte of every UTF-16 unit of `text` to `stream` in one KOSIO::Write. False for
// the empty text (nothing is written) and when not every byte was written.
bool KOMPdfWriteText(KOSIO* stream, std::u16string_view text);

// Reference counting through the SDK's thread exchange (atomic increments of the platform before
// the SDK is connected); the last Release destroys the object.
template <class Interface>
class KOMPdfRefCounted : public Interface {
public:
    uint32_t AddRef() override
    {
        return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                                 : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
    }
    uint32_t Release() override
    {
        const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                      : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
        if (n == 0) delete this;
        return static_cast<uint32_t>(n);
    }
    // Every class of the writer answers the KOSInterface id only.
    bool QueryInterface(const GUID* id, void** out) override;

protected:
    KOMPdfRefCounted() = default;
    ~KOMPdfRefCounted() override = default;
    int32_t m_refCount = 1;
};

template <class Interface>
bool KOMPdfRefCounted<Interface>::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

enum KOM_PDF_KIND : int32_t {
    KOM_PDF_NONE = 0,
    KOM_PDF_ARRAY = 1,
    KOM_PDF_DICTIONARY = 2,
    KOM_PDF_NAME = 3,
    KOM_PDF_NUMBER = 4,
    KOM_PDF_BOOLEAN = 5,
};

class KOMPdfObject : public KOMPdfRefCounted<KOSInterface> {
public:
    // Reading PDF is not part of the writer: reads nothing and answers true.
    virtual bool Read(KOSIO* stream);
    // Writes the object (indirect: with its "obj" wrapper); true when every byte was written.
    virtual bool Write(KOSIO* stream) = 0;
    // Drops the values the object holds, so that objects referring to each other (a page and its
    // parent) are freed when the document goes.
    virtual void DropValues() {}

    int32_t GetKind() const { return m_kind; }
    bool IsDirect() const { return m_direct; }
    int32_t GetNumber() const { return m_number; }
    int32_t GetGeneration() const { return 0; }
    // Where the "obj" line was written; 0 before the write.
    uint32_t GetOffset() const { return m_offset; }

protected:
    KOMPdfObject(int32_t kind, bool direct, int32_t number) : m_kind(kind), m_direct(direct), m_number(number) {}

    // Indirect objects: records the offset and writes "N 0 obj" CR LF. Direct ones: nothing.
    bool WriteObjectHeader(KOSIO* stream);
    // Indirect objects: "endobj" CR LF. Direct ones: nothing.
    bool WriteObjectEnd(KOSIO* stream);
    // A value inside this object: a core string verbatim, a direct object inline, an indirect
    // one as "N 0 R"; null writes nothing.
    static bool WriteValue(KOSIO* stream, KOSInterface* value);

private:
    int32_t m_kind;
    bool m_direct;
    int32_t m_number;
    uint32_t m_offset = 0;
};

class KOMPdfDictionaryObject final : public KOMPdfObject {
public:
    // Null when the core's containers cannot be made.
    static KOMPdfDictionaryObject* Create(bool direct, int32_t number);

    // Sets `key` (a name with its slash, "/Type") to a text written verbatim. A key set before
    // keeps its place in the key order and takes the new value.
    bool SetText(const char16_t* key, const char16_t* text);
    // The same with a PDF object as the value; the dictionary holds a reference to it.
    bool SetObject(const char16_t* key, KOMPdfObject* object);
    // Attaches the stream data (a reference is held), replacing any before; null detaches. The
    // write compresses it (zlib, default level) and adds /Length and /Filter /FlateDecode.
    void SetData(KOSData* data);
    KOSData* GetData() const { return m_data.Get(); }

    bool Write(KOSIO* stream) override;
    void DropValues() override;

private:
    KOMPdfDictionaryObject(bool direct, int32_t number) : KOMPdfObject(KOM_PDF_DICTIONARY, direct, number) {}
    bool Set(const char16_t* key, KOSInterface* value);

    KDKPtr<KOSList> m_keys;   // KOSString keys in the order they were first set
    KDKPtr<KOSMap> m_values;  // key -> KOSString or KOMPdfObject
    KDKPtr<KOSData> m_data;
};

class KOMPdfArrayObject final : public KOMPdfObject {
public:
    static KOMPdfArrayObject* Create(bool direct, int32_t number);

    // Appends an element (a KOSString or a KOMPdfObject); the array holds a reference to it.
    void Add(KOSInterface* element);
    uint32_t GetCount() { return m_elements->GetCount(); }

    bool Write(KOSIO* stream) override;
    void DropValues() override { m_elements->Clear(); }

private:
    KOMPdfArrayObject(bool direct, int32_t number) : KOMPdfObject(KOM_PDF_ARRAY, direct, number) {}

    KDKPtr<KOSArray> m_elements;
};

// "/name", always direct.
class KOMPdfNameObject final : public KOMPdfObject {
public:
    explicit KOMPdfNameObject(std::u16string name) : KOMPdfObject(KOM_PDF_NAME, true, -1), m_name(std::move(name)) {}
    bool Write(KOSIO* stream) override;

private:
    std::u16string m_name;
};

// "%d" of an integer or "%f" of a real, always direct.
class KOMPdfNumberObject final : public KOMPdfObject {
public:
    explicit KOMPdfNumberObject(int32_t value) : KOMPdfObject(KOM_PDF_NUMBER, true, -1), m_integer(value) {}
    explicit KOMPdfNumberObject(float value)
        : KOMPdfObject(KOM_PDF_NUMBER, true, -1), m_real(value), m_isReal(true)
    {
    }
    bool Write(KOSIO* stream) override;

private:
    int32_t m_integer = 0;
    float m_real = 0.0f;
    bool m_isReal = false;
};

// "true" or "false", always direct.
class KOMPdfBooleanObject final : public KOMPdfObject {
public:
    explicit KOMPdfBooleanObject(bool value) : KOMPdfObject(KOM_PDF_BOOLEAN, true, -1), m_value(value) {}
    bool Write(KOSIO* stream) override;

private:
    bool m_value;
};
