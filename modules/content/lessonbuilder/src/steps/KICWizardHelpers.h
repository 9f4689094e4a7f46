// Text and ordering helpers of the wizard's steps: fitting a caption into a box, cutting a line
// with an ellipsis, the transform that previews a page in a rectangle, insetting a rectangle,
// reading an integer, telling what kind of values a list of names holds (numbers, fractions,
// percentages, Roman numerals or text) and ordering repository items and buckets by that kind.
// Names are looked up under the system's locale id; text order is ordinal by UTF-16 unit.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSCollections.h"
#include "kos/KOSGeometry.h"

class KOMObject;

// The kind of a list of names.
enum KICNameKind : uint32_t {
    KIC_NAME_TEXT = 1,
    KIC_NAME_DECIMAL = 2,
    KIC_NAME_FRACTION = 3,
    KIC_NAME_PERCENTAGE = 4,
    KIC_NAME_ROMAN = 5,
};

// The ellipsis that ends a cut line.
inline constexpr char16_t KIC_ELLIPSIS = u'\u2026';

// A 1 by 1 drawing context for measuring text; null when the graphics system is missing.
KDKPtr<KGSGraphics> CreateMeasureGraphics();
// (left + 3, top + 3, right - 3, bottom - 3).
KOSRECT InsetRect(float left, float top, float right, float bottom);
// The decimal integer the text starts with (white space and a sign accepted, bounded to 32
// bits); 0 when it starts with no number.
int32_t ParseInteger(const char16_t* text);
// A uniform scale that fits the page's bounds into the rectangle, centred along the axis with
// room to spare. The caller owns *out; false (null) when none can be made.
bool CreateFitTransform(KOSTransform** out, KOMObject* page, float left, float top, float right, float bottom);

// Shortens `text` until it measures narrower than `limit`: two characters go for the ellipsis,
// then one more each round. It stops at the ellipsis alone.
void TruncateWithEllipsis(KGSGraphics* graphics, KDKString& text, float limit, const char16_t* fontFamily,
                          float size, uint32_t style, uint32_t flags);
// The text broken into lines that fit the box less `margin` in both directions: unchanged when it
// is narrower than the box; otherwise words joined into lines while they fit the width, each
// line cut with the ellipsis when one word alone is too wide, and no more lines once the next
// would not fit the height (the last line then ends in the ellipsis; empty when not even the
// first fits).
KDKString FitTextToRect(KGSGraphics* graphics, const KDKString& text, float left, float top, float right,
                        float bottom, const char16_t* fontFamily, float size, uint32_t style, uint32_t flags,
                        int32_t margin);

// Character tests; the empty text passes each.
bool IsDecimalNumber(const char16_t* text);
bool IsFraction(const char16_t* text);
bool IsPercentage(const char16_t* text);
bool IsRomanNumeral(const char16_t* text);
// The value of one Roman digit: M 1000, D 500, C 100, L 50, X 10, V 5, I 1, else 0.
uint32_t RomanDigit(char16_t c);
// M 1000 ... I 1 (other characters 0); a smaller value before a larger one subtracts.
uint32_t RomanValue(const char16_t* word);

// Text order with runs of digits compared by their value ("multiple of 2" before "multiple of 10"),
// every other character by its code unit; equal values of different spelling ("07", "7") by the
// code units of the whole texts.
bool NaturalLess(const std::u16string& a, const std::u16string& b);

// Name comparators (strict less-than); the first word decides, the remaining words break ties.
// Text compares in NaturalLess order.
bool CompareTrimmed(const KDKString& a, const KDKString& b);
bool CompareRomanNames(const KDKString& a, const KDKString& b);
bool CompareFractionNames(const KDKString& a, const KDKString& b);
bool CompareNumberNames(const KDKString& a, const KDKString& b);
// The name kinds' names as a list of raw names, by the first word of each: decimal while every
// name so far is a number, then fraction, percentage, Roman; text otherwise. Empty names are skipped.
KICNameKind ClassifyNameList(const KDKString* names, uint32_t count);

// `elements` holds repository items (KICItem, items true) or bucket views (KICActivityBucketDAO).
KICNameKind ClassifyNames(KOSArray* elements, bool items);
// Sorts by the names' kind; true when the array is not empty.
bool SortByName(KOSArray* elements, bool items);
// Sorts the named buckets of the list by name and puts the unnamed ones (the distractors) after
// them, in their order; the answer of SortByName.
bool SortBuckets(KOSList* buckets);
