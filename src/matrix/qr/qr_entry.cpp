#include "matrix/qr/qr_entry.h"

namespace vyko {

StatusCode qrEntry(DecoderContext &, ImageBuffer *) {
    // The QR Code reader is not built in yet.
    return STATUS_FAILED;
}

} // namespace vyko
