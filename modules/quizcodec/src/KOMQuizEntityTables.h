// The character references question texts may hold: the entity table for ordinary text and the
// Symbol table for text in the Symbol font. Each key is a whole reference ("&amp;", "&#97;",
// compared exactly) and stands for one UTF-16 character. Both tables are written by
// tools/make_entity_tables.py.
#pragma once

#include <cstdint>

struct KOMQuizTableEntry {
    const char16_t* key;
    char16_t value;
};

extern const KOMQuizTableEntry kKOMQuizEntities[563];
extern const KOMQuizTableEntry kKOMQuizSymbols[169];
