"""vyko: read barcodes in images.

    >>> import vyko
    >>> from PIL import Image
    >>> for barcode in vyko.read_barcodes(Image.open("samples/page.png")):
    ...     print(barcode.format, barcode.text, barcode.position)

``read_barcodes`` takes a numpy array (H x W grey, H x W x 3 RGB, H x W x 4
RGBA; uint8, any strides), a PIL image of any mode, or the path of an image
file (opened with PIL). The decode releases the
GIL, so threads decode in parallel; ``vyko.batch`` spreads files over a Dask
cluster.
"""

import os

from . import _vyko
from ._vyko import VykoError

__all__ = ["Barcode", "VykoError", "FORMATS", "read_barcode", "read_barcodes", "__version__"]

__version__ = "{}.{}.{}.{}".format(*str(_vyko.ENGINE_VERSION))

# Names accepted in `formats`: the symbology families, and the EAN/UPC
# variants, which enable the family and keep only that variant.
_VARIANTS = {"ean13": "ean", "ean8": "ean", "upca": "ean", "upce": "ean"}
FORMATS = tuple(sorted(set(_vyko.ENABLES) | set(_VARIANTS)))
_MAX_SYMBOLS = 64


class Barcode:
    """One decoded symbol.

    text         the data as text (ECI character sets applied; see the README)
    bytes        the data bytes as the engine delivers them
    format       "qr", "datamatrix", "pdf417", "code128", "code39", "itf",
                 "codabar", "ean13", "ean8", "upca" or "upce"
    position     four (x, y) corners clockwise from the symbol's own top-left
    orientation  degrees of the top edge, clockwise from the image's x axis
    modifier     the engine's per-symbology modifier (see vyko.h)
    sequence     None, or (index from 1, count or 0, file id) for one symbol
                 of a structured append sequence
    reader_init  True for a reader programming (initialisation) symbol
    """

    __slots__ = ("text", "bytes", "format", "position", "orientation", "modifier", "symbology", "sequence",
                 "reader_init")

    def __init__(self, text, data, format, position, orientation, modifier, symbology, sequence=None,
                 reader_init=False):
        self.text = text
        self.bytes = data
        self.format = format
        self.position = [tuple(point) for point in position]
        self.orientation = orientation
        self.modifier = modifier
        self.symbology = symbology
        self.sequence = sequence
        self.reader_init = reader_init

    def __repr__(self):
        return "Barcode(format={!r}, text={!r}, position={!r}, orientation={})".format(
            self.format, self.text, self.position, self.orientation)

    def __eq__(self, other):
        if not isinstance(other, Barcode):
            return NotImplemented
        return all(getattr(self, name) == getattr(other, name) for name in self.__slots__)

    def to_dict(self):
        """A JSON-ready dict; bytes as a hex string; sequence and reader_init
        only when the symbol has them, as in `vyko --json`."""
        record = {"format": self.format, "text": self.text, "hex": self.bytes.hex(),
                  "position": [list(point) for point in self.position],
                  "orientation": self.orientation, "modifier": self.modifier}
        if self.sequence is not None:
            record["sequence"] = dict(zip(("index", "count", "file_id"), self.sequence))
        if self.reader_init:
            record["reader_init"] = True
        return record


def _pixels(image):
    """The image as a uint8 array the native part accepts."""
    import numpy as np

    if isinstance(image, (str, os.PathLike)):  # a file, opened with PIL
        from PIL import Image

        with Image.open(image) as opened:
            return _pil_pixels(opened, np)
    if hasattr(image, "mode") and hasattr(image, "getbands"):  # a PIL image
        return _pil_pixels(image, np)
    if isinstance(image, (bytes, bytearray)) or not hasattr(image, "__array_interface__") and \
            not hasattr(image, "__array__"):
        raise TypeError("image must be a numpy array, a PIL image or a file path, not {}".format(
            type(image).__name__))
    array = np.asarray(image)
    if array.dtype != np.uint8:
        raise TypeError("the image array must be uint8, not {}".format(array.dtype))
    if array.ndim == 3 and array.shape[2] == 1:
        array = array[:, :, 0]
    if array.ndim not in (2, 3) or (array.ndim == 3 and array.shape[2] not in (3, 4)):
        raise ValueError("the image array must be H x W, H x W x 3 or H x W x 4, not {}".format(array.shape))
    if array.shape[0] == 0 or array.shape[1] == 0:
        raise ValueError("the image is empty ({})".format(array.shape))
    return array


def _pil_pixels(image, np):
    mode = image.mode
    if mode in ("L", "RGB", "RGBA"):
        return np.asarray(image)
    if mode == "1":
        return np.asarray(image.convert("L"))
    if mode in ("I;16", "I;16L", "I;16B", "I;16N"):
        return (np.asarray(image).astype(np.uint32) >> 8).astype(np.uint8)
    if mode in ("I", "F"):
        return np.clip(np.asarray(image), 0, 255).astype(np.uint8)
    if mode in ("LA", "La", "PA", "RGBa") or (mode == "P" and "transparency" in image.info):
        return np.asarray(image.convert("RGBA"))
    return np.asarray(image.convert("RGB"))  # P, CMYK, YCbCr, LAB, HSV, ...


def _enables(formats):
    if formats is None:
        return list(_vyko.ENABLES.values()), None
    if isinstance(formats, str):
        names = [name.strip() for name in formats.split(",")]
    else:
        try:
            names = list(formats)
        except TypeError:
            raise TypeError("formats must be None, a name, a comma list or an iterable of names") from None
    if not names:
        raise ValueError("formats is empty; known: {}".format(", ".join(FORMATS)))
    enables, keep = [], set()
    for name in names:
        if not isinstance(name, str):
            raise TypeError("a format name must be a str, not {}".format(type(name).__name__))
        family = _VARIANTS.get(name, name)
        if family not in _vyko.ENABLES:
            raise ValueError("unknown format {!r}; known: {}".format(name, ", ".join(FORMATS)))
        if _vyko.ENABLES[family] not in enables:
            enables.append(_vyko.ENABLES[family])
        keep.add(name)
    # A variant alone narrows the EAN/UPC family to what was named.
    narrowed = None if "ean" in keep or not keep & set(_VARIANTS) else keep
    return enables, narrowed


def _check_int(name, value, low, high):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("{} must be an int, not {}".format(name, type(value).__name__))
    if not low <= value <= high:
        raise ValueError("{} must be from {} to {}, not {}".format(name, low, high, value))


def _region(roi, width, height):
    if roi is None:
        return None
    try:
        values = tuple(roi)
    except TypeError:
        raise TypeError("roi must be None or (x, y, width, height)") from None
    if len(values) != 4 or any(isinstance(v, bool) or not isinstance(v, int) for v in values):
        raise TypeError("roi must be four ints (x, y, width, height), not {!r}".format(roi))
    x, y, w, h = values
    width, height = max(width, _vyko.MIN_SIDE), max(height, _vyko.MIN_SIDE)
    if x < 0 or y < 0 or w < _vyko.MIN_SIDE or h < _vyko.MIN_SIDE or x + w > width or y + h > height:
        raise ValueError("roi {!r} must lie inside the {}x{} image with width and height at least {}".format(
            roi, width, height, _vyko.MIN_SIDE))
    return values


def read_barcodes(image, formats=None, try_rotate=True, max_symbols=64, roi=None, dpi=200):
    """All barcodes in `image`, as a list of Barcode objects (possibly empty).

    formats      None (every symbology), a name, a comma list or an iterable of
                 names from vyko.FORMATS
    try_rotate   also scan the image turned by 90 degrees when nothing is found
    max_symbols  at most this many symbols (1 to 64)
    roi          None, or (x, y, width, height) to decode only that rectangle
                 (width and height at least 64)
    dpi          the image's resolution in dots per inch

    Bad arguments raise TypeError or ValueError; a failure of the engine
    raises VykoError naming its status.
    """
    pixels = _pixels(image)
    enables, narrowed = _enables(formats)
    _check_int("max_symbols", max_symbols, 1, _MAX_SYMBOLS)
    _check_int("dpi", dpi, 1, 2**31 - 1)
    region = _region(roi, pixels.shape[1], pixels.shape[0])
    found = _vyko.decode(pixels, enables, bool(try_rotate), max_symbols, region, dpi)
    barcodes = [Barcode(*values) for values in found]
    if narrowed is not None:
        barcodes = [b for b in barcodes if b.format in narrowed or b.format not in _VARIANTS]
    return barcodes


def read_barcode(image, formats=None, try_rotate=True, roi=None, dpi=200):
    """The first barcode in `image`, or None."""
    found = read_barcodes(image, formats=formats, try_rotate=try_rotate, max_symbols=1, roi=roi, dpi=dpi)
    return found[0] if found else None
