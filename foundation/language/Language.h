// Numbered texts with built-in German defaults, and the language block
// appended to the setup's executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/Text.h"

// Ordered lines of the form key "=" text. Lookup by key ignores case and
// takes the first match.
using TextLines = std::vector<Text>;
extern TextLines TextTable;

Text GetLangText(int32_t Number, const Text& Default);
Text GetLangHint(int32_t Number, const Text& Default);
// Turns every "\\" into line feed + carriage return in place; returns the count.
int ExpandLineBreaks(Text& S);

bool LoadLanguageBlock(const Text& Path, TextLines& Target, bool Unscramble, bool Sort);
bool UnscrambleBlock(uint8_t* Buffer, size_t Length);

// The layout of a language block: scrambled UTF-16LE text, then a 10-byte
// trailer ("LngB", format number 1 as 16 bits, the block's total length in
// bytes as signed 32 bits; little-endian).
constexpr size_t LanguageBlockTrailerSize = 10;

// Checks the 10 trailer bytes of a file of FileSize bytes. True when the
// trailer is accepted (signature "LngB" or format number 1) and its length
// fits the file; BlockLength is then the whole block's length, trailer
// included.
bool CheckLanguageBlockTrailer(const uint8_t* Trailer, uint64_t FileSize, uint32_t& BlockLength);

// True only for a trailer that a block builder wrote: signature, format 1
// and a fitting length together. Tools use this before they cut a block off.
bool IsStrictLanguageBlockTrailer(const uint8_t* Trailer, uint64_t FileSize, uint32_t& BlockLength);

// Turns the text area of a block (the bytes before its trailer) into lines:
// optional unscrambling, text up to the first NUL, one leading U+FEFF
// dropped, lines split at CR, LF or CR LF, optionally sorted ignoring case.
TextLines DecodeLanguageText(std::vector<uint8_t> TextArea, bool Unscramble, bool Sort);

// The same reading as LoadLanguageBlock, from bytes in memory that end with
// the block (a file's tail or the whole file). False leaves Target alone.
bool ParseLanguageBlock(const uint8_t* Data, size_t Size, TextLines& Target, bool Unscramble, bool Sort);

// Builds a scrambled block with its trailer from lines of key "=" text:
// U+FEFF, the lines joined by CR LF, UTF-16LE.
std::vector<uint8_t> BuildLanguageBlock(const TextLines& Lines);

// The scramble chain that UnscrambleBlock undoes.
void ScrambleBlock(uint8_t* Buffer, size_t Length);

// Key of text number n ("0026") and of its hint ("0101h").
Text LangTextKey(int32_t Number);
Text LangHintKey(int32_t Number);
