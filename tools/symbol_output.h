// The lines the vyko command prints for a decoded symbol.
#pragma once

#include <string>

#include "decode_session.h"

namespace vyko {

// The symbol's text (see text.h). A QR symbol whose identifier was not split
// off by the session (the user kept it with --set) has it split here.
std::string symbolTextOf(const DeliveredSymbol &symbol);

// "FILE: SYMBOLOGY: TEXT", control characters as \xHH; with `bytes` the data
// bytes instead, everything outside printable ASCII as \xHH.
std::string symbolTextLine(const std::string &file, const DeliveredSymbol &symbol, bool bytes);

// One JSON object: file, symbology, id, variant, modifier, text, data, hex,
// corners, position, orientation, rotated; then, when the modifier says so,
// sequence (index, count, file_id) and reader_init.
std::string symbolJsonLine(const std::string &file, const DeliveredSymbol &symbol);

} // namespace vyko
