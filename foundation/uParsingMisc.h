// Number text, placeholder expansion, masks and small text helpers.
//
// Number text never depends on the user's locale: "." is the decimal point
// and there is no thousands separator unless one is asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string IntToText(int32_t V);
std::string Int64ToText(int64_t V);
// The whole text as an integer: optional leading blanks and sign, then decimal
// digits, or hexadecimal digits after "$", "x", "X" or "0x" (hexadecimal text
// may use every bit, so $FFFFFFFF is -1). Default for anything else.
int32_t StrToIntDef(std::string_view Text, int32_t Default);
int64_t StrToInt64Def(std::string_view Text, int64_t Default);

// Decimals < 0: as many decimals as needed (up to 6); ThousandSep empty: none.
std::string FormatNumber(double Value, int Decimals, int MinDigits, std::string_view DecimalSep,
                         std::string_view NegSign, std::string_view ThousandSep);
// FormatNumber appended to Out (no temporary text: for writers of many values).
void AppendFormatNumber(std::string &Out, double Value, int Decimals, int MinDigits, std::string_view DecimalSep,
                        std::string_view NegSign, std::string_view ThousandSep);
std::string FloatToText(double Value);
std::string FloatToTextDec(double Value, int Decimals);

std::string QuoteString(std::string_view Text, char Quote = '\'', bool Enclose = true);

// The argument carrier of placeholder expansion: Only <= 0 serves every
// placeholder %1..%n from Values, Only > 0 serves just %Only from Values[0].
struct TExpandStringData {
    std::vector<std::string> Values;
    int32_t Only = 0;
};

std::string ExpandString(std::string_view Template, const std::vector<std::string> &Values, int Only = 0);
std::string ExpandString(std::string_view Template, const TExpandStringData &Data);

// Fills every run of Letter in Text with Digits right-aligned (Pad on the left
// once Digits is used up). Mask, when not empty, is as long as Text and its
// space positions are left alone (see SplitMask).
std::string FillTemplate(std::string_view Text, std::string_view Digits, char Letter, char Pad,
                         std::string_view Mask = {});
// Drops each Escape and takes the next character literally; Mask gets " " for
// a literal and "x" for every other kept character.
void SplitMask(std::string_view Text, char Escape, std::string &Chars, std::string &Mask);

// Left trims codes 1..32, right trims codes 0..32.
std::string TrimText(std::string_view Text, bool Left = true, bool Right = true);
void ReplaceChar(std::string &Text, char From, char To);
// Past tab, line feed, carriage return and space.
const char *SkipBlanks(const char *Cursor);

// The whole file as bytes; FileName is Windows-1250.
bool ReadFileText(const std::string &FileName, std::string &Text);
