// Setting an element's text as character data.
#pragma once

#include "kos/KOSXML.h"

// Replaces the data of the element's first CDATA section, or appends a new CDATA section holding
// `text` (null: the empty text) when it has none. Nothing happens for a null element or without
// the XML factory.
void KDKXMLSetText(KOSXMLElement* element, const char16_t* text);
