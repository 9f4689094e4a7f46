#include "KWSModuleValues.h"

#include <memory>

#include "kws/KWSKeys.h"

namespace {

std::unique_ptr<KWSKeyNameMap>& KeyNameStore()
{
    static std::unique_ptr<KWSKeyNameMap> map;
    return map;
}

} // namespace

bool KWSCreateKeyNames()
{
    auto map = std::make_unique<KWSKeyNameMap>();
    char16_t name[3] = {};
    for (int i = 0; i < 26; ++i) {
        name[0] = static_cast<char16_t>(u'A' + i);
        map->SetAt(KDKString(name), static_cast<uint8_t>(6 + i));
    }
    for (int i = 0; i < 10; ++i) {
        name[0] = static_cast<char16_t>(u'0' + i);
        map->SetAt(KDKString(name), static_cast<uint8_t>(32 + i));
    }
    static const char16_t* const functionKeys[] = {u"F1", u"F2", u"F3", u"F4",  u"F5",  u"F6",
                                                  u"F7", u"F8", u"F9", u"F10", u"F11", u"F12"};
    for (int i = 0; i < 12; ++i) map->SetAt(KDKString(functionKeys[i]), static_cast<uint8_t>(127 + i));
    static const char16_t* const keypad[] = {u"NUMPAD_0", u"NUMPAD_1", u"NUMPAD_2", u"NUMPAD_3", u"NUMPAD_4",
                                             u"NUMPAD_5", u"NUMPAD_6", u"NUMPAD_7", u"NUMPAD_8", u"NUMPAD_9"};
    for (int i = 0; i < 10; ++i) map->SetAt(KDKString(keypad[i]), static_cast<uint8_t>(108 + i));
    static const struct {
        const char16_t* name;
        uint8_t key;
    } named[] = {
        {u"LEFT", 100},        {u"UP", 101},          {u"RIGHT", 102},       {u"DOWN", 103},
        {u"MULTIPLY", 118},    {u"ADD", 119},         {u"SUBTRACT", 120},    {u"DIVIDE", 122},
        {u"DECIMAL", 121},     {u"END", 92},          {u"HOME", 93},         {u"INSERT", 94},
        {u"DELETE", 95},       {u"PAGE_UP", 90},      {u"PAGE_DOWN", 91},    {u"ESC", 71},
        {u"BACK_SPACE", 72},   {u"TAB", 73},          {u"ENTER", 74},        {u"SPACE_BAR", 75},
        {u"SEMICOLON", 42},    {u"PLUS", 43},         {u"MINUS", 44},        {u"PERIOD", 45},
        {u"COMMA", 46},        {u"SLASH", 47},        {u"BACK_SLASH", 58},   {u"QUOTE", 59},
        {u"OPEN_BRACKET", 60}, {u"CLOSE_BRACKET", 61},
    };
    for (const auto& entry : named) map->SetAt(KDKString(entry.name), entry.key);
    if (map->GetCount() != 88) return false;
    KeyNameStore() = std::move(map);
    return true;
}

void KWSDeleteKeyNames() { KeyNameStore().reset(); }

const KWSKeyNameMap* KWSKeyNames() { return KeyNameStore().get(); }

bool KWSLookupKeyName(const char16_t* name, uint8_t* key)
{
    const KWSKeyNameMap* map = KWSKeyNames();
    if (map == nullptr || name == nullptr) return false;
    return map->Lookup(KDKString(name), *key);
}

KWSModuleValues& KWSValues()
{
    static KWSModuleValues values;
    return values;
}
