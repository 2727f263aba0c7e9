// Engine core: the process-wide diagnostics counter block (property 1), which
// every stage may count events into.
#pragma once

#include <cstdint>

namespace vyko {

uint32_t *diagnosticsBlock();
void setDiagnosticsBlock(uint32_t *block);
void installOwnDiagnosticsBlockIfNone();
void diagnosticsIncrement(int word);
void diagnosticsStore(int word, uint32_t value);
constexpr int DIAG_UNTOKENIZED_LINES = 1;
constexpr int DIAG_PROGRESS = 132 / 4;

} // namespace vyko
