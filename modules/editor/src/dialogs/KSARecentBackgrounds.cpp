#include "KSARecentBackgrounds.h"

#include <algorithm>

#include "KOMHelperSupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr char16_t kRecentNotebookKey[] = u"Notebook";
constexpr char16_t kRecentListKey[] = u"Recent Background List";
constexpr uint32_t kRecentPlaceMode = 0x11;

// The item text of a path: what follows its last separator, empty without one.
std::u16string RecentItemText(const std::u16string& path)
{
    const size_t at = path.rfind(KOMPathSeparator());
    return at == std::u16string::npos ? std::u16string() : path.substr(at + 1);
}

// The current user's registry object, or null.
KDKPtr<KOSRegistry> RecentUserRegistry()
{
    KDKPtr<KOSRegistry> registry;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry)) return {};
    return registry;
}

} // namespace

KSARecentBackgrounds::~KSARecentBackgrounds()
{
    for (const auto& [path, id] : m_items)
        if (id != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
}

void KSARecentBackgrounds::Attach(KWSListWindow* list, uint16_t currentItem)
{
    m_list = list;
    m_currentItem = currentItem;
}

uint16_t KSARecentBackgrounds::Add(const std::u16string& path, uint32_t mode)
{
    Remove(path);
    m_paths.insert(m_paths.begin(), path);
    m_modes[path] = mode;
    const uint16_t id = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : KWS_NO_COMMAND_ID;
    if (m_list.IsValid() && id != KWS_NO_COMMAND_ID) {
        const uint16_t current = m_list->GetItemIndex(m_currentItem);
        const uint16_t index = current == KWS_NO_ITEM ? 0 : static_cast<uint16_t>(current + 1);
        m_list->InsertItem(index, id, RecentItemText(path).c_str(), nullptr);
    }
    m_items[path] = id;
    while (m_paths.size() > kMaxEntries) Remove(m_paths.back());
    return id;
}

void KSARecentBackgrounds::Remove(const std::u16string& listedPath)
{
    // A copy: the caller's text may be the listed entry that goes below.
    const std::u16string path = listedPath;
    const auto listed = std::find(m_paths.begin(), m_paths.end(), path);
    if (listed == m_paths.end()) return;
    m_paths.erase(listed);
    // Entries are unique: Add removes a path before it puts it first.
    if (const auto item = m_items.find(path); item != m_items.end()) {
        if (item->second != KWS_NO_COMMAND_ID) {
            if (m_list.IsValid()) m_list->RemoveItem(item->second);
            if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(item->second);
        }
        m_items.erase(item);
    }
}

void KSARecentBackgrounds::RemoveAll()
{
    while (!m_paths.empty()) Remove(m_paths.back());
}

uint32_t KSARecentBackgrounds::ModeOf(const std::u16string& path) const
{
    const auto found = m_modes.find(path);
    return found == m_modes.end() ? kRecentPlaceMode : found->second;
}

uint16_t KSARecentBackgrounds::ItemOf(const std::u16string& path) const
{
    const auto found = m_items.find(path);
    return found == m_items.end() ? KWS_NO_COMMAND_ID : found->second;
}

bool KSARecentBackgrounds::PathOfItem(uint16_t id, std::u16string& out) const
{
    if (id == KWS_NO_COMMAND_ID) return false;
    for (const auto& [path, item] : m_items)
        if (item == id) {
            out = path;
            return true;
        }
    return false;
}

std::u16string KSARecentBackgrounds::ValueName(const char16_t* word, size_t n)
{
    std::u16string name(word);
    name += u' ';
    for (const char c : std::to_string(n)) name += static_cast<char16_t>(c);
    return name;
}

bool KSARecentBackgrounds::DecodePair(const std::vector<uint8_t>& file, const std::vector<uint8_t>& mode,
                                      std::u16string& path, uint32_t& modeOut)
{
    if (mode.size() < 4 || file.size() < 4 || file.size() % 2 != 0 || file.size() / 2 > kMaxStoredPath + 1) return false;
    const size_t units = file.size() / 2;
    auto unitAt = [&](size_t i) { return static_cast<char16_t>(file[2 * i] | (file[2 * i + 1] << 8)); };
    if (unitAt(units - 1) != 0) return false;
    std::u16string text;
    text.reserve(units - 1);
    for (size_t i = 0; i + 1 < units && unitAt(i) != 0; ++i) text += unitAt(i);
    if (text.empty()) return false;
    path = std::move(text);
    modeOut = static_cast<uint32_t>(mode[0]) | static_cast<uint32_t>(mode[1]) << 8 |
              static_cast<uint32_t>(mode[2]) << 16 | static_cast<uint32_t>(mode[3]) << 24;
    return true;
}

std::vector<uint8_t> KSARecentBackgrounds::EncodeFile(const std::u16string& path)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * (path.size() + 1));
    for (const char16_t unit : path) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::vector<uint8_t> KSARecentBackgrounds::EncodeMode(uint32_t mode)
{
    return {static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8), static_cast<uint8_t>(mode >> 16),
            static_cast<uint8_t>(mode >> 24)};
}

void KSARecentBackgrounds::LoadFrom(const ValueReader& read)
{
    for (size_t n = kMaxEntries; n-- > 0;) {
        std::vector<uint8_t> file, mode;
        std::u16string path;
        uint32_t value = 0;
        if (read(ValueName(u"File", n), file) && read(ValueName(u"Mode", n), mode) &&
            DecodePair(file, mode, path, value))
            Add(path, value);
    }
}

void KSARecentBackgrounds::Load()
{
    KDKPtr<KOSRegistry> registry = RecentUserRegistry();
    if (!registry.IsValid()) return;
    if (registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"") && registry->OpenChild(kRecentNotebookKey) &&
        registry->OpenChild(kRecentListKey)) {
        LoadFrom([&](const std::u16string& name, std::vector<uint8_t>& bytes) {
            KDKPtr<KOSObject> value;
            if (!registry->GetValue(name.c_str(), &value) || !value.IsValid()) return false;
            KDKPtr<KOSData> data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
            if (!data.IsValid()) return false;
            const auto* start = static_cast<const uint8_t*>(data->GetBuffer());
            if (start == nullptr) bytes.clear();
            else bytes.assign(start, start + data->GetSize());
            return true;
        });
    }
    registry->Close();
}

void KSARecentBackgrounds::Save() const
{
    KDKPtr<KOSRegistry> registry = RecentUserRegistry();
    if (!registry.IsValid() || !KDKObjectFactory.IsValid()) return;
    const bool open = (registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"") ||
                       registry->Create(KOS_REGISTRY_SECTION_APPLICATIONS, u"")) &&
                      registry->CreateChild(kRecentNotebookKey) && registry->CreateChild(kRecentListKey);
    if (open) {
        // Each value present is removed once: a value that will not go cannot hold the save.
        KDKPtr<KOSList> names;
        if (registry->GetValueNames(&names, 0) && names.IsValid()) {
            std::vector<std::u16string> listed;
            KOMForEach(names.Get(), [&](KOSInterface* item) {
                if (auto name = KOMQuery<KOSString>(item, IID_KOSString); name.IsValid()) listed.push_back(KOMText(name.Get()));
            });
            for (const auto& name : listed) registry->RemoveValue(name.c_str());
        }
        for (size_t n = 0; n < m_paths.size(); ++n) {
            const std::vector<uint8_t> file = EncodeFile(m_paths[n]);
            const std::vector<uint8_t> mode = EncodeMode(ModeOf(m_paths[n]));
            KDKPtr<KOSData> fileData, modeData;
            if (KDKObjectFactory->CreateData(file.data(), static_cast<uint32_t>(file.size()), false, &fileData))
                registry->SetValue(ValueName(u"File", n).c_str(), fileData.Get());
            if (KDKObjectFactory->CreateData(mode.data(), static_cast<uint32_t>(mode.size()), false, &modeData))
                registry->SetValue(ValueName(u"Mode", n).c_str(), modeData.Get());
        }
    }
    registry->Close();
}
