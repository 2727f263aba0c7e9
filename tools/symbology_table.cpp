/*
 * Looks up symbology names in two constant tables by linear search: one leads from an option name
 * to the property that enables it, the other from a result id to its output name. The first has a
 * single EAN entry where the second tells four variants apart.
 */
#include "symbology_table.h"

#include "vyko.h"

namespace vyko {

namespace {

constexpr SymbologyChoice SYMBOLOGY_CHOICES[] = {
    {"code128", VYKO_PROP_CODE128_ENABLE},
    {"code39", VYKO_PROP_CODE39_ENABLE},
    {"itf", VYKO_PROP_ITF_ENABLE},
    {"codabar", VYKO_PROP_CODABAR_ENABLE},
    {"ean", VYKO_PROP_EAN_ENABLE},
    {"qr", VYKO_PROP_QR_ENABLE},
    {"datamatrix", VYKO_PROP_DATAMATRIX_ENABLE},
    {"pdf417", VYKO_PROP_PDF417_ENABLE},
};

struct SymbologyNameEntry {
    uint32_t symbology;
    const char *name;
};

// Matched on the whole id, variant bits included.
constexpr SymbologyNameEntry SYMBOLOGY_NAMES[] = {
    {VYKO_SYMBOLOGY_CODABAR, "codabar"},   {VYKO_SYMBOLOGY_CODE128, "code128"},
    {VYKO_SYMBOLOGY_CODE39, "code39"},     {VYKO_SYMBOLOGY_EAN_13, "ean13"},
    {VYKO_SYMBOLOGY_EAN_8, "ean8"},        {VYKO_SYMBOLOGY_UPC_A, "upca"},
    {VYKO_SYMBOLOGY_UPC_E, "upce"},        {VYKO_SYMBOLOGY_ITF, "itf"},
    {VYKO_SYMBOLOGY_QR, "qr"},             {VYKO_SYMBOLOGY_PDF417, "pdf417"},
    {VYKO_SYMBOLOGY_DATAMATRIX, "datamatrix"},
};

} // namespace

std::span<const SymbologyChoice> symbologyChoices() {
    return SYMBOLOGY_CHOICES;
}

// The match is exact and case-sensitive, so "QR" gives nullptr. A found pointer refers to the
// static table and must not be freed.
const SymbologyChoice *findSymbologyChoice(std::string_view name) {
    for (const SymbologyChoice &choice : SYMBOLOGY_CHOICES) {
        if (name == choice.name) return &choice;
    }
    return nullptr;
}

const char *symbologyName(uint32_t symbology) {
    for (const SymbologyNameEntry &entry : SYMBOLOGY_NAMES) {
        if (entry.symbology == symbology) return entry.name;
    }
    // An EAN/UPC result without a known variant still belongs to the family.
    if (symbology == VYKO_SYMBOLOGY_EAN_UPC) return "ean";
    // Never null, so callers can append the result to a string unchecked.
    return "unknown";
}

} // namespace vyko
