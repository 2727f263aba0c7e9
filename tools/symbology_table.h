// Names of the symbologies on the command line and in the output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vyko {

// One name accepted by --symbologies and the property that enables it.
struct SymbologyChoice {
    const char *name;
    uint32_t enableProperty;
};

std::span<const SymbologyChoice> symbologyChoices();
const SymbologyChoice *findSymbologyChoice(std::string_view name);

// The output name of a result's symbology id ("ean13", "qr", ...), or
// "unknown" for an id outside the table.
const char *symbologyName(uint32_t symbology);

// The EAN/UPC variant bits (16 to 19) of a symbology id; 0 for the others.
inline uint32_t symbologyVariant(uint32_t symbology) {
    return (symbology >> 16) & 0xfu;
}

} // namespace vyko
