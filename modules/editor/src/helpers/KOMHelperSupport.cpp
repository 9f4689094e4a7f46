#include "KOMHelperSupport.h"

bool KOMMakeString(const std::u16string& text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out) && *out != nullptr;
}

std::u16string KOMText(KOSString* string)
{
    if (string == nullptr) return {};
    const char16_t* buffer = string->GetBuffer();
    return buffer != nullptr ? std::u16string(buffer, string->GetLength()) : std::u16string();
}

std::u16string KOMText(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

std::u16string KOMResourceString(const char16_t* name)
{
    if (!KDKModuleStringTable.IsValid()) return {};
    return KOMText(KDKModuleStringTable->GetString(name));
}

bool KOMGetMetaDataText(KOMObject* object, const char16_t* name, std::u16string& out)
{
    out.clear();
    KDKPtr<KOSObject> value;
    if (object == nullptr || !object->GetMetaData(name, &value) || !value.IsValid()) return false;
    KDKPtr<KOSString> text = KOMQuery<KOSString>(value.Get(), IID_KOSString);
    if (!text.IsValid()) return false;
    out = KOMText(text.Get());
    return true;
}

char16_t KOMPathSeparator() { return KDKSystem.IsValid() ? KDKSystem->GetPathSeparator() : u'/'; }

std::u16string KOMExtensionOf(const char16_t* path)
{
    KDKPtr<KOSFileSystem> fileSystem;
    KDKPtr<KOSString> extension;
    if (path == nullptr || !KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&fileSystem) ||
        !fileSystem->GetExtension(path, &extension))
        return {};
    return KOMText(extension.Get());
}
