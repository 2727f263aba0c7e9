#include "matrix/datamatrix/dm_entry.h"

namespace vyko {

StatusCode dataMatrixEntry(DecoderContext &, ImageBuffer *) {
    // The Data Matrix reader is not built in yet.
    return STATUS_FAILED;
}

} // namespace vyko
