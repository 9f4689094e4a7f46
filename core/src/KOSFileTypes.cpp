#include "KOSFileTypes.h"

#include "kpl/filetypes.h"
#include "kpl/text.h"

std::vector<KOSFileType> KOSParseFileTypes(std::u16string_view text)
{
    std::vector<KOSFileType> types;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(u',', start);
        std::u16string_view item = text.substr(start, comma == std::u16string_view::npos ? text.npos : comma - start);
        KOSFileType type;
        size_t colon = item.find(u':');
        type.extension = std::u16string(item.substr(0, colon));
        if (colon != std::u16string_view::npos) {
            // Decimal, as far as it reads.
            long value = 0;
            for (size_t i = colon + 1; i < item.size() && item[i] >= u'0' && item[i] <= u'9' && value < 100000; ++i)
                value = value * 10 + (item[i] - u'0');
            type.icon = static_cast<int>(value);
        }
        types.push_back(std::move(type));
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return types;
}

bool KOSRegisterFileTypes(std::u16string_view target, std::u16string_view name, const std::vector<KOSFileType>& types,
                          const std::string& dataHome)
{
    if (types.empty() || target.empty()) return false;
    const std::string display = kpl::ToUtf8(name);
    kpl::FileTypeOwner owner;
    owner.id = "kavra-" + kpl::SafeFileTypeName(display);
    owner.name = display;
    owner.program = kpl::ToUtf8(target);
    owner.makeDefault = true;
    std::vector<kpl::FileType> entries;
    for (const KOSFileType& type : types) {
        const std::string extension = kpl::ToUtf8(type.extension);
        // Named after the display name, a dot and the extension.
        entries.push_back({extension, "application/x-" + owner.id + "." + kpl::SafeFileTypeName(extension),
                           display + "." + extension});
    }
    kpl::FileTypeFolders folders;
    folders.dataHome = dataHome;
    return kpl::RegisterFileTypes(owner, entries, folders) == kpl::FileTypeWrite::Changed;
}
