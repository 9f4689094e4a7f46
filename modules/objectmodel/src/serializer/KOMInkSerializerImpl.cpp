#include "KOMInkSerializerImpl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <optional>
#include <system_error>

#include <zlib.h>

#include "KOMAttachmentObjectImpl.h"
#include "KOMGlobals.h"
#include "KOMInkPages.h"
#include "KOMInkText.h"
#include "KOMObjectCoreImpl.h"
#include "KOMPageImage.h"
#include "KOMPageLinks.h"
#include "KOMStyleTransfer.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kgs/KGSImageManager.h"
#include "kom/KMSMultimediaInterfaces.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMPointObjects.h"
#include "kom/KOMRegionArea.h"
#include "kom/KOMTextObject.h"
#include "kos/KOSDebug.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSIO.h"
#include "kos/KOSMetadata.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSXML.h"
#include "kpl/guid.h"
#include "kpl/replace_file.h"
#include "kpl/thread.h"
#include "krtf/RtfDocument.h"
#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"
#include "krtf/RtfWriter.h"

using namespace kom_ink;

namespace {

constexpr char16_t kObjectsEntry[] = u"objects.xml";
constexpr uint32_t kFormatMajor = 4;
// The limits of a load, which a save keeps as well (BeyondReaderLimits).
// The largest objects.xml read: 1 GiB; the largest file of an attachment: the same; the largest
// picture and text entries. A larger entry is skipped with its object.
constexpr size_t kMaxObjectsXml = size_t{1} << 30;
constexpr size_t kMaxAttachmentFile = size_t{1} << 30;
constexpr size_t kMaxPicture = size_t{256} << 20;
constexpr size_t kMaxText = size_t{64} << 20;
// What one load may take out of its package in all: 32 times the package's size, at least 32 MiB
// and at most 4 GiB; and at most as many entry reads as the package lists entries, and 64 more.
constexpr uint64_t kExtractRatio = 32;
constexpr uint64_t kExtractFloor = uint64_t{32} << 20;
constexpr uint64_t kExtractCeiling = uint64_t{4} << 30;
constexpr uint64_t kExtraEntryReads = 64;

uint64_t ExtractBudget(uint64_t packageBytes)
{
    const uint64_t scaled = packageBytes > kExtractCeiling / kExtractRatio ? kExtractCeiling : packageBytes * kExtractRatio;
    return std::clamp(scaled, kExtractFloor, kExtractCeiling);
}

template <class T>
KDKPtr<T> As(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> out;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

std::string Utf8Path(const char16_t* path) { return ToUtf8(path != nullptr ? path : u""); }

// ---------------------------------------------------------------------------------------------
// Writing

// What a save does around each page: progress before it, the text written so far handed on
// after it; once objects.xml has passed what the reader takes, no further page is written.
class PageHooks {
public:
    virtual void BeforePage(uint32_t number, uint32_t pages) = 0;
    virtual void AfterPage() = 0;
    virtual bool TooLarge() = 0;

protected:
    ~PageHooks() = default;
};

class Writer {
public:
    Writer(XmlWriter& xml, KOMInkSerializerImpl::Entries* entries, PageHooks* hooks = nullptr)
        : m_xml(xml), m_entries(entries), m_hooks(hooks)
    {
    }

    // The document is read under its lock from the first page to the last, so that the file holds
    // one state of it; the hooks must neither wait for another thread nor call back anything
    // that does (a save's hooks hand the progress on to the thread writing the package).
    void Document(KOMDocumentObject* document)
    {
        KOMCoreLock lock(KOMCoreOf(document));
        std::vector<KDKPtr<KOMObject>> pages;
        m_xml.Open("DOCUMENT");
        m_xml.AttrInt("CURRENTPAGE", document->GetCurrentPageIndex());
        Extras(document);
        m_pageIndexes.clear();
        for (uint32_t i = 0; i < document->GetChildCount(); ++i) {
            KDKPtr<KOMObject> page;
            if (!document->GetChild(i, &page) || !page.IsValid()) continue;
            m_pageIndexes.emplace_back(page->GetId(), i);
            pages.push_back(page);
        }
        const auto count = static_cast<uint32_t>(pages.size());
        for (uint32_t i = 0; i < count && !Stopped(i, count); ++i) {
            if (m_hooks != nullptr) m_hooks->BeforePage(i + 1, count);
            m_linkPages = true;
            Object(pages[i].Get(), nullptr);
            m_linkPages = false;
            if (m_hooks != nullptr) m_hooks->AfterPage();
        }
        m_pageIndexes.clear();
        m_xml.Close();
    }

    // A document element around pages, or around one new page holding loose objects; each
    // object is read under its document's lock.
    void Wrapped(const std::vector<KOMObject*>& pages, const std::vector<KOMObject*>& others)
    {
        m_xml.Open("DOCUMENT");
        m_xml.Attr("CURRENTPAGE", "0");
        const auto count = static_cast<uint32_t>(std::max<size_t>(pages.size(), 1));
        for (uint32_t i = 0; i < pages.size() && !Stopped(i, count); ++i) {
            if (m_hooks != nullptr) m_hooks->BeforePage(i + 1, count);
            Locked(pages[i]);
            if (m_hooks != nullptr) m_hooks->AfterPage();
        }
        if (pages.empty()) {
            if (m_hooks != nullptr) m_hooks->BeforePage(1, 1);
            m_xml.Open("PAGE");
            m_xml.Attr("X", "0");
            m_xml.Attr("Y", "0");
            m_xml.Attr("WIDTH", "1024");
            m_xml.Attr("HEIGHT", "768");
            m_xml.Attr("THETA", "0");
            m_xml.AttrHex("FILLCOLOR", 0xFFFFFFFF);
            m_xml.AttrHex("BACKGROUNDMODE", KOM_BACKGROUND_NONE);
            m_xml.Attr("CURRENTLAYER", "0");
            m_xml.Open("LAYER");
            for (KOMObject* object : others) Locked(object);
            m_xml.Close();
            m_xml.Close();
            if (m_hooks != nullptr) m_hooks->AfterPage();
        }
        m_xml.Close();
    }

private:
    void Locked(KOMObject* object)
    {
        KOMCoreLock lock(KOMCoreOf(object));
        Object(object, nullptr);
    }

    // METADATA and ANIMATION of any object.
    void Extras(KOMObject* object)
    {
        Metadata(object);
        Animation(object);
    }

    void Metadata(KOMObject* object)
    {
        KDKPtr<KOSList> names;
        if (!object->GetMetaDataList(0, KOM_METADATA_NOT_SAVED, &names) || !names.IsValid() || names->IsEmpty())
            return;
        bool open = false;
        const auto flags = StoredFlags(object);
        KDKPtr<KOSEnumeration> e;
        if (!names->GetEnumeration(&e) || !e.IsValid()) return;
        while (e->HasMoreElements()) {
            KOSInterface* element = nullptr;
            if (!e->GetNextElement(&element)) break;
            auto name = As<KOSString>(element, IID_KOSString);
            if (!name.IsValid()) continue;
            KDKPtr<KOSObject> value;
            if (!object->GetMetaData(name->GetBuffer(), &value)) continue;
            if (!IsKnownValue(value.Get())) continue; // kinds this format does not store
            if (!open) {
                m_xml.Open("METADATA");
                open = true;
            }
            m_xml.Open("ITEM");
            m_xml.TextAttr("NAME", name->GetBuffer());
            for (auto& [flagged, bits] : flags)
                if (flagged == name->GetBuffer()) m_xml.AttrHex("FLAGS", bits);
            if (!PageLink(name->GetBuffer(), value.Get())) {
                // Links inside metadata values are not turned back into ids on reading: kept as they are.
                const bool links = m_linkPages;
                m_linkPages = false;
                Value(value.Get());
                m_linkPages = links;
            }
            m_xml.Close();
        }
        if (open) m_xml.Close();
    }

    // The stored flags of the items saved that have any: the object answers by flag bit (bits
    // 0x1 and 0x2 are never stored, items with 0x4 are not saved).
    static std::vector<std::pair<std::u16string, uint32_t>> StoredFlags(KOMObject* object)
    {
        std::vector<std::pair<std::u16string, uint32_t>> flags;
        for (uint32_t bit = 8; bit != 0; bit <<= 1) {
            KDKPtr<KOSList> names;
            KDKPtr<KOSEnumeration> e;
            if (!object->GetMetaDataList(bit, KOM_METADATA_NOT_SAVED, &names) || !names.IsValid() ||
                !names->GetEnumeration(&e) || !e.IsValid())
                continue;
            while (e->HasMoreElements()) {
                KOSInterface* element = nullptr;
                if (!e->GetNextElement(&element)) break;
                auto name = As<KOSString>(element, IID_KOSString);
                if (!name.IsValid()) continue;
                auto known = std::find_if(flags.begin(), flags.end(), [&](auto& f) { return f.first == name->GetBuffer(); });
                if (known == flags.end())
                    flags.emplace_back(name->GetBuffer(), bit);
                else
                    known->second |= bit;
            }
        }
        return flags;
    }

    // A "HYPERLINK" naming a page of the document being written by its id (ids live only as long
    // as the process) is written with the page's index; the reader turns it back into an id.
    bool PageLink(const char16_t* name, KOSInterface* value)
    {
        if (!m_linkPages || std::u16string_view(name) != u"HYPERLINK") return false;
        auto link = As<KOSString>(value, IID_KOSString);
        if (!link.IsValid() || ParsePageLink(link.Get()) != KOM_PAGE_LINK_ID) return false;
        const std::u16string_view text = link->GetBuffer();
        constexpr std::u16string_view prefix = u"page://0x";
        if (text.substr(0, prefix.size()) != prefix) return false;
        uint32_t id = 0;
        if (!ParseU32(std::u16string(u"0x") + std::u16string(text.substr(prefix.size())), id)) return false;
        for (auto& [pageId, index] : m_pageIndexes) {
            if (pageId != id) continue;
            m_xml.Attr("TYPE", "STRING");
            m_xml.Attr("VALUE", "page://" + std::to_string(index));
            return true;
        }
        return false;
    }

    static bool IsKnownValue(KOSInterface* value)
    {
        if (value == nullptr) return true;
        static const GUID* const kinds[] = {&IID_KOSString, &IID_KOSXMLElement, &IID_KOSData, &IID_KOSShape,
                                            &IID_KOMAttachmentObject, &IID_KMSMultimediaClip, &IID_KOMObject,
                                            &IID_KOSArray, &IID_KOSList,
                                            &IID_KOSSet, &IID_KOSMap, &IID_KOSMetadata};
        for (const GUID* id : kinds) {
            KDKPtr<KOSInterface> probe;
            if (value->QueryInterface(id, reinterpret_cast<void**>(&probe)) && probe.IsValid()) return true;
        }
        return false;
    }

    // TYPE and the value's attributes or children on the open element.
    void Value(KOSInterface* value)
    {
        if (value == nullptr) {
            m_xml.Attr("TYPE", "NULL");
            return;
        }
        if (auto s = As<KOSString>(value, IID_KOSString); s.IsValid()) {
            m_xml.Attr("TYPE", "STRING");
            m_xml.TextAttr("VALUE", s->GetBuffer());
        } else if (auto x = As<KOSXMLElement>(value, IID_KOSXMLElement); x.IsValid()) {
            // As the bytes a document of its own writes, so that nothing in objects.xml's
            // reading can touch it and its white space survives.
            KDKPtr<KOSXMLDocument> document;
            KDKPtr<KOSObject> copy;
            std::string bytes;
            BytesSink sink(bytes);
            auto element = x->Clone(&copy) ? As<KOSXMLElement>(copy.Get(), IID_KOSXMLElement) : KDKPtr<KOSXMLElement>();
            if (!element.IsValid() || !KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateDocument(&document) ||
                !document->AppendChild(element.Get()) || !document->Save(&sink)) {
                m_xml.Attr("TYPE", "NULL");
                return;
            }
            m_xml.Attr("TYPE", "XML");
            m_xml.AttrBase64("VALUE", bytes.data(), bytes.size());
        } else if (auto d = As<KOSData>(value, IID_KOSData); d.IsValid()) {
            m_xml.Attr("TYPE", "DATA");
            m_xml.AttrBase64("VALUE", d->GetBuffer(), d->GetSize());
        } else if (auto shape = As<KOSShape>(value, IID_KOSShape); shape.IsValid()) {
            m_xml.Attr("TYPE", "SHAPE");
            Shape(shape.Get());
        } else if (auto at = As<KOMAttachmentObject>(value, IID_KOMAttachmentObject); at.IsValid()) {
            const std::u16string entry = AttachmentEntry(at.Get());
            if (entry.empty()) {
                m_xml.Attr("TYPE", "NULL"); // its files could not be read
                return;
            }
            m_xml.Attr("TYPE", "ATTACHMENT");
            m_xml.Attr("DIRECTORY", at->IsDirectory() ? "1" : "0");
            m_xml.TextAttr("SRC", entry);
        } else if (auto clip = As<KMSMultimediaClip>(value, IID_KMSMultimediaClip); clip.IsValid()) {
            const std::string entry = ClipEntry(clip.Get());
            if (entry.empty()) {
                m_xml.Attr("TYPE", "NULL"); // its content could not be read
                return;
            }
            m_xml.Attr("TYPE", "CLIP");
            ClipAttributes(clip.Get(), entry);
        } else if (auto o = As<KOMObject>(value, IID_KOMObject); o.IsValid()) {
            m_xml.Attr("TYPE", "OBJECT");
            Object(o.Get(), nullptr);
        } else if (auto a = As<KOSArray>(value, IID_KOSArray); a.IsValid()) {
            m_xml.Attr("TYPE", "ARRAY");
            Elements(a.Get());
        } else if (auto l = As<KOSList>(value, IID_KOSList); l.IsValid()) {
            m_xml.Attr("TYPE", "LIST");
            Elements(l.Get());
        } else if (auto t = As<KOSSet>(value, IID_KOSSet); t.IsValid()) {
            m_xml.Attr("TYPE", "SET");
            Elements(t.Get());
        } else if (auto map = As<KOSMap>(value, IID_KOSMap); map.IsValid()) {
            m_xml.Attr("TYPE", "MAP");
            KDKPtr<KOSEnumeration> e;
            if (!map->GetEnumeration(&e) || !e.IsValid()) return;
            while (e->HasMoreElements()) {
                KOSInterface* key = nullptr;
                if (!e->GetNextElement(&key)) break;
                KOSInterface* item = nullptr;
                auto keyObject = As<KOSObject>(key, IID_KOSObject);
                if (!keyObject.IsValid() || !map->Lookup(keyObject.Get(), &item)) continue;
                m_xml.Open("ENTRY");
                m_xml.Open("KEY");
                Value(IsKnownValue(key) ? key : nullptr);
                m_xml.Close();
                m_xml.Open("VALUE");
                Value(IsKnownValue(item) ? item : nullptr);
                m_xml.Close();
                m_xml.Close();
            }
        } else if (auto store = As<KOSMetadata>(value, IID_KOSMetadata); store.IsValid()) {
            m_xml.Attr("TYPE", "METADATA");
            KDKPtr<KOSEnumeration> e;
            if (!store->GetEnumeration(&e) || !e.IsValid()) return;
            while (e->HasMoreElements()) {
                KOSInterface* key = nullptr;
                if (!e->GetNextElement(&key)) break;
                auto name = As<KOSString>(key, IID_KOSString);
                KDKPtr<KOSObject> item;
                if (!name.IsValid() || !store->GetValue(name->GetBuffer(), &item)) continue;
                m_xml.Open("ENTRY");
                m_xml.TextAttr("NAME", name->GetBuffer());
                m_xml.Open("VALUE");
                Value(IsKnownValue(item.Get()) ? item.Get() : nullptr);
                m_xml.Close();
                m_xml.Close();
            }
        } else {
            m_xml.Attr("TYPE", "NULL");
        }
    }

    void Elements(KOSCollection* collection)
    {
        KDKPtr<KOSEnumeration> e;
        if (!collection->GetEnumeration(&e) || !e.IsValid()) return;
        while (e->HasMoreElements()) {
            KOSInterface* element = nullptr;
            if (!e->GetNextElement(&element)) break;
            m_xml.Open("VALUE");
            if (IsKnownValue(element))
                Value(element);
            else
                m_xml.Attr("TYPE", "NULL");
            m_xml.Close();
        }
    }

    void Animation(KOMObject* object)
    {
        auto animation = As<KOMAnimation>(object, IID_KOMAnimation);
        // Most objects have no animation at all: one question for all 32 sets first.
        if (!animation.IsValid() ||
            (animation->GetAnimationStepCount(0xFFFFFFFF) == 0 && !animation->IsAnimationLooping(0xFFFFFFFF)))
            return;
        bool open = false;
        for (uint32_t bit = 0; bit < 32; ++bit) {
            const uint32_t mask = 1u << bit;
            const uint32_t count = animation->GetAnimationStepCount(mask);
            const bool looping = animation->IsAnimationLooping(mask);
            if (count == 0 && !looping) continue;
            if (!open) {
                m_xml.Open("ANIMATION");
                open = true;
            }
            m_xml.Open("SET");
            m_xml.AttrHex("MASK", mask);
            m_xml.Attr("LOOPING", looping ? "1" : "0");
            for (uint32_t i = 0; i < count; ++i) {
                KOM_ANIMATION_STEP step{};
                if (!animation->GetAnimationStep(mask, i, &step)) continue;
                m_xml.Open("STEP");
                m_xml.AttrInt("KIND", step.kind);
                m_xml.AttrHex("FLAGS", step.flags);
                m_xml.AttrFloat("START", step.start);
                m_xml.AttrFloat("DURATION", step.duration);
                m_xml.AttrHex("VALUE1", step.value1.u);
                m_xml.AttrHex("VALUE2", step.value2.u);
                m_xml.Close();
            }
            m_xml.Close();
        }
        if (open) m_xml.Close();
    }

    void Geometry(KOMObject* object, const KOM_BASE_SHAPE* base)
    {
        KOS_POINTF a{}, b{};
        float rotation = 0;
        if (base != nullptr) {
            a = {base->x1, base->y1};
            b = {base->x2, base->y2};
            rotation = base->rotation;
        } else {
            object->GetRect(&a, &b, &rotation);
        }
        m_xml.AttrFloat("X", a.x);
        m_xml.AttrFloat("Y", a.y);
        m_xml.AttrDouble("WIDTH", static_cast<double>(b.x) - a.x);
        m_xml.AttrDouble("HEIGHT", static_cast<double>(b.y) - a.y);
        m_xml.AttrFloat("THETA", rotation);
    }

    void Style(KOMObject* object, uint32_t mask)
    {
        const uint32_t supported = object->GetSupportedProperties() & mask;
        if (supported & KOM_PROP_LINE_WIDTH) m_xml.AttrFloat("LINEWIDTH", object->GetLineWidth());
        if (supported & KOM_PROP_LINE_COLOR) m_xml.AttrHex("LINECOLOR", object->GetLineColor());
        if (supported & KOM_PROP_LINE_STYLE) m_xml.AttrHex("LINESTYLE", object->GetLineStyle());
        if (supported & KOM_PROP_LINE_CAPS) m_xml.AttrHex("LINECAPS", object->GetLineCaps());
        if (supported & KOM_PROP_FILL_COLOR) m_xml.AttrHex("FILLCOLOR", object->GetFillColor());
        if ((supported & KOM_PROP_TRANSPARENCY) && object->GetTransparency() != 255)
            m_xml.AttrInt("TRANSPARENCY", object->GetTransparency());
    }

    void Points(KOMVariablePointObject* object)
    {
        const KOS_POINTF* p = object != nullptr ? object->GetPoints() : nullptr;
        m_xml.AttrPoints("POINTS", p, p != nullptr ? object->GetPointCount() : 0);
    }

    void Children(KOMGroupObject* group, bool baseShapes)
    {
        for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (!group->GetChild(i, &child) || !child.IsValid()) continue;
            KOM_BASE_SHAPE base{};
            KOS_POINTF a{}, b{};
            if (baseShapes && group->GetChildRectById(child->GetId(), &a, &b, &base.rotation)) {
                base.x1 = a.x, base.y1 = a.y, base.x2 = b.x, base.y2 = b.y;
                Object(child.Get(), &base);
            } else {
                Object(child.Get(), nullptr);
            }
        }
    }

    void Visible(KOMObject* object)
    {
        if (!object->IsVisible()) m_xml.Attr("VISIBLE", "0");
    }

    void Object(KOMObject* object, const KOM_BASE_SHAPE* base)
    {
        const uint32_t type = object->GetType();
        switch (type) {
        case KOM_TYPE_LINE:
            m_xml.Open("LINE");
            Geometry(object, base);
            Style(object, KOM_PROP_ALL_STYLES & ~KOM_PROP_FILL_COLOR);
            break;
        case KOM_TYPE_RECTANGLE:
        case KOM_TYPE_ELLIPSE:
            m_xml.Open(type == KOM_TYPE_RECTANGLE ? "RECTANGLE" : "ELLIPSE");
            Geometry(object, base);
            Style(object, KOM_PROP_ALL_STYLES & ~KOM_PROP_LINE_CAPS);
            break;
        case KOM_TYPE_POLYGON:
            m_xml.Open("POLYGON");
            Geometry(object, base);
            Style(object, KOM_PROP_ALL_STYLES & ~KOM_PROP_LINE_CAPS);
            Points(As<KOMVariablePointObject>(object, IID_KOMVariablePointObject).Get());
            break;
        case KOM_TYPE_STROKE: {
            m_xml.Open("INK");
            Geometry(object, base);
            Style(object, KOM_PROP_LINE_WIDTH | KOM_PROP_LINE_COLOR | KOM_PROP_TRANSPARENCY);
            auto stroke = As<KOMStrokeObject>(object, IID_KOMStrokeObject);
            if (stroke.IsValid()) {
                const uint32_t style = stroke->GetStrokeStyle();
                m_xml.AttrInt("STROKESTYLE", style);
                Points(stroke.Get());
                KOSData* times = nullptr;
                if (stroke->GetTimeStamps(&times) && times != nullptr) {
                    const uint32_t count = stroke->GetPointCount();
                    if (style == KOM_STROKE_BRUSH && times->GetSize() == count * 4ull) {
                        std::string& out = m_xml.Raw("TIMES");
                        const auto* bytes = static_cast<const uint8_t*>(times->GetBuffer());
                        for (uint32_t i = 0; i < count; ++i) {
                            uint32_t v = 0;
                            std::memcpy(&v, bytes + i * 4ull, 4);
                            if (i != 0) out += ' ';
                            AppendInt(out, static_cast<int32_t>(v));
                        }
                        m_xml.EndRaw();
                    } else {
                        m_xml.AttrBase64("TIMESDATA", times->GetBuffer(), times->GetSize());
                    }
                }
            }
            break;
        }
        case KOM_TYPE_TEXT: {
            auto text = As<KOMTextObject>(object, IID_KOMTextObject);
            KDKPtr<KOSString> rich;
            if (!text.IsValid() || !text->GetText(&rich) || !rich.IsValid()) return;
            m_xml.Open("TEXT");
            Geometry(object, base);
            Style(object, KOM_PROP_ALL_STYLES & ~KOM_PROP_LINE_CAPS);
            // Each text is its own entry: UTF-16LE behind the bytes FF FE.
            const std::string name = "texts/text" + std::to_string(++m_texts) + ".rtf";
            m_xml.Attr("RTF", name);
            if (m_entries != nullptr) {
                // Every font size written out explicitly ("\fs" alone becomes "\fs24").
                if (KDKPtr<KOSString> sized; ScaleRichTextFontSizes(rich->GetBuffer(), 1.0f, &sized)) rich = sized;
                std::u16string_view rtf(rich->GetBuffer());
                // RTF no longer than a text's layout shows holds no text past it.
                std::u16string cut;
                if (rtf.size() > krtf::kRtfMaxLaidOutUnits) {
                    ++m_longTexts;
                    if (krtf::RtfDocument document; m_cutLongTexts && krtf::ReadRtf(rtf, document) &&
                                                    krtf::CutToShown(document)) {
                        cut = krtf::WriteRtf16(document);
                        rtf = cut;
                        ++m_cutTexts;
                    }
                }
                std::string bytes;
                bytes.reserve(2 + 2 * rtf.size());
                bytes += "\xFF\xFE";
                for (char16_t c : rtf) {
                    bytes += static_cast<char>(c & 0xFF);
                    bytes += static_cast<char>(c >> 8);
                }
                m_entries->emplace_back(ToUtf16(name), std::move(bytes));
            }
            break;
        }
        case KOM_TYPE_IMAGE: {
            auto image = As<KOMImageObject>(object, IID_KOMImageObject);
            KGSImage* picture = nullptr; // lent by the object
            if (!image.IsValid() || !image->GetImage(&picture) || picture == nullptr) return;
            const std::string entry = PictureEntry(picture);
            if (entry.empty()) return Skipped(object);
            m_xml.Open("IMAGE");
            Geometry(object, base);
            Style(object, KOM_PROP_TRANSPARENCY);
            m_xml.Attr("SRC", entry);
            m_xml.AttrHex("IMAGEFLAGS", picture->GetFlags());
            break;
        }
        case KOM_TYPE_MULTIMEDIA: {
            auto media = As<KOMMultimediaObject>(object, IID_KOMMultimediaObject);
            KMSMultimediaClip* clip = nullptr; // lent by the object
            if (!media.IsValid() || !media->GetClip(&clip) || clip == nullptr) return;
            const std::string entry = ClipEntry(clip);
            if (entry.empty()) return Skipped(object);
            KDKPtr<KGSImage> preview;
            std::string previewEntry;
            if (media->GetPreviewImage(&preview) && preview.IsValid()) previewEntry = PictureEntry(preview.Get());
            m_xml.Open("MULTIMEDIA");
            Geometry(object, base);
            Style(object, KOM_PROP_TRANSPARENCY);
            ClipAttributes(clip, entry);
            if (!previewEntry.empty()) m_xml.Attr("PREVIEW", previewEntry);
            break;
        }
        case KOM_TYPE_GROUP:
        case KOM_TYPE_COLLECTION: {
            auto group = As<KOMGroupObject>(object, IID_KOMGroupObject);
            if (!group.IsValid()) return;
            m_xml.Open(type == KOM_TYPE_GROUP ? "GROUP" : "COLLECTION");
            Geometry(object, base);
            Style(object, KOM_PROP_TRANSPARENCY);
            Visible(object);
            Extras(object);
            Children(group.Get(), type == KOM_TYPE_GROUP);
            m_xml.Close();
            return;
        }
        case KOM_TYPE_LAYER: {
            auto layer = As<KOMGroupObject>(object, IID_KOMGroupObject);
            if (!layer.IsValid()) return;
            m_xml.Open("LAYER");
            Visible(object);
            Extras(object);
            Children(layer.Get(), false);
            m_xml.Close();
            return;
        }
        case KOM_TYPE_PAGE:
            Page(object, base);
            return;
        case KOM_TYPE_DOCUMENT: {
            auto document = As<KOMDocumentObject>(object, IID_KOMDocumentObject);
            if (document.IsValid()) Document(document.Get());
            return;
        }
        default:
            // Selections, custom types and kinds this format does not know are not stored.
            return;
        }
        Visible(object);
        Extras(object);
        m_xml.Close();
    }

    // The entry of a picture: pictures equal by Compare share one; a picture that is not a
    // bitmap is stored as a bitmap copy. Empty when the picture cannot be written as PNG.
    std::string PictureEntry(KGSImage* picture)
    {
        for (auto& [image, name] : m_pictures)
            if (image->Compare(picture) == 0) return name;
        std::string name = "images/image" + std::to_string(m_pictures.size() + 1) + ".png";
        if (m_entries != nullptr) {
            KDKPtr<KGSImage> bitmap;
            if (auto b = As<KGSBitmapImage>(picture, IID_KGSBitmapImage); b.IsValid())
                bitmap = static_cast<KGSImage*>(b.Get());
            else if (!CreateImageFromBitmap(picture, &bitmap))
                return {};
            KDKPtr<KOSString> mime;
            std::string bytes;
            BytesSink sink(bytes);
            if (KOMModuleImageManager == nullptr || !KOMModuleImageManager->GetImageTypeForExtension(u"png", &mime) ||
                !mime.IsValid() || !bitmap->Save(&sink, mime->GetBuffer()))
                return {};
            m_entries->emplace_back(ToUtf16(name), std::move(bytes));
        }
        m_pictures.emplace_back(picture, name);
        return name;
    }

    // The entry of a clip's content, "clips/clip<N>.<its extension>": one for each distinct
    // content (clips comparing equal share it). Empty when the content cannot be read.
    std::string ClipEntry(KMSMultimediaClip* clip)
    {
        for (auto& [known, name] : m_clips)
            if (known.Get() == clip || known->Compare(clip) == 0) return name;
        KDKPtr<KOSString> extension;
        if (!clip->GetExtension(&extension) || !extension.IsValid()) return {};
        std::string name = "clips/clip" + std::to_string(m_clips.size() + 1);
        if (*extension->GetBuffer() != 0) name += "." + ToUtf8(extension->GetBuffer());
        if (m_entries != nullptr) {
            std::string bytes;
            BytesSink sink(bytes);
            if (!clip->WriteTo(&sink, nullptr)) return {};
            m_entries->emplace_back(ToUtf16(name), std::move(bytes));
        }
        m_clips.emplace_back(clip, name);
        return name;
    }

    // CLIP, and CLIPID when the clip lives in the clip store.
    void ClipAttributes(KMSMultimediaClip* clip, const std::string& entry)
    {
        m_xml.Attr("CLIP", entry);
        GUID id{};
        if (KDKMultimediaManager.IsValid() && KDKMultimediaManager->GetClipId(clip, &id) && id != GUID{})
            m_xml.Attr("CLIPID", kpl::GuidToString(id));
    }

    // The entry of an attachment, one set per attachment object: a file as
    // "attachments/<N>/<its name>", a folder as "attachments/<N>" with its files and empty
    // folders below it (a folder attachment keeps no name of its own). Empty when its files
    // cannot be read.
    std::u16string AttachmentEntry(KOMAttachmentObject* attachment)
    {
        for (auto& [known, name] : m_attachments)
            if (known.Get() == attachment) return name;
        std::u16string name = u"attachments/" + ToUtf16(std::to_string(m_attachments.size() + 1));
        KOMInkSerializerImpl::Entries files;
        std::error_code error;
        if (attachment->IsDirectory()) {
            auto* impl = dynamic_cast<KOMAttachmentObjectImpl*>(attachment);
            if (impl == nullptr) return {};
            const std::filesystem::path folder(ToUtf8(impl->GetFolderPath()));
            // Symbolic links are stored as nothing: neither what they lead to (which may lie
            // outside the folder) nor the links themselves. The walk does not enter them either.
            std::vector<std::pair<std::filesystem::path, bool>> found; // path, a folder
            for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
                 it.increment(error)) {
                const std::filesystem::file_status status = it->symlink_status(error);
                if (error) break;
                if (std::filesystem::is_symlink(status)) {
                    LinkSkipped(it->path());
                    continue;
                }
                found.emplace_back(it->path(), std::filesystem::is_directory(status));
            }
            if (error) return {};
            std::sort(found.begin(), found.end());
            for (auto& [path, isFolder] : found) {
                const std::u16string relative = name + u"/" + ToUtf16(path.lexically_relative(folder).generic_string());
                if (isFolder) {
                    if (IsEmptyFolder(path)) files.emplace_back(relative + u"/", std::string());
                } else if (!ReadFile(path, files.emplace_back(relative, std::string()).second)) {
                    return {};
                }
            }
        } else {
            KDKPtr<KOSString> path;
            if (!attachment->GetFilePath(&path) || !path.IsValid()) return {};
            KDKPtr<KOSString> file;
            file.Attach(GetFileNamePart(path.Get()));
            if (!file.IsValid() || file->IsEmpty()) return {};
            name += u"/";
            name += file->GetBuffer();
            if (!ReadFile(ToUtf8(path->GetBuffer()), files.emplace_back(name, std::string()).second)) return {};
        }
        if (m_entries != nullptr)
            for (auto& entry : files) m_entries->push_back(std::move(entry));
        m_attachments.emplace_back(attachment, name);
        return name;
    }

    // The bytes of the plain file at `path`; a symbolic link there (one put in place after the
    // folder was listed) is not followed, and the read fails.
    static bool ReadFile(const std::filesystem::path& path, std::string& out)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;
        struct stat info {};
        bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        out.clear();
        char buffer[1 << 16];
        while (ok) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        return ok;
    }

    // Whether the folder at `path` holds nothing; links in it count as nothing, as they are not
    // stored.
    static bool IsEmptyFolder(const std::filesystem::path& path)
    {
        std::error_code error;
        for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            if (!it->is_symlink(error)) return false;
        return true;
    }

    static void LinkSkipped(const std::filesystem::path& path)
    {
        if (KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, __func__, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr,
                          u"native save: symbolic link %ls in a folder attachment not stored",
                          ToUtf16(path.string()).c_str());
    }

    static void Skipped(KOMObject* object)
    {
        if (KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, __func__, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr,
                          u"native save: object type 0x%08X skipped", object->GetType());
    }

    void Page(KOMObject* object, const KOM_BASE_SHAPE* base)
    {
        auto page = As<KOMPageObject>(object, IID_KOMPageObject);
        if (!page.IsValid()) return;
        m_xml.Open("PAGE");
        Geometry(object, base);
        m_xml.AttrHex("FILLCOLOR", object->GetFillColor());
        if (object->GetTransparency() != 255)
            m_xml.AttrInt("TRANSPARENCY", object->GetTransparency());
        const uint32_t mode = page->GetBackgroundMode();
        m_xml.AttrHex("BACKGROUNDMODE", mode);
        m_xml.AttrInt("CURRENTLAYER", page->GetCurrentLayerIndex());
        Visible(object);
        Extras(object);
        KDKPtr<KOMObject> background;
        if (page->GetBackground(&background) && background.IsValid()) {
            m_xml.Open("BACKGROUND");
            Object(background.Get(), nullptr);
            m_xml.Close();
        }
        Children(page.Get(), false);
        Regions(object);
        m_xml.Close();
    }

    void Regions(KOMObject* page)
    {
        auto region = As<KOMRegion>(page, IID_KOMRegion);
        KDKPtr<KOSList> areas;
        if (!region.IsValid() || !region->HasAreas() || !region->GetAreas(&areas) || !areas.IsValid()) return;
        m_xml.Open("REGION");
        KDKPtr<KOSEnumeration> e;
        areas->GetEnumeration(&e);
        while (e.IsValid() && e->HasMoreElements()) {
            KOSInterface* element = nullptr;
            if (!e->GetNextElement(&element)) break;
            auto area = As<KOMRegionArea>(element, IID_KOMRegionArea);
            if (!area.IsValid()) continue;
            KDKPtr<KOSString> name, value;
            KDKPtr<KOSShape> shape;
            area->GetName(&name);
            area->GetValue(&value);
            m_xml.Open("AREA");
            m_xml.AttrHex("FLAGS", area->GetFlags());
            m_xml.TextAttr("NAME", name.IsValid() ? name->GetBuffer() : u"");
            m_xml.TextAttr("VALUE", value.IsValid() ? value->GetBuffer() : u"");
            if (area->GetShape(&shape) && shape.IsValid()) Shape(shape.Get());
            KDKPtr<KOSList> actions;
            KDKPtr<KOSEnumeration> a;
            if (area->GetActions(&actions) && actions.IsValid() && actions->GetEnumeration(&a) && a.IsValid()) {
                while (a->HasMoreElements()) {
                    KOSInterface* item = nullptr;
                    if (!a->GetNextElement(&item)) break;
                    auto data = As<KOSData>(item, IID_KOSData);
                    uint32_t action = 0, accept = 0, reject = 0;
                    if (!data.IsValid() || data->GetSize() != 4) continue;
                    std::memcpy(&action, data->GetBuffer(), 4);
                    if (!area->GetEffectsForAction(action, &accept, &reject)) continue;
                    m_xml.Open("ACTION");
                    m_xml.AttrInt("TYPE", action);
                    m_xml.AttrHex("ACCEPT_EFFECT", accept);
                    m_xml.AttrHex("REJECT_EFFECT", reject);
                    m_xml.Close();
                }
            }
            m_xml.Close();
        }
        m_xml.Close();
    }

    void Shape(KOSShape* shape)
    {
        const uint32_t type = shape->GetShapeType();
        m_xml.Open("SHAPE");
        m_xml.AttrInt("TYPE", type);
        KDKPtr<KOSTransform> transform;
        if (shape->GetTransform(&transform) && transform.IsValid()) {
            double m[6];
            transform->GetMatrix(m);
            std::string text;
            for (int i = 0; i < 6; ++i) text += (i ? " " : "") + FormatDouble(m[i]);
            m_xml.Attr("MATRIX", text);
        }
        KOSRECT r{};
        if (auto rect = As<KOSRectShape>(shape, IID_KOSRectShape); rect.IsValid()) {
            rect->GetGeometry(&r);
        } else if (auto ellipse = As<KOSEllipticShape>(shape, IID_KOSEllipticShape); ellipse.IsValid()) {
            ellipse->GetGeometry(&r);
        }
        if (type == KOS_SHAPE_RECT || type == KOS_SHAPE_ELLIPSE) {
            m_xml.AttrFloat("LEFT", r.left);
            m_xml.AttrFloat("TOP", r.top);
            m_xml.AttrFloat("RIGHT", r.right);
            m_xml.AttrFloat("BOTTOM", r.bottom);
        } else if (auto polygon = As<KOSPolygonShape>(shape, IID_KOSPolygonShape); polygon.IsValid()) {
            std::vector<KOS_POINTF> points(polygon->GetGeometry(nullptr, 0, 0));
            polygon->GetGeometry(points.data(), static_cast<uint32_t>(points.size()), 0);
            std::string text;
            for (size_t i = 0; i < points.size(); ++i)
                text += (i ? " " : "") + FormatFloat(points[i].x) + "," + FormatFloat(points[i].y);
            m_xml.Attr("POINTS", text);
        } else if (auto complex = As<KOSComplexShape>(shape, IID_KOSComplexShape); complex.IsValid()) {
            KDKPtr<KOSArray> members;
            if (complex->GetGeometry(&members) && members.IsValid()) {
                for (uint32_t i = 0; i < members->GetCount(); ++i) {
                    KOSInterface* member = nullptr;
                    auto memberShape = members->GetAt(i, &member) ? As<KOSShape>(member, IID_KOSShape) : KDKPtr<KOSShape>();
                    if (memberShape.IsValid()) Shape(memberShape.Get());
                }
            }
        }
        m_xml.Close();
    }

    XmlWriter& m_xml;
    KOMInkSerializerImpl::Entries* m_entries; // may be null: names only
    PageHooks* m_hooks;                        // may be null
    uint32_t m_texts = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_pageIndexes; // page id, index
    std::vector<std::pair<KDKPtr<KGSImage>, std::string>> m_pictures; // written pictures, entries
    std::vector<std::pair<KDKPtr<KOMAttachmentObject>, std::u16string>> m_attachments;
    std::vector<std::pair<KDKPtr<KMSMultimediaClip>, std::string>> m_clips; // written clips, entries
    bool m_linkPages = false;

public:
    // Whether the save stopped before its last page, objects.xml having passed what the reader
    // takes.
    bool StoppedEarly() const { return m_stoppedEarly; }
    // Whether texts longer than they show are cut to what shows (krtf::RtfShownBudget), and how
    // many were.
    void CutLongTexts(bool cut) { m_cutLongTexts = cut; }
    uint32_t LongTexts() const { return m_longTexts; }
    uint32_t CutTexts() const { return m_cutTexts; }

private:
    // Before page `index` (from 0) of `count`: whether the save stops here (said once, in the log).
    bool Stopped(uint32_t index, uint32_t count)
    {
        if (m_stoppedEarly) return true;
        if (index == 0 || m_hooks == nullptr || !m_hooks->TooLarge()) return false;
        m_stoppedEarly = true;
        if (KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, __func__, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr,
                          u"native save stopped before page %u of %u: objects.xml is larger than the reader takes "
                          u"(1 GiB)",
                          index + 1, count);
        return true;
    }
    bool m_stoppedEarly = false;
    bool m_cutLongTexts = false;
    uint32_t m_longTexts = 0; // longer than they show
    uint32_t m_cutTexts = 0;
};

// ---------------------------------------------------------------------------------------------
// Reading

// The whole of a stream, at most `limit` bytes; false beyond it or when reading fails.
bool ReadAll(KOSIO* stream, std::string& out, size_t limit)
{
    out.clear();
    uint32_t size = 0;
    if (stream->GetSize(&size)) out.reserve(std::min<size_t>(size, limit));
    char buffer[1 << 16];
    for (;;) {
        uint32_t done = 0;
        if (!stream->Read(buffer, 1, sizeof buffer, &done)) return stream->GetLastError() == KOS_IO_ERROR_END;
        out.append(buffer, std::min<size_t>(done, sizeof buffer));
        if (out.size() > limit) return false;
    }
}


class Reader {
public:
    // `path` is the package's file (clips are made from its entries).
    Reader(KOMObjectFactory* factory, KOSZipFileIO* package, std::u16string path = {})
        : m_factory(factory), m_package(package), m_path(std::move(path))
    {
    }

    // Above 0: the font sizes of every text of the document are divided by it (older files wrote
    // them for the screen they were made on). Known only once the root is read, which can be
    // after pages were made: applied when the document is put together.
    void SetTextScale(float scale) { m_textScale = scale; }

    // `made`, when given, holds the page objects already made from the element's PAGE children,
    // one for each in order (null for a page that could not be made).
    bool Document(const Node& node, KOMDocumentObject** out, std::vector<KDKPtr<KOMObject>>* made = nullptr)
    {
        KDKPtr<KOSList> pages;
        if (!KDKObjectFactory->CreateList(&pages)) return false;
        std::vector<KDKPtr<KOMObject>> own;
        if (made == nullptr) {
            // Pages share nothing but the package and the factory: they are made side by side.
            std::vector<const Node*> pageNodes;
            for (auto& child : node.children)
                if (child->name == "PAGE") pageNodes.push_back(child.get());
            own.resize(pageNodes.size());
            if (!ParallelFor(pageNodes.size(), [&](size_t i) { Object(*pageNodes[i], &own[i]); })) return false;
            made = &own;
        }
        for (auto& page : *made) {
            if (!page.IsValid()) continue;
            if (m_textScale > 0) ScaleTexts(page.Get());
            pages->AddTail(page.Get());
        }
        KDKPtr<KOMDocumentObject> document;
        if (!m_factory->CreateDocument(pages.Get(), &document) || !document.IsValid()) return false;
        Extras(node, document.Get());
        const uint32_t current = node.U32("CURRENTPAGE", 0xFFFFFFFF);
        if (current < document->GetChildCount()) document->SetCurrentPageAt(current);
        // The pages made on other threads were joined before: the flag is theirs too.
        if (m_hyperlinks.load(std::memory_order_relaxed)) ForEachGroupChildDo(document.Get());
        document->ClearUndo();
        document->ClearRedo();
        *out = document.Get();
        document.Get()->AddRef();
        return true;
    }

    // The texts of an object tree with their font sizes divided by the text scale.
    void ScaleTexts(KOMObject* object)
    {
        if (auto text = As<KOMTextObject>(object, IID_KOMTextObject); text.IsValid()) {
            KDKPtr<KOSString> rich, scaled;
            if (text->GetText(&rich) && rich.IsValid() &&
                ScaleRichTextFontSizes(rich->GetBuffer(), m_textScale, &scaled))
                text->SetText(scaled->GetBuffer());
            return;
        }
        auto group = As<KOMGroupObject>(object, IID_KOMGroupObject);
        if (!group.IsValid()) return;
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
            if (KDKPtr<KOMObject> child; group->GetChild(i, &child) && child.IsValid()) ScaleTexts(child.Get());
    }

    // One object element; false (out null) for an element this reader skips.
    bool Object(const Node& node, KOMObject** out)
    {
        *out = nullptr;
        if (m_refused) return false; // the load gives 4 anyway
        const std::string_view n = node.name;
        KDKPtr<KOMObject> made;
        const float x1 = node.Float("X", 0), y1 = node.Float("Y", 0);
        const float x2 = static_cast<float>(static_cast<double>(x1) + node.Double("WIDTH", 0));
        const float y2 = static_cast<float>(static_cast<double>(y1) + node.Double("HEIGHT", 0));
        const float theta = node.Float("THETA", 0);
        const float width = node.Float("LINEWIDTH", 1.0f);
        const uint32_t lineColor = node.U32("LINECOLOR", 0xFF000000);
        const uint32_t lineStyle = node.U32("LINESTYLE", 0);
        const uint32_t fill = node.U32("FILLCOLOR", 0);
        const uint8_t transparency = static_cast<uint8_t>(std::min<uint32_t>(node.U32("TRANSPARENCY", 255), 255));
        if (!std::isfinite(x2) || !std::isfinite(y2)) return false;
        if (n == "LINE") {
            m_factory->CreateLine(x1, y1, x2, y2, width, lineColor, lineStyle, node.U32("LINECAPS", 0), transparency,
                                  &made);
        } else if (n == "RECTANGLE") {
            m_factory->CreateRotatedRectangle(x1, y1, x2, y2, theta, width, lineColor, lineStyle, fill, transparency,
                                              &made);
        } else if (n == "ELLIPSE") {
            m_factory->CreateRotatedEllipse(x1, y1, x2, y2, theta, width, lineColor, lineStyle, fill, transparency,
                                            &made);
        } else if (n == "POLYGON") {
            std::vector<KOS_POINTF> points;
            if (!Points(node, points) || points.empty()) return false;
            m_factory->CreatePolygon(x1, y1, x2, y2, theta, points.data(), static_cast<uint32_t>(points.size()), width,
                                     lineColor, lineStyle, fill, transparency, &made);
        } else if (n == "INK") {
            std::vector<KOS_POINTF> points;
            if (!Points(node, points) || points.empty()) return false;
            const uint32_t style = node.U32("STROKESTYLE", 0);
            KDKPtr<KOSData> times;
            if (!Times(node, style, static_cast<uint32_t>(points.size()), &times)) return false;
            m_factory->CreateStrokeWithRect(x1, y1, x2, y2, theta, points.data(), static_cast<uint32_t>(points.size()),
                                            width, lineColor, transparency, style, times.Get(), &made);
        } else if (n == "TEXT") {
            std::u16string entry, text;
            if (!node.Text("RTF", entry) || !ReadText(entry, text)) return false;
            m_factory->CreateRotatedText(x1, y1, x2, y2, theta, width, lineColor, lineStyle, fill, transparency,
                                         text.c_str(), &made);
        } else if (n == "GROUP" || n == "COLLECTION") {
            KDKPtr<KOSList> members;
            if (!Children(node, &members)) return false;
            KDKPtr<KOMGroupObject> group;
            if (n == "GROUP")
                m_factory->CreateGroup(x1, y1, x2, y2, theta, members.Get(), &group);
            else
                m_factory->CreateCollectionInRect(x1, y1, x2, y2, theta, members.Get(), &group);
            if (group.IsValid()) {
                made.Attach(group.Get());
                group.Get()->AddRef();
                if (node.Find("TRANSPARENCY") != nullptr) made->SetTransparency(transparency);
            }
        } else if (n == "LAYER") {
            KDKPtr<KOSList> children;
            if (!Children(node, &children)) return false;
            KDKPtr<KOMLayerObject> layer;
            m_factory->CreateLayer(children.Get(), &layer);
            if (layer.IsValid()) {
                made.Attach(layer.Get());
                layer.Get()->AddRef();
            }
        } else if (n == "PAGE") {
            if (!Page(node, x1, y1, x2, y2, theta, &made)) return false;
        } else if (n == "IMAGE") {
            std::u16string entry;
            KDKPtr<KGSImage> picture;
            if (!node.Text("SRC", entry) || !Picture(entry, &picture)) return Unreadable(n);
            if (const auto* flags = node.Find("IMAGEFLAGS"); flags != nullptr)
                picture->ModifyFlags(0, node.U32("IMAGEFLAGS", 0));
            m_factory->CreateImage(x1, y1, x2, y2, theta, picture.Get(), transparency, &made);
        } else if (n == "MULTIMEDIA") {
            KDKPtr<KMSMultimediaClip> clip;
            if (!Clip(node, &clip)) return Unreadable(n);
            KDKPtr<KGSImage> preview;
            if (std::u16string entry; node.Text("PREVIEW", entry)) Picture(entry, &preview); // else none
            m_factory->CreateMultimedia(x1, y1, x2, y2, theta, clip.Get(), preview.Get(), transparency, &made);
        } else {
            return false; // unknown element: skipped
        }
        if (!made.IsValid()) return false;
        if (node.U32("VISIBLE", 1) == 0) made->SetVisible(false);
        Extras(node, made.Get());
        // The picture's constructor adds items of its own: only what the element lists stays.
        if (n == "IMAGE" || n == "MULTIMEDIA") KeepListedItems(node, made.Get());
        *out = made.Get();
        made.Get()->AddRef();
        return true;
    }

    // What the load may take out of a package of `size` bytes listing `entries` entries.
    void SetPackageBudget(uint64_t size, uint64_t entries)
    {
        m_bytesLeft = static_cast<int64_t>(ExtractBudget(size));
        m_readsLeft = static_cast<int64_t>(entries + kExtraEntryReads);
    }
    // Takes one read of an entry of at most `bytes` bytes from the budget; false (and the load
    // refused) beyond it.
    bool TakeRead(uint64_t bytes)
    {
        if (m_readsLeft.fetch_sub(1) <= 0 || m_bytesLeft.fetch_sub(static_cast<int64_t>(bytes)) < static_cast<int64_t>(bytes))
            return Refuse(u"package holds more than it can");
        return true;
    }
    // Bytes that may still be taken out of the package.
    uint64_t BytesLeft() const { return static_cast<uint64_t>(std::max<int64_t>(m_bytesLeft, 0)); }
    // A damaged or hostile package: the load gives 4 whatever was read.
    bool Refuse(const char16_t* why)
    {
        if (!m_refused.exchange(true) && KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, __func__, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr,
                          u"native load refused: %ls", why);
        return false;
    }
    bool Refused() const { return m_refused; }

    // While objects.xml is still being read from the package, the package is that read's: pages
    // made meanwhile wait for it before they read an entry of their own.
    void SetPackageBusy(bool busy)
    {
        {
            std::lock_guard<std::mutex> lock(m_packageLock);
            m_packageBusy = busy;
        }
        if (!busy) m_packageFree.notify_all();
    }

private:
    std::unique_lock<std::mutex> LockPackage()
    {
        std::unique_lock<std::mutex> lock(m_packageLock);
        m_packageFree.wait(lock, [this] { return !m_packageBusy; });
        return lock;
    }

    static bool Unreadable(std::string_view element)
    {
        if (KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, __func__, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr,
                          u"native load: %ls element without its resources skipped", ToUtf16(element).c_str());
        return false;
    }

    static void KeepListedItems(const Node& node, KOMObject* object)
    {
        KDKPtr<KOSList> names;
        KDKPtr<KOSEnumeration> e;
        if (!object->GetMetaDataList(0, 0, &names) || !names.IsValid() || !names->GetEnumeration(&e) || !e.IsValid())
            return;
        const Node* metadata = node.Child("METADATA");
        std::vector<std::u16string> unlisted;
        while (e->HasMoreElements()) {
            KOSInterface* element = nullptr;
            if (!e->GetNextElement(&element)) break;
            auto name = As<KOSString>(element, IID_KOSString);
            if (!name.IsValid()) continue;
            bool listed = false;
            std::u16string itemName;
            for (size_t i = 0; metadata != nullptr && !listed && i < metadata->children.size(); ++i)
                listed = metadata->children[i]->Text("NAME", itemName) && itemName == name->GetBuffer();
            if (!listed) unlisted.emplace_back(name->GetBuffer());
        }
        for (auto& name : unlisted)
            object->SetMetaData(name.c_str(), nullptr, KOM_METADATA_NO_NOTIFY_AFTER | KOM_METADATA_NO_NOTIFY_BEFORE);
    }

    // The bytes of a package entry, at most `limit`; false when it is missing or larger. Damage
    // (a failed read, a wrong check sum) and reads beyond the load's budget refuse the load.
    bool ReadEntry(const std::u16string& entry, std::string& bytes, size_t limit)
    {
        if (m_package == nullptr || m_refused) return false;
        auto lock = LockPackage();
        m_package->CloseEntry();
        if (!m_package->OpenEntry(entry.c_str())) {
            if (m_package->GetLastError() != KOS_IO_ERROR_END) Refuse(u"damaged entry");
            return false;
        }
        const uint64_t cap = std::min<uint64_t>(limit, BytesLeft());
        const bool read = ReadAll(m_package, bytes, static_cast<size_t>(cap));
        const bool sound = m_package->CloseEntry();
        if ((!read && bytes.size() <= cap) || (read && !sound)) return Refuse(u"damaged entry");
        if (!TakeRead(bytes.size())) return false;
        // Larger than an entry of its kind may be: the object is skipped.
        return read;
    }

    // The picture of an image entry, read once per load and shared by every element naming it.
    bool Picture(const std::u16string& entry, KGSImage** out)
    {
        *out = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_cacheLock);
            for (auto& [name, picture] : m_pictures)
                if (name == entry) {
                    *out = picture.Get();
                    picture.Get()->AddRef();
                    return true;
                }
        }
        std::string bytes;
        KDKPtr<KOSString> mime;
        KDKPtr<KGSImage> picture;
        if (!KDKGraphicsFactory.IsValid() || KOMModuleImageManager == nullptr ||
            !KOMModuleImageManager->GetImageTypeForExtension(u"png", &mime) || !mime.IsValid() ||
            !ReadEntry(entry, bytes, kMaxPicture))
            return false;
        TextStream stream(bytes);
        if (!KDKGraphicsFactory->LoadImage(&stream, mime->GetBuffer(), &picture) || !picture.IsValid()) return false;
        std::lock_guard<std::mutex> lock(m_cacheLock);
        bool known = false;
        for (auto& [name, earlier] : m_pictures)
            if (name == entry) {
                picture = earlier; // another page read it meanwhile
                known = true;
            }
        if (!known) m_pictures.emplace_back(entry, picture);
        *out = picture.Get();
        picture.Get()->AddRef();
        return true;
    }

    // The clip of a MULTIMEDIA element or CLIP value: the stored clip its CLIPID names when the
    // clip store has it, else a clip of the CLIP entry of this package, made by the multimedia
    // system (which copies the entry out itself). One clip per entry and load.
    bool Clip(const Node& node, KMSMultimediaClip** out)
    {
        *out = nullptr;
        if (!KDKMultimediaFactory.IsValid()) return false;
        KDKPtr<KMSMultimediaClip> clip;
        GUID id{};
        if (const auto* text = node.Find("CLIPID"); text != nullptr && kpl::GuidFromString(*text, id) &&
                                                      KDKMultimediaFactory->OpenClip(&id, &clip) && clip.IsValid()) {
            *out = clip.Get();
            clip.Get()->AddRef();
            return true;
        }
        std::u16string entry;
        if (!node.Text("CLIP", entry) || entry.empty() || m_path.empty()) return false;
        std::lock_guard<std::mutex> lock(m_clipLock); // also keeps two threads off one entry
        for (auto& [name, known] : m_clips)
            if (name == entry) {
                *out = known.Get();
                known.Get()->AddRef();
                return true;
            }
        // The kind comes from the entry's extension, in lower case.
        const size_t slash = entry.rfind(u'/');
        const size_t dot = entry.rfind(u'.');
        if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
        std::u16string extension = entry.substr(dot + 1);
        for (char16_t& c : extension)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (extension.empty() || !TakeClipEntry(entry) ||
            !KDKMultimediaFactory->CreateClip(m_path.c_str(), entry.c_str(), extension.c_str(), false, &clip) ||
            !clip.IsValid())
            return false;
        m_clips.emplace_back(entry, clip);
        *out = clip.Get();
        clip.Get()->AddRef();
        return true;
    }

    // The multimedia system copies a clip's entry out of the package itself: the size the entry
    // claims (no more is inflated) is taken from the load's budget first.
    bool TakeClipEntry(const std::u16string& entry)
    {
        if (m_package == nullptr || m_refused) return false;
        auto lock = LockPackage();
        m_package->CloseEntry();
        if (!m_package->OpenEntry(entry.c_str())) {
            if (m_package->GetLastError() != KOS_IO_ERROR_END) Refuse(u"damaged entry");
            return false;
        }
        uint32_t size = 0;
        const bool sized = m_package->GetSize(&size);
        m_package->CloseEntry();
        if (!sized) return Refuse(u"damaged entry");
        return TakeRead(size);
    }

    // The attachment of an entry (set), made once per load and shared by every value naming it:
    // its files are taken out of the package into a new folder and moved into the attachment.
    bool Attachment(const std::u16string& entry, bool directory, KOMAttachmentObject** out)
    {
        *out = nullptr;
        std::lock_guard<std::mutex> cache(m_attachmentLock); // also keeps two threads off one entry
        for (auto& [name, known] : m_attachments)
            if (name == entry) {
                *out = known.Get();
                known.Get()->AddRef();
                return true;
            }
        KDKPtr<KOSString> folder;
        if (m_package == nullptr || !CreateAttachmentFolder(u"serializer", &folder) || !folder.IsValid()) return false;
        const std::filesystem::path root(ToUtf8(folder->GetBuffer()));
        std::filesystem::path source;
        bool extracted = false;
        if (directory) {
            source = root / "folder";
            extracted = ExtractFolder(entry + u"/", source);
        } else {
            KDKPtr<KOSString> name, path;
            if (KDKObjectFactory->CreateString(entry.c_str(), &path)) name.Attach(GetFileNamePart(path.Get()));
            std::string bytes;
            if (name.IsValid() && IsPlainName(name->GetBuffer()) && ReadEntry(entry, bytes, kMaxAttachmentFile)) {
                source = root / ToUtf8(name->GetBuffer());
                extracted = WriteFile(source, bytes);
            }
        }
        KDKPtr<KOMAttachmentObject> attachment;
        if (extracted) {
            const std::u16string wide = ToUtf16(source.string());
            m_factory->CreateAttachment(wide.c_str(), directory, KOM_ATTACHMENT_MOVE, &attachment);
        }
        std::error_code error;
        std::filesystem::remove_all(root, error);
        if (!attachment.IsValid()) return false;
        m_attachments.emplace_back(entry, attachment);
        *out = attachment.Get();
        attachment.Get()->AddRef();
        return true;
    }

    // Every entry below `prefix` into `target`; names with empty, "." or ".." parts are not taken.
    bool ExtractFolder(const std::u16string& prefix, const std::filesystem::path& target)
    {
        std::error_code error;
        if (!std::filesystem::create_directories(target, error)) return false;
        std::vector<std::u16string> names;
        {
            auto lock = LockPackage();
            KDKPtr<KOSArray> all;
            if (!m_package->GetEntryNames(&all) || !all.IsValid()) return false;
            for (uint32_t i = 0; i < all->GetCount(); ++i) {
                KOSInterface* item = nullptr;
                auto name = all->GetAt(i, &item) ? As<KOSString>(item, IID_KOSString) : KDKPtr<KOSString>();
                if (name.IsValid() && std::u16string_view(name->GetBuffer()).substr(0, prefix.size()) == prefix)
                    names.emplace_back(name->GetBuffer() + prefix.size());
            }
        }
        for (auto& relative : names) {
            const bool folder = !relative.empty() && relative.back() == u'/';
            std::filesystem::path path = target;
            bool plain = !relative.empty();
            for (size_t at = 0; plain && at < relative.size();) {
                size_t end = relative.find(u'/', at);
                if (end == std::u16string::npos) end = relative.size();
                const std::u16string part = relative.substr(at, end - at);
                plain = IsPlainName(part);
                path /= ToUtf8(part);
                at = end + 1;
            }
            if (!plain) continue;
            if (folder) {
                std::filesystem::create_directories(path, error);
                continue;
            }
            std::string bytes;
            if (!ReadEntry(prefix + relative, bytes, kMaxAttachmentFile)) return false;
            std::filesystem::create_directories(path.parent_path(), error);
            if (!WriteFile(path, bytes)) return false;
        }
        return true;
    }

    static bool IsPlainName(std::u16string_view part)
    {
        return !part.empty() && part != u"." && part != u".." && part.find_first_of(u"/\\") == std::u16string_view::npos &&
               part.find(u'\0') == std::u16string_view::npos;
    }

    static bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        return !out.fail();
    }

    bool Page(const Node& node, float x1, float y1, float x2, float y2, float theta, KOMObject** out)
    {
        KDKPtr<KOSList> layers;
        if (!KDKObjectFactory->CreateList(&layers)) return false;
        for (auto& child : node.children) {
            if (child->name != "LAYER") continue;
            KDKPtr<KOMObject> layer;
            if (Object(*child, &layer) && layer.IsValid()) layers->AddTail(layer.Get());
        }
        const float width = static_cast<float>(static_cast<double>(x2) - x1);
        const float height = static_cast<float>(static_cast<double>(y2) - y1);
        KDKPtr<KOMPageObject> page;
        if (!m_factory->CreatePage(width, height, node.U32("FILLCOLOR", 0xFFFFFFFF), layers.Get(), &page) ||
            !page.IsValid())
            return false;
        if (x1 != 0 || y1 != 0 || theta != 0) page->SetRect(x1, y1, x2, y2, theta);
        if (const auto* t = node.Find("TRANSPARENCY"); t != nullptr)
            page->SetTransparency(static_cast<uint8_t>(std::min<uint32_t>(node.U32("TRANSPARENCY", 255), 255)));
        const uint32_t mode = node.U32("BACKGROUNDMODE", KOM_BACKGROUND_NONE);
        if (mode != KOM_BACKGROUND_NONE) {
            KDKPtr<KOMObject> background;
            if (const Node* holder = node.Child("BACKGROUND"); holder != nullptr && !holder->children.empty())
                Object(*holder->children.front(), &background);
            page->SetBackground(background.Get(), mode);
        }
        if (const Node* region = node.Child("REGION")) {
            auto areas = As<KOMRegion>(page.Get(), IID_KOMRegion);
            for (auto& a : region->children) {
                if (!areas.IsValid() || a->name != "AREA") continue;
                KDKPtr<KOSShape> shape;
                if (const Node* s = a->Child("SHAPE"); s == nullptr || !Shape(*s, &shape)) continue;
                std::u16string name, value;
                a->Text("NAME", name);
                a->Text("VALUE", value);
                KDKPtr<KOMRegionArea> area;
                if (!m_factory->CreateRegionArea(shape.Get(), name.c_str(), value.c_str(), a->U32("FLAGS", 0), &area) ||
                    !area.IsValid())
                    continue;
                for (auto& action : a->children)
                    if (action->name == "ACTION")
                        area->SetEffectsForAction(action->U32("TYPE", 0), action->U32("ACCEPT_EFFECT", 0),
                                                  action->U32("REJECT_EFFECT", 0));
                areas->AddArea(area.Get());
            }
        }
        const uint32_t current = node.U32("CURRENTLAYER", 0xFFFFFFFF);
        if (current < page->GetChildCount()) page->SetCurrentLayerAt(current);
        *out = page.Get();
        page.Get()->AddRef();
        return true;
    }

    static bool Shape(const Node& node, KOSShape** out)
    {
        *out = nullptr;
        if (!KDKGeometryFactory.IsValid()) return false;
        KDKPtr<KOSTransform> transform;
        if (const auto* matrix = node.Find("MATRIX")) {
            double m[6] = {};
            size_t i = 0, k = 0;
            while (k < 6 && i < matrix->size()) {
                size_t j = matrix->find(' ', i);
                if (j == std::string_view::npos) j = matrix->size();
                if (!ParseDouble(matrix->substr(i, j - i), m[k++])) return false;
                i = j + 1;
            }
            if (k != 6 || !KDKGeometryFactory->CreateFromMatrix(m, &transform)) return false;
        }
        const uint32_t type = node.U32("TYPE", 0xFFFFFFFF);
        const float l = node.Float("LEFT", 0), t = node.Float("TOP", 0), r = node.Float("RIGHT", 0),
                    b = node.Float("BOTTOM", 0);
        if (type == KOS_SHAPE_RECT) return KDKGeometryFactory->CreateRectShape(l, t, r, b, transform.Get(), out);
        if (type == KOS_SHAPE_ELLIPSE) return KDKGeometryFactory->CreateEllipticShape(l, t, r, b, transform.Get(), out);
        if (type == KOS_SHAPE_POLYGON) {
            std::vector<KOS_POINTF> points;
            if (!Points(node, points)) return false;
            return KDKGeometryFactory->CreatePolygonShape(points.data(), static_cast<uint32_t>(points.size()),
                                                          transform.Get(), out);
        }
        if (type == KOS_SHAPE_COMPLEX) {
            KDKPtr<KOSArray> members;
            if (!KDKObjectFactory->CreateArray(&members)) return false;
            for (auto& child : node.children) {
                KDKPtr<KOSShape> member;
                if (child->name == "SHAPE" && Shape(*child, &member)) members->Add(member.Get());
            }
            return KDKGeometryFactory->CreateComplexShape(members.Get(), transform.Get(), out, 0);
        }
        return false;
    }

    bool Children(const Node& node, KOSList** out)
    {
        KDKPtr<KOSList> list;
        if (!KDKObjectFactory->CreateList(&list)) return false;
        for (auto& child : node.children) {
            if (child->name == "METADATA" || child->name == "ANIMATION") continue;
            KDKPtr<KOMObject> object;
            if (Object(*child, &object) && object.IsValid()) list->AddTail(object.Get());
        }
        *out = list.Get();
        list.Get()->AddRef();
        return true;
    }

    // A text entry: FF FE UTF-16LE, FE FF UTF-16BE, else 8-bit text; at most 64 MiB. Read once
    // per load.
    bool ReadText(const std::u16string& entry, std::u16string& out)
    {
        {
            std::lock_guard<std::mutex> lock(m_cacheLock);
            if (auto known = m_texts.find(entry); known != m_texts.end()) {
                out = known->second;
                return true;
            }
        }
        std::string bytes;
        if (!ReadEntry(entry, bytes, kMaxText)) return false;
        out.clear();
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        if (bytes.size() >= 2 && (b[0] == 0xFF && b[1] == 0xFE)) {
            for (size_t i = 2; i + 1 < bytes.size(); i += 2) out += static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        } else if (bytes.size() >= 2 && (b[0] == 0xFE && b[1] == 0xFF)) {
            for (size_t i = 2; i + 1 < bytes.size(); i += 2) out += static_cast<char16_t>((b[i] << 8) | b[i + 1]);
        } else {
            for (size_t i = 0; i < bytes.size(); ++i) out += static_cast<char16_t>(b[i]);
        }
        // The text ends at its first NUL, as a C string would.
        out.erase(std::find(out.begin(), out.end(), u'\0'), out.end());
        std::lock_guard<std::mutex> lock(m_cacheLock);
        m_texts.emplace(entry, out);
        return true;
    }

    static bool Points(const Node& node, std::vector<KOS_POINTF>& out)
    {
        const std::string_view* found = node.Find("POINTS");
        if (found == nullptr) return false;
        out.clear();
        out.reserve(found->size() / 16 + 1); // "x.xxxxxx,y.yyyyyy " is 18 bytes
        float pending = 0;
        bool half = false;
        const bool numbers = ParseFloatList(*found, [&](float v) {
            if (half) out.push_back({pending, v});
            pending = v;
            half = !half;
        });
        return numbers && !half;
    }

    // Time stamps: TIMESDATA when present, else TIMES for a brush stroke (missing values 0).
    static bool Times(const Node& node, uint32_t style, uint32_t count, KOSData** out)
    {
        *out = nullptr;
        if (const auto* data = node.Find("TIMESDATA")) {
            std::vector<uint8_t> bytes;
            if (!FromBase64(*data, bytes)) return false;
            return KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, out);
        }
        if (style != KOM_STROKE_BRUSH) return true;
        std::vector<uint32_t> values(count, 0);
        if (const auto* text = node.Find("TIMES")) {
            size_t i = 0, k = 0;
            while (i < text->size() && k < count) {
                while (i < text->size() && (*text)[i] == ' ') ++i;
                size_t j = i;
                while (j < text->size() && (*text)[j] != ' ') ++j;
                if (j == i) break;
                uint32_t v = 0;
                if (ParseU32(text->substr(i, j - i), v)) values[k] = v;
                ++k;
                i = j;
            }
        }
        return KDKObjectFactory->CreateData(values.data(), count * 4, false, out);
    }

    void Extras(const Node& node, KOMObject* object)
    {
        if (const Node* metadata = node.Child("METADATA")) {
            for (auto& item : metadata->children) {
                std::u16string name;
                if (item->name != "ITEM" || !item->Text("NAME", name)) continue;
                KDKPtr<KOSObject> value;
                if (!Value(*item, &value) || !value.IsValid()) continue;
                if (name == u"HYPERLINK") m_hyperlinks.store(true, std::memory_order_relaxed);
                object->SetMetaData(name.c_str(), value.Get(),
                                    item->U32("FLAGS", 0) | KOM_METADATA_NO_NOTIFY_AFTER | KOM_METADATA_NO_NOTIFY_BEFORE);
            }
        }
        if (const Node* animation = node.Child("ANIMATION")) {
            auto target = As<KOMAnimation>(object, IID_KOMAnimation);
            if (!target.IsValid()) return;
            for (auto& set : animation->children) {
                const uint32_t mask = set->U32("MASK", 0);
                if (set->name != "SET" || mask == 0 || (mask & (mask - 1)) != 0) continue;
                for (auto& s : set->children) {
                    if (s->name != "STEP") continue;
                    KOM_ANIMATION_STEP step{};
                    step.set = mask;
                    step.kind = s->U32("KIND", 0);
                    step.flags = s->U32("FLAGS", 0);
                    step.start = s->Float("START", 0);
                    step.duration = s->Float("DURATION", 0);
                    step.value1.u = s->U32("VALUE1", 0);
                    step.value2.u = s->U32("VALUE2", 0);
                    target->AddAnimationStep(&step);
                }
                if (set->U32("LOOPING", 0) != 0) target->SetAnimationLooping(mask, true);
            }
        }
    }

    // A value from TYPE and its attributes or children; true with null for NULL.
    bool Value(const Node& node, KOSObject** out)
    {
        *out = nullptr;
        const std::string_view* type = node.Find("TYPE");
        if (type == nullptr) return false;
        if (*type == "NULL") return true;
        if (*type == "STRING") {
            std::u16string text;
            if (!node.Text("VALUE", text)) return false;
            KDKPtr<KOSString> s;
            if (!KDKObjectFactory->CreateString(text.c_str(), &s)) return false;
            *out = s.Get();
            s.Get()->AddRef();
            return true;
        }
        if (*type == "DATA") {
            std::vector<uint8_t> bytes;
            const auto* text = node.Find("VALUE");
            if (text == nullptr || !FromBase64(*text, bytes)) return false;
            KDKPtr<KOSData> d;
            if (!KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &d))
                return false;
            *out = d.Get();
            d.Get()->AddRef();
            return true;
        }
        if (*type == "XML") {
            std::vector<uint8_t> bytes;
            const auto* text = node.Find("VALUE");
            KDKPtr<KOSXMLDocument> document;
            KDKPtr<KOSXMLElement> element;
            if (text == nullptr || !FromBase64(*text, bytes) || !KDKXMLFactory->CreateDocument(&document)) return false;
            TextStream stream(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (!document->Load(&stream) || !document->GetDocumentElement(&element) || !element.IsValid()) return false;
            document->RemoveChild(element.Get());
            *out = element.Get();
            element.Get()->AddRef();
            return true;
        }
        if (*type == "SHAPE") {
            const Node* shapeNode = node.Child("SHAPE");
            KDKPtr<KOSShape> shape;
            if (shapeNode == nullptr || !Shape(*shapeNode, &shape) || !shape.IsValid()) return false;
            *out = shape.Get();
            shape.Get()->AddRef();
            return true;
        }
        if (*type == "MAP") {
            KDKPtr<KOSMap> map;
            if (!KDKObjectFactory->CreateMap(&map)) return false;
            for (auto& entry : node.children) {
                const Node* keyNode = entry->Child("KEY");
                const Node* valueNode = entry->Child("VALUE");
                KDKPtr<KOSObject> key, item;
                if (entry->name != "ENTRY" || keyNode == nullptr || valueNode == nullptr || !Value(*keyNode, &key) ||
                    !key.IsValid() || !Value(*valueNode, &item))
                    continue;
                map->SetAt(key.Get(), item.Get());
            }
            *out = map.Get();
            map.Get()->AddRef();
            return true;
        }
        if (*type == "METADATA") {
            KDKPtr<KOSMetadata> store;
            if (!KDKObjectFactory->CreateMetadata(&store)) return false;
            for (auto& entry : node.children) {
                std::u16string name;
                const Node* valueNode = entry->Child("VALUE");
                KDKPtr<KOSObject> item;
                if (entry->name != "ENTRY" || !entry->Text("NAME", name) || valueNode == nullptr ||
                    !Value(*valueNode, &item))
                    continue;
                store->SetValue(name.c_str(), item.Get());
            }
            *out = store.Get();
            store.Get()->AddRef();
            return true;
        }
        if (*type == "CLIP") {
            KDKPtr<KMSMultimediaClip> clip;
            if (!Clip(node, &clip)) return Unreadable("CLIP");
            *out = clip.Get();
            clip.Get()->AddRef();
            return true;
        }
        if (*type == "ATTACHMENT") {
            std::u16string entry;
            KDKPtr<KOMAttachmentObject> attachment;
            if (!node.Text("SRC", entry) || !Attachment(entry, node.U32("DIRECTORY", 0) != 0, &attachment))
                return Unreadable("ATTACHMENT");
            *out = attachment.Get();
            attachment.Get()->AddRef();
            return true;
        }
        if (*type == "OBJECT") {
            for (auto& child : node.children) {
                KDKPtr<KOMObject> object;
                if (Object(*child, &object) && object.IsValid()) {
                    *out = object.Get();
                    object.Get()->AddRef();
                    return true;
                }
                if (child->name == "DOCUMENT") {
                    KDKPtr<KOMDocumentObject> document;
                    if (!Document(*child, &document)) return false;
                    *out = document.Get();
                    document.Get()->AddRef();
                    return true;
                }
            }
            return false;
        }
        const bool isArray = *type == "ARRAY", isList = *type == "LIST", isSet = *type == "SET";
        if (!isArray && !isList && !isSet) return false;
        KDKPtr<KOSArray> array;
        KDKPtr<KOSList> list;
        KDKPtr<KOSSet> set;
        if ((isArray && !KDKObjectFactory->CreateArray(&array)) || (isList && !KDKObjectFactory->CreateList(&list)) ||
            (isSet && !KDKObjectFactory->CreateSet(&set)))
            return false;
        for (auto& child : node.children) {
            if (child->name != "VALUE") continue;
            KDKPtr<KOSObject> element;
            if (!Value(*child, &element)) continue;
            if (isArray) array->Add(element.Get());
            if (isList) list->AddTail(element.Get());
            if (isSet && element.IsValid()) set->Add(element.Get());
        }
        KOSObject* result = isArray ? static_cast<KOSObject*>(array.Get())
                            : isList ? static_cast<KOSObject*>(list.Get())
                                     : static_cast<KOSObject*>(set.Get());
        result->AddRef();
        *out = result;
        return true;
    }

    KOMObjectFactory* m_factory;
    KOSZipFileIO* m_package;
    const std::u16string m_path;
    float m_textScale = 0;
    std::mutex m_packageLock; // pages are read on several threads; the package is one stream
    std::condition_variable m_packageFree;
    bool m_packageBusy = false; // guarded by m_packageLock
    std::mutex m_cacheLock;
    std::vector<std::pair<std::u16string, KDKPtr<KGSImage>>> m_pictures; // entry, picture
    std::unordered_map<std::u16string, std::u16string> m_texts;         // entry, text
    std::atomic<int64_t> m_bytesLeft{INT64_MAX}, m_readsLeft{INT64_MAX}; // SetPackageBudget
    std::atomic<bool> m_refused{false};
    // An object read with a "HYPERLINK" item: only then may links to pages by number or name
    // need their pages' ids, which takes a walk through every object of the document.
    std::atomic<bool> m_hyperlinks{false};
    std::mutex m_attachmentLock;
    std::vector<std::pair<std::u16string, KDKPtr<KOMAttachmentObject>>> m_attachments; // entry, attachment
    std::mutex m_clipLock;
    std::vector<std::pair<std::u16string, KDKPtr<KMSMultimediaClip>>> m_clips; // entry, clip
};

// What a save writes: the first document of the collection, else its pages as one document,
// else its other objects on one new page.
struct Content {
    KDKPtr<KOMDocumentObject> document;
    std::vector<KDKPtr<KOMObject>> pages, others;
};


bool FindContent(KOSCollection* objects, Content& out)
{
    KDKPtr<KOSEnumeration> e;
    if (objects == nullptr || !objects->GetEnumeration(&e) || !e.IsValid()) return false;
    while (e->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (!e->GetNextElement(&element)) break;
        auto object = As<KOMObject>(element, IID_KOMObject);
        if (!object.IsValid()) continue;
        const uint32_t type = object->GetType();
        if (type == KOM_TYPE_DOCUMENT) {
            out.document = As<KOMDocumentObject>(object.Get(), IID_KOMDocumentObject);
            if (out.document.IsValid()) return true;
            continue;
        }
        if (type == KOM_TYPE_SELECTION || type == KOM_TYPE_LAYER || type >= KOM_TYPE_CUSTOM_FIRST) continue;
        (type == KOM_TYPE_PAGE ? out.pages : out.others).push_back(object);
    }
    return !out.pages.empty() || !out.others.empty();
}

// Text of objects.xml handed on in parts of at least this many bytes (whole pages at a time).
constexpr size_t kDeflatePart = 256 * 1024;
// How far back deflate looks: each part is deflated with the end of the part before it as its
// dictionary, so parting the text costs next to nothing in size.
constexpr size_t kDeflateWindow = 32 * 1024;
// How much filled text a part hands deflate at a time.
constexpr size_t kDeflatePiece = 64 * 1024;

// Writes objects.xml into the package on a thread of its own while the tree is still being
// written, and reports each page to the progress listener on that thread before the page is
// written. The tree is written under the document's lock, which the listener thus never runs
// under: a listener may wait for a thread that edits the document.
//
// When the package takes data deflated elsewhere (OpenDeflatedEntry), the text is cut into parts
// at page ends, and the thread writing the tree leaves its numbers out (point lists and
// coordinates, most of a notebook's text), copied (XmlWriter::DeferNumbers). Workers (one per
// core the process may use besides the one writing the tree, below its priority) put each
// part's numbers in and deflate the part at level 1 into raw deflate data that ends on a byte
// boundary (a sync flush; the last part ends with the final block), with the last 32 KiB of the
// text before it as its dictionary; the pump's thread writes the parts in order and ends the
// entry with the size and the CRC-32 combined from the parts'. The data is one deflate stream
// that any inflater reads as the whole text. Otherwise the package's stream deflates the text as
// it is written, its numbers in place.
class ObjectsPump final : public PageHooks {
public:
    // `parted`: the entry was opened with OpenDeflatedEntry.
    ObjectsPump(KOSZipFileIO* zip, XmlWriter& xml, KOSEventListener* progress, bool parted)
        : m_zip(zip), m_xml(xml), m_progress(progress), m_parted(parted), m_thread([this] { Run(); })
    {
        if (m_parted) {
            m_xml.DeferNumbers(true);
            // The thread writing the tree keeps a core of its own: it is the save's longest path.
            const unsigned workers = std::clamp(kpl::UsableCores(), 2u, 9u) - 1;
            try {
                for (unsigned i = 0; i < workers; ++i) m_workers.emplace_back([this] { Work(); });
            } catch (...) {
                // Fewer workers (no thread or no memory to be had): the pump's thread fills and
                // deflates the parts no worker has taken. Nothing may leave the constructor once
                // a thread runs.
            }
            m_mostPending = 2 * (m_workers.size() + 1);
        }
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_spareTexts.reserve(2 * m_mostPending);
            m_spareParts.reserve(m_mostPending);
        } catch (const std::bad_alloc&) {
            // No buffers kept: each part takes fresh memory.
        }
    }
    ~ObjectsPump()
    {
        Stop();
        m_xml.DeferNumbers(false);
    }

    void BeforePage(uint32_t number, uint32_t pages) override
    {
        PushText(false);
        auto page = std::make_shared<Item>();
        page->number = number;
        page->pages = pages;
        Push(std::move(page));
    }
    void AfterPage() override { PushText(false); }
    // The text written into the package so far, or (a lower bound, when its numbers are not in
    // yet) the text the tree's writer gave, whichever is more.
    bool TooLarge() override { return std::max<uint64_t>(m_sent.load(), m_xml.Written().bytes) > kMaxObjectsXml; }

    // Hands on the rest of the text and waits until all is written; true when every byte was.
    // With parted text, the entry is then ended with its size and check sum, and the writer
    // counts the characters of the numbers put in.
    bool Finish()
    {
        if (m_thread.joinable()) PushText(true);
        Stop();
        if (m_parted) m_ok = m_zip->CloseDeflatedEntry(m_size, m_crc) && m_ok;
        m_xml.AddFilled(m_filled);
        m_filled = 0;
        return m_ok;
    }

private:
    enum class State : uint8_t { Queued, Taken, Done };
    // Text to write, or (no text, a number) a page to report.
    struct Item {
        std::string text; // not parted
        uint32_t number = 0, pages = 0;
        // Parted text: the part as the tree's writer left it; the part before it, until this
        // one's window is made; the window: the last 32 KiB of the text up to this part's end.
        XmlPart part;
        std::shared_ptr<Item> before;
        bool windowMade = false; // guarded by m_mutex, as is the window until it is made
        std::string window;
        bool last = false;
        State state = State::Queued;
        std::string deflated;
        uint64_t size = 0;   // of the filled text
        uint64_t filled = 0; // characters of the numbers put in
        uint32_t crc = 0;
        bool ok = false;
    };
    using ItemPtr = std::shared_ptr<Item>;

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
        m_workReady.notify_all();
        m_done.notify_all();
        if (m_thread.joinable()) m_thread.join();
        for (auto& worker : m_workers)
            if (worker.joinable()) worker.join();
        m_lastPart.reset();
    }

    // The text written so far; parted, only once it has grown to a part (or at the end).
    void PushText(bool last)
    {
        if (!m_parted) {
            std::string text = m_xml.Take(SpareText());
            if (text.empty()) return;
            auto item = std::make_shared<Item>();
            item->text = std::move(text);
            Push(std::move(item));
            return;
        }
        if (!last && m_xml.PendingSize() < kDeflatePart) return;
        auto item = std::make_shared<Item>();
        item->part = m_xml.TakePart(SparePart());
        item->last = last;
        item->before = std::move(m_lastPart);
        m_lastPart = item;
        Push(std::move(item));
    }

    // Buffers written, filled or deflated and done with, to write the next text in (fresh memory
    // costs a page fault every 4 KiB): empty with the capacity they had, or new when there are
    // none. As many are kept as parts on their way may use.
    std::string SpareText()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spareTexts.empty()) return {};
        std::string spare = std::move(m_spareTexts.back());
        m_spareTexts.pop_back();
        spare.clear();
        return spare;
    }
    XmlPart SparePart()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spareParts.empty()) return {};
        XmlPart spare = std::move(m_spareParts.back());
        m_spareParts.pop_back();
        return spare;
    }
    // Kept only where there is room (the lists grow on threads that nothing may leave).
    void GiveBack(std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spareTexts.size() < m_spareTexts.capacity()) m_spareTexts.push_back(std::move(text));
    }
    void GiveBack(XmlPart& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spareParts.size() < m_spareParts.capacity()) m_spareParts.push_back(std::move(part));
    }

    void Push(ItemPtr item)
    {
        const bool part = m_parted && item->number == 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Parted text waits while enough parts are on their way (the memory of a save stays
            // bounded); the workers and the pump's thread never wait for the writing thread.
            if (part) m_done.wait(lock, [this] { return m_pending < m_mostPending; });
            m_queue.push_back(item);
            if (part) {
                m_work.push_back(item);
                ++m_pending;
            }
        }
        m_ready.notify_one();
        if (part) {
            m_workReady.notify_one();
            m_done.notify_all(); // the pump's thread takes parts too while it waits
        }
    }

    // The part's window, made from the one of the part before (parts are taken in order, so that
    // one is being made or made), then its text deflated with its numbers in. Runs on threads
    // that nothing may leave: without the memory for it the part fails, and its window is made
    // even so, empty, for the part after it waits for that.
    void Process(Item& item)
    {
        bool ok = true, whole = false;
        std::string tail;
        try {
            tail = item.part.Tail(kDeflateWindow, whole);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        ItemPtr before;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            before = std::move(item.before);
            if (before != nullptr) m_done.wait(lock, [&] { return before->windowMade; });
        }
        static const std::string kNone;
        const std::string& dictionary = before != nullptr ? before->window : kNone;
        std::string window;
        try {
            // A short part: the window reaches into the text before it too.
            if (whole) window = dictionary.substr(dictionary.size() - std::min(dictionary.size(), kDeflateWindow - tail.size()));
            window += tail;
        } catch (const std::bad_alloc&) {
            ok = false;
            window.clear();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            item.window = std::move(window);
            item.windowMade = true;
        }
        m_done.notify_all();
        try {
            if (ok) Deflate(item, dictionary);
        } catch (const std::bad_alloc&) {
            item.ok = false;
        }
        GiveBack(item.part);
    }

    // Raw deflate data of the part, filled a piece at a time, ending on a byte boundary or, for
    // the last part, with the final block; and the filled text's size and CRC-32.
    void Deflate(Item& item, const std::string& dictionary)
    {
        z_stream z{};
        if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
        struct Ender {
            z_stream& z;
            ~Ender() { deflateEnd(&z); }
        } ender{z}; // also when the memory for the text runs out
        bool ok = dictionary.empty() ||
                  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                       static_cast<uInt>(dictionary.size())) == Z_OK;
        item.deflated = SpareText();
        std::string piece = SpareText();
        XmlPart::Cursor at;
        for (bool end = false; ok && !end;) {
            piece.clear();
            end = item.part.Fill(piece, at, kDeflatePiece);
            item.crc = static_cast<uint32_t>(crc32_z(item.crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
            item.size += piece.size();
            ok = DeflatePiece(z, piece, !end ? Z_NO_FLUSH : item.last ? Z_FINISH : Z_SYNC_FLUSH, item.deflated);
        }
        item.filled = item.size - item.part.text.size();
        item.ok = ok;
        GiveBack(piece);
    }

    // `in` handed to deflate with `flush`, what comes out appended to `out`; false when deflate
    // fails or leaves input.
    static bool DeflatePiece(z_stream& z, const std::string& in, int flush, std::string& out)
    {
        Bytef buffer[64 * 1024];
        for (size_t at = 0;;) {
            const size_t n = std::min<size_t>(in.size() - at, 1u << 30);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + at));
            z.avail_in = static_cast<uInt>(n);
            at += n;
            const int now = at == in.size() ? flush : Z_NO_FLUSH;
            for (;;) {
                z.next_out = buffer;
                z.avail_out = sizeof buffer;
                const int result = deflate(&z, now);
                const size_t made = sizeof buffer - z.avail_out;
                out.append(reinterpret_cast<const char*>(buffer), made);
                if (result == Z_STREAM_END) break;
                if ((result != Z_OK && result != Z_BUF_ERROR) || (result == Z_BUF_ERROR && made == 0)) return false;
                if (now != Z_FINISH && z.avail_out != 0) break;
            }
            if (z.avail_in != 0) return false;
            if (at == in.size()) return true;
        }
    }

    void Work()
    {
        // Below the thread writing the tree, which would otherwise share its core with them on a
        // busy machine and hold up the whole save; what they leave undone waits for them, and the
        // pump's thread processes the next part itself when no worker has taken it.
        kpl::SetThreadPriority(kpl::GetCurrentThread(), kpl::THREAD_PRIORITY_BELOW_NORMAL);
        for (;;) {
            ItemPtr item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_workReady.wait(lock, [this] { return m_closed || !m_work.empty(); });
                if (m_work.empty()) return;
                item = std::move(m_work.front());
                m_work.pop_front();
                item->state = State::Taken;
            }
            Process(*item);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                item->state = State::Done;
            }
            m_done.notify_all();
        }
    }

    bool WriteBytes(const std::string& bytes)
    {
        for (size_t at = 0; m_ok && at < bytes.size();) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(bytes.size() - at, 1u << 30));
            uint32_t done = 0;
            m_ok = m_zip->Write(bytes.data() + at, 1, n, &done) && done == n;
            at += n;
        }
        return m_ok;
    }

    void Run()
    {
        for (;;) {
            ItemPtr item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_closed || !m_queue.empty(); });
                if (m_queue.empty()) return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (item->number != 0) {
                NotifySerializerStatus(m_progress, item->number, item->pages, 2);
                continue;
            }
            if (!m_parted) {
                WriteBytes(item->text); // after a failed write the rest is only taken off the queue
                m_sent += item->text.size();
                GiveBack(item->text);
                continue;
            }
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Until this part, the oldest, is done, this thread processes the parts no
                // worker has taken, oldest first (this one, when it is still queued).
                for (;;) {
                    m_done.wait(lock, [&] { return item->state == State::Done || !m_work.empty(); });
                    if (item->state == State::Done) break;
                    ItemPtr next = std::move(m_work.front());
                    m_work.pop_front();
                    next->state = State::Taken;
                    lock.unlock();
                    Process(*next);
                    lock.lock();
                    next->state = State::Done;
                }
            }
            m_ok = m_ok && item->ok;
            m_crc = static_cast<uint32_t>(crc32_combine64(m_crc, item->crc, static_cast<z_off64_t>(item->size)));
            m_size += item->size;
            m_sent = m_size;
            m_filled += item->filled;
            WriteBytes(item->deflated);
            GiveBack(item->deflated);
            item.reset();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_pending;
            }
            m_done.notify_all();
        }
    }

    KOSZipFileIO* m_zip;
    XmlWriter& m_xml;
    KOSEventListener* m_progress;
    const bool m_parted;
    std::mutex m_mutex;
    std::condition_variable m_ready;     // items for the pump's thread
    std::condition_variable m_workReady; // parts for the workers
    std::condition_variable m_done;      // a window made, a part queued, deflated or written
    std::deque<ItemPtr> m_queue;         // in order: text and pages to report
    std::deque<ItemPtr> m_work;          // parts waiting for a worker, oldest first
    size_t m_pending = 0;                // parts pushed and not yet written
    size_t m_mostPending = 2;
    ItemPtr m_lastPart;                  // the part pushed last (the writing thread's)
    std::vector<std::string> m_spareTexts; // buffers done with
    std::vector<XmlPart> m_spareParts;
    bool m_closed = false;
    // Written by the pump's thread only until it is joined.
    bool m_ok = true;
    uint32_t m_crc = 0;
    uint64_t m_size = 0;
    uint64_t m_filled = 0;
    std::atomic<uint64_t> m_sent{0}; // bytes of objects.xml written, read by the tree's writer
    std::vector<std::thread> m_workers;
    std::thread m_thread;
};

// What a save put into its package besides the package's own size: objects.xml as the reader
// counts it, and the other entries' names and sizes.
struct Written {
    WrittenTree tree;
    std::vector<std::pair<std::u16string, uint64_t>> entries;
    bool stoppedEarly = false; // objects.xml passed what the reader takes before the last page
    uint32_t longTexts = 0;    // texts that may be longer than they show
    uint32_t cutTexts = 0;     // of them, cut to what shows
};

// objects.xml into the package (first), then the entries it names; with `cutLongTexts`, texts
// cut to what they show.
bool WritePackage(KOSZipFileIO* zip, const Content& content, KOSEventListener* progress, Written& written,
                  bool cutLongTexts)
{
    KOMInkSerializerImpl::Entries entries;
    XmlWriter xml;
    // The object tree is the bulk of a notebook: zlib's fastest level packs its repeated markup
    // nearly as well in a fraction of the time. A stream without levels deflates as usual.
    zip->SetCompressionLevel(1);
    const bool parted = zip->OpenDeflatedEntry(kObjectsEntry);
    if (!parted && !zip->OpenEntry(kObjectsEntry)) return false;
    bool ok = true;
    {
        ObjectsPump pump(zip, xml, progress, parted);
        xml.Open("OBJECTS");
        xml.Attr("VERSION", "4.0.0.0");
        Writer writer(xml, &entries, &pump);
        writer.CutLongTexts(cutLongTexts);
        if (content.document.IsValid()) {
            writer.Document(content.document.Get());
        } else {
            std::vector<KOMObject*> pages, others;
            for (auto& page : content.pages) pages.push_back(page.Get());
            for (auto& other : content.others) others.push_back(other.Get());
            writer.Wrapped(pages, others);
        }
        xml.Close();
        ok = pump.Finish() && !writer.StoppedEarly();
        written.stoppedEarly = writer.StoppedEarly();
        written.longTexts = writer.LongTexts();
        written.cutTexts = writer.CutTexts();
    }
    written.tree = xml.Written();
    if (!parted) ok = zip->CloseEntry() && ok;
    zip->SetCompressionLevel(6);
    uint32_t done = 0;
    for (auto& [name, bytes] : entries) {
        if (!ok) break;
        written.entries.emplace_back(name, bytes.size());
        ok = zip->OpenEntry(name.c_str());
        for (size_t at = 0; ok && at < bytes.size();) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(bytes.size() - at, 1u << 30));
            ok = zip->Write(bytes.data() + at, 1, n, &done) && done == n;
            at += n;
        }
        ok = zip->CloseEntry() && ok;
    }
    return ok;
}

} // namespace

KOMInkSerializerImpl* KOMInkSerializerImpl::Create() { return new (std::nothrow) KOMInkSerializerImpl(); }

uint32_t KOMInkSerializerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KOMInkSerializerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOMSerializer && *id != IID_KOSInterface)) return false;
    *out = static_cast<KOMSerializer*>(this);
    AddRef();
    return true;
}

bool KOMInkSerializerImpl::GetExtension(KOSString** out)
{
    return out != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"ink", out);
}

bool KOMInkSerializerImpl::GetDescription(KOSString** out)
{
    return out != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Notebook", out);
}

bool KOMInkSerializerImpl::WriteObjectsXml(KOMDocumentObject* document, std::string& out, Entries* entries,
                                           WrittenTree* written)
{
    if (document == nullptr) return false;
    XmlWriter xml;
    xml.Open("OBJECTS");
    xml.Attr("VERSION", "4.0.0.0");
    Writer(xml, entries).Document(document);
    xml.Close();
    out = xml.Text();
    if (written != nullptr) *written = xml.Written();
    return true;
}

namespace {

// The tree of text: read by the scanner when the text has the form the writer gives it, else by
// the XML parser, which then gives the verdict. The tree may point into `text`. Text beyond the
// budget, or declaring a document type, is refused without a parser.
bool ParseText(std::string_view text, std::unique_ptr<Node>& root, uint32_t depth, uint64_t* elements,
               TreeBudget& budget)
{
    if (ScanTree(text, root, depth, elements, &budget)) return true;
    if (budget.Exceeded() || MayDeclareDocumentType(text)) return false;
    KDKPtr<KOSXMLParser> parser;
    if (!KDKXMLFactory->CreateParser(&parser) || !parser.IsValid()) throw std::bad_alloc();
    TextStream stream(text);
    return ParseTree(parser.Get(), &stream, root, depth, elements, &budget);
}

// The tree of objects.xml: its pages parsed side by side when the text splits into them, else
// the whole text at once. Both give the same tree and the same verdict on malformed text. The
// tree may point into `text` and into `skeleton`, which receives the text without its pages.
bool ParseObjects(std::string_view text, std::string& skeleton, std::unique_ptr<Node>& root)
{
    std::optional<TreeBudget> budget;
    auto parseWhole = [&] {
        if (budget.has_value() && budget->Exceeded()) return false;
        budget.emplace(LimitsForText(text.size()));
        return ParseText(text, root, 0, nullptr, *budget);
    };
    PageSplit split;
    if (!SplitPages(text, split)) return parseWhole();
    budget.emplace(LimitsForText(text.size()));
    skeleton = std::move(split.skeleton);
    std::vector<std::unique_ptr<Node>> pages(split.pages.size());
    std::atomic<bool> parsed{true};
    if (!ParseText(skeleton, root, 0, nullptr, *budget)) return parseWhole();
    const bool ran = ParallelFor(pages.size(), [&](size_t i) {
        if (!ParseText(text.substr(split.pages[i].first, split.pages[i].second), pages[i], 2, nullptr, *budget) ||
            pages[i]->name != "PAGE")
            parsed = false;
    });
    if (!ran) throw std::bad_alloc();
    // The skeleton's placeholders, in order, are the pages: anything else, and any page that did
    // not parse, is left to the parser of the whole text to judge.
    Node* document = nullptr;
    for (auto& child : root->children)
        if (child->name == "DOCUMENT") {
            document = child.get();
            break;
        }
    size_t next = 0;
    if (parsed && document != nullptr) {
        for (auto& child : document->children) {
            if (child->name != "PAGE") continue;
            if (next == pages.size() || !child->attrs.empty() || !child->children.empty()) {
                next = pages.size() + 1;
                break;
            }
            child = std::move(pages[next++]);
        }
    }
    if (!parsed || next != pages.size()) {
        root.reset();
        return parseWhole();
    }
    return !budget->Exceeded();
}

// One page of objects.xml on its way through the pipeline below.
struct PageWork {
    size_t at = 0, size = 0; // where the page element lies in the text
    bool parsed = false;     // the page parsed on its own into a PAGE element
    uint64_t elements = 0;   // elements the parse read
    KDKPtr<KOMObject> page;  // null for a page that could not be made
};

// Works out the bounds of `object` and of every object in it. Brush strokes make their outlines
// from their points then, which costs far more than reading them.
void PrepareBounds(KOMObject* object)
{
    if (object == nullptr) return;
    KOSRECT bounds;
    object->GetBoundingRect(&bounds);
    auto group = As<KOMGroupObject>(object, IID_KOMGroupObject);
    if (!group.IsValid()) return;
    const uint32_t count = group->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (group->GetChild(i, &child)) PrepareBounds(child.Get());
    }
}

// The outlines of the objects without children in a tree, shared out among the threads that help
// make them: each takes one object at a time until none is left, so that threads done with
// other work can join in. Only for a tree no other thread touches.
class SharedOutlines {
public:
    explicit SharedOutlines(KOMObject* object)
    {
        std::vector<KOMObject*> open{object};
        while (!open.empty()) {
            KOMObject* at = open.back();
            open.pop_back();
            auto group = As<KOMGroupObject>(at, IID_KOMGroupObject);
            if (!group.IsValid()) continue;
            const uint32_t count = group->GetChildCount();
            for (uint32_t i = 0; i < count; ++i) {
                KDKPtr<KOMObject> child;
                if (!group->GetChild(i, &child) || !child.IsValid()) continue;
                // A group's bounds read its children's: the groups wait until Wait has returned,
                // so that no two threads work out one object's bounds.
                if (As<KOMGroupObject>(child.Get(), IID_KOMGroupObject).IsValid()) open.push_back(child.Get());
                else m_leaves.push_back(std::move(child));
            }
        }
    }

    // Makes outlines until none is left to take.
    void Help()
    {
        for (size_t i; (i = m_next.fetch_add(1)) < m_leaves.size();) {
            bool threw = false;
            try {
                KOSRECT bounds;
                m_leaves[i]->GetBoundingRect(&bounds);
            } catch (...) {
                threw = true;
            }
            std::lock_guard<std::mutex> lock(m_lock);
            m_threw = m_threw || threw;
            if (++m_made == m_leaves.size()) m_all.notify_all();
        }
    }

    // Help on `threads` threads, the caller's among them (on fewer where no more are to be had).
    void HelpOn(unsigned threads)
    {
        ParallelFor(threads, [this](size_t) { Help(); }, threads);
    }

    // Returns once every outline is made; false when making one threw.
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_all.wait(lock, [this] { return m_made == m_leaves.size(); });
        return !m_threw;
    }

private:
    std::vector<KDKPtr<KOMObject>> m_leaves;
    std::atomic<size_t> m_next{0};
    std::mutex m_lock;
    std::condition_variable m_all;
    size_t m_made = 0;
    bool m_threw = false;
};

// Pages parsed and made while objects.xml is still being inflated: the reading thread hands on
// each page as soon as its end tag has arrived, and worker threads parse it on its own and make
// it into a page object, dropping its tree at once. Whether these pages are used is decided once
// the whole text is known; until then they are only made, never attached to anything.
class PagePipeline {
public:
    // `text` is where the text is read to: it must not move while the pipeline runs.
    PagePipeline(Reader& reader, const char* text, TreeBudget& budget) : m_reader(reader), m_text(text), m_budget(budget)
    {
    }
    ~PagePipeline()
    {
        Abandon();
        Close();
    }
    PagePipeline(const PagePipeline&) = delete;
    PagePipeline& operator=(const PagePipeline&) = delete;

    // Hands on the pages of `found` not handed on yet.
    void Offer(const std::vector<std::pair<size_t, size_t>>& found)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_closed || found.size() == m_pages.size()) return;
            for (size_t i = m_pages.size(); i < found.size(); ++i) {
                m_pages.emplace_back();
                m_pages.back().at = found[i].first;
                m_pages.back().size = found[i].second;
            }
        }
        m_wake.notify_all();
        if (!m_started) Start(std::min(kWhileReading, kpl::UsableCores() - 1));
    }

    // Pages still waiting are left alone.
    void Abandon()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_abandoned = true;
    }

    // No more pages: the calling thread helps with those left, then the workers are waited for.
    // False when making a page threw.
    bool Close()
    {
        size_t waiting = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_closed && m_workers.empty()) return !m_threw;
            m_closed = true;
            if (!m_abandoned) waiting = m_pages.size() - m_next;
        }
        m_wake.notify_all();
        // The text is all there: pages still waiting (pages with pictures wait for the package)
        // are made on every core there is.
        if (waiting > 1) Start(std::clamp(kpl::UsableCores(), 2u, 8u) - 1);
        Work();
        for (auto& worker : m_workers) worker.join();
        m_workers.clear();
        // Started by the worker that made the first page, which is joined: the outlines it has
        // not made yet are made on every core the workers have left.
        if (m_outlines != nullptr && !Abandoned()) {
            const unsigned cores = std::clamp(kpl::UsableCores(), 1u, 8u), beside = OutlineThreads();
            m_outlines->HelpOn(cores > beside ? cores - beside : 1);
        }
        if (m_bounds.joinable()) m_bounds.join();
        return !m_threw;
    }

    // After Close: every page handed on, in order.
    std::deque<PageWork>& Pages() { return m_pages; }
    bool Abandoned()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_abandoned;
    }

private:
    // Starts workers until `threads` run.
    void Start(unsigned threads)
    {
        m_started = true;
        for (size_t t = m_workers.size(); t < threads; ++t) {
            try {
                m_workers.emplace_back([this] { Work(); });
            } catch (const std::exception&) {
                break; // no thread to be had: the reading thread makes the pages when it is done
            }
        }
    }

    void Work()
    {
        for (;;) {
            PageWork* work = nullptr;
            bool first = false;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_next < m_pages.size() || m_closed; });
                if (m_next == m_pages.size() || m_abandoned) return;
                first = m_next == 0;
                work = &m_pages[m_next++];
            }
            try {
                Make(*work, first);
            } catch (...) {
                m_threw = true;
            }
        }
    }

    void Make(PageWork& work, bool first)
    {
        std::unique_ptr<Node> tree;
        if (!ParseText(std::string_view(m_text + work.at, work.size), tree, 2, &work.elements, m_budget) ||
            tree->name != "PAGE")
            return;
        work.parsed = true;
        m_reader.Object(*tree, &work.page);
        // The first page is the one shown once the notebook is open: its bounds and outlines are
        // made while the rest of the text is still being inflated, instead of on the window
        // thread when the page is first painted. Brush outlines of a full page take about as
        // long as the whole text takes to inflate, so a thread of its own makes them and the
        // workers go on with the pages; the page is not handed out before Close has joined it.
        if (!first || !work.page.IsValid()) return;
        KOMObject* page = work.page.Get();
        // On two cores or fewer a thread more only takes time from the reading thread.
        if (kpl::UsableCores() < 3) {
            PrepareBounds(page);
            return;
        }
        // Found before the thread starts, so that Close, once it has joined this worker, finds
        // them to help with.
        m_outlines = std::make_unique<SharedOutlines>(page);
        auto groups = [this, page] {
            if (!m_outlines->Wait()) m_threw = true;
            PrepareBounds(page); // the groups, from their children's bounds
        };
        try {
            m_bounds = std::thread([this, groups] {
                try {
                    // Beside the reading thread and the workers, on cores left over.
                    m_outlines->HelpOn(OutlineThreads());
                    groups();
                } catch (...) {
                    m_threw = true;
                }
            });
        } catch (const std::system_error&) {
            m_outlines->Help(); // no thread to be had: on this one
            groups();
        }
    }

    // Workers while the text is being inflated: making a page costs more than inflating it (the
    // pages of a notebook of ink took three workers to keep up), and more workers only take the
    // reading thread's core and slow the whole down. The reading thread keeps a core of its own
    // (none while reading on a single core).
    static constexpr unsigned kWhileReading = 3;
    // Threads making the first page's outlines while the text is read: one for each core beyond
    // four, at least one and at most three.
    static unsigned OutlineThreads() { return std::clamp(kpl::UsableCores(), 5u, 7u) - 4; }

    Reader& m_reader;
    const char* m_text;
    TreeBudget& m_budget;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<PageWork> m_pages; // elements stay where they are as more are added
    size_t m_next = 0;
    bool m_closed = false, m_abandoned = false;
    bool m_started = false; // set by Offer, which one thread calls before Close
    std::atomic<bool> m_threw{false};
    std::vector<std::thread> m_workers;
    std::unique_ptr<SharedOutlines> m_outlines; // the first page's, shared out
    std::thread m_bounds;                       // the first page's bounds and outlines
};

// The pages of the text as it arrives in `buffer`, handed to `pipeline`: scanned on a thread of
// its own where the process may use three cores or more, so that the reading thread only
// inflates, else on the reading thread (on two cores a thread more takes its time). That thread
// also has the buffer's memory supplied a little ahead of the text, which spares the reading
// thread waiting for the system to clear each page it first writes; no more than that, so a
// stream announcing far more than it holds costs no more memory than the text it holds.
class PageFeed {
public:
    PageFeed(TextBuffer& buffer, PagePipeline& pipeline) : m_buffer(buffer), m_pipeline(pipeline)
    {
        if (kpl::UsableCores() < 3) return;
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::exception&) {
            // No thread to be had: the reading thread scans.
        }
    }
    ~PageFeed() { End(false); }
    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    // The buffer's text has grown: its bytes so far are written.
    void Arrived()
    {
        const size_t size = m_buffer.Text().size();
        if (!m_thread.joinable()) {
            if (m_scanning) m_scanning = Step(size, false);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_size = size;
        }
        m_wake.notify_one();
    }

    // No more text arrives: `complete` when the whole text is in the buffer, else the pages are
    // abandoned. Returns once the scan is done: true when the pages handed on are all the text's.
    // Only the first call decides.
    bool End(bool complete)
    {
        if (!m_thread.joinable()) {
            if (m_ended) return m_scanning;
            m_ended = true;
            if (!complete) m_pipeline.Abandon();
            m_scanning = m_scanning && complete && Step(m_buffer.Text().size(), true);
            return m_scanning;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_size = m_buffer.Text().size();
            m_ended = true;
            m_complete = complete;
        }
        m_wake.notify_one();
        m_thread.join();
        return m_scanning;
    }

    // After End: where the pages lie.
    const PageScanner& Scanner() const { return m_scanner; }

private:
    // Scans the text up to `size` and hands on the pages found; false (and the pipeline's pages
    // abandoned) once the text is to be parsed whole.
    bool Step(size_t size, bool complete)
    {
        if (m_scanner.Scan(m_buffer.Head(size), complete)) {
            m_pipeline.Offer(m_scanner.Pages());
            return true;
        }
        m_pipeline.Abandon();
        return false;
    }

    void Run()
    {
        size_t scanned = 0, supplied = 0;
        for (;;) {
            size_t size = 0;
            bool ended = false, complete = false;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [&] { return m_size > scanned || m_ended; });
                size = m_size;
                ended = m_ended;
                complete = m_complete;
            }
            const size_t ahead = std::min(m_buffer.Capacity(), size + kSupplyAhead);
            if (!ended && ahead > supplied) {
                m_buffer.Populate(supplied, ahead);
                supplied = ahead;
            }
            try {
                if (ended && !complete) {
                    m_pipeline.Abandon();
                    m_scanning = false;
                } else if (size > scanned || ended) {
                    m_scanning = Step(size, ended);
                    scanned = size;
                }
            } catch (...) {
                // Short of memory: the text is read the ordinary way, which tells.
                m_pipeline.Abandon();
                m_scanning = false;
            }
            if (ended || !m_scanning) break;
        }
        // Once the scan gave up, the rest of the text is only waited for.
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [&] { return m_ended; });
    }

    // How far ahead of the text the buffer's memory is supplied.
    static constexpr size_t kSupplyAhead = size_t{8} << 20;

    TextBuffer& m_buffer;
    PagePipeline& m_pipeline;
    PageScanner m_scanner{1}; // a single page is worth making while the text arrives too
    bool m_scanning = true;   // the scanning thread's (or, without one, the reading thread's)
    std::mutex m_lock;
    std::condition_variable m_wake;
    size_t m_size = 0; // the text's bytes written so far
    bool m_ended = false, m_complete = false;
    std::thread m_thread;
};

// Reads objects.xml, handing its pages to `pipeline` as they arrive when the stream tells its
// size: the text is then read into `buffer`, else (and when the stream holds more than it told)
// into `text`; `whole` is the text read. False when the stream fails or holds more than the
// largest objects.xml read or the load's budget, when the stream is the package's entry and its
// check sum is wrong, or when the pages read meanwhile went beyond `budget`. `pipeline` is closed
// on return, and holds usable pages only when `split` is set.
bool ReadObjectsText(KOSIO* stream, Reader& reader, KOSZipFileIO* package, bool makePages, std::string& text,
                     std::unique_ptr<TextBuffer>& buffer, std::string_view& whole,
                     std::unique_ptr<PagePipeline>& pipeline, PageSplit& split, TreeBudget& budget)
{
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(kMaxObjectsXml, reader.BytesLeft()));
    // The entry read to its end is closed at once, which checks its check sum.
    auto finish = [&](size_t bytes) {
        if (package != nullptr && static_cast<KOSIO*>(package) == stream && !package->CloseEntry())
            return reader.Refuse(u"damaged entry");
        return reader.TakeRead(bytes);
    };
    uint32_t announced = 0;
    if (!makePages || !stream->GetSize(&announced) || announced == 0) {
        if (!ReadAll(stream, text, limit) || !finish(text.size())) return false;
        whole = text;
        return true;
    }
    // One byte more than announced, so that a stream that holds more is noticed before the
    // buffer would have to move under the workers.
    buffer = std::make_unique<TextBuffer>(std::min<size_t>(announced, limit) + 1);
    pipeline = std::make_unique<PagePipeline>(reader, buffer->End(), budget);
    PageFeed feed(*buffer, *pipeline);
    std::string& beyond = text; // what a stream holds beyond its announced size
    struct Busy {
        Reader& reader;
        bool set;
        ~Busy()
        {
            if (set) reader.SetPackageBusy(false);
        }
    } busy{reader, package != nullptr};
    if (package != nullptr) reader.SetPackageBusy(true);
    constexpr size_t kChunk = size_t{1} << 18;
    bool ended = false;
    for (;;) {
        const size_t room = buffer->Room();
        if (room == 0) feed.End(false);
        const size_t want = room == 0 ? kChunk : std::min(room, kChunk);
        const size_t at = beyond.size();
        if (room == 0) beyond.resize(at + want);
        char* into = room == 0 ? beyond.data() + at : buffer->End();
        uint32_t done = 0;
        const bool read = stream->Read(into, 1, static_cast<uint32_t>(want), &done);
        const size_t got = read ? std::min<size_t>(done, want) : 0;
        if (room == 0)
            beyond.resize(at + got);
        else
            buffer->Grow(got);
        if (!read) {
            ended = stream->GetLastError() == KOS_IO_ERROR_END;
            break;
        }
        if (buffer->Text().size() + beyond.size() > limit || budget.Exceeded()) break;
        if (room != 0) feed.Arrived();
    }
    if (!feed.End(ended)) pipeline->Abandon();
    if (ended) ended = finish(buffer->Text().size() + beyond.size());
    busy.set = false;
    if (package != nullptr) reader.SetPackageBusy(false);
    if (!pipeline->Close()) throw std::bad_alloc();
    if (!ended || budget.Exceeded()) return false;
    if (!beyond.empty()) {
        beyond.insert(0, buffer->Text());
        buffer.reset();
        whole = text;
        return true;
    }
    whole = buffer->Text();
    if (!pipeline->Abandoned()) feed.Scanner().Finish(whole, split);
    return true;
}

// The tree of objects.xml with the pages the pipeline made: the skeleton of the split parsed and
// its placeholders matched with the pages, each of which must have parsed. False when the
// pipeline's pages are not to be used: the text is then read the ordinary way.
bool TakePipelinePages(const PageSplit& split, PagePipeline& pipeline, std::unique_ptr<Node>& root,
                       std::vector<KDKPtr<KOMObject>>& pages, uint64_t& elements, TreeBudget& budget)
{
    auto& work = pipeline.Pages();
    if (split.pages.empty() || work.size() != split.pages.size()) return false;
    for (auto& page : work)
        if (!page.parsed) return false;
    if (!ParseText(split.skeleton, root, 0, &elements, budget)) return false;
    const Node* document = root->Child("DOCUMENT");
    if (document == nullptr) return false;
    size_t next = 0;
    for (auto& child : document->children) {
        if (child->name != "PAGE") continue;
        if (next == work.size() || !child->attrs.empty() || !child->children.empty()) return false;
        ++next;
    }
    if (next != work.size()) return false;
    pages.clear();
    for (auto& page : work) {
        pages.push_back(std::move(page.page));
        elements += page.elements - 1; // each page's placeholder was counted too
    }
    return true;
}

} // namespace

uint32_t KOMInkSerializerImpl::ReadObjectsXml(KOSIO* stream, KOMDocumentObject** out, KOSZipFileIO* package,
                                              const char16_t* path)
{
    *out = nullptr;
    if (!KDKXMLFactory.IsValid()) return KOM_LOAD_FAILED;
    Reader reader(KOMModuleFactory, package, path != nullptr ? path : u"");
    if (package != nullptr) {
        KDKPtr<KOSString> name;
        KDKPtr<KOSArray> entries;
        std::error_code error;
        if (!package->GetName(&name) || !name.IsValid() || !package->GetEntryNames(&entries) || !entries.IsValid())
            return KOM_LOAD_FAILED;
        const uintmax_t size = std::filesystem::file_size(Utf8Path(name->GetBuffer()), error);
        reader.SetPackageBudget(error ? 0 : size, entries->GetCount());
    }
    // The tree points into the text and into the text without its pages.
    std::string text;
    std::unique_ptr<TextBuffer> buffer;
    std::string_view whole;
    PageSplit split;
    std::unique_ptr<Node> root;
    std::vector<KDKPtr<KOMObject>> pages;
    bool madePages = false;
    try {
        // objects.xml is read into memory to be parsed page by page, and its pages are made while
        // the rest is still being read; a larger tree than this holds more elements than the
        // reader takes anyway.
        std::unique_ptr<PagePipeline> pipeline;
        // Pages parsed while the text arrives count against the limits of the size its entry
        // declares, within what the load may take out of the package.
        uint32_t declared = 0;
        if (!stream->GetSize(&declared)) declared = 0;
        TreeBudget budget(LimitsForText(std::min<uint64_t>({declared, kMaxObjectsXml, reader.BytesLeft()})));
        if (!ReadObjectsText(stream, reader, package, KOMModuleFactory != nullptr, text, buffer, whole, pipeline, split,
                             budget) ||
            reader.Refused())
            return KOM_LOAD_INVALID_FORMAT;
        uint64_t elements = 0;
        if (pipeline != nullptr && TakePipelinePages(split, *pipeline, root, pages, elements, budget)) {
            madePages = true;
        } else {
            if (budget.Exceeded()) return KOM_LOAD_INVALID_FORMAT;
            pages.clear();
            root.reset();
            if (!ParseObjects(whole, split.skeleton, root)) return KOM_LOAD_INVALID_FORMAT;
        }
        if (root->name != "OBJECTS") return KOM_LOAD_INVALID_FORMAT;
    } catch (const std::bad_alloc&) {
        return KOM_LOAD_FAILED;
    }
    // "a.b.c.d": only the first number, in decimal digits, decides; a missing attribute reads
    // as 0.
    uint32_t major = 0;
    if (const auto* version = root->Find("VERSION")) {
        const std::string_view first = version->substr(0, version->find('.'));
        if (first.empty() || first.find_first_not_of("0123456789") != std::string_view::npos ||
            !ParseU32(first, major))
            return KOM_LOAD_INVALID_FORMAT;
    }
    if (major > kFormatMajor) return KOM_LOAD_NEWER_VERSION;
    const Node* documentNode = root->Child("DOCUMENT");
    if (documentNode == nullptr || KOMModuleFactory == nullptr) return KOM_LOAD_INVALID_FORMAT;
    // Files before version 4 kept text sizes for the screen they were written on.
    if (major < 4 && KDKGraphicsManager.IsValid()) reader.SetTextScale(KDKGraphicsManager->GetScreenScale());
    try {
        KDKPtr<KOMDocumentObject> document;
        if (!reader.Document(*documentNode, &document, madePages ? &pages : nullptr)) return KOM_LOAD_FAILED;
        // A damaged entry or a package holding more than it can refuses the whole notebook.
        if (reader.Refused()) return KOM_LOAD_INVALID_FORMAT;
        *out = document.Get();
        document.Get()->AddRef();
        return KOM_LOAD_OK;
    } catch (const std::bad_alloc&) {
        return KOM_LOAD_FAILED;
    }
}

uint32_t KOMInkSerializerImpl::Load(KOSList* documents, const char16_t* path, const char16_t*,
                                    KOSEventListener* progress, uint32_t)
{
    if (documents == nullptr) return KOM_LOAD_FAILED;
    // One step of no counted size: the reader does not know how far it has come.
    NotifySerializerStatus(progress, 0, 0, 1);
    if (path == nullptr || !KDKIOFactory.IsValid()) return KOM_LOAD_FAILED;
    std::error_code error;
    if (!std::filesystem::is_regular_file(Utf8Path(path), error)) return KOM_LOAD_NOT_FOUND;
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip.IsValid()) return KOM_LOAD_FAILED;
    // Older binary notebooks and anything else that is not a zip package are not read.
    if (!zip->Open(path, KOS_IO_READ)) return KOM_LOAD_INVALID_FORMAT;
    uint32_t result = KOM_LOAD_INVALID_FORMAT;
    KDKPtr<KOMDocumentObject> document;
    if (zip->OpenEntry(kObjectsEntry)) {
        result = ReadObjectsXml(zip.Get(), &document, zip.Get(), path);
        zip->CloseEntry();
    }
    zip->Close();
    if (result != KOM_LOAD_OK) return result;
    documents->AddHead(document.Get());
    return KOM_LOAD_OK;
}

uint32_t KOMInkSerializerImpl::Save(KOSCollection* objects, const char16_t* path, uint32_t, uint32_t,
                                    const char16_t*, KOSEventListener* progress, uint32_t)
{
    if (path == nullptr || *path == 0 || KOMModuleFactory == nullptr || !KDKIOFactory.IsValid())
        return KOM_SAVE_FAILED;
    // The package goes to a new file beside the target (through symbolic links, the file they
    // lead to), written through the descriptor that made it and put in place once complete, so a
    // failed or interrupted save never touches the previous notebook.
    // A package that would pass a limit of the reader and holds texts longer than they show
    // (a text of millions of characters) is written again with those texts cut to what they show,
    // rather than not at all.
    for (const bool cutLongTexts : {false, true}) {
        kpl::FileReplacement replacement;
        if (!replacement.Begin(Utf8Path(path))) return KOM_SAVE_FAILED;
        bool ok = false;
        Written written;
        try {
            Content content;
            if (FindContent(objects, content)) {
                KDKPtr<KOSZipFileIO> zip;
                if (KDKIOFactory->CreateZipFileIO(&zip) && zip.IsValid() &&
                    zip->OpenDescriptor(replacement.Descriptor(), path, KOS_IO_WRITE | KOS_IO_CREATE)) {
                    ok = WritePackage(zip.Get(), content, progress, written, cutLongTexts);
                    ok = zip->Close() && ok;
                }
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        // A notebook the reader would refuse is not put in place of one it opens.
        bool beyond = false;
        struct stat package {};
        if (ok && ::fstat(replacement.Descriptor(), &package) == 0) {
            if (const char16_t* why =
                    BeyondReaderLimits(written.tree, written.entries, static_cast<uint64_t>(package.st_size))) {
                if (KDKDebug.IsValid())
                    KDKDebug->Log(__FILE__, __LINE__, __func__, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr,
                                  u"native save refused, the previous file is kept: %ls", why);
                ok = false;
                beyond = true;
            }
        } else {
            ok = false;
        }
        if (ok && replacement.Commit()) {
            if (written.cutTexts > 0) {
                if (KDKDebug.IsValid())
                    KDKDebug->Log(__FILE__, __LINE__, __func__, KOS_LOG_PROGRESS, KOS_LOG_RING, 0, nullptr,
                                  u"native save: %u texts cut to what they show, as whole they pass what the reader "
                                  u"takes",
                                  written.cutTexts);
                NotifySerializerStatus(progress, written.cutTexts, 0, KOM_SAVE_STATE_TEXTS_CUT);
            }
            return KOM_SAVE_OK;
        }
        // objects.xml past what the reader takes: no cut of texts makes the notebook fit.
        if (written.stoppedEarly || written.tree.bytes > kMaxObjectsXml) return KOM_SAVE_TOO_LARGE;
        if (!beyond || written.longTexts == 0) break;
    }
    return KOM_SAVE_FAILED;
}

const char16_t* KOMInkSerializerImpl::BeyondReaderLimits(const WrittenTree& tree,
                                                         const std::vector<std::pair<std::u16string, uint64_t>>& entries,
                                                         uint64_t packageBytes)
{
    const uint64_t budget = ExtractBudget(packageBytes);
    if (tree.bytes > std::min<uint64_t>(kMaxObjectsXml, budget))
        return u"objects.xml is larger than the reader takes from a package of this size";
    if (tree.depth > kMaxDepth) return u"objects are nested deeper than the reader takes";
    if (tree.mostAttributes > kMaxAttributesPerElement) return u"an element has more attributes than the reader takes";
    // Pages parsed side by side count twice: the page and its place in the document.
    const TreeLimits limits = LimitsForText(tree.bytes);
    if (tree.elements + tree.pages > limits.elements) return u"objects.xml has more elements than the reader takes";
    if (tree.attributes > limits.attributes) return u"objects.xml has more attributes than the reader takes";
    if (tree.attributeBytes > limits.attributeBytes) return u"objects.xml has more attribute text than the reader takes";
    uint64_t total = tree.bytes;
    for (const auto& [name, size] : entries) {
        const std::u16string_view entry(name);
        const uint64_t most = entry.substr(0, 7) == u"images/"        ? kMaxPicture
                              : entry.substr(0, 6) == u"texts/"        ? kMaxText
                              : entry.substr(0, 12) == u"attachments/" ? kMaxAttachmentFile
                                                                       : UINT32_MAX;
        if (size > most) return u"an entry is larger than the reader takes for its kind";
        total += size;
    }
    if (total > budget) return u"the package holds more than the reader takes from a package of its size";
    return nullptr;
}
