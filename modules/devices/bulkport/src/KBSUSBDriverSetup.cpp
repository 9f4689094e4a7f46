#include "KBSUSBDriverSetup.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <filesystem>

#include "kdk/KDKCore.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSDebug.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"

namespace {

constexpr const char16_t* kDirectoryValue = u"Install Directory";
constexpr const char16_t* kDeviceValue = u"USB\\Vid_08d3&Pid_0001";
// Rules files are a few lines: anything larger is not ours.
constexpr std::uintmax_t kMaxRulesSize = 64 * 1024;

std::optional<std::string> ReadSmallFile(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxRulesSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

KDKPtr<KOSRegistry> SetupKey(bool create)
{
    KDKPtr<KOSRegistry> key;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key) || !key.IsValid()) return {};
    if (key->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KDD") && key->OpenChild(u"Setup")) return key;
    if (!create || !key->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KDD") || !key->CreateChild(u"Setup")) return {};
    return key;
}

} // namespace

KBSUSBDriverSetup::KBSUSBDriverSetup(std::string driversFolder, std::string rulesFolder, std::string packageRules)
    : m_drivers(std::move(driversFolder)), m_rules(std::move(rulesFolder)), m_packageRules(std::move(packageRules))
{
}

std::string KBSUSBDriverSetup::DriversFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_BASE) || !files->ChangeDirectoryPath(u"drivers") ||
        !files->GetCurrentDirectory(&path) || !path.IsValid())
        return {};
    return kpl::ToUtf8(path->GetBuffer());
}

std::u16string KBSUSBDriverSetup::Advice() const
{
    const std::string administrators = m_rules + "/" + kRulesName;
    const std::string packages = m_packageRules + "/" + kRulesName;
    std::error_code error;
    // udev reads the administrator's file in place of the package's of the same name.
    const bool overridden = std::filesystem::symlink_status(administrators, error).type() != std::filesystem::file_type::not_found;
    const std::string& read = overridden ? administrators : packages;
    const auto used = ReadSmallFile(read);
    const auto ours = m_drivers.empty() ? std::nullopt : ReadSmallFile(m_drivers + "/" + kRulesName);
    const auto reference = ours ? ours : ReadSmallFile(packages);
    const std::u16string script = u"run scripts/install-udev-rules of the suite's source tree with this install tree";
    if (!reference)
        return kpl::FromUtf8("The capture bar's access rule " + std::string(kRulesName) + " is in neither " + m_packageRules +
                             " nor this install's drivers folder") +
               u": as root, install the kavrasuite package again, or " + script + u".";
    if (used && *used == *reference) return {};
    if (!used && !overridden)
        return kpl::FromUtf8("The capture bar's access rule is not installed in " + m_packageRules + " or " + m_rules) +
               u": as root, " + script + u".";
    if (!ours)
        return kpl::FromUtf8("The capture bar's access rule in " + administrators + " replaces the package's in " + packages +
                             " and differs from it: as root, remove " + administrators + ".");
    return kpl::FromUtf8("The capture bar's access rule in " + read + " differs from this install's in " + m_drivers) +
           u": as root, " + script + u".";
}

bool KBSUSBDriverSetup::IsInstalled() const
{
    if (m_drivers.empty()) return false;
    KDKPtr<KOSRegistry> key = SetupKey(false);
    if (!key.IsValid()) return false;
    uint8_t marked = 0;
    if (!KDKReadSettingBytes(key.Get(), kDeviceValue, &marked, 1) || marked != 1) return false;
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key->GetValue(kDirectoryValue, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return false;
    const std::u16string expected = kpl::FromUtf8(m_drivers);
    const uint32_t size = data->GetSize();
    const auto* text = static_cast<const char16_t*>(data->GetBuffer());
    return size == (expected.size() + 1) * sizeof(char16_t) && text != nullptr &&
           std::u16string(text, expected.size()) == expected && text[expected.size()] == 0;
}

bool KBSUSBDriverSetup::MarkInstalled() const
{
    // Without a drivers folder there is no path to record.
    if (m_drivers.empty()) return false;
    KDKPtr<KOSRegistry> key = SetupKey(true);
    const std::u16string folder = kpl::FromUtf8(m_drivers);
    const uint8_t one = 1;
    return key.IsValid() &&
           KDKWriteSettingBytes(key.Get(), kDirectoryValue, folder.c_str(),
                                static_cast<uint32_t>((folder.size() + 1) * sizeof(char16_t))) &&
           KDKWriteSettingBytes(key.Get(), kDeviceValue, &one, 1);
}

bool KBSUSBDriverSetup::InstallDriver(bool)
{
    const std::u16string advice = Advice();
    if (!advice.empty()) {
        if (KDKDebug.IsValid())
            KDKDebug->Log(__FILE__, __LINE__, "KBSUSBDriverSetup::InstallDriver", KOS_LOG_FAILURE, KOS_LOG_RING, 0,
                          nullptr, u"%ls\n", advice.c_str());
        return false;
    }
    if (!IsInstalled()) MarkInstalled();
    return true;
}
