#include "KSANotebookArguments.h"

namespace {

// Eight hex digits at `text[at]`, either case.
bool ReadHex8(std::u16string_view text, size_t at, uint32_t* value)
{
    if (at + 8 > text.size()) return false;
    uint32_t result = 0;
    for (size_t i = at; i < at + 8; ++i) {
        const char16_t c = text[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else return false;
        result = result << 4 | digit;
    }
    *value = result;
    return true;
}

} // namespace

bool KSAReadConnectCommand(std::u16string_view command, KOM_DEVICE_KEY* device)
{
    constexpr std::u16string_view prefix = u"CONNECT=";
    // "CONNECT=" + three times "0X" and eight digits, joined by '-'.
    if (device == nullptr || command.size() != prefix.size() + 3 * 10 + 2 || command.substr(0, prefix.size()) != prefix)
        return false;
    uint32_t values[3];
    size_t at = prefix.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && command[at++] != u'-') return false;
        if (command.substr(at, 2) != u"0X" || !ReadHex8(command, at + 2, &values[i])) return false;
        at += 10;
    }
    device->productId = static_cast<int32_t>(values[0]);
    device->deviceId = static_cast<int32_t>(values[1]);
    device->netId = static_cast<int32_t>(values[2]);
    return true;
}

KSA_START_ARGUMENTS KSAReadStartArguments(const KOS_COMMAND_LINE* line)
{
    KSA_START_ARGUMENTS result;
    if (line == nullptr) return result;
    for (uint32_t i = 0; i < line->bracketCount; ++i) {
        if (line->bracketArguments == nullptr || line->bracketArguments[i] == nullptr) continue;
        const std::u16string_view command(line->bracketArguments[i]);
        if (KSAReadConnectCommand(command, &result.device)) result.startFlags |= KSA_START_CONNECT;
        if (command == u"CLEAR_FILENAME") result.startFlags |= KSA_START_CLEAR_FILENAME;
    }
    return result;
}
