// Test support for the decoders that read tokens along a line: a line of
// runs built from widths, and a symbol on it as the dispatcher hands it over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "linear/scan_types.h"
#include "runs/tokens.h"

namespace vyko {

// Tokens of one line: positions tile the line.
struct TokenLine {
    std::vector<ScanToken> tokens;
    int64_t position = 0; // thousandths of a pixel

    void run(bool light, int32_t width) {
        ScanToken t{};
        t.x0 = tokens.empty() ? 0 : tokens.back().x1 + 1;
        position += width;
        t.x1 = std::max(t.x0, static_cast<int32_t>((position + 500) / 1000) - 1);
        t.y0 = t.y1 = 40;
        t.kind = TOKEN_KIND_RUN;
        t.light = light ? 1 : 0;
        t.width = width;
        tokens.push_back(t);
    }
};

// A symbol on a line: what the dispatcher would hand over, and the tokens
// from the request's data index on.
struct SymbolLine {
    std::vector<ScanToken> tokens;
    DecodeRequest request{};
    const ScanToken *data() const { return tokens.data() + request.dataIndex; }
    int32_t count() const { return static_cast<int32_t>(tokens.size()) - request.dataIndex; }
};

} // namespace vyko
