#include "pdf417/pdf417_scan.h"

namespace vyko {

// The PDF417 detector is not built in yet: no line holds a symbol.
StatusCode scanTokensForPdf417(DecoderContext &, const ScanToken *, int32_t, const ScanThresholds &,
                               ExclusionList &) {
    return STATUS_FAILED;
}

} // namespace vyko
