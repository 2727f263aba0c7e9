"""vyko.batch on a LocalCluster of two worker processes: a folder of generated
images decoded into JSON lines, every result checked."""

import glob
import json
import os
import shutil
import subprocess

import pytest

import vyko.batch

distributed = pytest.importorskip("distributed", reason="Debian's python3-distributed is not installed")

# zint symbology, its name in vyko, and data of each kind.
SYMBOLS = [
    ("QRCODE", "qr", "batch QR {}"),
    ("CODE128", "code128", "BATCH-{}"),
    ("DATAMATRIX", "datamatrix", "batch DM {}"),
    ("PDF417", "pdf417", "batch PDF417 {}"),
]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    if shutil.which("zint") is None:
        pytest.skip("the zint command is not installed (Debian zint)")
    where = tmp_path_factory.mktemp("images")
    expected = {}
    for i in range(24):
        symbology, name, data = SYMBOLS[i % len(SYMBOLS)]
        text = data.format(i)
        path = where / "{:02d}-{}.png".format(i, name)
        subprocess.run(["zint", "-b", symbology, "--scale=3", "--quietzones", "-d", text, "-o", str(path)],
                       check=True, capture_output=True)
        expected[str(path)] = (name, text)
    broken = where / "99-broken.png"
    broken.write_bytes(b"\x89PNG\r\n\x1a\nnot an image")
    return where, expected, str(broken)


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=50)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def check(records, expected, broken):
    assert [r["file"] for r in records] == sorted(expected) + [broken]
    for record in records:
        if record["file"] == broken:
            assert record["barcodes"] == [] and record["error"]
            continue
        assert record["error"] is None
        assert [(b["format"], b["text"]) for b in record["barcodes"]] == [expected[record["file"]]], record


def test_two_worker_processes_decode_a_folder_into_json_lines(folder, client, tmp_path):
    where, expected, broken = folder
    assert len(client.scheduler_info()["workers"]) == 2
    paths = sorted(glob.glob(str(where / "*.png")))
    output = tmp_path / "results.jsonl"
    assert vyko.batch.write_jsonl(paths, output, client=client, partition_size=5) == len(paths)
    check([json.loads(line) for line in output.read_text(encoding="utf-8").splitlines()], expected, broken)
    # Two processes of their own, not threads of this one.
    pids = set(client.run(os.getpid).values())
    assert len(pids) == 2 and os.getpid() not in pids


def test_partitions_written_by_the_workers(folder, client, tmp_path):
    where, expected, broken = folder
    paths = sorted(glob.glob(str(where / "*.png")))
    vyko.batch.write_jsonl(paths, str(tmp_path / "part-*.jsonl"), client=client, partition_size=7, formats="qr,code128,datamatrix,pdf417")
    parts = sorted(glob.glob(str(tmp_path / "part-*.jsonl")), key=lambda p: int(p.rsplit("-", 1)[1].split(".")[0]))
    assert len(parts) == 4
    records = [json.loads(line) for part in parts for line in open(part, encoding="utf-8").read().splitlines()]
    check(records, expected, broken)


def test_without_a_cluster_and_with_nothing(folder):
    where, expected, broken = folder
    paths = sorted(expected)[:3]
    assert [r["barcodes"][0]["text"] for r in vyko.batch.read_files(paths)] == [expected[p][1] for p in paths]
    assert vyko.batch.read_files([]) == []
