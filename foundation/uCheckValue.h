// The check value that guards the application script, repair scripts and the
// definition file against accidental or casual change.
//
// A signed text carries its own check value: the first run of the characters
// 0-9 and a-f, starting at the first such character anywhere in the text. The
// run is cut out, and a fixed 16-character excerpt of the MD5 digest (lower-case
// hexadecimal) of the remaining bytes must equal it. Everything works on the
// Windows-1250 bytes as stored in the file.
//
// The loaders (script engine, definition file) and tools/brysign share this
// unit, so the excerpt's position is defined exactly once: here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the check value is cut out of the 32-character digest, and how long it is.
inline constexpr std::size_t CheckValueOffset = 11;
inline constexpr std::size_t CheckValueLength = 16;

// MD5 (RFC 1321) of the bytes as 32 lower-case hexadecimal characters.
std::string Md5Hex(std::string_view Bytes);

// The check value a text without one should carry.
std::string CheckValueOf(std::string_view Text);

// Locates the run a verifier reads as the check value; false when the text
// holds no character 0-9 or a-f at all.
bool FindCheckValue(std::string_view Text, std::size_t &Position, std::size_t &Length);

// True when Signed carries a matching check value; Text then receives the
// text without it (otherwise Text is left unchanged).
bool VerifyCheckValue(std::string_view Signed, std::string &Text);

// Signs Text by inserting its check value at Position. Fails (Text unchanged)
// when a verifier would not read exactly the inserted run there: a hex
// character before Position, or one right after it.
bool InsertCheckValue(std::string &Text, std::size_t Position);
