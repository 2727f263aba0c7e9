"""vyko.read_barcodes on the sample images: input types, strides, formats,
rotation, a page with several symbols, errors and threads."""

import os
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from PIL import Image

import vyko

SAMPLES = os.path.join(os.environ.get("VYKO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                       "samples")
PAGE = {("code128", "VYKO-1"), ("qr", "VYKO page"), ("ean13", "4006381333931")}


def sample(name, mode="L"):
    return Image.open(os.path.join(SAMPLES, name)).convert(mode)


def found(barcodes):
    return {(b.format, b.text) for b in barcodes}


def grey(name):
    return np.asarray(sample(name))


def test_page_with_three_symbols():
    barcodes = vyko.read_barcodes(Image.open(os.path.join(SAMPLES, "page.png")))
    assert found(barcodes) == PAGE
    qr = next(b for b in barcodes if b.format == "qr")
    assert qr.bytes == b"VYKO page"
    assert qr.modifier == 0
    # Clockwise from the symbol's top-left: in image coordinates (y down) the
    # shoelace sum of a clockwise outline is positive. The QR stands turned
    # by 9 degrees counterclockwise.
    assert len(qr.position) == 4 and all(len(p) == 2 for p in qr.position)
    shoelace = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(qr.position, qr.position[1:] + qr.position[:1]))
    assert shoelace > 0
    assert -14 <= qr.orientation <= -4
    assert qr.position[0][0] < qr.position[1][0] and qr.position[0][1] < qr.position[3][1]


def test_a_file_path():
    assert found(vyko.read_barcodes(os.path.join(SAMPLES, "page.png"))) == PAGE
    with pytest.raises(FileNotFoundError):
        vyko.read_barcodes(os.path.join(SAMPLES, "missing.png"))


def test_read_barcode_gives_the_first_or_none():
    assert vyko.read_barcode(sample("qr.png")).text == "VYKO QR sample 1234"
    assert vyko.read_barcode(np.full((100, 100), 255, np.uint8)) is None


def pil_modes():
    rgb = sample("qr.png", "RGB")
    rgba = sample("qr.png", "RGBA")
    transparent = rgba.copy()
    transparent.putalpha(Image.new("L", rgba.size, 0))
    pixels = np.asarray(sample("qr.png"))
    return {
        "L": sample("qr.png"),
        "RGB": rgb,
        "RGBA": rgba,
        "P": Image.open(os.path.join(SAMPLES, "qr.png")),
        "1": sample("qr.png", "1"),
        "LA": sample("qr.png", "LA"),
        "CMYK": rgb.convert("CMYK"),
        "YCbCr": rgb.convert("YCbCr"),
        "I": Image.fromarray(pixels.astype(np.int32), "I"),
        "F": Image.fromarray(pixels.astype(np.float32), "F"),
        "I;16": Image.fromarray(pixels.astype(np.uint16) * 257, "I;16"),
        # Dark modules drawn only in colour under a fully transparent alpha:
        # composited on white there is nothing to read.
        "RGBA transparent": transparent,
    }


@pytest.mark.parametrize("mode", sorted(pil_modes()))
def test_pil_images_of_any_mode(mode):
    want = set() if mode == "RGBA transparent" else {("qr", "VYKO QR sample 1234")}
    assert found(vyko.read_barcodes(pil_modes()[mode])) == want


def test_numpy_grey_rgb_rgba_and_one_channel():
    pixels = grey("qr.png")
    rgb = np.stack([pixels] * 3, axis=2)
    # Alpha 0 over dark modules turns them white: the composite is blank.
    rgba = np.dstack([rgb, np.full(pixels.shape, 255, np.uint8)])
    cleared = rgba.copy()
    cleared[:, :, 3] = 0
    want = {("qr", "VYKO QR sample 1234")}
    assert found(vyko.read_barcodes(pixels)) == want
    assert found(vyko.read_barcodes(rgb)) == want
    assert found(vyko.read_barcodes(rgba)) == want
    assert found(vyko.read_barcodes(pixels[:, :, np.newaxis])) == want
    assert vyko.read_barcodes(cleared) == []


def test_any_strides():
    pixels = grey("qr.png")
    h, w = pixels.shape
    canvas = np.full((h + 40, w + 70), 255, np.uint8)
    canvas[10:10 + h, 20:20 + w] = pixels
    doubled = np.repeat(np.repeat(pixels, 2, axis=0), 2, axis=1)
    rgb = np.ascontiguousarray(np.stack([pixels] * 3, axis=2))
    views = {
        "window of a wider array": canvas[10:10 + h, 20:20 + w],
        "every other pixel": doubled[::2, ::2],
        "column-major": np.asfortranarray(pixels),
        "negative strides": pixels[::-1, ::-1],
        "channels reversed": rgb[:, :, ::-1],
        "planar": np.moveaxis(np.ascontiguousarray(np.moveaxis(rgb, 2, 0)), 0, 2),
    }
    for name, view in views.items():
        assert found(vyko.read_barcodes(view)) == {("qr", "VYKO QR sample 1234")}, name
    # Coordinates are those of the view: the window's symbol sits where the
    # unpadded image has it.
    window = vyko.read_barcode(canvas[10:10 + h, 20:20 + w])
    plain = vyko.read_barcode(pixels)
    assert window.position == plain.position


def test_small_images_are_padded():
    pixels = grey("code128.png")
    strip = pixels[40:90, :]  # 50 rows: below the engine's 64
    assert strip.shape[0] < 64
    assert found(vyko.read_barcodes(strip)) == {("code128", "VYKO-128 sample")}
    assert vyko.read_barcodes(np.zeros((3, 5), np.uint8)) == []


def test_formats():
    page = grey("page.png")
    assert found(vyko.read_barcodes(page, formats="qr")) == {("qr", "VYKO page")}
    assert found(vyko.read_barcodes(page, formats=["ean13", "qr"])) == {("qr", "VYKO page"), ("ean13", "4006381333931")}
    assert found(vyko.read_barcodes(page, formats="code128,ean")) == {("code128", "VYKO-1"), ("ean13", "4006381333931")}
    # A variant keeps only that variant of the EAN/UPC family.
    assert found(vyko.read_barcodes(page, formats=("upca",))) == set()
    assert found(vyko.read_barcodes(grey("upca.png"), formats="upca")) == {("upca", "036000291452")}
    assert set(vyko.FORMATS) >= {"qr", "datamatrix", "pdf417", "code128", "code39", "itf", "codabar", "ean", "ean13"}


def test_every_sample_reads_with_its_full_number():
    want = {
        "codabar.png": ("codabar", "40156"), "code128.png": ("code128", "VYKO-128 sample"),
        "code39.png": ("code39", "VYKO39"), "datamatrix.png": ("datamatrix", "VYKO Data Matrix"),
        "ean13.png": ("ean13", "5901234123457"), "itf.png": ("itf", "1234567890"),
        "pdf417.png": ("pdf417", "VYKO PDF417 sample text"), "qr.png": ("qr", "VYKO QR sample 1234"),
        "upca.png": ("upca", "036000291452"),
    }
    for name, symbol in want.items():
        assert found(vyko.read_barcodes(sample(name))) == {symbol}, name


def test_rotation():
    pixels = grey("ean13.png")
    # Turned clockwise by 90 degrees: the symbol's top edge points down.
    turned = np.ascontiguousarray(np.rot90(pixels, k=-1))
    for try_rotate in (True, False):
        barcode = vyko.read_barcode(turned, try_rotate=try_rotate)
        assert (barcode.format, barcode.text) == ("ean13", "5901234123457"), try_rotate
        assert barcode.orientation == 90, try_rotate
        (x0, y0), (x1, y1) = barcode.position[:2]
        assert x0 == max(x for x, _ in barcode.position) and y1 > y0, try_rotate
    assert vyko.read_barcode(pixels, try_rotate=False).orientation == 0
    qr = vyko.read_barcode(np.rot90(grey("qr.png"), k=2))
    assert (qr.text, qr.orientation) == ("VYKO QR sample 1234", 180)


def test_max_symbols_and_roi():
    page = grey("page.png")
    assert len(vyko.read_barcodes(page, max_symbols=1)) == 1
    # The right half of the page holds the QR Code only.
    assert found(vyko.read_barcodes(page, roi=(280, 0, 140, 140))) == {("qr", "VYKO page")}
    qr = vyko.read_barcode(page, roi=(280, 0, 140, 140))
    assert qr.position[0][0] > 280  # page coordinates, not those of the region


@pytest.mark.parametrize("kwargs, error, words", [
    ({"image": b"page.png"}, TypeError, "numpy array, a PIL image or a file path"),
    ({"image": [[0, 1], [2, 3]]}, TypeError, "numpy array, a PIL image or a file path"),
    ({"image": np.zeros((80, 80), np.float32)}, TypeError, "uint8"),
    ({"image": np.zeros(80, np.uint8)}, ValueError, "H x W"),
    ({"image": np.zeros((80, 80, 5), np.uint8)}, ValueError, "H x W"),
    ({"image": np.zeros((0, 80), np.uint8)}, ValueError, "empty"),
    ({"formats": "qr,code93"}, ValueError, "unknown format 'code93'"),
    ({"formats": []}, ValueError, "formats is empty"),
    ({"formats": 5}, TypeError, "formats must be"),
    ({"formats": [b"qr"]}, TypeError, "must be a str"),
    ({"max_symbols": 0}, ValueError, "max_symbols must be from 1 to 64"),
    ({"max_symbols": 65}, ValueError, "max_symbols must be from 1 to 64"),
    ({"max_symbols": 2.5}, TypeError, "max_symbols must be an int"),
    ({"dpi": 0}, ValueError, "dpi"),
    ({"roi": (0, 0, 63, 64)}, ValueError, "roi"),
    ({"roi": (100, 100, 64, 64)}, ValueError, "inside the 100x100 image"),
    ({"roi": (0, 0, 64)}, TypeError, "four ints"),
    ({"roi": 7}, TypeError, "roi must be"),
])
def test_bad_arguments_raise_with_a_clear_message(kwargs, error, words):
    arguments = {"image": np.full((100, 100), 255, np.uint8)}
    arguments.update(kwargs)
    with pytest.raises(error, match=words.replace("(", r"\(")):
        vyko.read_barcodes(**arguments)


def test_engine_errors_carry_the_status_name():
    assert issubclass(vyko.VykoError, RuntimeError)
    # Images beyond what the engine takes are refused before any decode.
    with pytest.raises(ValueError, match="larger than"):
        vyko.read_barcodes(np.broadcast_to(np.uint8(255), (40000, 64)))


def test_eight_threads_at_once():
    images = [grey("page.png"), grey("qr.png"), sample("datamatrix.png", "RGB"), grey("pdf417.png")]
    alone = [found(vyko.read_barcodes(image)) for image in images]
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda i: found(vyko.read_barcodes(images[i % 4])), range(64)))
    assert results == [alone[i % 4] for i in range(64)]


@pytest.mark.skipif(shutil.which("zint") is None, reason="the zint command is not installed (Debian zint)")
def test_text_of_eci_and_kanji(tmp_path):
    cases = [
        (["--eci=20"], "日本", "日本", b"\\000020\x93\xfa\x96{"),   # ECI 20: Shift JIS
        ([], "日本", "日本", b"\x93\xfa\x96{"),                     # Kanji mode, no ECI
        (["--eci=26"], "Grüße", "Grüße", b"\\000026Gr\xc3\xbc\xc3\x9fe"),
        ([], "café", "café", b"caf\xe9"),                           # ISO-8859-1 by default
    ]
    for i, (options, data, text, data_bytes) in enumerate(cases):
        path = tmp_path / "q{}.png".format(i)
        subprocess.run(["zint", "-b", "QRCODE", "--scale=4", "--quietzones", "-d", data, "-o", str(path)] + options,
                       check=True, capture_output=True)
        barcode = vyko.read_barcode(Image.open(path), formats="qr")
        assert barcode is not None, options
        assert (barcode.text, barcode.bytes) == (text, data_bytes), options


@pytest.mark.skipif(shutil.which("zint") is None, reason="the zint command is not installed (Debian zint)")
def test_structured_append_and_reader_programming(tmp_path):
    cases = [
        (["--structapp=2,3,17042"], (2, 3, "017042"), False),
        (["--init"], None, True),
        ([], None, False),
    ]
    for i, (options, sequence, reader_init) in enumerate(cases):
        path = tmp_path / "dm{}.png".format(i)
        subprocess.run(["zint", "-b", "DATAMATRIX", "--scale=4", "--quietzones", "-d", "part", "-o", str(path)] + options,
                       check=True, capture_output=True)
        barcode = vyko.read_barcode(str(path), formats="datamatrix")
        assert (barcode.text, barcode.sequence, barcode.reader_init) == ("part", sequence, reader_init), options
        record = barcode.to_dict()
        assert record.get("sequence") == (dict(zip(("index", "count", "file_id"), sequence)) if sequence else None)
        assert record.get("reader_init", False) == reader_init
