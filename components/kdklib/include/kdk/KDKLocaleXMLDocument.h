// KDKLocaleXMLDocument: an XML document that carries the texts of several languages and content
// for several operating systems, and shows its users one plain document for the current locale.
//
// Document form (names case-sensitive): any element may hold
//   <LOCALE LOCALE_CODE="de_de">...</LOCALE>  one language variant of part of its content
//   <OS OS_CODE="WIN LINUX">...</OS>          content for the operating systems whose code the
//                                             OS_CODE text contains ("LINUX" on this system)
// Loading replaces them: the children (attributes included) of the best-matching LOCALE variant
// and of every OS element whose code matches take their place in the parent; every other LOCALE
// and OS element goes with its content. The best variant scores highest against the locale
// (4 same locale, 3 same language, 2 a locale of the same language, 1 en_us, 0 other); among
// equal scores the first wins. Variants nested in a chosen variant are resolved the same way.
//
// Saving wraps the content registered with AddLocalizedContent in a LOCALE variant of the
// current locale and, when the stream replaces a file of the same shape (a KDKLocaleIO), adds
// the variants of the other locales from that previous version, so that saving in one language
// keeps the others. The document keeps its saved form afterwards.
//
// Every other operation goes to the inner plain document. Plain reference count: one thread
// at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kos/KOSRoot.h"
#include "kos/KOSXML.h"

class KOSSystem;

KOS_DEFINE_ID(IID_KDKLocaleXMLDocument, "{386FB00A-E1E1-4473-B897-4CE009399D53}");

// The operating-system code that OS_CODE texts are searched for.
inline constexpr char16_t KDK_OS_CODE[] = u"LINUX";

class KDKLocaleXMLDocument final : public KOSXMLDocument {
public:
    // Feature flags.
    static constexpr uint32_t kResolveLocale = 0x1; // resolve LOCALE variants on Load
    static constexpr uint32_t kResolveOS = 0x2;     // resolve OS variants on Load
    static constexpr uint32_t kMergeOnSave = 0x4;   // wrap and merge on Save
    static constexpr uint32_t kAllFeatures = 0x7;

    // Takes the XML factory and the system object from `root`. `locale` (such as "de_at") null
    // means the system object's locale. Check IsUsable before use.
    KDKLocaleXMLDocument(uint32_t flags, KOSRoot* root, const char16_t* locale);

    // False when the inner document could not be made.
    bool IsUsable() const { return m_inner != nullptr; }
    const std::u16string& GetLocale() const { return m_locale; }
    const std::u16string& GetLanguage() const { return m_language; }

    // Registers locale-specific content for Save: the children of every element named
    // `elementName` whose node type is `nodeType` (KOS_XML_..._NODE) and, for elements and
    // attributes, whose name is `name` when one is given.
    void AddLocalizedContent(const char16_t* elementName, uint32_t nodeType, const char16_t* name);

    // KOSInterface
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSObject. Clone: the same flags, root and locale over a clone of the inner document,
    // without the registrations. Compare: 0 for itself, the inner documents' order against
    // another locale document, else the order of the addresses.
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KDKLocaleXMLDocument; }
    // KOSXMLNode, forwarded.
    uint32_t GetNodeType() override { return KOS_XML_DOCUMENT_NODE; }
    bool GetParentNode(KOSXMLNode** out) override;
    bool GetChildNodes(KOSList** out, bool flag) override;
    bool GetFirstChild(KOSXMLNode** out) override;
    bool GetLastChild(KOSXMLNode** out) override;
    bool GetPreviousSibling(KOSXMLNode** out) override;
    bool GetNextSibling(KOSXMLNode** out) override;
    bool GetAttributeNodes(KOSList** out, bool flag) override;
    bool AppendChild(KOSXMLNode* child) override;
    bool HasChildNodes() override;
    bool InsertBefore(KOSXMLNode* newChild, KOSXMLNode* refChild) override;
    bool InsertAfter(KOSXMLNode* newChild, KOSXMLNode* refChild) override;
    bool RemoveChild(KOSXMLNode* child) override;
    bool ReplaceChild(KOSXMLNode* newChild, KOSXMLNode* oldChild) override;
    // KOSXMLDocument
    // The inner document's Load, then the resolution of the variants.
    bool Load(KOSIO* stream) override;
    // Wraps, merges the previous version and saves the inner document. When the save fails on
    // a KDKLocaleIO, that stream is told to keep the previous file.
    bool Save(KOSIO* stream) override;
    bool GetDocumentElement(KOSXMLElement** out) override;

private:
    struct Rule {
        uint32_t nodeType;
        std::u16string name;
        bool hasName;
    };
    enum class Variant { Locale, OS };

    ~KDKLocaleXMLDocument() override;

    // One resolution pass of one kind over `element` and everything below it.
    void Resolve(KOSXMLNode* element, Variant kind);
    int Score(const std::u16string& code) const;
    bool Matches(KOSXMLNode* child, const std::vector<Rule>& rules) const;
    void Wrap(KOSXMLNode* node);
    void Merge(KOSXMLNode* current, KOSXMLNode* previous);
    // Loads the previous version of the file `stream` replaces; null when there is none.
    KOSXMLDocument* LoadPreviousVersion(KOSIO* stream);

    int32_t m_refCount = 1;
    uint32_t m_flags;
    std::u16string m_locale;
    std::u16string m_language;
    KOSXMLDocument* m_inner = nullptr;
    std::map<std::u16string, std::vector<Rule>> m_rules;
    KOSRoot* m_root = nullptr;
    KOSSystem* m_system = nullptr;
    KOSXMLFactory* m_xmlFactory = nullptr;
};

// A new document with every feature, in the system object's locale (one reference); false (out
// null) when the root lacks the XML factory or the system object.
bool KDKCreateLocaleXMLDocument(KOSRoot* root, KDKLocaleXMLDocument** out);
