// Ordering the category values a topic offers: by the kind their names share (decimal numbers,
// fractions "a/b", percentages "n%", Roman numerals of M D C L X V I), by value; otherwise as
// text, trimmed, with runs of digits by their value ("multiple of 2" before "multiple of 10"). Names are the values' names in the system locale.
#pragma once

#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kic/KICContentModel.h"

// Sorts `items` ascending (or descending); false for an empty list.
bool KICSortValueItems(std::vector<KDKPtr<KICItem>>& items, bool ascending);

// The same ordering on names; `names` and `order` (the resulting positions) have one entry per
// name.
void KICOrderValueNames(const std::vector<std::u16string>& names, bool ascending, std::vector<size_t>& order);
