#include "kdk/KDKObjectModel.h"

#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKObjectFunctions.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKXML.h"

void* KDKGetEventContext(void* context, uint32_t what) { return what == 1 ? context : nullptr; }

namespace {

template <class T>
bool CloneAs(KOSObject* source, const GUID& id, T** out)
{
    *out = nullptr;
    KOSObject* copy = nullptr;
    if (source == nullptr || !KDKCloneCollection(source, &copy) || copy == nullptr) return false;
    const bool typed = copy->QueryInterface(&id, reinterpret_cast<void**>(out));
    copy->Release();
    return typed;
}

} // namespace

bool KDKCloneArray(KOSArray* source, KOSArray** out) { return CloneAs(source, IID_KOSArray, out); }
bool KDKCloneList(KOSList* source, KOSList** out) { return CloneAs(source, IID_KOSList, out); }
bool KDKCloneMap(KOSMap* source, KOSMap** out) { return CloneAs(source, IID_KOSMap, out); }
bool KDKCloneMetadata(KOSMetadata* source, KOSMetadata** out) { return CloneAs(source, IID_KOSMetadata, out); }

bool KDKSegmentIntersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            KOS_POINTF* out)
{
    const double den = static_cast<double>(y4 - y3) * (x2 - x1) - static_cast<double>(x4 - x3) * (y2 - y1);
    if (den == 0.0) return false;
    const double ua = (static_cast<double>(x4 - x3) * (y1 - y3) - static_cast<double>(y4 - y3) * (x1 - x3)) / den;
    const double ub = (static_cast<double>(x2 - x1) * (y1 - y3) - static_cast<double>(y2 - y1) * (x1 - x3)) / den;
    if (ua < 0.0 || ua > 1.0 || ub < 0.0 || ub > 1.0) return false;
    if (out != nullptr) *out = {static_cast<float>(x1 + ua * (x2 - x1)), static_cast<float>(y1 + ua * (y2 - y1))};
    return true;
}

bool KDKCopyIO(KOSIO* source, KOSIO* target)
{
    if (source == nullptr || target == nullptr) return false;
    uint32_t start = 0;
    target->GetPosition(&start);
    uint8_t buffer[8192];
    for (;;) {
        uint32_t read = 0;
        if (!source->Read(buffer, 1, sizeof buffer, &read)) {
            if (source->GetLastError() == KOS_IO_ERROR_END && read == 0) return true;
            if (source->GetLastError() != KOS_IO_ERROR_END) {
                target->SetPosition(start);
                return false;
            }
        }
        uint32_t written = 0;
        if (read > 0 && (!target->Write(buffer, 1, read, &written) || written != read)) {
            target->SetPosition(start);
            return false;
        }
        if (read < sizeof buffer) return true;
    }
}

bool KDKSaveTextFile(const char16_t* text, const char16_t* path)
{
    if (text == nullptr || path == nullptr || !KDKIOFactory.IsValid()) return false;
    KDKPtr<KOSIO> file;
    if (!KDKIOFactory->CreateFileIO(&file) || !file->Open(path, KOS_IO_WRITE | KOS_IO_CREATE)) return false;
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    for (const char16_t* p = text; *p != 0; ++p) {
        bytes.push_back(static_cast<uint8_t>(*p & 0xFF));
        bytes.push_back(static_cast<uint8_t>(*p >> 8));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        uint32_t written = 0;
        if (!file->Write(bytes.data() + done, 1, static_cast<uint32_t>(bytes.size() - done), &written) || written == 0)
            break;
        done += written;
    }
    const bool closed = file->Close();
    return done == bytes.size() && closed;
}

KOSXMLElement* KDKFindChildElement(KOSXMLNode* node, const char16_t* name)
{
    KOSXMLElement* element = nullptr;
    if (node == nullptr || !KDKXMLGetChildElement(node, name != nullptr ? name : u"", &element)) return nullptr;
    return element;
}

KOSXMLElement* KDKAppendNewElement(KOSXMLNode* parent, const char16_t* name)
{
    if (parent == nullptr || !KDKXMLFactory.IsValid()) return nullptr;
    KOSXMLElement* element = nullptr;
    if (!KDKXMLFactory->CreateElement(name != nullptr ? name : u"", &element) || element == nullptr) return nullptr;
    if (!parent->AppendChild(element)) {
        element->Release();
        return nullptr;
    }
    return element;
}
