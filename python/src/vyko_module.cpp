// The Python module's native half (vyko._vyko): decodes an 8-bit pixel
// buffer through the engine's public interface, with the GIL released, and
// returns plain tuples that vyko/__init__.py wraps into Barcode objects.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode_session.h"
#include "position.h"
#include "symbology_table.h"
#include "text.h"
#include "vyko.h"

namespace py = pybind11;

namespace vyko {

namespace {

// Raised for a failure of the engine itself, with the status name.
PyObject *engineError = nullptr;

struct ModuleRequest {
    std::vector<uint32_t> enables;
    bool tryRotate = true;
    int maxSymbols = 64;
    bool hasRegion = false;
    int32_t region[4] = {0, 0, 0, 0};
    int dpi = 200;
};

// Blends a sample over white, as the command does with alpha.
uint8_t overWhite(uint8_t sample, uint8_t alpha) {
    return static_cast<uint8_t>((sample * alpha + 255 * (255 - alpha) + 127) / 255);
}

// The buffer (H x W, or H x W x C with C 1 to 4, uint8, any strides) as a
// grey or RGB image padded with white to the engine's minimum size. Two
// channels are grey and alpha, four RGB and alpha.
LoadedImage copyPixels(const py::buffer_info &info) {
    const auto height = static_cast<int>(info.shape[0]);
    const auto width = static_cast<int>(info.shape[1]);
    const int sourceChannels = info.ndim == 3 ? static_cast<int>(info.shape[2]) : 1;
    const bool alpha = sourceChannels == 2 || sourceChannels == 4;
    LoadedImage image;
    image.channels = alpha ? sourceChannels - 1 : sourceChannels;
    image.width = width < LOADER_MIN_SIDE ? LOADER_MIN_SIDE : width;
    image.height = height < LOADER_MIN_SIDE ? LOADER_MIN_SIDE : height;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height * image.channels, 255);
    const auto *base = static_cast<const uint8_t *>(info.ptr);
    const py::ssize_t channelStride = info.ndim == 3 ? info.strides[2] : 0;
    for (int y = 0; y < height; ++y) {
        uint8_t *out = image.pixels.data() + static_cast<size_t>(y) * image.width * image.channels;
        for (int x = 0; x < width; ++x) {
            const uint8_t *in = base + y * info.strides[0] + x * info.strides[1];
            const uint8_t a = alpha ? in[image.channels * channelStride] : 255;
            for (int c = 0; c < image.channels; ++c) {
                const uint8_t sample = in[c * channelStride];
                *out++ = alpha ? overWhite(sample, a) : sample;
            }
        }
    }
    return image;
}

DecodeRequest buildRequest(const ModuleRequest &module) {
    DecodeRequest request;
    const std::string label = "read_barcodes";
    for (uint32_t enable : module.enables) {
        request.enables.push_back({enable, 1, label});
        // As the command: EAN/UPC with the check digit; the QR identifier
        // kept for the text and split off the data again.
        if (enable == VYKO_PROP_EAN_ENABLE) request.options.push_back({VYKO_PROP_EAN_KEEP_CHECK, 1, label});
        if (enable == VYKO_PROP_QR_ENABLE) {
            request.options.push_back({VYKO_PROP_QR_KEEP_IDENTIFIER, 1, label});
            request.splitQrIdentifier = true;
        }
    }
    request.options.push_back({VYKO_PROP_MAX_SYMBOLS, module.maxSymbols, "max_symbols"});
    request.options.push_back(
        {VYKO_PROP_ROTATION_MODE, module.tryRotate ? VYKO_ROTATION_FALLBACK : VYKO_ROTATION_NONE, "try_rotate"});
    request.options.push_back({VYKO_PROP_RESOLUTION_X, module.dpi, "dpi"});
    request.options.push_back({VYKO_PROP_RESOLUTION_Y, module.dpi, "dpi"});
    request.hasRegion = module.hasRegion;
    std::memcpy(request.region, module.region, sizeof request.region);
    request.regionLabel = "roi";
    return request;
}

py::tuple symbolTuple(const DeliveredSymbol &symbol) {
    py::list position;
    for (const PositionPoint &point : symbolPosition(symbol.corners, symbol.rotated)) position.append(py::make_tuple(point.x, point.y));
    const std::string text = symbolText({symbol.symbology, symbol.data, symbol.qrIdentifier});
    py::object sequence = py::none();
    if ((symbol.modifier & VYKO_MODIFIER_SEQUENCE) != 0)
        sequence = py::make_tuple(symbol.sequenceIndex, symbol.sequenceCount, py::str(symbol.fileId));
    return py::make_tuple(py::str(text), py::bytes(symbol.data), symbologyName(symbol.symbology), position,
                          symbolOrientation(symbol.corners, symbol.rotated), symbol.modifier, symbol.symbology,
                          sequence, (symbol.modifier & VYKO_MODIFIER_READER_INIT) != 0);
}

// pixels: a uint8 buffer checked by the Python side; enables: the enable
// property ids; roi: None or (x, y, w, h).
py::list decode(py::buffer pixels, std::vector<uint32_t> enables, bool tryRotate, int maxSymbols, py::object roi,
                int dpi) {
    const py::buffer_info info = pixels.request();
    if (info.format != py::format_descriptor<uint8_t>::format() || info.itemsize != 1)
        throw py::type_error("the image must hold uint8 samples");
    if (info.ndim != 2 && info.ndim != 3) throw py::value_error("the image must be H x W or H x W x C");
    if (info.ndim == 3 && (info.shape[2] < 1 || info.shape[2] > 4))
        throw py::value_error("the image must have 1 to 4 channels");
    if (info.shape[0] < 1 || info.shape[1] < 1) throw py::value_error("the image is empty");
    if (info.shape[0] > LOADER_MAX_SIDE || info.shape[1] > LOADER_MAX_SIDE ||
        info.shape[0] * info.shape[1] > LOADER_MAX_PIXELS)
        throw py::value_error("the image is larger than " + std::to_string(LOADER_MAX_SIDE) + " pixels a side or " +
                              std::to_string(LOADER_MAX_PIXELS) + " pixels");
    ModuleRequest module;
    module.enables = std::move(enables);
    module.tryRotate = tryRotate;
    module.maxSymbols = maxSymbols;
    module.dpi = dpi;
    if (!roi.is_none()) {
        const auto values = roi.cast<std::vector<int32_t>>();
        module.hasRegion = true;
        for (int i = 0; i < 4; ++i) module.region[i] = values[static_cast<size_t>(i)];
    }
    const DecodeRequest request = buildRequest(module);
    DecodeOutcome outcome;
    std::string error;
    bool decoded = false;
    {
        // The buffer stays referenced by `pixels`; the copy and the decode
        // touch no Python object.
        py::gil_scoped_release release;
        const LoadedImage image = copyPixels(info);
        decoded = decodeImage(image, request, outcome, error);
    }
    if (!decoded) {
        PyErr_SetString(engineError, error.c_str());
        throw py::error_already_set();
    }
    py::list symbols;
    for (const DeliveredSymbol &symbol : outcome.symbols) symbols.append(symbolTuple(symbol));
    return symbols;
}

} // namespace

} // namespace vyko

PYBIND11_MODULE(_vyko, module) {
    module.doc() = "Native part of the vyko barcode reader; use the vyko package.";
    vyko::engineError = PyErr_NewException("vyko.VykoError", PyExc_RuntimeError, nullptr);
    module.attr("VykoError") = py::handle(vyko::engineError);
    module.def("decode", &vyko::decode, py::arg("pixels"), py::arg("enables"), py::arg("try_rotate"),
               py::arg("max_symbols"), py::arg("roi"), py::arg("dpi"));
    py::dict enables;
    for (const vyko::SymbologyChoice &choice : vyko::symbologyChoices()) enables[choice.name] = choice.enableProperty;
    module.attr("ENABLES") = enables;
    module.attr("MIN_SIDE") = vyko::LOADER_MIN_SIDE;
    module.attr("ENGINE_VERSION") = VYKO_VERSION_NUMBER;
}
