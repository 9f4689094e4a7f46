// Loading an IWB file: the package, content.xml, the IWB records, the page set and its pages, and
// every element of a page read into the document model and converted into document objects.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "KOMBECTASerializerImpl.h"
#include "KOMIWBLoad.h"
#include "kdk/KDKCore.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSXML.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "krtf/RtfLayout.h"

namespace {

using Objects = std::vector<KDKPtr<KOMObject>>;

std::u16string TagName(KOSXMLNode* node)
{
    if (node == nullptr || node->GetNodeType() != KOS_XML_ELEMENT_NODE) return {};
    KDKPtr<KOSString> name;
    if (!static_cast<KOSXMLElement*>(node)->GetTagName(&name) || !name.IsValid()) return {};
    return name->GetBuffer();
}

std::u16string Attr(KOSXMLElement* element, const char16_t* name)
{
    KDKPtr<KOSString> value;
    if (element == nullptr || !element->GetAttribute(name, &value) || !value.IsValid()) return {};
    return value->GetBuffer();
}

// A number as "%f" reads it; a missing, unreadable, infinite or huge value leaves `value`.
void Number(KOSXMLElement* element, const char16_t* name, float& value)
{
    const std::u16string text = Attr(element, name);
    float read = 0;
    if (!text.empty() && KOSIWBScanner(text).Float(read) && KOSIWBFileValue(read)) value = read;
}

// The child nodes in order (attributes are children of the core's elements too: left out).
std::vector<KDKPtr<KOSXMLNode>> Children(KOSXMLNode* parent)
{
    std::vector<KDKPtr<KOSXMLNode>> out;
    KDKPtr<KOSXMLNode> node;
    if (!parent->GetFirstChild(&node)) return out;
    while (node.IsValid()) {
        if (node->GetNodeType() != KOS_XML_ATTRIBUTE_NODE) out.push_back(node);
        KDKPtr<KOSXMLNode> next;
        if (!node->GetNextSibling(&next)) break;
        node = next;
    }
    return out;
}

KDKPtr<KOSXMLElement> FirstChildElement(KOSXMLNode* parent, std::u16string_view name)
{
    for (KDKPtr<KOSXMLNode>& node : Children(parent))
        if (TagName(node.Get()) == name) {
            return KDKPtr<KOSXMLElement>(static_cast<KOSXMLElement*>(node.Get()));
        }
    return {};
}

std::u16string TextOf(KOSXMLNode* node)
{
    const uint32_t type = node->GetNodeType();
    if (type != KOS_XML_TEXT_NODE && type != KOS_XML_CDATA_SECTION_NODE) return {};
    KDKPtr<KOSString> text;
    if (!static_cast<KOSXMLCharacterData*>(node)->GetData(&text) || !text.IsValid()) return {};
    return text->GetBuffer();
}

bool IsTextNode(KOSXMLNode* node)
{
    const uint32_t type = node->GetNodeType();
    return type == KOS_XML_TEXT_NODE || type == KOS_XML_CDATA_SECTION_NODE;
}

// The text of a text node as far as it can show, counted against `shown`: only that part is
// copied out of the node (a text of a file may hold millions of characters).
std::u16string ShownTextOf(KOSXMLNode* node, krtf::RtfShownBudget& shown)
{
    if (!IsTextNode(node) || shown.Spent()) return {};
    auto* data = static_cast<KOSXMLCharacterData*>(node);
    const uint32_t length = data->GetLength();
    // One unit more than may show, so that a pair cut in two is seen and left out whole.
    const auto count = static_cast<uint32_t>(std::min<size_t>(length, shown.Left() + 1));
    KDKPtr<KOSString> text;
    if (count == 0 || !data->SubstringData(0, count, &text) || !text.IsValid()) return {};
    return std::u16string(shown.Take(std::u16string_view(text->GetBuffer(), count)));
}

std::u16string FirstText(KOSXMLNode* element)
{
    for (KDKPtr<KOSXMLNode>& node : Children(element)) {
        const uint32_t type = node->GetNodeType();
        if (type == KOS_XML_TEXT_NODE || type == KOS_XML_CDATA_SECTION_NODE) return TextOf(node.Get());
    }
    return {};
}

// The namespace that `prefix` (empty: the default namespace) names where `node` stands; empty when
// none is declared.
std::u16string NamespaceOf(KOSXMLNode* node, const std::u16string& prefix)
{
    const std::u16string declaration = prefix.empty() ? std::u16string(u"xmlns") : u"xmlns:" + prefix;
    KDKPtr<KOSXMLNode> at(node);
    // The records stand a level or two below the root; the walk up is bounded all the same.
    for (int level = 0; at.IsValid() && level < KOM_IWB_MAX_DEPTH; ++level) {
        if (at->GetNodeType() == KOS_XML_ELEMENT_NODE) {
            KDKPtr<KOSXMLAttribute> attribute;
            if (static_cast<KOSXMLElement*>(at.Get())->GetAttributeNode(declaration.c_str(), &attribute) &&
                attribute.IsValid())
                return Attr(static_cast<KOSXMLElement*>(at.Get()), declaration.c_str());
        }
        KDKPtr<KOSXMLNode> parent;
        if (!at->GetParentNode(&parent) || !parent.IsValid()) break;
        at = parent;
    }
    return {};
}

bool IsIwbNamespace(std::u16string_view uri)
{
    const std::u16string_view ours = KOS_IWB_NAMESPACE;
    return uri == ours || (uri.size() == ours.size() + 1 && uri.starts_with(ours) && uri.back() == u'/');
}

// The local name of an IWB record element ("element" for iwb:element), matched by namespace: the
// prefix "iwb" as our files write it, or any prefix, or none, bound to the IWB namespace (or to
// the namespace the file binds "iwb" to). Empty for any other node.
std::u16string IwbRecordName(KOSXMLNode* node)
{
    const std::u16string tag = TagName(node);
    if (tag.empty()) return {};
    const size_t colon = tag.find(u':');
    const std::u16string prefix = colon == std::u16string::npos ? std::u16string() : tag.substr(0, colon);
    const std::u16string local = colon == std::u16string::npos ? tag : tag.substr(colon + 1);
    if (prefix == u"iwb") return local;
    const std::u16string uri = NamespaceOf(node, prefix);
    if (!uri.empty() && (IsIwbNamespace(uri) || uri == NamespaceOf(node, u"iwb"))) return local;
    return {};
}

// A run's own text: its first stretch of character data, every text and CDATA piece up to the next
// element. A writer may cut one text into several pieces (a CDATA section cannot hold "]]>").
std::u16string RunText(KOSXMLNode* element, krtf::RtfShownBudget& shown)
{
    std::u16string out;
    bool started = false;
    for (KDKPtr<KOSXMLNode>& node : Children(element)) {
        if (node->GetNodeType() == KOS_XML_ELEMENT_NODE) {
            if (started) break;
            continue;
        }
        if (IsTextNode(node.Get()) && static_cast<KOSXMLCharacterData*>(node.Get())->GetLength() > 0) started = true;
        out += ShownTextOf(node.Get(), shown);
    }
    return out;
}

bool IsListSeparator(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u','; }

// "points" as SVG reads it: numbers separated by white space, commas or both, taken in pairs; a
// pair holding a value that is not finite or beyond +-1e6 is left out, as is an odd last number.
// More than KOM_IWB_MAX_POINTS points give none.
std::vector<KOS_POINTF> ParsePoints(const std::u16string& text)
{
    std::vector<KOS_POINTF> points;
    float pair[2] = {};
    size_t paired = 0;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsListSeparator(text[at])) ++at;
        if (at >= text.size()) break;
        size_t end = at;
        while (end < text.size() && !IsListSeparator(text[end])) ++end;
        float value = 0;
        KOSIWBScanner scan(std::u16string_view(text).substr(at, end - at));
        pair[paired++] = scan.Float(value) ? value : std::numeric_limits<float>::quiet_NaN();
        if (paired == 2) {
            if (KOSIWBFileValue(pair[0]) && KOSIWBFileValue(pair[1])) {
                if (points.size() == KOM_IWB_MAX_POINTS) return {};
                points.push_back({pair[0], pair[1]});
            }
            paired = 0;
        }
        at = end;
    }
    return points;
}

struct Stroke {
    float width = -2.0f;
    std::u16string widthText, color, opacity, cap, join, dashes;
};

Stroke ReadStroke(KOSXMLElement* e)
{
    Stroke s;
    s.widthText = Attr(e, u"stroke-width");
    if (!s.widthText.empty()) {
        s.width = 0;
        Number(e, u"stroke-width", s.width);
    }
    s.color = Attr(e, u"stroke");
    s.opacity = Attr(e, u"stroke-opacity");
    s.cap = Attr(e, u"stroke-linecap");
    s.join = Attr(e, u"stroke-linejoin");
    s.dashes = Attr(e, u"stroke-dasharray");
    return s;
}

void Inherit(KOSSVGGroup* group, std::u16string& value, bool (KOSSVGGroup::*get)(std::u16string&) const)
{
    if (value.empty()) (group->*get)(value);
}

// Values the enclosing svg:g gives: a stroke width of exactly 0 takes the group's, each empty
// text the group's text.
void InheritGroupStyle(const KOMIWBLoadContext& context, Stroke* stroke, std::u16string* fill,
                       std::u16string* fillOpacity, std::u16string& transform)
{
    KOSSVGGroup* group = context.styleGroup;
    if (group == nullptr) return;
    if (stroke != nullptr) {
        float width = 0;
        if (stroke->width == 0 && group->GetStrokeWidth(width)) {
            stroke->width = width;
            stroke->widthText = KOSIWBNumber(width);
        }
        Inherit(group, stroke->color, &KOSSVGGroup::GetStroke);
        Inherit(group, stroke->opacity, &KOSSVGGroup::GetStrokeOpacity);
        Inherit(group, stroke->cap, &KOSSVGGroup::GetStrokeLineCap);
        Inherit(group, stroke->join, &KOSSVGGroup::GetStrokeLineJoin);
        Inherit(group, stroke->dashes, &KOSSVGGroup::GetStrokeDashArray);
    }
    if (fill != nullptr) Inherit(group, *fill, &KOSSVGGroup::GetFill);
    if (fillOpacity != nullptr) Inherit(group, *fillOpacity, &KOSSVGGroup::GetFillOpacity);
    Inherit(group, transform, &KOSSVGGroup::GetTransform);
}

void SetLinkMetadata(KOMIWBLoadContext& context, KOMObject* object, int32_t kind, const std::u16string& link)
{
    if (object == nullptr) return;
    if (kind == 3) {
        // Without a sound (a missing entry, no multimedia system) a click has nothing to play.
        KDKPtr<KMSMultimediaClip> clip = KOMIWBOpenPackageClip(context, link);
        if (!clip.IsValid()) return;
        object->SetMetaData(u"AUDIO", static_cast<KOSObject*>(clip.Get()), 0);
        KOMIWBSetMetaText(object, u"ONCLICK", u"AUDIO");
    } else if (kind == 5 || kind == 6 || kind == 7) {
        KOMIWBSetMetaText(object, u"HYPERLINK", link);
        KOMIWBSetMetaText(object, u"ONCLICK", u"HYPERLINK");
    }
}

// The process's private folder for files that links name.
std::string PrivateFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> folder;
    if (KDKSystem.IsValid() && KDKSystem->GetFileSystem(&files) && files.IsValid() &&
        files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP) && files->GetCurrentDirectory(&folder) && folder.IsValid())
        return kpl::ToUtf8(folder->GetBuffer());
    std::error_code error;
    const std::filesystem::path fallback =
        std::filesystem::temp_directory_path(error) / ("kavra-iwb-" + std::to_string(::getpid()));
    return error ? std::string() : fallback.string();
}

// Copies the package entry `entry` into a new folder of the private folder and answers the
// copy's path (empty when nothing was copied). Names that could leave the folder are refused.
std::u16string CopyLinkedFile(KOMIWBLoadContext& context, const std::u16string& entry)
{
    if (!context.zipped || entry.empty() || entry.find(u'\0') != std::u16string::npos || entry[0] == u'/' ||
        entry[0] == u'\\')
        return {};
    std::u16string name = entry;
    const size_t slash = name.find_last_of(u"/\\");
    if (slash != std::u16string::npos) name = name.substr(slash + 1);
    for (size_t at = 0; at + 1 < entry.size(); ++at)
        if (entry[at] == u'.' && entry[at + 1] == u'.' &&
            (at == 0 || entry[at - 1] == u'/' || entry[at - 1] == u'\\'))
            return {};
    if (name.empty() || name == u"." || name == u"..") return {};
    if (context.linkFolder.empty()) {
        const std::string base = PrivateFolder();
        if (base.empty()) return {};
        static std::atomic<uint32_t> folders{0};
        std::error_code error;
        std::filesystem::create_directories(base, error);
        for (int tries = 0; tries < 100 && context.linkFolder.empty(); ++tries) {
            const std::string folder = base + "/iwb-files-" + std::to_string(++folders);
            if (std::filesystem::create_directory(folder, error)) context.linkFolder = folder;
        }
        if (context.linkFolder.empty()) return {};
    }
    const std::string target = context.linkFolder + "/" + kpl::ToUtf8(name.c_str());
    std::error_code error;
    if (std::filesystem::exists(target, error) || !context.package->OpenEntry(entry.c_str())) return {};
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    uint64_t total = 0;
    bool ok = out.good();
    char buffer[16384];
    while (ok) {
        uint32_t done = 0;
        const bool read = context.package->Read(buffer, 1, sizeof buffer, &done);
        if (!read && context.package->GetLastError() != KOS_IO_ERROR_END) ok = false;
        if (!ok || done == 0) break;
        total += done;
        if (total > KOM_IWB_MAX_LINKED_FILE) ok = false;
        else ok = static_cast<bool>(out.write(buffer, done));
    }
    context.package->CloseEntry();
    out.close();
    if (!ok || out.fail()) {
        std::filesystem::remove(target, error);
        return {};
    }
    return kpl::Utf8ToUtf16Lossy(target);
}

void SetFileLinkMetadata(KOMIWBLoadContext& context, int32_t mode, KOMObject* object, const std::u16string& link)
{
    if (object == nullptr) return;
    std::u16string target;
    if (mode == 1) {
        target = CopyLinkedFile(context, link);
        if (target.empty()) return;
    } else if (mode == 2) {
        // A web address marked external (as this serializer writes every web link) stays one:
        // "file://" before it would make it a path.
        std::u16string lower = link.substr(0, 8);
        for (char16_t& ch : lower) ch = (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch - u'A' + u'a') : ch;
        if (lower.starts_with(u"http://") || lower.starts_with(u"https://") || lower.starts_with(u"www."))
            target = link;
        else
            target = (link.find(u':') != std::u16string::npos || (!link.empty() && link[0] == u'/'))
                         ? u"file://" + link
                         : u"file://./" + link;
    } else {
        return;
    }
    KOMIWBSetMetaText(object, u"HYPERLINK", target);
    KOMIWBSetMetaText(object, u"ONCLICK", u"HYPERLINK");
}

class Reader {
public:
    explicit Reader(KOMIWBLoadContext& context) : c(context) {}

    // Appends the objects `node` gives to `out`.
    void Element(KOSXMLNode* node, Objects& out)
    {
        const std::u16string tag = TagName(node);
        if (tag.empty()) return;
        // Nesting deeper than this is not read: the reader's stack stays bounded.
        if (c.depth >= KOM_IWB_MAX_DEPTH) return;
        ++c.depth;
        auto* e = static_cast<KOSXMLElement*>(node);
        KDKPtr<KOMObject> object;
        if (tag == u"svg:rect") object = Rectangle(e);
        else if (tag == u"svg:circle") object = Circle(e);
        else if (tag == u"svg:ellipse") object = Ellipse(e);
        else if (tag == u"svg:line") object = Line(e);
        else if (tag == u"svg:image") object = Image(e);
        else if (tag == u"svg:video") object = Video(e);
        else if (tag == u"svg:a") Link(e, out);
        else if (tag == u"svg:switch") Switch(e, out);
        else if (tag == u"svg:g") Group(e, out);
        else if (tag == u"svg:polyline") object = Points(e, false);
        else if (tag == u"svg:polygon") object = Points(e, true);
        else if (tag == u"svg:text" || tag == u"svg:textarea") object = Text(e);
        --c.depth;
        if (object.IsValid()) out.push_back(object);
    }

    bool ReadExtensions(KOSXMLElement* iwb)
    {
        bool all = true;
        for (KDKPtr<KOSXMLNode>& node : Children(iwb)) {
            const std::u16string record = IwbRecordName(node.Get());
            if (record.empty()) continue; // svg:svg, text between the records
            auto* e = static_cast<KOSXMLElement*>(node.Get());
            // A refused record (one whose ref is known already is merged) leaves the others.
            if (record == u"element") all = ElementExtension(e, nullptr) && all;
            else if (record == u"group") all = GroupExtension(e) && all;
            else if (record == u"tspan") all = TSpanExtension(e) && all;
            else if (record == u"link") all = LinkExtension(e) && all;
        }
        return all;
    }

private:
    // The element's record attached, the element filed; true when it is to be converted now.
    bool File(KOSSVGElement* element, bool attach = true)
    {
        if (attach) {
            KDKPtr<KOSIWBSvgExtension> record;
            if (c.iwb->GetExtension(KOS_IWB_ELEMENT_EXTENSION, element->GetId(), &record) && record.IsValid() &&
                KOSIWBAnswers(record.Get(), IID_KOSIWBElementExt))
                element->AttachExtension(static_cast<KOSIWBElementExt*>(record.Get()));
        }
        if (c.container != nullptr) c.container->AddChild(element);
        c.pageElements.emplace(element->GetId(), KDKPtr<KOSObject>(element));
        if (c.iwb->IsGrouped(element->GetId())) return false;
        // The page's background colour and picture are made with the page, not as objects.
        if (c.container == c.page && c.page != nullptr && c.page->IsBackground(element)) return false;
        return true;
    }

    template <class T>
    bool Styled(T* shape, Stroke& stroke, std::u16string* fill, std::u16string* fillOpacity, std::u16string& transform)
    {
        InheritGroupStyle(c, &stroke, fill, fillOpacity, transform);
        // A colour the parser refuses ("Red") costs the colour, not the element: the stroke is
        // drawn black, the fill left out.
        KOSSVGColor probe;
        if (!stroke.color.empty() && stroke.color != u"none" && !probe.Parse(stroke.color.c_str(), nullptr))
            stroke.color = u"rgb(0,0,0)";
        if (fill != nullptr && !fill->empty() && *fill != u"none" && *fill != u"NONE" &&
            !probe.Parse(fill->c_str(), nullptr))
            *fill = u"none";
        if (!shape->SetTransform(transform)) return false;
        if (!shape->SetStrokeFromText(stroke.width, stroke.widthText, stroke.color, stroke.opacity, stroke.cap,
                                      stroke.join, stroke.dashes))
            return false;
        if (fill != nullptr && !shape->SetFill(fill->c_str(), fillOpacity->c_str())) return false;
        return true;
    }

    template <class T>
    KDKPtr<KOMObject> Shape(KOSXMLElement* e, KDKPtr<T>& shape, bool hasFill,
                            KDKPtr<KOMObject> (*convert)(KOMIWBLoadContext&, T*))
    {
        if (!shape.IsValid()) return {};
        shape->SetId(Attr(e, u"id"));
        std::u16string fill = Attr(e, u"fill"), fillOpacity = Attr(e, u"fill-opacity"), transform = Attr(e, u"transform");
        Stroke stroke = ReadStroke(e);
        if (!Styled(shape.Get(), stroke, hasFill ? &fill : nullptr, &fillOpacity, transform)) return {};
        if (!File(shape.Get())) return {};
        return convert(c, shape.Get());
    }

    KDKPtr<KOMObject> Rectangle(KOSXMLElement* e)
    {
        float x = 0, y = 0, w = 0, h = 0;
        Number(e, u"x", x), Number(e, u"y", y), Number(e, u"width", w), Number(e, u"height", h);
        KDKPtr<KOSSVGRectangle> shape;
        c.model->CreateRectangle(&shape, x, y, w, h);
        if (!shape.IsValid()) return {};
        shape->SetId(Attr(e, u"id"));
        std::u16string fill = Attr(e, u"fill"), fillOpacity = Attr(e, u"fill-opacity"), transform = Attr(e, u"transform");
        Stroke stroke = ReadStroke(e);
        if (!Styled(shape.Get(), stroke, &fill, &fillOpacity, transform)) return {};
        if (!File(shape.Get())) return {};
        // The page places its revealer last, above everything else.
        if (shape->GetRevealerFlag() == 1) return {};
        return KOMIWBConvertRectangle(c, shape.Get());
    }

    KDKPtr<KOMObject> Circle(KOSXMLElement* e)
    {
        float cx = 0, cy = 0, r = 0;
        Number(e, u"cx", cx), Number(e, u"cy", cy), Number(e, u"r", r);
        KDKPtr<KOSSVGCircle> shape;
        c.model->CreateCircle(&shape, cx, cy, r);
        return Shape(e, shape, true, &KOMIWBConvertCircle);
    }

    KDKPtr<KOMObject> Ellipse(KOSXMLElement* e)
    {
        float cx = 0, cy = 0, rx = 0, ry = 0;
        Number(e, u"cx", cx), Number(e, u"cy", cy), Number(e, u"rx", rx), Number(e, u"ry", ry);
        KDKPtr<KOSSVGEllipse> shape;
        c.model->CreateEllipse(&shape, cx, cy, rx, ry);
        return Shape(e, shape, true, &KOMIWBConvertEllipse);
    }

    KDKPtr<KOMObject> Line(KOSXMLElement* e)
    {
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Number(e, u"x1", x1), Number(e, u"y1", y1), Number(e, u"x2", x2), Number(e, u"y2", y2);
        KDKPtr<KOSSVGLine> shape;
        c.model->CreateLine(&shape, x1, y1, x2, y2);
        return Shape(e, shape, false, &KOMIWBConvertLine);
    }

    KDKPtr<KOMObject> Points(KOSXMLElement* e, bool polygon)
    {
        std::vector<KOS_POINTF> points = ParsePoints(Attr(e, u"points"));
        if (polygon) {
            KDKPtr<KOSSVGPolygon> shape;
            c.model->CreatePolygon(&shape, std::move(points));
            return Shape(e, shape, true, &KOMIWBConvertPolygon);
        }
        KDKPtr<KOSSVGPolyline> shape;
        c.model->CreatePolyline(&shape, std::move(points));
        return Shape(e, shape, false, &KOMIWBConvertPolyline);
    }

    KDKPtr<KOMObject> Image(KOSXMLElement* e)
    {
        float x = 0, y = 0, w = 0, h = 0;
        Number(e, u"x", x), Number(e, u"y", y), Number(e, u"width", w), Number(e, u"height", h);
        const std::u16string id = Attr(e, u"id"), href = Attr(e, u"xlink:href");
        std::u16string transform = Attr(e, u"transform");
        InheritGroupStyle(c, nullptr, nullptr, nullptr, transform);
        KDKPtr<KOSSVGImage> image;
        c.model->CreateImage(&image, x, y, w, h, id.c_str(), href.c_str(), false);
        if (!image.IsValid() || !image->SetFillOpacity(Attr(e, u"fill-opacity").c_str()) ||
            !image->SetTransform(transform))
            return {};
        if (!File(image.Get())) return {};
        return KOMIWBConvertImage(c, image.Get());
    }

    KDKPtr<KOMObject> Video(KOSXMLElement* e)
    {
        float x = 0, y = 0, w = 0, h = 0;
        Number(e, u"x", x), Number(e, u"y", y), Number(e, u"width", w), Number(e, u"height", h);
        const std::u16string id = Attr(e, u"id"), href = Attr(e, u"xlink:href");
        std::u16string transform = Attr(e, u"transform");
        InheritGroupStyle(c, nullptr, nullptr, nullptr, transform);
        KDKPtr<KOSSVGMedia> video;
        c.model->CreateVideo(&video, x, y, w, h, id.c_str(), href.c_str(), false);
        if (!video.IsValid() || !video->SetTransform(transform)) return {};
        if (!File(video.Get(), false)) return {};
        return KOMIWBConvertMedia(c, video.Get());
    }

    void TextStyle(KOSXMLElement* e, KOSSVGTextStyle& style)
    {
        if (const std::u16string fill = Attr(e, u"fill"); !fill.empty()) {
            KOSSVGColor color;
            color.Parse(fill.c_str(), nullptr);
            style.SetFill(&color);
        }
        if (const std::u16string family = Attr(e, u"font-family"); !family.empty()) style.SetFontFamily(family);
        float size = 0;
        Number(e, u"font-size", size);
        if (size >= 0.0001f || size <= -0.0001f) style.SetFontSize(size);
        if (const std::u16string v = Attr(e, u"font-weight"); !v.empty()) style.SetFontWeight(v);
        if (const std::u16string v = Attr(e, u"font-stretch"); !v.empty()) style.SetFontStretch(v);
        if (const std::u16string v = Attr(e, u"font-style"); !v.empty()) style.SetFontStyle(v);
        if (const std::u16string v = Attr(e, u"text-align"); !v.empty()) style.SetAlignmentAsSide(v);
        const std::u16string decoration = Attr(e, u"text-decoration");
        if (decoration == u"none") style.SetDecoration(0);
        else if (decoration == u"underline") style.SetDecoration(1);
    }

    // `shown`: what of the text can still show; text past it is not read.
    KDKPtr<KOSSVGTSpan> TSpan(KOSXMLElement* e, KOSSVGTextStyle style, int depth, krtf::RtfShownBudget& shown)
    {
        KDKPtr<KOSSVGTSpan> run;
        if (!c.model->CreateTSpan(&run) || !run.IsValid()) return {};
        const std::u16string id = Attr(e, u"id");
        TextStyle(e, style);
        run->SetText(RunText(e, shown));
        KDKPtr<KOSIWBSvgExtension> record;
        if (!id.empty() && c.iwb->GetExtension(KOS_IWB_TSPAN_EXTENSION, id, &record) && record.IsValid() &&
            KOSIWBAnswers(record.Get(), IID_KOSIWBTSpanExt))
            run->SetExtension(static_cast<KOSIWBTSpanExt*>(record.Get()));
        run->SetStyle(style);
        // The first stretch of character data is the run's own text (RunText); later pieces are items.
        enum { Before, Within, After } own = Before;
        for (KDKPtr<KOSXMLNode>& node : Children(e)) {
            const std::u16string tag = TagName(node.Get());
            const bool element = node->GetNodeType() == KOS_XML_ELEMENT_NODE;
            if (element && own == Within) own = After;
            if (shown.Spent()) break;
            if (tag == u"svg:tspan" && c.depth + depth < KOM_IWB_MAX_DEPTH) {
                run->AddChild(TSpan(static_cast<KOSXMLElement*>(node.Get()), style, depth + 1, shown).Get());
            } else if (tag == u"svg:tbreak") {
                run->AddChild(KOSIWBNewString(u"svg:tbreak").Get());
            } else if (!element) {
                if (!IsTextNode(node.Get()) || static_cast<KOSXMLCharacterData*>(node.Get())->GetLength() == 0) continue;
                if (own != After) {
                    own = Within;
                } else if (std::u16string text = ShownTextOf(node.Get(), shown); !text.empty()) {
                    run->AddChild(KOSIWBNewString(text).Get());
                }
            }
        }
        return run;
    }

    KDKPtr<KOMObject> Text(KOSXMLElement* e)
    {
        float x = 0, y = 0, w = 0, h = 0;
        Number(e, u"x", x), Number(e, u"y", y), Number(e, u"width", w), Number(e, u"height", h);
        std::u16string transform = Attr(e, u"transform");
        KOSSVGTextStyle style;
        TextStyle(e, style);
        InheritGroupStyle(c, nullptr, nullptr, nullptr, transform);
        KDKPtr<KOSSVGText> text;
        c.model->CreateText(&text, x, y, w, h);
        if (!text.IsValid()) return {};
        text->SetId(Attr(e, u"id"));
        text->SetTransform(transform);
        text->SetStyle(style);
        std::u16string linkText;
        int32_t linkKind = 0;
        // Only what the text's layout can show is read (a link past it still marks the text).
        krtf::RtfShownBudget shown;
        for (KDKPtr<KOSXMLNode>& node : Children(e)) {
            const std::u16string tag = TagName(node.Get());
            if (shown.Spent() && tag != u"svg:a") continue;
            if (tag.empty()) {
                if (std::u16string value = ShownTextOf(node.Get(), shown); !value.empty())
                    text->AddContent(KOSIWBNewString(value).Get());
            } else if (tag == u"svg:tspan") {
                text->AddContent(TSpan(static_cast<KOSXMLElement*>(node.Get()), style, 1, shown).Get());
            } else if (tag == u"svg:a") {
                auto* a = static_cast<KOSXMLElement*>(node.Get());
                const std::u16string href = Attr(a, u"xlink:href");
                KDKPtr<KOSSVGLink> link;
                c.model->CreateLink(&link, href.c_str(), Attr(a, u"id").c_str());
                if (!link.IsValid()) continue;
                const int32_t kind = link->GetTargetKind();
                if (kind == 3 || kind == 5 || kind == 6 || kind == 7)
                    if (std::u16string value = FirstText(a); !value.empty()) text->AddContent(KOSIWBNewString(value).Get());
                linkText = href;
                linkKind = kind;
            } else if (tag == u"svg:tbreak") {
                text->AddContent(KOSIWBNewString(u"svg:tbreak").Get());
            }
        }
        if (!File(text.Get())) return {};
        KDKPtr<KOMObject> object = KOMIWBConvertText(c, text.Get());
        if (object.IsValid() && linkKind != 0 && !linkText.empty()) {
            if (linkKind == 5) Pending(object.Get(), linkText);
            SetLinkMetadata(c, object.Get(), linkKind, linkText);
        }
        return object;
    }

    // A page link resolved at the end of the load: "page://N" by the number N, anything else by
    // the page its target (as the link keeps it, "#page3" for "page://3") names.
    void Pending(KOMObject* object, const std::u16string& written)
    {
        KOMIWBPendingLink link;
        link.object = object;
        link.target = written;
        constexpr std::u16string_view kScheme = u"page://";
        long number = -1;
        if (written.compare(0, kScheme.size(), kScheme) == 0 && KOSIWBScanner(written, kScheme.size()).Int(number) &&
            number >= 0)
            link.pageNumber = number;
        c.pendingLinks.push_back(std::move(link));
    }

    // Reads the children of a container with `container` current; every object they give goes
    // to `out`.
    void ContainerChildren(KOSXMLElement* e, KOSSVGContainer* container, KOSSVGGroup* styleGroup, Objects& out,
                           bool firstOnly)
    {
        KOSSVGContainer* outerContainer = c.container;
        KOSSVGGroup* outerGroup = c.styleGroup;
        c.container = container;
        if (styleGroup != nullptr) c.styleGroup = styleGroup;
        for (KDKPtr<KOSXMLNode>& node : Children(e)) {
            const size_t before = out.size();
            Element(node.Get(), out);
            if (firstOnly && out.size() > before) break;
        }
        c.container = outerContainer;
        c.styleGroup = outerGroup;
    }

    void Group(KOSXMLElement* e, Objects& out)
    {
        KDKPtr<KOSSVGGroup> group;
        if (!c.model->CreateGroup(&group) || !group.IsValid()) return;
        std::u16string fill = Attr(e, u"fill"), fillOpacity = Attr(e, u"fill-opacity"), transform = Attr(e, u"transform");
        Stroke stroke = ReadStroke(e);
        InheritGroupStyle(c, &stroke, &fill, &fillOpacity, transform);
        const float* width = stroke.width > 0 ? &stroke.width : nullptr;
        group->SetStroke(width, stroke.color.c_str(), stroke.opacity.c_str(), stroke.cap.c_str(), stroke.join.c_str(),
                         nullptr);
        group->SetTransform(transform.c_str());
        group->SetFill(fill.c_str(), fillOpacity.c_str());
        ContainerChildren(e, group.Get(), group.Get(), out, false);
    }

    void Switch(KOSXMLElement* e, Objects& out)
    {
        KDKPtr<KOSSVGSwitch> choice;
        if (!c.model->CreateSwitch(&choice) || !choice.IsValid()) return;
        // The first child that gives anything is the one shown.
        ContainerChildren(e, choice.Get(), nullptr, out, true);
    }

    void Link(KOSXMLElement* e, Objects& out)
    {
        const std::u16string id = Attr(e, u"id"), href = Attr(e, u"xlink:href");
        KDKPtr<KOSSVGLink> link;
        if (!c.model->CreateLink(&link, href.c_str(), id.c_str()) || !link.IsValid()) return;
        int32_t fileMode = 1;
        KDKPtr<KOSIWBSvgExtension> record;
        if (c.iwb->GetExtension(KOS_IWB_LINK_EXTENSION, id, &record) && record.IsValid() &&
            KOSIWBAnswers(record.Get(), IID_KOSIWBLinkExt)) {
            auto* linkRecord = static_cast<KOSIWBLinkExt*>(record.Get());
            link->SetLinkExtension(linkRecord);
            fileMode = linkRecord->GetFileKind();
        }
        const int32_t kind = link->GetTargetKind();
        Objects inside;
        ContainerChildren(e, link.Get(), nullptr, inside, false);
        for (KDKPtr<KOMObject>& object : inside) {
            if (kind == 5) Pending(object.Get(), href);
            else if (kind == 7) SetFileLinkMetadata(c, fileMode, object.Get(), link->GetTarget());
            else SetLinkMetadata(c, object.Get(), kind, href);
            out.push_back(object);
        }
    }

    bool ElementExtension(KOSXMLElement* e, std::u16string* refOut)
    {
        KDKPtr<KOSIWBElementExt> record;
        if (!c.model->CreateElementExt(&record) || !record.IsValid()) return false;
        const std::u16string ref = Attr(e, u"ref");
        if (refOut != nullptr) *refOut = ref;
        record->SetRef(ref);
        record->SetBackground(Attr(e, u"background"));
        record->SetLocked(Attr(e, u"locked"));
        record->SetReplicate(Attr(e, u"replicate"));
        record->SetBackgroundPosture(Attr(e, u"background-posture"));
        record->SetFlip(Attr(e, u"flip"));
        record->SetFreehand(Attr(e, u"freehand"));
        record->SetHighlight(Attr(e, u"highlight"));
        auto color = [&](const char16_t* name, void (KOSIWBElementExt::*set)(const KOSSVGColor*), bool noneToo) {
            const std::u16string text = Attr(e, name);
            if (text.empty() || (!noneToo && text == u"none")) return;
            KOSSVGColor value;
            value.Parse(text.c_str(), nullptr);
            (record.Get()->*set)(&value);
        };
        color(u"background-fill", &KOSIWBElementExt::SetBackgroundFill, false);
        if (const std::u16string type = Attr(e, u"type"); !type.empty()) record->SetParagraphType(type);
        color(u"highlight-fill", &KOSIWBElementExt::SetHighlightFill, true);
        if (const std::u16string list = Attr(e, u"list-style-type"); !list.empty()) record->SetListStyleType(list);
        color(u"list-style-type-fill", &KOSIWBElementExt::SetListStyleTypeFill, true);
        if (Attr(e, u"revealer") == u"true") record->SetRevealer(1);
        record->SetLineShapeStart(Attr(e, u"stroke-lineshape-start"));
        record->SetLineShapeEnd(Attr(e, u"stroke-lineshape-end"));
        return c.iwb->AddExtension(KOS_IWB_ELEMENT_EXTENSION, ref, record.Get());
    }

    bool GroupExtension(KOSXMLElement* e)
    {
        KDKPtr<KOSIWBGroup> group;
        if (!c.model->CreateIWBGroup(&group) || !group.IsValid()) return false;
        for (KDKPtr<KOSXMLNode>& node : Children(e)) {
            if (IwbRecordName(node.Get()) != u"element") continue;
            std::u16string ref;
            ElementExtension(static_cast<KOSXMLElement*>(node.Get()), &ref);
            if (ref.empty()) return false;
            group->AddMember(ref);
        }
        c.iwb->AddGroup(group.Get());
        return true;
    }

    bool TSpanExtension(KOSXMLElement* e)
    {
        KDKPtr<KOSIWBTSpanExt> record;
        if (!c.model->CreateTSpanExt(&record) || !record.IsValid()) return false;
        const std::u16string ref = Attr(e, u"ref");
        record->SetRef(ref);
        if (const std::u16string v = Attr(e, u"type"); !v.empty()) record->SetParagraphType(v);
        auto color = [&](const char16_t* name, void (KOSIWBTSpanExt::*set)(const KOSSVGColor*)) {
            const std::u16string text = Attr(e, name);
            if (text.empty()) return;
            KOSSVGColor value;
            value.Parse(text.c_str(), nullptr);
            (record.Get()->*set)(&value);
        };
        color(u"background-fill", &KOSIWBTSpanExt::SetBackgroundFill);
        color(u"highlight-fill", &KOSIWBTSpanExt::SetHighlightFill);
        if (const std::u16string v = Attr(e, u"list-style-type"); !v.empty()) record->SetListStyle(v);
        color(u"list-style-type-fill", &KOSIWBTSpanExt::SetListStyleTypeFill);
        return c.iwb->AddExtension(KOS_IWB_TSPAN_EXTENSION, ref, record.Get());
    }

    bool LinkExtension(KOSXMLElement* e)
    {
        const std::u16string ref = Attr(e, u"ref"), file = Attr(e, u"file");
        KDKPtr<KOSIWBLinkExt> record;
        if (c.model->CreateLinkExt(&record, file.c_str(), ref.c_str()) && record.IsValid())
            c.iwb->AddExtension(KOS_IWB_LINK_EXTENSION, ref, record.Get());
        return true;
    }

    KOMIWBLoadContext& c;
};

// One page: its elements on a layer, its IWB groups, its revealer last, its background.
KDKPtr<KOMPageObject> ReadPage(KOMIWBLoadContext& c, KOSXMLElement* element, bool isPageElement)
{
    KDKPtr<KOMLayerObject> layer;
    if (!c.factory->CreateLayer(nullptr, &layer) || !layer.IsValid()) return {};
    KDKPtr<KOSSVGPage> page;
    const std::u16string id = isPageElement ? Attr(element, u"id") : std::u16string();
    if (!c.model->CreatePage(&page, id.empty() ? nullptr : id.c_str()) || !page.IsValid()) return {};
    c.iwb->AddPage(page.Get());
    c.page = page.Get();
    c.container = page.Get();
    c.styleGroup = nullptr;
    c.pageElements.clear();
    Reader reader(c);
    for (KDKPtr<KOSXMLNode>& node : Children(element)) {
        Objects objects;
        reader.Element(node.Get(), objects);
        for (KDKPtr<KOMObject>& object : objects) layer->AddObject(object.Get());
        KOMIWBConvertGroups(c, layer.Get(), true);
    }
    KOMIWBConvertGroups(c, layer.Get(), false);
    KDKPtr<KOSSVGElement> revealer;
    page->FindRevealerRectangle(&revealer);
    if (revealer.IsValid())
        if (KDKPtr<KOMObject> object = KOMIWBConvertRectangle(c, static_cast<KOSSVGRectangle*>(revealer.Get()));
            object.IsValid())
            layer->AddObject(object.Get());
    uint32_t fill = 0xFFFFFFFFu;
    KDKPtr<KOMObject> background;
    uint32_t mode = 0x11;
    if (page->HasBackgroundRectangle()) fill = page->GetBackgroundColor();
    if (page->GetBackgroundImage() != nullptr) {
        KOSSVGImage* image = page->GetBackgroundImage();
        background = KOMIWBConvertImage(c, image);
        const int32_t posture = image->GetBackgroundPosture();
        mode = posture == 2 ? 0x10000 : posture == 3 ? 0x20000 : 0x11;
    }
    KDKPtr<KOMPageObject> out;
    if (!c.factory->CreatePage(c.pageWidth, c.pageHeight, fill, nullptr, &out) || !out.IsValid()) return {};
    out->AddLayer(layer.Get());
    if (background.IsValid()) out->SetBackground(background.Get(), mode);
    if (out->GetChildCount() > 0) out->SetCurrentLayerAt(out->GetChildCount() - 1);
    c.page = nullptr;
    c.container = nullptr;
    c.pageElements.clear();
    return out;
}

void ResolvePageLinks(KOMIWBLoadContext& c, uint32_t pageCount)
{
    for (KOMIWBPendingLink& link : c.pendingLinks) {
        int64_t number = link.pageNumber;
        if (number < 0) {
            KDKPtr<KOSSVGLink> classified;
            c.model->CreateLink(&classified, link.target.c_str(), u"-1");
            number = c.iwb->FindPage(classified.IsValid() ? classified->GetTarget() : link.target);
        }
        if (number < 0 || number >= pageCount) continue;
        SetLinkMetadata(c, link.object.Get(), 5, kpl::Format(u"page://%d", static_cast<int>(number)));
    }
    c.pendingLinks.clear();
}

KDKPtr<KOMDocumentObject> ReadDocument(KOMIWBLoadContext& c, KOSXMLDocument* xml, uint32_t eventType)
{
    KDKPtr<KOSXMLElement> iwb = FirstChildElement(xml, u"iwb");
    if (!iwb.IsValid()) return {};
    KDKPtr<KOSIWBDocument> document;
    if (!c.model->CreateIWBDocument(&document, false) || !document.IsValid()) return {};
    c.iwb = document;
    Reader(c).ReadExtensions(iwb.Get());
    KDKPtr<KOSXMLElement> root = FirstChildElement(iwb.Get(), u"svg:svg");
    if (!root.IsValid()) return {};
    KDKPtr<KOSSVGDocument> svg;
    KDKPtr<KOSSVGPageSet> pageSet;
    if (!c.model->CreateSVGDocument(&svg, false) || !svg.IsValid() || !c.model->CreatePageSet(&pageSet) ||
        !pageSet.IsValid())
        return {};
    c.iwb->SetSVGDocument(svg.Get());
    // Our files spell it "viewbox"; SVG's own spelling, which other writers use, is "viewBox".
    std::u16string viewBox = Attr(root.Get(), u"viewbox");
    if (viewBox.empty()) viewBox = Attr(root.Get(), u"viewBox");
    svg->SetViewBox(viewBox);
    svg->GetOrigin(c.originX, c.originY);
    c.iwb->GetSize(c.pageWidth, c.pageHeight);
    if (!KOSIWBFileValue(c.pageWidth) || !KOSIWBFileValue(c.pageHeight) || c.pageWidth < 0 || c.pageHeight < 0)
        c.pageWidth = c.pageHeight = 0;
    KDKPtr<KOMDocumentObject> out;
    if (!c.factory->CreateDocument(nullptr, &out) || !out.IsValid()) return {};
    KDKPtr<KOSXMLElement> set = FirstChildElement(root.Get(), u"svg:pageset");
    pageSet->hadPageSetElement = set.IsValid();
    svg->SetPageSet(pageSet.Get());
    uint32_t pages = 0;
    if (set.IsValid()) {
        std::vector<KDKPtr<KOSXMLElement>> pageElements;
        for (KDKPtr<KOSXMLNode>& node : Children(set.Get()))
            if (TagName(node.Get()) == u"svg:page")
                pageElements.emplace_back(static_cast<KOSXMLElement*>(node.Get()));
        const auto count = static_cast<uint32_t>(pageElements.size());
        for (uint32_t i = 0; i < count; ++i) {
            KOMIWBNotifyProgress(c.listener, eventType, 1, count, i + 1);
            if (KDKPtr<KOMPageObject> page = ReadPage(c, pageElements[i].Get(), true); page.IsValid()) {
                out->AddPage(page.Get());
                ++pages;
            }
        }
    } else {
        KOMIWBNotifyProgress(c.listener, eventType, 1, 1, 1);
        KDKPtr<KOSXMLElement> single = FirstChildElement(root.Get(), u"svg:page");
        KDKPtr<KOMPageObject> page = single.IsValid() ? ReadPage(c, single.Get(), true) : ReadPage(c, root.Get(), false);
        if (page.IsValid()) {
            out->AddPage(page.Get());
            ++pages;
        }
    }
    ResolvePageLinks(c, pages);
    if (pages > 0) out->SetCurrentPageAt(0);
    out->ClearUndo();
    out->ClearRedo();
    return out;
}

} // namespace

// content.xml is read into memory up to the limit: a package whose content inflates beyond it is
// refused rather than parsed.
bool KOMReadBoundedStream(KOSIO* stream, KOSIO* into, uint64_t limit)
{
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    for (;;) {
        uint32_t done = 0;
        const bool read = stream->Read(buffer.data(), 1, static_cast<uint32_t>(buffer.size()), &done);
        if (!read && stream->GetLastError() != KOS_IO_ERROR_END) return false;
        if (done == 0) break;
        total += done;
        if (total > limit) return false;
        uint32_t written = 0;
        if (!into->Write(buffer.data(), 1, done, &written) || written != done) return false;
    }
    return into->SetPosition(0);
}

uint32_t KOMBECTASerializerImpl::Load(KOSList* documents, const char16_t* path, const char16_t*,
                                      KOSEventListener* progress, uint32_t)
{
    if (documents == nullptr || path == nullptr) return KOM_IWB_FAILED;
    KOMIWBNotifyProgress(progress, m_eventType, 1, 0, 0);
    if (!KDKIOFactory.IsValid() || !KDKXMLFactory.IsValid() || !KDKObjectFactory.IsValid() || m_factory == nullptr)
        return KOM_IWB_FAILED;
    KOMIWBLoadContext context;
    context.factory = m_factory;
    context.images = m_images;
    context.listener = progress;
    context.model.Attach(new (std::nothrow) KOSIWBObjectFactory);
    KDKPtr<KOSXMLDocument> xml;
    KDKPtr<KOSIO> memory;
    if (!context.model.IsValid() || !KDKIOFactory->CreateZipFileIO(&context.package) || !context.package.IsValid() ||
        !KDKXMLFactory->CreateDocument(&xml) || !xml.IsValid() || !KDKIOFactory->CreateMemoryIO(&memory) ||
        !memory.IsValid() || !memory->Open(nullptr, 7))
        return KOM_IWB_FAILED;
    std::error_code error;
    if (!std::filesystem::is_regular_file(kpl::ToUtf8(path), error)) return KOM_IWB_FAILED;
    if (context.package->Open(path, KOS_IO_READ)) {
        context.zipped = true;
        if (!context.package->OpenEntry(u"content.xml")) return KOM_IWB_INVALID;
        const bool read = KOMReadBoundedStream(context.package.Get(), memory.Get(), KOM_IWB_MAX_CONTENT);
        context.package->CloseEntry();
        if (!read) return KOM_IWB_INVALID;
    } else {
        KDKPtr<KOSIO> file;
        if (!KDKIOFactory->CreateFileIO(&file) || !file.IsValid() || !file->Open(path, KOS_IO_READ))
            return KOM_IWB_FAILED;
        const bool read = KOMReadBoundedStream(file.Get(), memory.Get(), KOM_IWB_MAX_CONTENT);
        file->Close();
        if (!read) return KOM_IWB_INVALID;
    }
    if (!xml->Load(memory.Get())) return KOM_IWB_INVALID;
    memory.Release();
    KDKPtr<KOMDocumentObject> document;
    try {
        document = ReadDocument(context, xml.Get(), m_eventType);
    } catch (const std::bad_alloc&) {
        return KOM_IWB_FAILED;
    }
    // Content that holds no IWB root is no IWB file.
    if (!document.IsValid()) return KOM_IWB_INVALID;
    documents->AddTail(document.Get());
    return KOM_IWB_OK;
}
