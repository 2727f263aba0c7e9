// `vyko --annotate OUT.png`: the decoded image with each symbol's outline
// drawn and numbered, the numbers those of the printed lines (1 first).
#pragma once

#include <string>
#include <vector>

#include "decode_session.h"
#include "image_loader.h"

namespace vyko {

// An RGB copy of `image` with the outlines and numbers drawn in.
LoadedImage annotatedImage(const LoadedImage &image, const std::vector<DeliveredSymbol> &symbols);

// Writes `image` (1 or 3 channels) as PNG; false with a message on failure.
bool writePng(const std::string &path, const LoadedImage &image, std::string &error);

} // namespace vyko
