"""Batch decoding that scales out with Dask.

    from dask.distributed import Client, LocalCluster
    import vyko.batch

    with LocalCluster(n_workers=4) as cluster, Client(cluster) as client:
        vyko.batch.write_jsonl(paths, "results.jsonl", client=client)

Each file becomes one JSON line: {"file": PATH, "barcodes": [...], "error":
null}, each barcode as Barcode.to_dict() gives it; a file that cannot be read
gets its message in "error". Pointed at a scheduler on other machines
(Client("tcp://scheduler:8786")), the workers read the paths themselves, so
they must see the same files and have vyko installed.
"""

import json

import vyko

__all__ = ["read_file", "read_files", "write_jsonl"]


def read_file(path, **options):
    """The JSON-ready record of one file: its barcodes, or the error."""
    record = {"file": str(path), "barcodes": [], "error": None}
    try:
        from PIL import Image

        with Image.open(path) as image:
            image.load()
            barcodes = vyko.read_barcodes(image, **options)
        record["barcodes"] = [barcode.to_dict() for barcode in barcodes]
    except (OSError, ValueError, vyko.VykoError) as failure:  # unreadable or unusable image
        record["error"] = "{}: {}".format(type(failure).__name__, failure)
    return record


def _bag(paths, partition_size, options):
    import dask.bag

    paths = [str(path) for path in paths]
    if not paths:
        return None
    bag = dask.bag.from_sequence(paths, partition_size=max(1, partition_size))
    return bag.map(read_file, **options)


def read_files(paths, client=None, partition_size=16, **options):
    """The records of all `paths`, in their order, decoded on the Dask
    cluster of `client` (or Dask's default scheduler when None). `options`
    go to vyko.read_barcodes (formats, try_rotate, max_symbols, roi, dpi)."""
    bag = _bag(paths, partition_size, options)
    if bag is None:
        return []
    if client is not None:
        return client.compute(bag).result()
    return bag.compute()


def write_jsonl(paths, output, client=None, partition_size=16, **options):
    """Decodes `paths` as read_files does and writes one JSON line per file.
    With a `*` in `output` (e.g. "out/part-*.jsonl") every partition is
    written by its worker to a file of its own, so that nothing passes
    through the client; otherwise the lines go to one file in the order of
    `paths`. Returns the number of files."""
    paths = [str(path) for path in paths]
    if "*" in str(output):
        bag = _bag(paths, partition_size, options)
        if bag is None:
            return 0
        lines = bag.map(json.dumps, ensure_ascii=False)
        writes = lines.to_textfiles(str(output), compute=False, last_endline=True)
        if client is not None:
            client.gather(client.compute(writes))
        else:
            import dask

            dask.compute(*writes)
        return len(paths)
    records = read_files(paths, client=client, partition_size=partition_size, **options)
    with open(output, "w", encoding="utf-8") as out:
        for record in records:
            out.write(json.dumps(record, ensure_ascii=False) + "\n")
    return len(records)
