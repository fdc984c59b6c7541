#pragma once
// Text and byte-buffer helpers. Texts are Windows-1251 bytes; every byte is
// treated as an unsigned value and NUL bytes are ordinary data unless a
// function says otherwise. Stateless and thread-safe.
#include <cstddef>
#include <string>
#include <string_view>

// Text with every occurrence of Old replaced by New, scanning left to right;
// replaced text is not scanned again. An empty Old changes nothing.
std::string StringReplaceAll(std::string_view Text, std::string_view Old, std::string_view New);

// Base64 with the standard alphabet and "=" padding; a CR LF follows every 76
// output characters (also at the very end when the output fills its last line).
std::string Base64Encode(std::string_view Text);

// Reversible scrambling: byte i of Text XOR Key[i mod length of Key] (the byte
// itself when Key is empty), written as two lowercase hexadecimal digits.
std::string XorHexEncode(std::string_view Key, std::string_view Text);
// The reverse: Hex read in pairs (an odd last digit is ignored; a pair that is
// not hexadecimal counts as 32), pair i XOR Key[i mod length of Key].
// XorHexDecode(K, XorHexEncode(K, T)) == T for every K and T.
std::string XorHexDecode(std::string_view Key, std::string_view Hex);

// Adds one to a run of decimal digits of any length ("199" -> "200", "" -> "1").
void IncrementDigits(std::string& Digits);

// Case-sensitive order for sorted lists in which a longer run of digits sorts
// later, so "Cam9" < "Cam10" and "Cam19" < "Cam100". Negative, 0 or positive.
int NaturalCompare(std::string_view A, std::string_view B);

// Searches in the first Len bytes of Data (which must hold at least Len bytes).
// Each result points into Data, or is nullptr when there is none; nothing at or
// beyond Data + Len is read.
//
// The first byte that is one of Chars.
const char* FindAnyChar(const char* Data, std::string_view Chars, std::size_t Len);
// The first position where the whole of Str occurs; nullptr also when Len is
// shorter than Str or Str is empty.
const char* FindText(const char* Data, std::string_view Str, std::size_t Len);
// The first position p < Len - 1 where the first two bytes of Str occur; Left
// gets the bytes from p to the end of the Len bytes (0 when none). REQUIRES:
// Str holds at least two bytes (nullptr otherwise).
const char* FindPair(const char* Data, std::string_view Str, std::size_t Len, std::size_t& Left);

// The number of leading bytes of Data (Len bytes) that are in Chars.
std::size_t SpanOf(const char* Data, std::string_view Chars, std::size_t Len);
std::size_t SpanOf(std::string_view Text, std::string_view Chars);
// The number of leading bytes of Data (Len bytes) that are not in Chars; Len
// when Chars is empty.
std::size_t SpanNotOf(const char* Data, std::string_view Chars, std::size_t Len);
std::size_t SpanNotOf(std::string_view Text, std::string_view Chars);

// The first occurrence of Ch in the NUL-terminated Str, or nullptr; Str itself
// when Ch is NUL. Str may be nullptr (gives nullptr).
const char* FindChar(const char* Str, char Ch);
