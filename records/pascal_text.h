// Length-prefixed texts and little-endian numbers inside records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tvx {

// Reads a text of at most maxLen characters at data[0]; a wild length byte is clamped.
std::string GetPascalText(const uint8_t* data, size_t maxLen);
// Writes length byte and characters (cut to maxLen); the rest of the field is zeroed.
void PutPascalText(uint8_t* data, size_t maxLen, const std::string& text);
uint16_t GetWord(const uint8_t* data);
void PutWord(uint8_t* data, uint16_t value);
uint32_t GetLong(const uint8_t* data);
void PutLong(uint8_t* data, uint32_t value);

// Unnamed fields of the BBS's records: the length byte alone bounds these texts, so
// they are read up to that length within the record.
std::string OpenText(const uint8_t* record, size_t recordSize, size_t offset);
// Directories are used as prefixes: one set up without its closing separator would
// glue the file name onto the last directory's name. DOS separators become "/".
std::string DirectoryPrefix(const std::string& text);

}  // namespace tvx
