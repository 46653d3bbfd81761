// Case mapping, rounding, edit distance, sorting and UTF-8 edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// By the Windows-1250 rules whatever the user's locale.
std::string AnsiLowerCase(std::string_view Text);
std::string AnsiUpperCase(std::string_view Text);
// Only A-Z / a-z change.
std::string AsciiLowerCase(std::string_view Text);
std::string AsciiUpperCase(std::string_view Text);

// First index 0..High whose entry equals Text ignoring ASCII case; 0 when none.
int IndexOfText(std::string_view Text, const std::vector<std::string> &List, int High);

// Edit distance, bytewise and case-sensitive, every operation costing 1.
int Levenshtein(std::string_view A, std::string_view B);

// Exponent > 0 keeps that many decimals, < 0 rounds to tens, hundreds...;
// 99 leaves Value alone. Direction 0 half to even, < 0 down, > 0 up.
double RoundTo(double Value, int Exponent, int Direction);

// An empty text stays empty; text that cannot be converted is returned as is.
std::string AnsiToUtf8(std::string_view Text);
std::string Utf8ToAnsi(std::string_view Text);

// By key ascending, in place; equal keys in no fixed order.
void SortPairs(std::vector<std::pair<int32_t, int32_t>> &Pairs);

// Milliseconds of a monotonic clock; wraps around like a 32-bit tick count.
uint32_t TickCount();
