#include "pdf417/pdf417_entry.h"

namespace vyko {

StatusCode pdf417Entry(DecoderContext &, ImageBuffer *) {
    // The PDF417 reader is not built in yet.
    return STATUS_FAILED;
}

} // namespace vyko
