#include "KCECommandManagerImpl.h"

#include "KCEObtain.h"

namespace {

std::u16string Text(KOSString* text) { return text != nullptr ? std::u16string(text->GetBuffer(), text->GetLength()) : u""; }

// Whether the elements of the tree below `root`, itself included, nest at most `depth` levels
// and number at most `count`. Walks the tree without recursion.
bool Within(KOSXMLElement* root, uint32_t depth, uint32_t count)
{
    uint32_t level = 1, elements = 1;
    KDKPtr<KOSXMLNode> node(root);
    for (;;) {
        KDKPtr<KOSXMLNode> next;
        if (node->GetNodeType() == KOS_XML_ELEMENT_NODE && node->GetFirstChild(&next) && next.IsValid()) {
            ++level;
        } else {
            // Up until a node with a next sibling; done on reaching the root.
            while (node.Get() != root && !(node->GetNextSibling(&next) && next.IsValid())) {
                KDKPtr<KOSXMLNode> parent;
                if (!node->GetParentNode(&parent) || !parent.IsValid()) return false;
                node = parent.Get();
                --level;
            }
            if (node.Get() == root) return true;
        }
        node = next.Get();
        if (node->GetNodeType() == KOS_XML_ELEMENT_NODE && (level > depth || ++elements > count)) return false;
    }
}

} // namespace

KCECommandManagerImpl::KCECommandManagerImpl(KOSRoot* root)
{
    KCEObtain(root, IID_KOSXMLFactory, m_xml);
    KCEObtain(root, IID_KOSIOFactory, m_io);
    KCEObtain(root, IID_KOSObjectFactory, m_objects);
    KDKPtr<KCEFileTypeManager> fileTypes;
    if (KCEObtain(root, IID_KCEFileTypeManager, fileTypes)) fileTypes->RegisterFileType(u"kos", this, 3);
}

KCECommandManagerImpl::~KCECommandManagerImpl() = default;

uint32_t KCECommandManagerImpl::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KCECommandManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KCECommandManager && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KCECommandManager*>(this);
    return true;
}

bool KCECommandManagerImpl::RegisterCommand(const char16_t* name, KCECommandCallback* callback)
{
    if (name == nullptr) return false;
    std::lock_guard lock(m_lock);
    return m_commands.emplace(name, callback).second;
}

bool KCECommandManagerImpl::UnregisterCommand(const char16_t* name)
{
    if (name == nullptr) return true;
    std::lock_guard lock(m_lock);
    m_commands.erase(name);
    return true;
}

bool KCECommandManagerImpl::GetCommands(KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    KOSList* list = nullptr;
    if (!m_objects.IsValid() || !m_objects->CreateList(&list) || list == nullptr) return false;
    for (const auto& [name, callback] : m_commands) {
        KDKPtr<KOSString> text;
        if (m_objects->CreateString(name.c_str(), &text)) list->AddTail(text.Get());
    }
    *out = list;
    return true;
}

KCECommandCallback* KCECommandManagerImpl::Find(const std::u16string& name)
{
    auto it = m_commands.find(name);
    return it != m_commands.end() ? it->second : nullptr;
}

bool KCECommandManagerImpl::ExecuteCommand(const char16_t* name, KOSXMLElement* command)
{
    if (name == nullptr) return false;
    std::lock_guard lock(m_lock);
    KCECommandCallback* callback = Find(name);
    if (callback == nullptr) return false;
    callback->OnCommand(name, command);
    return true;
}

bool KCECommandManagerImpl::ExecuteCommandFile(const char16_t* path)
{
    if (path == nullptr || !m_io.IsValid() || !m_xml.IsValid()) return false;
    std::lock_guard lock(m_lock);
    KDKPtr<KOSIO> stream;
    if (!m_io->CreateFileIO(&stream) || !stream->Open(path, KOS_IO_READ)) return false;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    KDKPtr<KOSString> tag;
    uint32_t size = 0;
    bool result = stream->GetSize(&size) && size <= kMaxFileBytes && m_xml->CreateDocument(&document) &&
                  document->Load(stream.Get()) && document->GetDocumentElement(&root) && root.IsValid() &&
                  Within(root.Get(), kMaxDepth, kMaxElements) && root->GetTagName(&tag) &&
                  Text(tag.Get()) == u"COMMANDS";
    if (result) {
        // Every command runs; one that names no registered command makes the whole file fail.
        KDKPtr<KOSXMLNode> node;
        root->GetFirstChild(&node);
        while (node.IsValid()) {
            KDKPtr<KOSXMLElement> element;
            KDKPtr<KOSString> elementTag;
            if (node->GetNodeType() == KOS_XML_ELEMENT_NODE &&
                node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)) &&
                element->GetTagName(&elementTag) && Text(elementTag.Get()) == u"COMMAND") {
                KDKPtr<KOSString> name;
                KCECommandCallback* callback = nullptr;
                if (element->GetAttribute(u"NAME", &name) && name.IsValid()) callback = Find(Text(name.Get()));
                if (callback != nullptr) callback->OnCommand(name->GetBuffer(), element.Get());
                else result = false;
            }
            KDKPtr<KOSXMLNode> next;
            node->GetNextSibling(&next);
            node = next.Get();
        }
    }
    stream->Close();
    return result;
}

bool KCECommandManagerImpl::OnOpenFile(const char16_t* path) { return ExecuteCommandFile(path); }
