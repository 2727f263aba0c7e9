// Byte-string escapes for the command's output: plain text lines and JSON.
#pragma once

#include <string>
#include <string_view>

namespace vyko {

// Printable ASCII (0x20 to 0x7e) as it is, every other byte as \xHH.
std::string escapeBytes(std::string_view bytes);

// A quoted JSON string. Valid UTF-8 sequences pass through; control
// characters, quote and backslash are escaped; a byte that is not part of a
// valid UTF-8 sequence is written as the code point of the same value
// (\u00HH), so the output is always valid JSON (the exact bytes go into the
// separate hex field).
std::string jsonString(std::string_view bytes);

// A file name as a quoted JSON string that keeps its bytes: as jsonString,
// but a byte that is not part of a valid UTF-8 sequence (0x80 to 0xff) is
// written as the lone surrogate \udcHH, the convention of Python's
// "surrogateescape" (os.fsencode gives the original bytes back).
std::string jsonFileName(std::string_view bytes);

// Two lower-case hex digits per byte, no separators.
std::string hexString(std::string_view bytes);

} // namespace vyko
