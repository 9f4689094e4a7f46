// The texts of the gradebook's cells: score and percentage formats, answer letters, day headers,
// the numbers typed into cells and the sort keys the grid compares. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// floor(value x 10 + 0.5) / 10 in 32-bit float.
float RoundTenth(float value);
// "%.1f" of the rounded value.
std::u16string FormatScore(float value);
// "%.1f/%.1f" of the rounded values.
std::u16string FormatPair(float earned, float possible);
// "7.0/9.0 (77.8%)". With possible points within 0.0001 of zero the percentage reads "(--)",
// which sorts as no value.
std::u16string FormatScoreOfPossible(float earned, float possible);
// Type 2 (multiple choice): the letters A-E of bits 0-4; type 1 (true/false): T for bit 0 and F
// for bit 1; any other type: empty.
std::u16string ResponseLetters(int32_t type, int32_t bits);
// A-E set bits 0-4, T bit 0 and F bit 1, wherever they appear and in either case.
int32_t LettersToBits(const std::u16string& text);
// The day header by the order text ("MDY", "DMY" or "YMD", exactly) and the three integer
// formats; empty for any other order.
std::u16string FormatDayHeader(const std::u16string& order, const char16_t* mdy, const char16_t* dmy,
                               const char16_t* ymd, int year, int month, int day);
// The text as one float ("%f": leading blanks, a sign, digits, a point, an exponent; what
// follows the number is ignored). False, and *out left as it was, when no number starts it.
bool ReadFloat(std::u16string_view text, float* out);
// A typed score: empty gives -1 (no value); else one number from 0 to 1000 inclusive. False:
// the text is refused.
bool ParsePoints(const std::u16string& text, float* out);
// The sort number of a cell: the part between "(" (after the first character) and "%" when
// there is one, else the whole text; -1 when it does not read as a number.
float ParsePercent(std::u16string_view text);
// Texts of digits only (or empty) on both sides compare by length, then by content; any other
// pair compares by UTF-16 code unit (upper case before lower case). -1, 0, 1; negated when
// descending.
int CompareCellText(std::u16string_view a, std::u16string_view b, bool descending);
