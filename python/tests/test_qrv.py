# The Python module through its cases: archives and images that are sound
# and hostile, failures as qrv.Error with the library's message (and nothing
# on the process's standard error), and round trips with the tools.
import json
import os
import struct
import subprocess
import threading

import pytest

import qrv


def archive_bytes(resources):
    """An archive from (type, id, data) triples, written here independently
    of the library."""
    n = len(resources)
    out = b"\x01" + bytes(137) + struct.pack("<hi", n, n)
    out += struct.pack("<i4si4siI", 1, bytes(4), -1, b"", 0, 0)
    offset = 76
    for i, (typ, rid, data) in enumerate(resources, 1):
        out += struct.pack("<i4si4siI", 0 if i == n else i + 1, bytes(4), offset, typ, rid, len(data))
        offset += 28 + len(data)
    out += b"FQS Format Resource File\r\n" + bytes(5) + b"\x1a" + bytes(12) + struct.pack("<i", n)
    for typ, rid, data in resources:
        out += typ.ljust(4, b"\0") + struct.pack("<i12siI", rid, bytes(12), 0, 28 + len(data)) + data
    return out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return str(path)


def test_entries_and_read(tmp_path, capfd):
    odd = [(b"ZGI", 0x80, b"z" * 300), (b"\x01\xff\"", -1, b""), (b"TXT", 5, b"text")]
    a = qrv.Archive(write(tmp_path / "a.qrv", archive_bytes(odd)))
    got = [(e.index, e.type, e.id, e.offset, e.length) for e in a.entries]
    assert got == [(1, "ZGI", 0x80, 76, 300), (2, "\x01\xff\"", 0xFFFFFFFF, 404, 0),
                   (3, "TXT", 5, 432, 4)]
    assert [a.read(i) for i in (1, 2, 3)] == [b"z" * 300, b"", b"text"]
    for bad in (0, 4, -1):
        with pytest.raises(IndexError):
            a.read(bad)
    assert capfd.readouterr() == ("", "")


def hostile(tmp_path):
    sound = archive_bytes([(b"ZGI", 1, b"x"), (b"ZGI", 2, b"y")])
    absurd = bytearray(archive_bytes([]))
    absurd[138:140] = b"\x00\x80"
    return [
        (write(tmp_path / "short.qrv", bytes(100)), "Error reading number of resources in the file."),
        (write(tmp_path / "cut.qrv", sound[:180]), "Error reading table of contents."),
        (write(tmp_path / "absurd.qrv", bytes(absurd)), "Invalid number of resources in the file: -32768."),
        (str(tmp_path / "missing.qrv"), "Could not open input file " + str(tmp_path / "missing.qrv")),
    ]


def test_hostile_archives_raise_with_the_message(tmp_path, capfd):
    for path, message in hostile(tmp_path):
        with pytest.raises(qrv.Error) as caught:
            qrv.Archive(path)
        assert str(caught.value) == message
    assert capfd.readouterr() == ("", "")


def test_records_that_lie_raise_on_read(tmp_path, capfd):
    data = bytearray(archive_bytes([(b"TXT", 1, b"abcd"), (b"TXT", 2, b"efgh")]))
    struct.pack_into("<I", data, 144 + 2 * 24 + 20, 1 << 30)  # entry 2: a length past the end
    a = qrv.Archive(write(tmp_path / "lie.qrv", bytes(data)))
    assert a.read(1) == b"abcd"
    with pytest.raises(qrv.Error) as caught:
        a.read(2)
    assert str(caught.value) != ""
    assert capfd.readouterr() == ("", "")


def test_extract_mirrors_qrvunpack(tmp_path, tool, sample):
    for mode in ([], ["-t", "TXT"], ["-1", "AIF", "4651"]):
        ours, theirs = tmp_path / ("py" + "".join(mode)), tmp_path / ("tool" + "".join(mode))
        ours.mkdir()
        theirs.mkdir()
        kwargs = {}
        if mode:
            kwargs["type"] = mode[1]
        if len(mode) == 3:
            kwargs["id"] = int(mode[2], 16)
        qrv.Archive(sample).extract(str(ours), **kwargs)
        status, _, _ = tool("qrvunpack", *mode, "-d", str(theirs), sample)
        assert status == 0
        names = sorted(os.listdir(theirs))
        assert names and sorted(os.listdir(ours)) == names
        for name in names:
            assert (ours / name).read_bytes() == (theirs / name).read_bytes()


def test_extract_failures(tmp_path, sample, capfd):
    qrv.Archive(sample).extract(str(tmp_path))
    with pytest.raises(qrv.Error) as caught:  # the files exist now
        qrv.Archive(sample).extract(str(tmp_path), type="ZGI")
    assert "already exists" in str(caught.value)
    qrv.Archive(sample).extract(str(tmp_path), type="ZGI", overwrite=True)
    with pytest.raises(qrv.Error):
        qrv.Archive(sample).extract(str(tmp_path), type="ZGI", id=0x1234)
    overlap = bytearray(archive_bytes([(b"TXT", 1, b"abcd"), (b"TXT", 2, b"efgh")]))
    struct.pack_into("<i", overlap, 144 + 2 * 24 + 8, 76)
    a = qrv.Archive(write(tmp_path / "overlap.qrv", bytes(overlap)))
    with pytest.raises(qrv.Error) as caught:
        a.extract(str(tmp_path / "none"))
    assert str(caught.value).startswith("Records 1 and 2 of ")
    with pytest.raises(ValueError):
        a.extract(str(tmp_path), id=1)
    assert capfd.readouterr() == ("", "")


OLD = [(b"TXT", 1, b"first"), (b"TXT", 2, b"second"), (b"ZGI", 3, b"third")]


def edit_with_module(tool, archive, new):
    qrv.edit(archive, [("replace", "TXT", 1, new), ("delete", "TXT", 2), ("add", "TXT", 4, new)])


def edit_with_qrvedit(tool, archive, new):
    status, _, _ = tool("qrvedit", archive, "-r", "TXT", "1", new, "-d", "TXT", "2",
                        "-a", "TXT", "4", new)
    assert status == 0


@pytest.mark.parametrize("edit", [edit_with_module, edit_with_qrvedit])
def test_an_archive_reads_the_file_it_opened_after_the_name_gets_another(tmp_path, tool, edit, capfd):
    # The edit gives the name a new file whose records lie elsewhere: reads
    # by the old table from that file would give other bytes, or fail.
    archive = write(tmp_path / "a.qrv", archive_bytes(OLD))
    a = qrv.Archive(archive)
    edit(tool, archive, write(tmp_path / "new.txt", b"a much longer replacement"))
    assert [(e.type, e.id) for e in qrv.Archive(archive).entries] == [("TXT", 1), ("ZGI", 3), ("TXT", 4)]
    assert [(e.type, e.id) for e in a.entries] == [("TXT", 1), ("TXT", 2), ("ZGI", 3)]
    assert [a.read(i) for i in (1, 2, 3)] == [b"first", b"second", b"third"]
    out = tmp_path / "out"
    out.mkdir()
    a.extract(str(out))
    assert {name: (out / name).read_bytes() for name in os.listdir(out)} == {
        "a001-0001.txt": b"first", "a002-0002.txt": b"second", "a003-0003.zgi": b"third"}
    a.close()
    assert capfd.readouterr().err == ""



def test_an_archive_reads_its_own_file_while_edits_run_at_once(tmp_path, tool):
    # Edits that race one another, in other processes and in this one: an
    # Archive opened before them still reads the old file; each edit either
    # lands or says why it wrote nothing.
    archive = write(tmp_path / "a.qrv", archive_bytes(OLD))
    notes = [write(tmp_path / ("n%d.txt" % k), b"note %d" % k) for k in range(5)]
    a = qrv.Archive(archive)
    runs = [subprocess.Popen([os.path.join(os.environ["QRV_TOOLS_DIR"], "qrvedit"), archive,
                              "-a", "TXT", "1%d" % k, notes[k]], stderr=subprocess.PIPE)
            for k in range(4)]
    failed = []

    def edit_here():
        try:
            qrv.edit(archive, [("add", "TXT", 0x14, notes[4])])
        except qrv.Error as error:
            failed.append(str(error))

    here = threading.Thread(target=edit_here)
    here.start()
    landed = set()
    for k, run in enumerate(runs):
        err = run.communicate()[1].decode().splitlines()[1:]
        if run.returncode == 0:
            landed.add(0x10 + k)
        else:
            assert (run.returncode, err) in ((8, [archive + " is being edited by another process; nothing written"]),
                                             (1, [archive + " changed while it was being edited; nothing written"]))
    here.join()
    if not failed:
        landed.add(0x14)
    else:
        assert failed[0] in (archive + " is being edited by another process; nothing written",
                             archive + " changed while it was being edited; nothing written")
    assert {e.id for e in qrv.Archive(archive).entries} == {1, 2, 3} | landed
    assert [a.read(i) for i in (1, 2, 3)] == [b"first", b"second", b"third"]
    a.close()

def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_close_and_with(tmp_path):
    archive = write(tmp_path / "a.qrv", archive_bytes(OLD))
    counting = os.path.isdir("/proc/self/fd")
    before = open_descriptors() if counting else 0
    with qrv.Archive(archive) as a:
        assert not a.closed
        assert a.read(2) == b"second"
        if counting:
            assert open_descriptors() == before + 1
    assert a.closed
    if counting:
        assert open_descriptors() == before
    closed = [lambda: a.read(1), lambda: a.read(99), lambda: a.extract(str(tmp_path)),
              lambda: a.extract(str(tmp_path), type="TXT", id=1)]
    for call in closed:
        with pytest.raises(ValueError, match="^I/O operation on a closed archive$"):
            call()
    a.close()  # twice is fine
    assert a.path == archive and [e.id for e in a.entries] == [1, 2, 3]
    assert os.listdir(tmp_path) == ["a.qrv"]
    # An exception leaves the with block with the archive closed all the same.
    with pytest.raises(KeyError):
        with qrv.Archive(archive) as b:
            raise KeyError
    assert b.closed
    if counting:
        c = qrv.Archive(archive)
        assert open_descriptors() == before + 1
        del c  # the last reference: the destructor closes
        assert open_descriptors() == before


def test_threads_read_and_extract_one_archive_at_once(tmp_path):
    import threading
    resources = [(b"TXT", i, bytes([i]) * (1000 + 37 * i)) for i in range(1, 30)]
    a = qrv.Archive(write(tmp_path / "a.qrv", archive_bytes(resources)))
    start = threading.Barrier(4)
    wrong = []

    def reader(seed):
        start.wait()
        for round in range(40):
            i = (seed * 7 + round * 11) % len(resources) + 1
            if a.read(i) != resources[i - 1][2]:
                wrong.append(("read", i))

    def extractor(seed):
        start.wait()
        for round in range(4):
            out = tmp_path / ("x%d-%d" % (seed, round))
            out.mkdir()
            a.extract(str(out))
            for i, (_, rid, data) in enumerate(resources, 1):
                if (out / ("a%03d-%04x.txt" % (i, rid))).read_bytes() != data:
                    wrong.append(("extract", i))

    threads = [threading.Thread(target=reader, args=(1,)), threading.Thread(target=reader, args=(2,)),
               threading.Thread(target=extractor, args=(1,)), threading.Thread(target=extractor, args=(2,))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []

    # close() while other threads read: each read gives the right bytes or
    # ValueError, never another file's bytes or another error.
    results = []
    go = threading.Barrier(3)
    stop = threading.Event()  # ends the readers should close() fail

    def read_until_closed():
        go.wait()
        while not stop.is_set():
            try:
                results.append(a.read(5) == resources[4][2])
            except ValueError:
                results.append("closed")
                return

    readers = [threading.Thread(target=read_until_closed) for _ in range(2)]
    for thread in readers:
        thread.start()
    go.wait()
    try:
        a.close()
    except BaseException:
        stop.set()
        raise
    finally:
        for thread in readers:
            thread.join()
    assert results.count("closed") == 2
    assert all(results)


# 3 x 2 pixels: opaque red, translucent green, blank; blue, blue, white.
PIXELS = bytes([255, 0, 0, 255, 0, 255, 0, 132, 0, 0, 0, 0,
                0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255, 255])


def test_image_round_trip(tmp_path, tool):
    zgi = qrv.encode_zgi(3, 2, PIXELS)
    image = qrv.decode_zgi(zgi)
    assert (image.width, image.height, image.offset_x) == (3, 2, 0)
    assert len(image.palette) % 4 == 0 and len(image.palette) >= 16
    # The decoder's alpha is the 5-bit one scaled back, so compare as zgiconv does.
    path = write(tmp_path / "p.zgi", zgi)
    status, pam, _ = tool("zgiconv", path)
    assert status == 0 and pam.endswith(image.pixels) and len(image.pixels) == 24
    assert image.pixels[:4] == PIXELS[:4] and image.pixels[8:] == PIXELS[8:]


def test_numpy_view():
    numpy = pytest.importorskip("numpy")
    image = qrv.decode_zgi(qrv.encode_zgi(3, 2, PIXELS))
    assert image.array.shape == (2, 3, 4) and image.array.dtype == numpy.uint8
    assert image.array[1, 2].tolist() == [255, 255, 255, 255]


@pytest.mark.parametrize("data", [
    b"", b"\xa5\x7e\x70\x01", b"\xa5\x7e\x70\x01" + bytes(12), bytes(64), b"\xff" * 64,
])
def test_hostile_images_raise(data, capfd):
    with pytest.raises(qrv.Error):
        qrv.decode_zgi(data)
    assert capfd.readouterr() == ("", "")


def test_truncated_images_never_crash(capfd):
    zgi = qrv.encode_zgi(3, 2, PIXELS)
    for end in range(len(zgi)):
        try:
            qrv.decode_zgi(zgi[:end])
        except qrv.Error:
            pass
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("args", [(0, 1, b""), (2, 2, bytes(15)), (40000, 1, bytes(160000))])
def test_encode_refuses_bad_sizes(args):
    with pytest.raises(ValueError):
        qrv.encode_zgi(*args)


def listing(tool, path):
    status, out, _ = tool("qrvdir", "-j", path)
    assert status == 0
    return json.loads(out)["archives"][0]["entries"]


def test_pack_round_trip_with_the_tools(tmp_path, tool):
    parts = tmp_path / "parts"
    parts.mkdir()
    files = [write(parts / "a.zgi", qrv.encode_zgi(3, 2, PIXELS)),
             write(parts / "b.txt", b"notes\n"), write(parts / "c.bin", b"\0\1\2")]
    ours = str(tmp_path / "py.qrv")
    qrv.pack(ours, files[:2], first_id=0x100)
    theirs = str(tmp_path / "tool.qrv")
    assert tool("qrvpack", "-hid", "100", theirs, *files[:2])[0] == 0
    assert open(ours, "rb").read() == open(theirs, "rb").read()
    # Python's view of an archive the tools wrote equals qrvdir's.
    assert [(e.index, e.type, e.id, e.offset, e.length) for e in qrv.Archive(theirs).entries] == \
        [(e["index"], e["type"], e["id"], e["offset"], e["length"]) for e in listing(tool, theirs)]
    forced = str(tmp_path / "forced.qrv")
    qrv.pack(forced, files, type="DAT")
    assert [(e["type"], e["id"]) for e in listing(tool, forced)] == \
        [("DAT", 18000), ("DAT", 18001), ("DAT", 18002)]


def test_pack_failures(tmp_path, tool, capfd):
    txt = write(tmp_path / "x.txt", b"x")
    out = str(tmp_path / "out.qrv")
    qrv.pack(out, [txt])
    cases = [
        (lambda: qrv.pack(out, [txt]), "Output file %s already exists!" % out),
        (lambda: qrv.pack(str(tmp_path / "n.qrv"), [write(tmp_path / "noext", b"?")]),
         "Could not determine resource type for file %s. Please supply a type with the type "
         "argument." % (tmp_path / "noext")),
        (lambda: qrv.pack(str(tmp_path / "n.qrv"), [txt, str(tmp_path)]),
         "Input file %s is a directory.\nStopping without writing QRV file." % tmp_path),
        (lambda: qrv.pack(str(tmp_path / "n.qrv"), [txt, str(tmp_path / "gone.txt")]), None),
        (lambda: qrv.pack(str(tmp_path / "n.qrv"), []), "No input files"),
        (lambda: qrv.pack(str(tmp_path / "no" / "n.qrv"), [txt]), None),
    ]
    for call, message in cases:
        with pytest.raises(qrv.Error) as caught:
            call()
        if message is not None:
            assert str(caught.value) == message
    assert not os.path.exists(tmp_path / "n.qrv")
    qrv.pack(out, [txt, txt], overwrite=True)
    assert len(qrv.Archive(out).entries) == 2
    assert capfd.readouterr() == ("", "")
    # The same refusals from qrvpack, with the same lines.
    for files in ([txt, str(tmp_path)], [txt, str(tmp_path / "gone.txt")]):
        with pytest.raises(qrv.Error) as caught:
            qrv.pack(str(tmp_path / "n.qrv"), files)
        status, _, err = tool("qrvpack", str(tmp_path / "n.qrv"), *files)
        assert status != 0
        assert err.decode().splitlines()[1:] == str(caught.value).splitlines()
    assert not os.path.exists(tmp_path / "n.qrv")


def test_edit_matches_qrvedit(tmp_path, tool):
    parts = tmp_path / "parts"
    parts.mkdir()
    files = [write(parts / "a.txt", b"first\n"), write(parts / "b.txt", b"second\n"),
             write(parts / "c.txt", b"third\n")]
    archive = str(tmp_path / "a.qrv")
    qrv.pack(archive, files, first_id=0x10)
    new = write(tmp_path / "new.txt", b"a longer replacement\n")
    cases = [
        ([("replace", "TXT", 0x11, new)], ["-r", "TXT", "11", new]),
        ([("delete", "TXT", 0x10), ("add", "TXT", 0x10, new)], ["-d", "TXT", "10", "-a", "TXT", "10", new]),
        ([("replace", "TXT", 0x12, files[2])], ["-r", "TXT", "12", files[2]]),
    ]
    for operations, words in cases:
        ours = str(tmp_path / "py.qrv")
        qrv.edit(archive, operations, output=ours, overwrite=True)
        theirs = str(tmp_path / "tool.qrv")
        assert tool("qrvedit", "-!", "-o", theirs, archive, *words)[0] == 0
        assert open(ours, "rb").read() == open(theirs, "rb").read()
    # Replacing a resource with its own bytes gives the same file, in place.
    before = open(archive, "rb").read()
    qrv.edit(archive, [("replace", "TXT", 0x12, files[2])])
    assert open(archive, "rb").read() == before


def test_edit_failures_leave_the_archive_and_say_what_qrvedit_says(tmp_path, tool, capfd):
    txt = write(tmp_path / "x.txt", b"x")
    archive = str(tmp_path / "a.qrv")
    qrv.pack(archive, [txt], first_id=1)
    before = open(archive, "rb").read()
    (tmp_path / "dir").mkdir()
    gone, folder = str(tmp_path / "gone"), str(tmp_path / "dir")
    cases = [
        ([("delete", "TXT", 2)], ["-d", "TXT", "2"]),
        ([("add", "TXT", 1, txt)], ["-a", "TXT", "1", txt]),
        ([("replace", "TXT", 1, gone)], ["-r", "TXT", "1", gone]),
        ([("replace", "TXT", 1, folder)], ["-r", "TXT", "1", folder]),
    ]
    for operations, words in cases:
        with pytest.raises(qrv.Error) as caught:
            qrv.edit(archive, operations)
        status, out, err = tool("qrvedit", archive, *words)
        assert status != 0 and out == b""
        assert err.decode().splitlines()[1:] == str(caught.value).splitlines()
    with pytest.raises(qrv.Error) as caught:
        qrv.edit(folder, [("delete", "TXT", 1)])
    assert str(caught.value) == "Input file %s is a directory." % folder
    for operations in ([("move", "TXT", 1)], [("delete", "TXT", 1, txt)], [("add", "TXT", 3)]):
        with pytest.raises(ValueError):
            qrv.edit(archive, operations)
    assert open(archive, "rb").read() == before
    assert sorted(os.listdir(tmp_path)) == ["a.qrv", "dir", "x.txt"]
    assert capfd.readouterr().err == ""


def zgi_claiming(width, height):
    """A ZGI of 36 bytes, a file header and an image header, that claims a
    picture of width x height and stores no rows."""
    return (bytes.fromhex("a57e7001" "0000" "0001" "00000010" "00000000") +
            struct.pack(">4xhh4xhh4x", width, height, 0, 0))


def test_pixel_budget(capfd):
    small = qrv.encode_zgi(3, 2, PIXELS)
    refused = [
        (lambda: qrv.decode_zgi(zgi_claiming(32767, 32767)),
         "The ZGI data is 32767 x 32767 pixels, past the budget of 33554432 pixels."),
        (lambda: qrv.decode_zgi(small, max_pixels=5),
         "The ZGI data is 3 x 2 pixels, past the budget of 5 pixels."),
        (lambda: qrv.encode_zgi(3, 2, PIXELS, max_pixels=5),
         "The image is 3 x 2 pixels, past the budget of 5 pixels."),
    ]
    for call, message in refused:
        with pytest.raises(qrv.Error) as caught:
            call()
        assert str(caught.value) == message
    # At the budget, and with a budget past any picture.
    assert qrv.decode_zgi(small, max_pixels=6).pixels == qrv.decode_zgi(small).pixels
    assert qrv.encode_zgi(3, 2, PIXELS, max_pixels=6) == small
    assert qrv.decode_zgi(zgi_claiming(6, 5), max_pixels=2 ** 80).width == 6
    for bad in (0, -1):
        with pytest.raises(ValueError):
            qrv.decode_zgi(small, max_pixels=bad)
        with pytest.raises(ValueError):
            qrv.encode_zgi(3, 2, PIXELS, max_pixels=bad)
    assert capfd.readouterr() == ("", "")


def test_paths_with_null_bytes_are_refused(tmp_path):
    txt = write(tmp_path / "x.txt", b"x")
    archive = str(tmp_path / "a.qrv")
    qrv.pack(archive, [txt], first_id=1)
    before = sorted(os.listdir(tmp_path))
    calls = [
        lambda: qrv.Archive(archive + "\0x"),
        lambda: qrv.Archive(archive).extract(str(tmp_path) + "\0x"),
        lambda: qrv.pack(str(tmp_path / "p.qrv\0.txt"), [txt]),
        lambda: qrv.pack(str(tmp_path / "p.qrv"), [txt + "\0.zgi"]),
        lambda: qrv.edit(archive + "\0x", [("delete", "TXT", 1)]),
        lambda: qrv.edit(archive, [("replace", "TXT", 1, txt + "\0x")]),
        lambda: qrv.edit(archive, [("delete", "TXT", 1)], output=str(tmp_path / "w.qrv\0.txt")),
    ]
    for call in calls:
        with pytest.raises(ValueError):
            call()
    assert sorted(os.listdir(tmp_path)) == before


def test_ids_past_32_bits_are_value_errors(tmp_path):
    txt = write(tmp_path / "x.txt", b"x")
    archive = str(tmp_path / "a.qrv")
    qrv.pack(archive, [txt], first_id=0xFFFFFFFF)
    assert [e.id for e in qrv.Archive(archive).entries] == [0xFFFFFFFF]
    before = open(archive, "rb").read()
    for bad in (2 ** 32, -2 ** 31 - 1, 2 ** 70):
        for call in (lambda: qrv.pack(str(tmp_path / "p.qrv"), [txt], first_id=bad),
                     lambda: qrv.Archive(archive).extract(str(tmp_path), type="TXT", id=bad),
                     lambda: qrv.edit(archive, [("delete", "TXT", bad)])):
            with pytest.raises(ValueError):
                call()
    assert open(archive, "rb").read() == before
    # The same 32 bits, read signed, name the same resource.
    qrv.edit(archive, [("add", "TXT", -2 ** 31, txt), ("delete", "TXT", -1)])
    assert [e.id for e in qrv.Archive(archive).entries] == [0x80000000]


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")
def test_fifos_and_directories_are_refused_at_once(tmp_path):
    import subprocess
    import sys
    fifo = str(tmp_path / "pipe.qrv")
    os.mkfifo(fifo)
    archive = str(tmp_path / "a.qrv")
    qrv.pack(archive, [write(tmp_path / "x.txt", b"x")], first_id=1)
    # Run apart, so that a call that blocks on the FIFO ends in a timeout
    # instead of hanging the tests.
    script = """
import sys
import qrv
fifo, archive, out = sys.argv[1:]
for call in (lambda: qrv.Archive(fifo),
             lambda: qrv.Archive(out),
             lambda: qrv.pack(out + "/p.qrv", [fifo], type="DAT"),
             lambda: qrv.edit(archive, [("replace", "TXT", 1, fifo)]),
             lambda: qrv.edit(fifo, [("delete", "TXT", 1)])):
    try:
        call()
        print("no error")
    except qrv.Error as error:
        print(error)
"""
    done = subprocess.run([sys.executable, "-c", script, fifo, archive, str(tmp_path)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    not_regular = "Input file %s is not a regular file.\n" % fifo
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.decode() == (not_regular + "Input file %s is a directory.\n" % tmp_path +
                                    not_regular * 3)


def big_zgi():
    """A picture of 4096 x 2048 two-colour pixels, a few tenths of a second
    to decode."""
    row = bytes([255, 0, 0, 255, 0, 0, 255, 255] * 2048)
    return qrv.encode_zgi(4096, 2048, row * 2048)


def test_threads_get_their_own_messages_and_results(capfd):
    import threading
    long_failing = big_zgi()[:-3]  # the last row cut short: fails after decoding the rest
    with pytest.raises(qrv.Error) as caught:
        qrv.decode_zgi(long_failing)
    long_message = str(caught.value)
    small = qrv.encode_zgi(3, 2, PIXELS)
    small_message = "The ZGI data is 3 x 2 pixels, past the budget of 5 pixels."
    start = threading.Barrier(2)
    finished = threading.Event()
    seen = {"long": [], "short": []}

    def long_calls():
        start.wait()
        for _ in range(4):
            try:
                qrv.decode_zgi(long_failing)
                seen["long"].append("no error")
            except qrv.Error as error:
                seen["long"].append(str(error))
        finished.set()

    def short_calls():
        # Failing and working calls over and over while the long ones run,
        # each installing and removing its own message collection.
        start.wait()
        while not finished.is_set():
            try:
                qrv.decode_zgi(small, max_pixels=5)
                seen["short"].append("no error")
            except qrv.Error as error:
                seen["short"].append(str(error))
            seen["short"].append(qrv.encode_zgi(3, 2, PIXELS) == small)

    threads = [threading.Thread(target=long_calls), threading.Thread(target=short_calls)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert seen["long"] == [long_message] * 4
    assert len(seen["short"]) >= 2
    assert set(seen["short"]) == {small_message, True}
    assert capfd.readouterr() == ("", "")


def test_other_threads_run_while_a_picture_decodes():
    import sys
    import threading
    import time
    zgi = big_zgi()
    state = {"inside": False, "stop": False, "seen": 0}

    def watch():
        # Sleeps between looks, so that it takes the interpreter's lock only
        # when the thread that holds it lets it go.
        while not state["stop"]:
            if state["inside"]:
                state["seen"] += 1
            time.sleep(0.0005)

    # With a switch interval far longer than the test, the watcher can run
    # only when the decoding thread releases the lock of its own accord: the
    # assignments around the call do not, so the watcher sees "inside" only
    # if the decode itself runs without the lock.
    interval = sys.getswitchinterval()
    watcher = threading.Thread(target=watch)
    watcher.start()
    sys.setswitchinterval(1000)
    try:
        for _ in range(50):
            state["inside"] = True
            qrv.decode_zgi(zgi)
            state["inside"] = False
            if state["seen"]:
                break
    finally:
        sys.setswitchinterval(interval)
        state["stop"] = True
        watcher.join()
    assert state["seen"] > 0


def test_pictures_for_zgi_resources_as_qrvedit(tmp_path, tool):
    archive = str(tmp_path / "a.qrv")
    qrv.pack(archive, [write(tmp_path / "p.zgi", qrv.encode_zgi(3, 2, PIXELS)),
                       write(tmp_path / "n.txt", b"notes\n")], first_id=0x12340001)
    ppm = write(tmp_path / "new.ppm", b"P6\n2 1\n255\n" + bytes([0, 255, 0, 255, 255, 255]))
    ours, theirs = str(tmp_path / "py.qrv"), str(tmp_path / "tool.qrv")
    qrv.edit(archive, [("replace", "ZGI", 0x12340001, ppm), ("add", "ZGI", 5, ppm)], output=ours)
    status, _, err = tool("qrvedit", archive, "-o", theirs, "-r", "ZGI", "12340001", ppm,
                          "-a", "ZGI", "5", ppm)
    assert status == 0
    assert open(ours, "rb").read() == open(theirs, "rb").read()
    assert qrv.decode_zgi(qrv.Archive(ours).read(3)).pixels == bytes([0, 255, 0, 255] + [255] * 4)
    # A note is no picture: refused as qrvedit refuses it, or stored with raw.
    note = str(tmp_path / "n.txt")
    with pytest.raises(qrv.Error) as caught:
        qrv.edit(archive, [("replace", "ZGI", 0x12340001, note)])
    status, _, err = tool("qrvedit", archive, "-r", "ZGI", "12340001", note)
    assert status == 3
    assert err.decode().splitlines()[1:] == str(caught.value).splitlines()
    qrv.edit(archive, [("replace", "ZGI", 0x12340001, note)], raw=True)
    assert qrv.Archive(archive).read(1) == b"notes\n"


def test_update_from_a_folder_as_qrvedit(tmp_path, tool):
    archive = str(tmp_path / "a.qrv")
    qrv.pack(archive, [write(tmp_path / "p.zgi", qrv.encode_zgi(3, 2, PIXELS)),
                       write(tmp_path / "n.txt", b"notes\n")], first_id=0x12340001)
    parts = str(tmp_path / "parts")
    assert tool("qrvunpack", "-m", "-png", "-d", parts, archive)[0] == 0
    assert sorted(os.listdir(parts)) == ["a.manifest.json", "a001-0001.png", "a002-0002.txt"]
    before = open(archive, "rb").read()
    # Nothing changed: nothing written, and False.
    assert qrv.edit(archive, [("update", parts)]) is False
    assert open(archive, "rb").read() == before
    # A changed note and picture give the bytes qrvedit gives.
    write(tmp_path / "parts" / "a002-0002.txt", b"new notes\n")
    # (a PPM under the PNG's name: pictures are known by their signature)
    write(tmp_path / "parts" / "a001-0001.png",
          b"P6\n2 1\n255\n" + bytes([0, 255, 0, 255, 255, 255]))
    ours, theirs = str(tmp_path / "py.qrv"), str(tmp_path / "tool.qrv")
    assert qrv.edit(archive, [("update", parts)], output=ours) is True
    assert tool("qrvedit", archive, "-o", theirs, "-u", parts)[0] == 0
    assert open(ours, "rb").read() == open(theirs, "rb").read()
    assert qrv.Archive(ours).read(2) == b"new notes\n"
    # The same refusal lines as qrvedit: the archive changed since.
    qrv.edit(archive, [("replace", "TXT", 0x12340002, str(tmp_path / "p.zgi"))])
    with pytest.raises(qrv.Error) as caught:
        qrv.edit(archive, [("update", parts)])
    status, _, err = tool("qrvedit", archive, "-u", parts)
    assert status == 2
    assert err.decode().splitlines()[1:] == str(caught.value).splitlines()
