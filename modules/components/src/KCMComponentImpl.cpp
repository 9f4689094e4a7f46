// Reading descriptors into components, implementations and dependencies, and their accessors.
#include <cstdio>

#include "KCMComponentImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKXML.h"
#include "kos/KOSDebug.h"
#include "kos/KOSIO.h"

namespace {

const char16_t* const kOperatingSystems[] = {u"WinNT", u"Win9X", u"MacOSX", u"Linux"};
const uint32_t kOperatingSystemCodes[] = {KCM_OS_WINNT, KCM_OS_WIN9X, KCM_OS_MACOSX, KCM_OS_LINUX};

bool IsKnownOS(const std::u16string& name)
{
    for (const char16_t* known : kOperatingSystems)
        if (name == known) return true;
    return false;
}

uint32_t OSCode(const std::u16string& name)
{
    for (size_t i = 0; i < std::size(kOperatingSystems); ++i)
        if (name == kOperatingSystems[i]) return kOperatingSystemCodes[i];
    return KCM_OS_OTHER;
}

uint32_t ProcessorCode(const std::u16string& name)
{
    if (name == u"x86") return KCM_PROCESSOR_X86;
    if (name == u"x64") return KCM_PROCESSOR_X64;
    return KCM_PROCESSOR_OTHER;
}

bool CopyString(const std::u16string& text, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out);
}

bool StringList(const std::vector<std::u16string>& texts, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    for (const std::u16string& text : texts) {
        KDKPtr<KOSString> item;
        if (KDKObjectFactory->CreateString(text.c_str(), &item)) (*out)->AddTail(item.Get());
    }
    return true;
}

template <class T>
bool ObjectList(const std::vector<KDKPtr<T>>& objects, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    for (const KDKPtr<T>& object : objects) (*out)->AddTail(object.Get());
    return true;
}

// The attribute's value; empty when it is absent.
std::u16string Attribute(KOSXMLElement* element, const char16_t* name)
{
    std::u16string value;
    KDKXMLGetAttribute(element, name, value);
    return value;
}

// The data of the element's first child when that child is text or CDATA; otherwise empty.
std::u16string Text(KOSXMLElement* element)
{
    KDKPtr<KOSList> children;
    KDKPtr<KOSEnumeration> items;
    if (!element->GetChildNodes(&children, true) || !children.IsValid() || !children->GetEnumeration(&items)) return {};
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSXMLNode> node;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KOSXMLNode, reinterpret_cast<void**>(&node)))
            return {};
        const uint32_t type = node->GetNodeType();
        if (type == KOS_XML_ATTRIBUTE_NODE) continue;
        KDKPtr<KOSXMLCharacterData> data;
        KDKPtr<KOSString> text;
        if ((type != KOS_XML_TEXT_NODE && type != KOS_XML_CDATA_SECTION_NODE) ||
            !node->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) || !data->GetData(&text) ||
            !text.IsValid())
            return {};
        return text->GetBuffer();
    }
    return {};
}

template <class... Args>
void LogFailure(const char* function, const char16_t* format, Args... args)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log(__FILE__, __LINE__, function, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr, format, args...);
}

} // namespace

// --- dependency ---

bool KCMDependencyImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KCMDependency, IID_KOSInterface);
}

bool KCMDependencyImpl::GetComponents(KOSList** out, bool) { return ObjectList(m_resolved, out); }

// --- implementation ---

bool KCMImplementationImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KCMImplementation, IID_KOSInterface);
}

bool KCMImplementationImpl::GetOperatingSystems(KOSList** out, bool) { return StringList(m_operatingSystems, out); }

bool KCMImplementationImpl::GetOSVersions(const char16_t* osName, KOSList** out, bool)
{
    const auto found = osName != nullptr ? m_osVersions.find(osName) : m_osVersions.end();
    return StringList(found != m_osVersions.end() ? found->second : std::vector<std::u16string>{}, out);
}

bool KCMImplementationImpl::GetProcessors(KOSList** out, bool) { return StringList(m_processors, out); }
bool KCMImplementationImpl::GetLanguages(KOSList** out, bool) { return StringList(m_languages, out); }
bool KCMImplementationImpl::GetImplementationType(KOSString** out) { return CopyString(m_type, out); }
bool KCMImplementationImpl::GetCodeBases(KOSList** out, bool) { return StringList(m_codeBases, out); }
bool KCMImplementationImpl::GetDependencies(KOSList** out, bool) { return ObjectList(m_dependencies, out); }

bool KCMImplementationImpl::Fits(const KCM_PLATFORM& platform) const
{
    bool processor = m_processors.empty();
    for (const std::u16string& name : m_processors) processor = processor || ProcessorCode(name) == platform.processor;
    if (!processor) return false;
    for (const std::u16string& name : m_operatingSystems) {
        if (name.empty() || OSCode(name) != platform.os) continue;
        const auto versions = m_osVersions.find(name);
        if (versions == m_osVersions.end()) continue;
        for (const std::u16string& text : versions->second) {
            const KCM_VERSION least = KCMParseVersion(text); // first, second, (third), fourth as build
            const KOS_VERSION& v = platform.version;
            if (v.major > least.major ||
                (v.major == least.major && (v.minor > least.minor || (v.minor == least.minor && v.build >= least.build))))
                return true;
        }
    }
    return false;
}

// --- component ---

bool KCMComponentImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KCMComponent, IID_KOSInterface);
}

bool KCMComponentImpl::GetFilePath(KOSString** out) { return CopyString(m_filePath, out); }
bool KCMComponentImpl::GetName(KOSString** out) { return CopyString(m_name, out); }
bool KCMComponentImpl::GetTitle(KOSString** out) { return CopyString(m_title, out); }
bool KCMComponentImpl::GetAbstract(KOSString** out) { return CopyString(m_abstract, out); }
bool KCMComponentImpl::GetWebPage(KOSString** out) { return CopyString(m_webPage, out); }

KCM_VERSION* KCMComponentImpl::GetVersion(KCM_VERSION* out)
{
    if (out != nullptr) *out = m_version;
    return out;
}

bool KCMComponentImpl::GetPackageInfo(const char16_t* key, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    const auto found = key != nullptr ? m_packageInfo.find(key) : m_packageInfo.end();
    return found != m_packageInfo.end() && CopyString(found->second, out);
}

KCMImplementationImpl* KCMComponentImpl::FindImplementation(const KCM_PLATFORM& platform) const
{
    for (const KDKPtr<KCMImplementationImpl>& implementation : m_implementations)
        if (implementation->Fits(platform)) return implementation.Get();
    return nullptr;
}

bool KCMComponentImpl::GetImplementation(KCMImplementation** out)
{
    if (out == nullptr) return false;
    *out = FindImplementation(KCMRunningPlatform());
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KCMComponentImpl::GetImplementations(KOSList** out, bool) { return ObjectList(m_implementations, out); }

bool KCMComponentImpl::HasImplementation() { return FindImplementation(KCMRunningPlatform()) != nullptr; }

KCMComponentImpl* KCMComponentImpl::FromElement(KOSXMLElement* element, const std::u16string& filePath, KOSList* known,
                                                uint32_t defaultState)
{
    std::u16string name, version;
    if (element == nullptr || KDKXMLTagName(element) != u"SOFTPKG" || !KDKXMLGetAttribute(element, u"NAME", name) ||
        !KDKXMLGetAttribute(element, u"VERSION", version))
        return nullptr;
    KDKPtr<KCMComponentImpl> component;
    component.Attach(new KCMComponentImpl);
    component->m_filePath = filePath;
    component->m_name = name;
    component->m_version = KCMParseVersion(version);
    KCMComputeInstallState(component.Get(), known, defaultState);
    for (const KDKPtr<KOSXMLElement>& child : KDKXMLChildElementList(element)) {
        const std::u16string tag = KDKXMLTagName(child.Get());
        if (tag == u"TITLE") {
            component->m_title = Text(child.Get());
        } else if (tag == u"ABSTRACT") {
            component->m_abstract = Text(child.Get());
        } else if (tag == u"WEBPAGE") {
            component->m_webPage = Text(child.Get());
        } else if (tag == u"CMVERSION") {
            component->m_cmVersion = KCMParseVersion(Attribute(child.Get(), u"VALUE"));
        } else if (tag == u"PKGINFO") {
            component->m_packageInfo.clear();
            for (const KDKPtr<KOSXMLElement>& entry : KDKXMLChildElementList(child.Get())) {
                std::u16string key, value;
                if (KDKXMLGetAttribute(entry.Get(), u"KEY", key) && KDKXMLGetAttribute(entry.Get(), u"VALUE", value))
                    component->m_packageInfo[key] = value;
            }
        } else if (tag == u"IMPLEMENTATION") {
            component->m_implementations.push_back(ReadImplementation(child.Get()));
        }
    }
    KCMComponentImpl* result = component.Get();
    result->AddRef();
    return result;
}

KDKPtr<KCMImplementationImpl> KCMComponentImpl::ReadImplementation(KOSXMLElement* element)
{
    KDKPtr<KCMImplementationImpl> implementation;
    implementation.Attach(new KCMImplementationImpl);
    for (const KDKPtr<KOSXMLElement>& child : KDKXMLChildElementList(element)) {
        const std::u16string tag = KDKXMLTagName(child.Get());
        const std::u16string value = Attribute(child.Get(), u"VALUE");
        if (tag == u"OS") {
            const std::u16string name = IsKnownOS(value) ? value : std::u16string();
            implementation->m_operatingSystems.push_back(name);
            if (name.empty()) continue;
            for (const KDKPtr<KOSXMLElement>& version : KDKXMLChildElementList(child.Get()))
                if (KDKXMLTagName(version.Get()) == u"OSVERSION")
                    implementation->m_osVersions[name].push_back(Attribute(version.Get(), u"VALUE"));
        } else if (tag == u"PROCESSOR") {
            implementation->m_processors.push_back(value);
        } else if (tag == u"LANGUAGE") {
            implementation->m_languages.push_back(value);
        } else if (tag == u"IMPLTYPE") {
            implementation->m_type = value;
        } else if (tag == u"CODEBASE") {
            implementation->m_codeBases.push_back(Attribute(child.Get(), u"HREF"));
            std::u16string digest = Attribute(child.Get(), u"SHA256");
            for (char16_t& c : digest)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            implementation->m_codeBaseDigests.push_back(digest);
        } else if (tag == u"MEMSIZE") {
            implementation->m_memorySize = KCMParseSize(value);
        } else if (tag == u"DISKSIZE") {
            implementation->m_diskSize = KCMParseSize(value);
        } else if (tag == u"DEPENDENCY") {
            implementation->m_dependencies.push_back(ReadDependency(child.Get()));
        }
    }
    return implementation;
}

KDKPtr<KCMDependencyImpl> KCMComponentImpl::ReadDependency(KOSXMLElement* element)
{
    KDKPtr<KCMDependencyImpl> dependency;
    dependency.Attach(new KCMDependencyImpl);
    const std::u16string action = Attribute(element, u"ACTION");
    dependency->m_action = action == u"INSTALL" ? KCM_ACTION_INSTALL : action == u"GROUP" ? KCM_ACTION_GROUP : KCM_ACTION_NONE;
    for (const KDKPtr<KOSXMLElement>& child : KDKXMLChildElementList(element)) {
        if (KDKXMLTagName(child.Get()) != u"SOFTPKG") continue;
        KDKPtr<KCMComponentImpl> required;
        required.Attach(KCMComponentImpl::FromElement(child.Get(), {}, nullptr, KCM_STATE_AVAILABLE));
        if (required.IsValid()) dependency->m_pending.push_back(required);
    }
    return dependency;
}

KCMComponentImpl* KCMComponentImpl::ParseKCDFile(const char16_t* path, KOSList* known, uint32_t defaultState)
{
    KDKPtr<KOSIO> stream;
    if (path == nullptr || !KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&stream) || !stream->Open(path, 1)) {
        LogFailure("KCMComponentImpl::ParseKCDFile", u"Unable to open KCD file: %ls", path != nullptr ? path : u"");
        return nullptr;
    }
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    KCMComponentImpl* result = nullptr;
    if (KDKXMLFactory.IsValid() && KDKXMLFactory->CreateDocument(&document) && document->Load(stream.Get()) &&
        document->GetDocumentElement(&root) && root.IsValid()) {
        KDKPtr<KOSString> name;
        stream->GetName(&name);
        result = FromElement(root.Get(), name.IsValid() ? name->GetBuffer() : path, known, defaultState);
    }
    if (result == nullptr) LogFailure("KCMComponentImpl::ParseKCDFile", u"Error creating component from file: %ls", path);
    return result;
}
