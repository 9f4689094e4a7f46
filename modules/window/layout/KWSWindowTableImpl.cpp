#include "KWSWindowTableImpl.h"

#include <algorithm>
#include <climits>

#include "KWSLayoutCoreImpl.h"
#include "KWSModalDialogWindowImpl.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "KWSModuleValues.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kgs/KGSImageTable.h"
#include "kos/KOSDebug.h"
#include "kos/KOSStringTable.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSComboBoxWindow.h"
#include "kws/KWSGridWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSTabWindow.h"
#include "kws/KWSTreeWindow.h"
#include "kws/KWSWindowSystem.h"
#include "kpl/text.h"

namespace {

constexpr uint32_t kForwardEvents = KWS_STYLE_FORWARD_EVENTS;
// The size of theme pictures on a tool bar that has no picture of its own.
constexpr int kThemeIconSize = 24;

std::vector<KDKPtr<KOSXMLElement>> ChildElements(KOSXMLNode* node)
{
    std::vector<KDKPtr<KOSXMLElement>> elements;
    KDKPtr<KOSXMLNode> child;
    if (node == nullptr || !node->GetFirstChild(&child)) return elements;
    while (child.IsValid()) {
        KDKPtr<KOSXMLElement> element;
        if (child->GetNodeType() == KOS_XML_ELEMENT_NODE &&
            child->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)))
            elements.push_back(element);
        KDKPtr<KOSXMLNode> next;
        if (!child->GetNextSibling(&next)) break;
        child = next;
    }
    return elements;
}

std::u16string Tag(KOSXMLElement* element)
{
    KDKPtr<KOSString> name;
    return element != nullptr && element->GetTagName(&name) && name.IsValid() ? name->GetBuffer() : u"";
}

// An absent attribute reads as an empty text.
std::u16string Attr(KOSXMLElement* element, const char16_t* name)
{
    KDKPtr<KOSString> value;
    if (element == nullptr || !element->GetAttribute(name, &value) || !value.IsValid()) return {};
    return value->GetBuffer();
}

bool Bool(KOSXMLElement* element, const char16_t* name) { return Attr(element, name) == u"TRUE"; }

// A decimal integer as "%d" reads it: leading blanks, an optional sign, digits. `out` keeps its
// value when the text is empty or starts with no number; a number out of range is clamped.
void ScanInteger(const std::u16string& text, int32_t* out)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{1} << 32);
    if (digits == 0) return;
    value = negative ? -value : value;
    *out = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

int HexDigit(char16_t c)
{
    if (IsDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Scans "0x" then a hexadecimal number, as the format "0x%x" does; false when nothing scans.
bool ScanHex(const std::u16string& text, uint32_t* value)
{
    if (text.size() < 2 || text[0] != u'0' || text[1] != u'x') return false;
    size_t i = 2;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        i + 2 < text.size() && HexDigit(text[i + 2]) >= 0)
        i += 2;
    uint32_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i, ++digits) v = v * 16 + static_cast<uint32_t>(HexDigit(text[i]));
    if (digits == 0) return false;
    *value = v;
    return true;
}

// Scans a decimal number as "%d" does (leading white space, a sign); false when nothing scans.
// Numbers beyond the 32-bit range saturate.
bool ScanInt(const std::u16string& text, int32_t* value)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) v = std::min<int64_t>(v * 10 + (text[i] - u'0'), 1LL << 32);
    if (digits == 0) return false;
    if (negative) v = -v;
    *value = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    return true;
}

// The key of a hot-key item: a key name, else "0x" and a hexadecimal key code; 0xFF for none.
uint8_t ParseKeyCode(KOSXMLElement* item)
{
    const std::u16string value = Attr(item, u"KEY_CODE");
    uint8_t named = 0;
    if (KWSLookupKeyName(value.c_str(), &named)) return named;
    uint32_t word = 0xFFFFFFFF;
    ScanHex(value, &word);
    return static_cast<uint8_t>(word & 0xFF);
}

// Reads a size attribute into a unit and number; sets `flag` in the record when it is valid.
void ReadSize(KOSXMLElement* element, const char16_t* name, uint32_t* unit, float* number, uint32_t flag,
              KWS_LAYOUT_PROPERTIES* record)
{
    const std::u16string value = Attr(element, name);
    if (value.empty()) return;
    const KWSParsedSize size = KWSParseSize(value.c_str());
    *unit = size.unit;
    *number = size.number;
    if (size.valid) record->flags |= flag;
}

// STYLE is OR-ed into the style, ALIGNMENT replaces the placement flags.
bool ParseStyle(KOSXMLElement* element, uint32_t* style, uint32_t* placement)
{
    const std::u16string styleText = Attr(element, u"STYLE");
    const std::u16string alignment = Attr(element, u"ALIGNMENT");
    if (!styleText.empty()) {
        uint32_t word = 0;
        ScanHex(styleText, &word);
        *style |= word;
    }
    if (!alignment.empty()) ScanHex(alignment, placement);
    return !styleText.empty() || !alignment.empty();
}

template <class T>
KDKPtr<KWSWindow> Adopt(T* made)
{
    KDKPtr<KWSWindow> window;
    window.Attach(made);
    return window;
}

} // namespace

KWSParsedSize KWSParseSize(const char16_t* text)
{
    KWSParsedSize result{false, KWS_UNIT_NONE, 0};
    if (text == nullptr || *text == 0) return result;
    std::u16string number, unit;
    bool inNumber = true;
    bool valid = true;
    for (const char16_t* p = text; *p != 0; ++p) {
        const char16_t c = *p;
        if (IsSpace(c)) continue;
        if (inNumber && IsDigit(c)) {
            number += c;
            continue;
        }
        inNumber = false;
        if (!IsLetter(c) && !IsDigit(c) && c != u'%' && c != u'*') {
            valid = false;
            break;
        }
        unit += c;
    }
    int32_t n = 0;
    if (!number.empty()) ScanInt(number, &n);
    result.number = static_cast<float>(n);
    if (unit.find(u'%') != std::u16string::npos) result.unit = KWS_UNIT_PERCENT;
    else if (unit.find(u'*') != std::u16string::npos || unit.find(u"FILL") != std::u16string::npos)
        result.unit = KWS_UNIT_FILL;
    else if (unit.find(u'c') != std::u16string::npos) result.unit = KWS_UNIT_CHAR;
    else result.unit = KWS_UNIT_PIXEL;
    result.valid = valid;
    return result;
}

bool KWSCreateWindowTable(KOSResource* resource, KWSWindowFactory* factory, KWSWindowSystem* system,
                          KOSResourceProperty** out)
{
    *out = nullptr;
    auto* table = new KWSWindowTableImpl(factory, system);
    if (!table->Load(resource)) {
        table->Release();
        return false;
    }
    *out = table;
    return true;
}

KWSWindowTableImpl::KWSWindowTableImpl(KWSWindowFactory* factory, KWSWindowSystem* system)
    : m_factory(factory), m_system(system)
{
}

KWSWindowTableImpl::~KWSWindowTableImpl()
{
    if (m_system != nullptr) {
        for (const auto& [name, id] : m_commandIds) m_system->FreeCommandID(id);
    }
}

uint32_t KWSWindowTableImpl::AddRef()
{
    if (m_resource != nullptr) m_resource->AddRef();
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KWSWindowTableImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) {
        delete this;
        return 0;
    }
    if (m_resource != nullptr) m_resource->Release();
    return static_cast<uint32_t>(n);
}

bool KWSWindowTableImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSWindowTable || *id == IID_KOSResourceProperty || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSWindowTable*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSWindowTableImpl::GetKind(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(KOS_RESOURCE_WINDOWTABLE, out);
}

void KWSWindowTableImpl::Log(const char* function, const void* object, const char16_t* format, const char16_t* a,
                             const char16_t* b)
{
    if (!KDKDebug.IsValid()) return;
    KDKDebug->Log("KWSWindowTableImpl", __LINE__, function, KOS_LOG_FAILURE, KOS_LOG_RING, 0, object, format,
                  a != nullptr ? a : u"", b != nullptr ? b : u"");
}

// ---- Loading -----------------------------------------------------------------------------------

bool KWSWindowTableImpl::Load(KOSResource* resource)
{
    m_resource = resource;
    KDKPtr<KOSXMLDocument> source;
    if (resource == nullptr || !resource->GetResourceDocument(&source) || !source.IsValid()) return false;
    if (!KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateDocument(&m_document)) return false;
    KDKPtr<KOSXMLElement> top;
    if (!KDKXMLFactory->CreateElement(u"RESOURCE", &top) || !KDKXMLFactory->CreateElement(u"WINDOWTABLE", &m_windowTable))
        return false;
    m_document->AppendChild(top.Get());
    top->AppendChild(m_windowTable.Get());

    KDKPtr<KOSXMLElement> table;
    for (const auto& resourceElement : ChildElements(source.Get())) {
        if (Tag(resourceElement.Get()) != u"RESOURCE") continue;
        for (const auto& e : ChildElements(resourceElement.Get())) {
            if (Tag(e.Get()) == u"WINDOWTABLE") {
                table = e;
                break;
            }
        }
        break;
    }
    if (!table.IsValid()) return true; // an empty table

    for (const auto& e : ChildElements(table.Get())) {
        const std::u16string tag = Tag(e.Get());
        const bool layout = tag == u"LAYOUT";
        const bool menu = tag == u"MENU" || tag == u"TOOLBAR";
        if (tag == u"HOT_KEY") {
            ParseHotKeys(e.Get());
            continue;
        }
        if (!layout && !menu) continue;
        if (layout && !Attr(e.Get(), u"NAME").empty()) ParseIDs(e.Get());
        if (menu) ParseMenuIDs(e.Get());
        KDKPtr<KOSObject> copy;
        KDKPtr<KOSXMLNode> node;
        if (e->Clone(&copy) && copy->QueryInterface(&IID_KOSXMLNode, reinterpret_cast<void**>(&node)))
            m_windowTable->AppendChild(node.Get());
    }
    return true;
}

void KWSWindowTableImpl::Register(const std::u16string& name)
{
    uint16_t id;
    if (name == u"BUTTON_OK") id = 1;
    else if (name == u"BUTTON_CANCEL") id = 2;
    else if (name == u"BUTTON_APPLY") id = 3;
    else if (name == u"BUTTON_HELP") id = 4;
    else id = m_system != nullptr ? m_system->AllocateCommandID() : KWS_NO_COMMAND_ID;
    auto [it, added] = m_commandIds.emplace(name, id);
    if (!added) {
        // Every lookup comes after loading and sees the newest id: the earlier one is free again.
        if (m_system != nullptr && it->second != id) m_system->FreeCommandID(it->second);
        it->second = id;
    }
}

void KWSWindowTableImpl::ParseIDs(KOSXMLElement* element)
{
    for (const auto& c : ChildElements(element)) {
        const std::u16string tag = Tag(c.Get());
        const std::u16string name = Attr(c.Get(), u"NAME");
        if ((tag == u"BUTTON" || tag == u"CHECK_BOX" || tag == u"RADIO_BOX" || tag == u"COLUMN" || tag == u"ITEM") &&
            !name.empty())
            Register(name);
        ParseIDs(c.Get());
    }
}

void KWSWindowTableImpl::ParseMenuIDs(KOSXMLElement* element)
{
    for (const auto& c : ChildElements(element)) {
        if (Tag(c.Get()) != u"ITEM") continue;
        const std::u16string name = Attr(c.Get(), u"NAME");
        if (name.empty()) {
            Log("KWSWindowTableImpl::ParseMenuIDs", nullptr, u"Invalid Menu Item: No Name!");
            return;
        }
        Register(name);
        ParseMenuIDs(c.Get());
    }
}

void KWSWindowTableImpl::ParseHotKeys(KOSXMLElement* element)
{
    const std::u16string set = Attr(element, u"NAME");
    for (const auto& c : ChildElements(element)) {
        if (Tag(c.Get()) != u"ITEM") continue;
        HotKey key{set, Attr(c.Get(), u"NAME"), ParseKeyCode(c.Get()), Bool(c.Get(), u"CONTROL"),
                   Bool(c.Get(), u"ALT"), Bool(c.Get(), u"SHIFT")};
        Register(key.command);
        if (key.key != 0xFF) m_hotKeys.push_back(std::move(key));
    }
}

// ---- Texts, images, names ----------------------------------------------------------------------

std::u16string KWSWindowTableImpl::ResolveText(const std::u16string& value)
{
    if (value.empty() || m_resource == nullptr) return {};
    KDKPtr<KOSResourceProperty> property;
    KDKPtr<KOSStringTable> strings;
    if (!m_resource->GetProperty(KOS_RESOURCE_STRINGTABLE, &property) || !property.IsValid() ||
        !property->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(&strings)))
        return {};
    if (const char16_t* entry = strings->GetString(value.c_str())) return entry;
    KDKPtr<KOSString> expanded;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(value.c_str(), &expanded) && expanded.IsValid())
        return expanded->GetBuffer();
    return value;
}

KDKPtr<KGSImage> KWSWindowTableImpl::ResolveImage(const std::u16string& name)
{
    KDKPtr<KGSImage> image;
    if (name.empty()) return image;
    if (name.size() >= 3 && name.front() == u'%' && name.back() == u'%') {
        if (KGSGraphicsFactory* graphics = KWSGraphicsFactory())
            graphics->GetSharedImage(name.substr(1, name.size() - 2).c_str(), &image);
        if (image.IsValid()) return image;
    }
    KDKPtr<KOSResourceProperty> property;
    KDKPtr<KGSImageTable> images;
    if (m_resource != nullptr && m_resource->GetProperty(KOS_RESOURCE_IMAGETABLE, &property) && property.IsValid() &&
        property->QueryInterface(&IID_KGSImageTable, reinterpret_cast<void**>(&images)))
        images->GetImage(name.c_str(), &image);
    return image;
}

// A window of the layout by name; with `self`, the layout window answers to its layout name.
KDKPtr<KWSWindow> KWSWindowTableImpl::ResolveWindow(KWSLayoutWindow* layout, const std::u16string& name, bool self)
{
    KDKPtr<KWSWindow> found;
    if (layout->GetElement(name.c_str(), true, &found) && found.IsValid()) return found;
    found.Release();
    if (self) {
        KWSLayoutCoreImpl* core = KWSLayoutCoreImpl::FromLayoutWindow(layout);
        std::u16string own;
        if (core != nullptr) KWSRunOnGuiThread([&] { own = core->GetLayoutName(); });
        if (core != nullptr && own == name) found = layout;
    }
    return found;
}

KOSXMLElement* KWSWindowTableImpl::FindEntry(const char16_t* tag, const char16_t* name) const
{
    KOSXMLElement* found = nullptr;
    const std::u16string wanted = name != nullptr ? name : u"";
    for (const auto& e : ChildElements(m_windowTable.Get())) {
        if (Tag(e.Get()) == tag && Attr(e.Get(), u"NAME") == wanted) found = e.Get(); // held by the table
    }
    return found;
}

// ---- Layouts -----------------------------------------------------------------------------------

bool KWSWindowTableImpl::CreateLayoutWindow(const char16_t* name, float x, float y, float width, float height,
                                            uint32_t style, uint32_t placement, KWSWindow* parent,
                                            KWSLayoutWindow** out)
{
    *out = nullptr;
    KDKPtr<KOSXMLElement> entry = FindEntry(u"LAYOUT", name);
    if (!entry.IsValid() || m_factory == nullptr) return false;
    ParseStyle(entry.Get(), &style, &placement);
    if (!m_factory->CreateLayoutWindow(name, x, y, width, height, style, placement, parent, out) || *out == nullptr)
        return false;
    if (KWSLayoutCoreImpl* core = KWSLayoutCoreImpl::FromLayoutWindow(*out))
        KWSRunOnGuiThread([&] { core->SetLayoutName(name); });
    BuildLayout(*out, entry.Get(), name);
    return *out != nullptr;
}

bool KWSWindowTableImpl::CreateDialogWindow(const char16_t* name, float x, float y, float width, float height,
                                            uint32_t style, uint32_t placement, KWSWindow* parent,
                                            KWSDialogWindow** out)
{
    *out = nullptr;
    KDKPtr<KOSXMLElement> entry = FindEntry(u"LAYOUT", name);
    if (!entry.IsValid() || m_factory == nullptr) return false;
    if (!m_factory->CreateDialogWindow(name, x, y, width, height, style, placement, parent, out) || *out == nullptr)
        return false;
    if (KWSLayoutCoreImpl* core = KWSLayoutCoreImpl::FromLayoutWindow(*out))
        KWSRunOnGuiThread([&] { core->SetLayoutName(name); });
    BuildLayout(*out, entry.Get(), name);
    return *out != nullptr;
}

// The dialog is titled with the entry's text and builds the entry's children itself each time
// its dialog box opens.
bool KWSWindowTableImpl::CreateModalDialogWindow(const char16_t* name, float x, float y, float width, float height,
                                                 uint32_t style, uint32_t placement, KWSModalDialogWindow** out)
{
    *out = nullptr;
    KDKPtr<KOSXMLElement> entry = FindEntry(u"LAYOUT", name);
    if (!entry.IsValid() || m_factory == nullptr) return false;
    const std::u16string text = ResolveText(Attr(entry.Get(), u"TEXT"));
    if (!m_factory->CreateModalDialogWindow(text.c_str(), x, y, width, height, style, placement, out) ||
        *out == nullptr)
        return false;
    if (KWSLayoutCoreImpl* core = KWSLayoutCoreImpl::FromLayoutWindow(*out))
        KWSRunOnGuiThread([&] { core->SetLayoutName(name); });
    KWSSetModalDialogLayout(*out, entry.Get(), this);
    return true;
}

bool KWSWindowTableImpl::BuildLayout(KWSLayoutWindow* window, KOSXMLElement* entry, const char16_t* name)
{
    if (window == nullptr || entry == nullptr) return true;
    BuildChildren(window, entry, name != nullptr ? name : u"");
    const std::u16string text = ResolveText(Attr(entry, u"TEXT"));
    if (!text.empty()) window->SetText(text.c_str());
    return true;
}

void KWSWindowTableImpl::BuildChildren(KWSLayoutWindow* window, KOSXMLElement* container, const std::u16string& name)
{
    std::u16string previous = name;
    uint32_t position = KWS_POSITION_INSIDE;
    for (const auto& c : ChildElements(container)) {
        const std::u16string tag = Tag(c.Get());
        const std::u16string childName = Attr(c.Get(), u"NAME");
        KDKPtr<KWSWindow> child = ParseChildElement(window, c.Get(), tag, childName);
        if (!child.IsValid()) continue;
        AddParsedWindow(previous, window, c.Get(), child.Get(), position);
        previous = childName;
        position = KWS_POSITION_BELOW;
        if (tag == u"LAYOUT" || tag == u"GROUP") BuildChildren(window, c.Get(), childName);
    }
}

KDKPtr<KWSWindow> KWSWindowTableImpl::ParseChildElement(KWSLayoutWindow* window, KOSXMLElement* element,
                                                        const std::u16string& tag, const std::u16string& name)
{
    uint32_t style = 0, placement = 0;
    ParseStyle(element, &style, &placement);
    style |= kForwardEvents;
    const char16_t* n = name.c_str();
    KWSWindowFactory* f = m_factory;
    auto text = [&] { return ResolveText(Attr(element, u"TEXT")); };
    auto command = [&](uint16_t* id) {
        auto it = m_commandIds.find(name);
        if (it == m_commandIds.end()) return false;
        *id = it->second;
        return true;
    };
    if (f == nullptr) return {};

    if (tag == u"LAYOUT") {
        KWSLayoutWindow* made = nullptr;
        f->CreateLayoutWindow(n, 0, 0, 0, 0, style, placement, window, &made);
        return Adopt(made);
    }
    if (tag == u"WINDOW") {
        KWSWindow* made = nullptr;
        f->CreateWindow(n, 0, 0, 0, 0, style, placement, window, &made);
        return Adopt(made);
    }
    if (tag == u"GROUP" || tag == u"TEXT" || tag == u"EDIT" || tag == u"MULTILINE_EDIT" || tag == u"PASSWORD" ||
        tag == u"FORMATTED_EDIT") {
        const std::u16string t = text();
        KWSWindow* made = nullptr;
        if (tag == u"GROUP") f->CreateGroupBoxWindow(n, 0, 0, 0, 0, style, placement, window, t.c_str(), &made);
        else if (tag == u"TEXT") f->CreateTextWindow(n, 0, 0, 0, 0, style, placement, window, t.c_str(), &made);
        else if (tag == u"EDIT") f->CreateEditWindow(n, 0, 0, 0, 0, style, 0, window, t.c_str(), &made);
        else if (tag == u"MULTILINE_EDIT") f->CreateMultiLineEditWindow(n, 0, 0, 0, 0, style, 0, window, t.c_str(), &made);
        else if (tag == u"PASSWORD")
            f->CreatePasswordEditWindow(n, 0, 0, 0, 0, style, placement, window, t.c_str(), u'*', &made);
        else f->CreateFormattedEditWindowDefault(n, 0, 0, 0, 0, style, 0, window, t.c_str(), &made);
        return Adopt(made);
    }
    if (tag == u"BUTTON" || tag == u"CHECK_BOX" || tag == u"RADIO_BOX") {
        uint16_t id = 0;
        if (!command(&id)) return {}; // a button without a command id is not made
        const std::u16string t = text();
        KWSWindow* made = nullptr;
        if (tag == u"BUTTON") {
            const std::u16string names[4] = {Attr(element, u"IMAGE_DEFAULT"), Attr(element, u"IMAGE_PRESSED"),
                                             Attr(element, u"IMAGE_CHECKED"), Attr(element, u"IMAGE_HIGHLIGHTED")};
            if (!names[0].empty() || !names[1].empty() || !names[2].empty() || !names[3].empty()) {
                KDKPtr<KGSImage> images[4];
                for (int i = 0; i < 4; ++i) images[i] = ResolveImage(names[i]);
                f->CreateToggleButtonWindow(n, 0, 0, 0, 0, style, placement, window, id, t.c_str(), images[0].Get(),
                                            images[1].Get(), images[2].Get(), images[3].Get(), &made);
            } else {
                f->CreateButtonWindow(n, 0, 0, 0, 0, style, placement, window, id, t.c_str(), &made);
            }
        } else if (tag == u"CHECK_BOX") {
            f->CreateCheckBoxWindow(n, 0, 0, 0, 0, style, placement, window, id, t.c_str(), &made);
        } else {
            f->CreateRadioButtonWindow(n, 0, 0, 0, 0, style, placement, window, id, t.c_str(), &made);
        }
        return Adopt(made);
    }
    if (tag == u"IMAGE") {
        KDKPtr<KGSImage> image = ResolveImage(Attr(element, u"IMAGE"));
        KWSWindow* made = nullptr;
        f->CreateImageWindow(n, 0, 0, 0, 0, style, placement, window, image.Get(), &made);
        return Adopt(made);
    }
    if (tag == u"LIST" || tag == u"DROP_DOWN") {
        KWSListWindow* made = nullptr;
        if (tag == u"LIST") f->CreateListWindow(n, 0, 0, 0, 0, style, placement, window, &made);
        else f->CreateDropDownWindow(n, 0, 0, 0, 0, style, placement, window, &made);
        if (made != nullptr) ParseListEntries(element, made);
        return Adopt(made);
    }
    if (tag == u"COMBO_BOX") {
        const std::u16string t = text();
        KWSComboBoxWindow* made = nullptr;
        f->CreateComboBoxWindow(n, 0, 0, 0, 0, style, placement, window, t.c_str(), &made);
        KDKPtr<KWSListWindow> list;
        if (made != nullptr && made->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&list)))
            ParseListEntries(element, list.Get());
        return Adopt(made);
    }
    if (tag == u"GRID") {
        const std::u16string t = text();
        const KWSParsedSize width = KWSParseSize(Attr(element, u"COLUMN_WIDTH").c_str());
        KWSGridWindow* made = nullptr;
        f->CreateGridWindow(n, 0, 0, 0, 0, style, placement, window, t.c_str(), width.number, &made);
        if (made != nullptr) ParseGridColumns(element, made);
        return Adopt(made);
    }
    if (tag == u"TREE") {
        KWSTreeWindow* made = nullptr;
        f->CreateTreeWindow(n, 0, 0, 0, 0, style, placement, window, &made);
        if (made != nullptr) {
            uint16_t next = 0;
            AddBranches(element, made, KWS_TREE_ROOT, &next);
        }
        return Adopt(made);
    }
    if (tag == u"DIALOG") {
        KWSDialogWindow* made = nullptr;
        f->CreateDialogWindow(n, 0, 0, 0, 0, style, placement, window, &made);
        return Adopt(made);
    }
    if (tag == u"SCROLL_BAR" || tag == u"PROGRESS" || tag == u"SLIDER") {
        int32_t minimum = 0, maximum = 100, position = 0;
        ScanInteger(Attr(element, u"MINIMUM_RANGE"), &minimum);
        ScanInteger(Attr(element, u"MAXIMUM_RANGE"), &maximum);
        ScanInteger(Attr(element, u"RANGE_POSITION"), &position);
        KWSRangeWindow* made = nullptr;
        if (tag == u"SCROLL_BAR")
            f->CreateScrollBarWindow(n, 0, 0, 0, 0, style, placement, window, minimum, maximum, position, &made);
        else if (tag == u"PROGRESS")
            f->CreateProgressWindow(n, 0, 0, 0, 0, style, placement, window, minimum, maximum, position, &made);
        else
            f->CreateSliderWindow(n, 0, 0, 0, 0, style, placement, window, minimum, maximum, position, &made);
        return Adopt(made);
    }
    if (tag == u"TAB") {
        KWSTabWindow* made = nullptr;
        f->CreateTabWindow(n, 0, 0, 10, 10, style, placement, window, &made);
        if (made != nullptr) AddTabPages(window, element, made);
        return Adopt(made);
    }
    Log("KWSWindowTableImpl::ParseChildElement", nullptr, u"Unknown Layout Child Type!");
    return {};
}

void KWSWindowTableImpl::ParseListEntries(KOSXMLElement* element, KWSListWindow* list)
{
    for (const auto& item : ChildElements(element)) {
        if (Tag(item.Get()) != u"ITEM") continue;
        const std::u16string text = ResolveText(Attr(item.Get(), u"TEXT"));
        auto it = m_commandIds.find(Attr(item.Get(), u"NAME"));
        if (text.empty() || it == m_commandIds.end() || !list->AddItem(it->second, text.c_str(), nullptr))
            Log("KWSWindowTableImpl::ParseListEntries", nullptr, u"Error adding list item");
    }
    if (list->GetItemCount() > 0) list->SetItemSelected(list->GetItemID(0), true);
}

// Columns are read until the first one without a text, a name or a command id.
void KWSWindowTableImpl::ParseGridColumns(KOSXMLElement* element, KWSGridWindow* grid)
{
    for (const auto& column : ChildElements(element)) {
        if (Tag(column.Get()) != u"COLUMN") continue;
        const std::u16string text = ResolveText(Attr(column.Get(), u"TEXT"));
        const std::u16string name = Attr(column.Get(), u"NAME");
        const std::u16string widthText = Attr(column.Get(), u"WIDTH");
        const float width = widthText.empty() ? 150.0f : KWSParseSize(widthText.c_str()).number;
        if (text.empty() || name.empty()) {
            Log("KWSWindowTableImpl::ParseGridColumns", nullptr,
                u"Error Parsing Grid columns, Invalid Text or Name: Text=%ls, Name=%ls", text.c_str(), name.c_str());
            return;
        }
        auto it = m_commandIds.find(name);
        if (it == m_commandIds.end()) {
            Log("KWSWindowTableImpl::ParseGridColumns", nullptr,
                u"Error Parsing Grid columns, Invalid ID: Text=%ls, Name=%ls", text.c_str(), name.c_str());
            return;
        }
        grid->AddColumn(it->second, text.c_str(), width);
    }
}

// Items are numbered 0, 1, 2... in document pre-order.
void KWSWindowTableImpl::AddBranches(KOSXMLElement* element, KWSTreeWindow* tree, uint16_t parent, uint16_t* next)
{
    for (const auto& branch : ChildElements(element)) {
        if (Tag(branch.Get()) != u"BRANCH") continue;
        const std::u16string text = ResolveText(Attr(branch.Get(), u"TEXT"));
        KDKPtr<KGSImage> image = ResolveImage(Attr(branch.Get(), u"IMAGE"));
        const uint16_t id = (*next)++;
        tree->AddChildItem(parent, id, text.c_str(), image.Get());
        AddBranches(branch.Get(), tree, id, next);
    }
}

// Each page is a dialog made with the layout window as parent, named after its entry so that
// its first child goes inside it; the pages are not placed by the layout window.
void KWSWindowTableImpl::AddTabPages(KWSLayoutWindow* window, KOSXMLElement* element, KWSTabWindow* tab)
{
    for (const auto& p : ChildElements(element)) {
        if (Tag(p.Get()) != u"DIALOG") continue;
        const std::u16string name = Attr(p.Get(), u"NAME");
        KDKPtr<KWSWindow> page = ParseChildElement(window, p.Get(), u"DIALOG", name);
        KDKPtr<KWSLayoutWindow> layout;
        if (!page.IsValid() || !page->QueryInterface(&IID_KWSLayoutWindow, reinterpret_cast<void**>(&layout)) ||
            !layout.IsValid())
            continue;
        KDKPtr<KGSImage> image = ResolveImage(Attr(p.Get(), u"IMAGE"));
        if (KWSLayoutCoreImpl* core = KWSLayoutCoreImpl::FromLayoutWindow(layout.Get()))
            KWSRunOnGuiThread([&] { core->SetLayoutName(name.c_str()); });
        BuildChildren(layout.Get(), p.Get(), name);
        layout->UpdateLayout(true);
        tab->AddTab(ResolveText(Attr(p.Get(), u"TEXT")).c_str(), image.Get(), page.Get());
    }
}

bool KWSWindowTableImpl::AddParsedWindow(const std::u16string& defaultPosition, KWSLayoutWindow* window,
                                         KOSXMLElement* e, KWSWindow* child, uint32_t defaultPlace)
{
    const char* function = "KWSWindowTableImpl::AddParsedWindow";
    KWS_LAYOUT_PROPERTIES record{};
    std::u16string positionName = Attr(e, u"POSITION_OBJECT");
    if (positionName.empty()) positionName = defaultPosition;
    const std::u16string place = Attr(e, u"POSITION");
    uint32_t position = defaultPlace;
    if (place == u"AFTER") position = KWS_POSITION_AFTER;
    else if (place == u"BELOW") position = KWS_POSITION_BELOW;
    else if (place == u"INSIDE") position = KWS_POSITION_INSIDE;

    KDKPtr<KWSWindow> horizontal, vertical, sameWidth, sameHeight;
    if (const std::u16string name = Attr(e, u"HORIZONTAL_OBJECT"); !name.empty()) {
        horizontal = ResolveWindow(window, name, true);
        if (horizontal.IsValid()) {
            record.horizontalObject = horizontal.Get();
            const std::u16string align = Attr(e, u"HORIZONTAL_ALIGN");
            record.horizontalAlign = align == u"CENTER" ? KWS_ALIGN_CENTER : align == u"RIGHT" ? KWS_ALIGN_RIGHT : KWS_ALIGN_LEFT;
            record.flags |= KWS_LAYOUT_HORIZONTAL;
        } else {
            Log(function, this, u"Invalid Horizontally Aligned Window: %ls\n", name.c_str());
        }
    }
    if (const std::u16string name = Attr(e, u"VERTICAL_OBJECT"); !name.empty()) {
        vertical = ResolveWindow(window, name, true);
        if (vertical.IsValid()) {
            record.verticalObject = vertical.Get();
            const std::u16string align = Attr(e, u"VERTICAL_ALIGN");
            record.verticalAlign = align == u"CENTER" ? KWS_ALIGN_CENTER : align == u"BOTTOM" ? KWS_ALIGN_BOTTOM : KWS_ALIGN_TOP;
            record.flags |= KWS_LAYOUT_VERTICAL;
        } else {
            Log(function, this, u"Invalid Vertically Aligned Window: %ls\n", name.c_str());
        }
    }
    ReadSize(e, u"WIDTH", &record.widthUnit, &record.width, KWS_LAYOUT_SIZE, &record);
    ReadSize(e, u"HEIGHT", &record.heightUnit, &record.height, KWS_LAYOUT_SIZE, &record);
    ReadSize(e, u"MIN_WIDTH", &record.minWidthUnit, &record.minWidth, KWS_LAYOUT_MIN_SIZE, &record);
    ReadSize(e, u"MIN_HEIGHT", &record.minHeightUnit, &record.minHeight, KWS_LAYOUT_MIN_SIZE, &record);
    ReadSize(e, u"MAX_WIDTH", &record.maxWidthUnit, &record.maxWidth, KWS_LAYOUT_MAX_SIZE, &record);
    ReadSize(e, u"MAX_HEIGHT", &record.maxHeightUnit, &record.maxHeight, KWS_LAYOUT_MAX_SIZE, &record);
    if (const std::u16string name = Attr(e, u"SAME_WIDTH"); !name.empty()) {
        record.flags |= KWS_LAYOUT_SAME_WIDTH;
        sameWidth = ResolveWindow(window, name, false);
        record.sameWidth = sameWidth.Get();
    }
    if (const std::u16string name = Attr(e, u"SAME_HEIGHT"); !name.empty()) {
        record.flags |= KWS_LAYOUT_SAME_HEIGHT;
        sameHeight = ResolveWindow(window, name, false);
        record.sameHeight = sameHeight.Get();
    }

    KDKPtr<KWSWindow> positionWindow = ResolveWindow(window, positionName, true);
    if (!positionWindow.IsValid()) {
        Log(function, this, u"Invalid Position Window: %ls\n", positionName.c_str());
        return true;
    }
    if (!window->AddWindow(child, positionWindow.Get(), position, &record)) {
        Log(function, this, u"Error adding window!!!!");
        return false;
    }
    return true;
}

// ---- Menus, tool bars, hot keys ----------------------------------------------------------------

void KWSWindowTableImpl::ParseMenu(KOSXMLElement* element, KWSTreeWindow* tree, uint16_t parent, int themeIconSize)
{
    for (const auto& c : ChildElements(element)) {
        const std::u16string tag = Tag(c.Get());
        if (tag == u"ITEM") {
            const std::u16string name = Attr(c.Get(), u"NAME");
            if (name.empty()) {
                Log("KWSWindowTableImpl::ParseMenu", nullptr, u"Invalid Menu Item: No Name!");
                continue;
            }
            const std::u16string text = ResolveText(Attr(c.Get(), u"TEXT"));
            KDKPtr<KGSImage> image = ResolveImage(Attr(c.Get(), u"IMAGE"));
            if (!image.IsValid() && themeIconSize > 0) image = ResolveThemeIcon(Attr(c.Get(), u"THEME_ICON"), themeIconSize);
            const uint16_t id = GetCommandID(name.c_str());
            tree->AddChildItem(parent, id, text.c_str(), image.Get());
            ParseMenu(c.Get(), tree, id, themeIconSize);
        } else if (tag == u"SEPARATOR") {
            const uint16_t id = m_system != nullptr ? m_system->AllocateCommandID() : KWS_NO_COMMAND_ID;
            tree->AddChildItem(parent, id, nullptr, nullptr);
        }
    }
}

bool KWSWindowTableImpl::CreateMenuWindow(const char16_t* name, uint32_t style, KWSWindow* parent, KWSMenuWindow** out)
{
    *out = nullptr;
    KDKPtr<KOSXMLElement> entry = FindEntry(u"MENU", name);
    if (!entry.IsValid() || m_factory == nullptr) return false;
    const std::u16string text = ResolveText(Attr(entry.Get(), u"TEXT"));
    if (!m_factory->CreateMenuWindow(text.c_str(), style, parent, out) || *out == nullptr) return false;
    ParseMenu(entry.Get(), *out, KWS_TREE_ROOT);
    return true;
}

bool KWSWindowTableImpl::CreateToolBarWindow(const char16_t* name, uint32_t style, float x, float y,
                                             uint32_t placement, KWSWindow* parent, uint32_t further,
                                             KWSToolBarWindow** out)
{
    *out = nullptr;
    KDKPtr<KOSXMLElement> entry = FindEntry(u"TOOLBAR", name);
    if (!entry.IsValid() || m_factory == nullptr) return false;
    const std::u16string text = ResolveText(Attr(entry.Get(), u"TEXT"));
    if (!m_factory->CreateToolBarWindow(text.c_str(), style, x, y, placement, parent, further, out) || *out == nullptr)
        return false;
    // Pictures from the icon theme take the size of the bar's own pictures, so that the bar's
    // picture list, made at the size of its first picture, scales none of them.
    int pictureSize = kThemeIconSize;
    for (const auto& c : ChildElements(entry.Get())) {
        KDKPtr<KGSImage> own = ResolveImage(Attr(c.Get(), u"IMAGE"));
        if (!own.IsValid()) continue;
        pictureSize = static_cast<int>(std::max(own->GetWidth(), own->GetHeight()));
        break;
    }
    KDKPtr<KWSTreeWindow> tree;
    if ((*out)->QueryInterface(&IID_KWSTreeWindow, reinterpret_cast<void**>(&tree)) && tree.IsValid())
        ParseMenu(entry.Get(), tree.Get(), KWS_TREE_ROOT, pictureSize);
    return true;
}

KDKPtr<KGSImage> KWSWindowTableImpl::ResolveThemeIcon(const std::u16string& names, int size)
{
    KDKPtr<KGSImage> image;
    size_t start = 0;
    while (!image.IsValid() && start < names.size()) {
        size_t comma = names.find(u',', start);
        if (comma == std::u16string::npos) comma = names.size();
        std::string name;
        if (kpl::Utf16ToUtf8(names.substr(start, comma - start), name) && !name.empty())
            image.Attach(KWSLoadThemeIcon(name, size));
        start = comma + 1;
    }
    return image;
}

bool KWSWindowTableImpl::AddHotKeys(KWSWindow* window, const char16_t* setName)
{
    const std::u16string set = setName != nullptr ? setName : u"";
    if (window == nullptr) return true;
    for (const HotKey& key : m_hotKeys) {
        if (key.table == set)
            window->AddHotKey(key.key, key.control, key.alt, key.shift, GetCommandID(key.command.c_str()));
    }
    return true;
}

uint16_t KWSWindowTableImpl::GetCommandID(const char16_t* name)
{
    if (name == nullptr) return KWS_NO_COMMAND_ID;
    auto it = m_commandIds.find(name);
    return it != m_commandIds.end() ? it->second : KWS_NO_COMMAND_ID;
}
