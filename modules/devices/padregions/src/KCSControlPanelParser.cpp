#include "KCSControlPanelParser.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/text.h"

namespace {

bool ReadCorners(KOSXMLElement* element, float r[4])
{
    std::u16string topLeft, bottomRight;
    if (!KDKXMLGetAttribute(element, u"TOPLEFT", topLeft) || !KDKXMLGetAttribute(element, u"BOTTOMRIGHT", bottomRight)) return false;
    // A value that does not read stays 0.
    r[0] = r[1] = r[2] = r[3] = 0;
    KCSParsePoint(topLeft, r[0], r[1]);
    KCSParsePoint(bottomRight, r[2], r[3]);
    return true;
}

KDKPtr<KOSShape> RectShape(const float r[4])
{
    KDKPtr<KOSShape> shape;
    if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateRectShape(r[0], r[1], r[2], r[3], nullptr, &shape);
    return shape;
}

std::u16string Extension(const std::u16string& entry)
{
    const size_t dot = entry.rfind(u'.');
    std::u16string extension = dot == std::u16string::npos ? u"" : entry.substr(dot + 1, 3);
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return extension;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

} // namespace

uint32_t KCSParseHexText(const std::u16string& full)
{
    // The text as a 32-byte conversion buffer holds it.
    const std::u16string text = full.substr(0, 31);
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        i + 2 < text.size() && HexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

bool KCSParsePoint(const std::u16string& text, float& x, float& y)
{
    const std::string narrow = kpl::ToUtf8(text);
    float a = 0;
    float b = 0;
    if (std::sscanf(narrow.c_str(), "%f,%f", &a, &b) != 2) return false;
    x = a;
    y = b;
    return true;
}

bool KCSIsPlainFileName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == 0) return false;
    return true;
}

std::optional<std::string> KCSResolveHandlerPath(const std::string& folder, const std::u16string& name)
{
    if (!KCSIsPlainFileName(name) || folder.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::canonical(folder, error);
    if (error) return std::nullopt;
    const std::filesystem::path file = std::filesystem::canonical(base / kpl::ToUtf8(name), error);
    if (error || file.parent_path() != base || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file.string();
}

bool KCSControlPanelParser::Parse(const char16_t* path)
{
    KDKPtr<KOSZipFileIO> zip;
    KDKPtr<KOSXMLDocument> document;
    if (path == nullptr || !KDKIOFactory.IsValid() || !KDKXMLFactory.IsValid() ||
        !KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path, 1))
        return false;
    bool result = false;
    if (zip->OpenEntry(u"manifest.xml")) {
        const bool loaded = KDKXMLFactory->CreateDocument(&document) && document->Load(zip.Get());
        zip->CloseEntry();
        result = loaded && ReadDocument(document.Get(), zip.Get());
    }
    zip->Close();
    return result;
}

bool KCSControlPanelParser::ReadDocument(KOSXMLDocument* document, KOSZipFileIO* zip)
{
    m_zip = zip;
    KDKPtr<KOSXMLElement> root;
    std::u16string styleText;
    bool result = document != nullptr && document->GetDocumentElement(&root) && root.IsValid() &&
                  KDKXMLTagName(root.Get()) == u"CPANEL" && KDKXMLGetAttribute(root.Get(), u"NAME", displayName) &&
                  KDKXMLGetAttribute(root.Get(), u"SYSNAME", systemName) && KDKXMLGetAttribute(root.Get(), u"STYLE", styleText);
    if (result) {
        style = KCSParseHexText(styleText);
        for (const auto& child : KDKXMLChildElementList(root.Get())) {
            if (!result) break;
            const std::u16string tag = KDKXMLTagName(child.Get());
            if (tag == u"IMAGES")
                result = ReadImages(child.Get());
            else if (tag == u"FORM")
                result = ReadForm(child.Get());
            else if (tag == u"FIXED")
                result = ReadFixed(child.Get());
            else if (tag == u"REGIONS")
                result = ReadRegions(child.Get());
        }
    }
    m_zip = nullptr;
    return result;
}

KDKPtr<KGSImage> KCSControlPanelParser::LoadImage(const std::u16string& entry)
{
    KDKPtr<KGSImage> image;
    if (m_zip == nullptr || !KDKGraphicsFactory.IsValid() || !m_zip->OpenEntry(entry.c_str())) return image;
    KDKString type = KDKGetImageMimeType(Extension(entry).c_str());
    if (type.IsEmpty()) type = u"image/png";
    if (!KDKGraphicsFactory->LoadImage(m_zip, type.GetBuffer(), &image)) image.Release();
    m_zip->CloseEntry();
    return image;
}

bool KCSControlPanelParser::ReadImages(KOSXMLElement* element)
{
    std::u16string iconEntry, displayEntry;
    if (!KDKXMLGetAttribute(element, u"ICON", iconEntry)) return false;
    icon = LoadImage(iconEntry);
    if (!KDKXMLGetAttribute(element, u"DISPLAY", displayEntry)) return false;
    display = LoadImage(displayEntry);
    return true;
}

bool KCSControlPanelParser::ReadForm(KOSXMLElement* element)
{
    std::u16string shape;
    if (!KDKXMLGetAttribute(element, u"SHAPE", shape) || shape != u"RECT") return true;
    float r[4];
    if (!ReadCorners(element, r)) return false;
    form = RectShape(r);
    return true;
}

bool KCSControlPanelParser::ReadFixed(KOSXMLElement* element)
{
    bool result = true;
    for (const auto& child : KDKXMLChildElementList(element)) {
        float r[4];
        result = ReadCorners(child.Get(), r);
        if (!result) continue;
        std::u16string product;
        KCS_CONTROL_PANEL_DEVICE_INFO info;
        info.productId = KDKXMLGetAttribute(child.Get(), u"PRODUCTID", product) ? KCSParseHexText(product) : 0;
        info.x1 = r[0];
        info.y1 = r[1];
        info.x2 = r[2];
        info.y2 = r[3];
        placements.push_back(info);
    }
    return result;
}

bool KCSControlPanelParser::ReadRegions(KOSXMLElement* element)
{
    // Only a library beside the packages may handle a panel: a name with a folder in it, or
    // "..", is refused with the package.
    if (KDKXMLGetAttribute(element, u"HANDLER", handlerName) && !KCSIsPlainFileName(handlerName)) return false;
    bool result = true;
    for (const auto& child : KDKXMLChildElementList(element)) result = ReadRegion(child.Get());
    return result;
}

bool KCSControlPanelParser::ReadRegion(KOSXMLElement* element)
{
    std::u16string shape, name;
    float r[4];
    if (!KDKXMLGetAttribute(element, u"SHAPE", shape) || shape != u"RECT" || !KDKXMLGetAttribute(element, u"NAME", name) ||
        !ReadCorners(element, r))
        return false;
    KCS_CONTROL_REGION_PARSER region;
    region.shape = RectShape(r);
    if (!region.shape.IsValid()) return false;
    region.name = name;
    const auto children = KDKXMLChildElementList(element);
    if (!children.empty()) {
        KOSObject* copy = nullptr;
        if (children.back()->Clone(&copy) && copy != nullptr) {
            copy->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&region.actions));
            copy->Release();
        }
    }
    regions.push_back(std::move(region));
    return true;
}
