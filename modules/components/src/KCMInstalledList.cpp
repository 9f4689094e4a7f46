// Reading and writing the installed list, and the suite's title from the installed components.
#include "KCMInstalledList.h"

#include <filesystem>
#include <system_error>

#include "KCMComponentImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKXML.h"
#include "kpl/text.h"

bool KCMReadInstalledComponents(KOSIO* stream, KCMInstalledFiles& files)
{
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (stream == nullptr || !KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateDocument(&document) ||
        !document->Load(stream) || !KDKXMLGetChildElement(document.Get(), u"INSTALLED_SOFTWARE", &root))
        return false;
    for (const KDKPtr<KOSXMLElement>& component : KDKXMLChildElementList(root.Get())) {
        std::u16string name;
        if (KDKXMLTagName(component.Get()) != u"COMPONENT" || !KDKXMLGetAttribute(component.Get(), u"NAME", name))
            continue;
        std::vector<std::u16string> locations;
        for (const KDKPtr<KOSXMLElement>& file : KDKXMLChildElementList(component.Get())) {
            std::u16string location;
            if (KDKXMLTagName(file.Get()) == u"FILE" && KDKXMLGetAttribute(file.Get(), u"LOCATION", location))
                locations.push_back(location);
        }
        if (!locations.empty()) files[name] = std::move(locations);
    }
    return true;
}

bool KCMReadInstalledComponentsFile(const char16_t* path, KCMInstalledFiles& files)
{
    KDKPtr<KOSIO> stream;
    if (path == nullptr || !KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&stream) || !stream->Open(path, 1))
        return false;
    KCMInstalledFiles read;
    const bool loaded = KCMReadInstalledComponents(stream.Get(), read);
    stream->Close();
    if (!loaded) return false;
    for (auto& [name, locations] : read) files[name] = std::move(locations);
    return true;
}

bool KCMWriteInstalledComponents(const std::u16string& installFolder, const KCMInstalledFiles& files)
{
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (!KDKXMLFactory.IsValid() || !KDKIOFactory.IsValid() || !KDKXMLFactory->CreateDocument(&document) ||
        !KDKXMLFactory->CreateElement(u"INSTALLED_SOFTWARE", &root) || !root->SetAttribute(u"VERSION", u"1.0") ||
        !document->AppendChild(root.Get()))
        return false;
    const std::u16string prefix = u"install/";
    for (const auto& [name, locations] : files) { // std::map: ordinal order of the names
        KDKPtr<KOSXMLElement> component;
        if (!KDKXMLFactory->CreateElement(u"COMPONENT", &component) || !component->SetAttribute(u"NAME", name.c_str()) ||
            !root->AppendChild(component.Get()))
            return false;
        for (const std::u16string& location : locations) {
            const bool staged = location.compare(0, prefix.size(), prefix) == 0;
            const std::u16string written = staged ? location.substr(prefix.size()) : location;
            KDKPtr<KOSXMLElement> file;
            if (!KDKXMLFactory->CreateElement(u"FILE", &file) || !file->SetAttribute(u"LOCATION", written.c_str()) ||
                !component->AppendChild(file.Get()))
                return false;
        }
    }
    const std::filesystem::path folder =
        std::filesystem::path(kpl::ToUtf8(installFolder)) / "system" / "plugincatalog" / "installed";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    const std::string path = (folder / "installed_components.xml").string();
    KDKPtr<KOSIO> stream;
    // Write and create: the file starts empty, so a shorter list leaves nothing of the old one.
    if (!KDKIOFactory->CreateFileIO(&stream) ||
        !stream->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE))
        return false;
    const bool saved = document->Save(stream.Get());
    return stream->Close() && saved;
}

std::u16string KCMSuiteTitle(KOSList* installed)
{
    std::u16string title;
    for (const KDKPtr<KCMComponent>& component : KCMComponentList(installed)) {
        KDKPtr<KCMImplementation> implementation;
        KDKPtr<KOSList> dependencies;
        KDKPtr<KOSEnumeration> each;
        if (!component->GetImplementation(&implementation) || !implementation->GetDependencies(&dependencies, true) ||
            !dependencies->GetEnumeration(&each))
            continue;
        bool group = false;
        while (!group && each->HasMoreElements()) {
            KOSInterface* entry = nullptr;
            KDKPtr<KCMDependency> dependency;
            if (each->GetNextElement(&entry) && entry != nullptr &&
                entry->QueryInterface(&IID_KCMDependency, reinterpret_cast<void**>(&dependency)))
                group = dependency->GetAction() == KCM_ACTION_GROUP;
        }
        KDKPtr<KOSString> abstract;
        if (!group || !component->GetAbstract(&abstract) || !abstract.IsValid()) continue;
        const std::u16string text = abstract->GetBuffer();
        const size_t close = text.find(u')', 1);
        if (!text.empty() && text[0] == u'(' && close != std::u16string::npos) title = text.substr(1, close - 1);
    }
    return title;
}
