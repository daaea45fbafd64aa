"""Layout files as another writer makes them, and a reader that shares no
code with the program.

usage: bundle_files.py inspect FILE   prints what a reader finds, as JSON
       bundle_files.py write FILE     writes a layout file
       bundle_files.py cases DIR      writes damaged and hostile files
"""
import io
import json
import os
import struct
import sys
import zipfile

from PIL import Image


def inspect(path):
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        text = z.read("layout.json").decode("ascii")
        pairs = json.loads(text, object_pairs_hook=lambda p: p)
        doc = dict(pairs)
        screens = [dict(s) for s in doc["screens"]]
        configs = [dict(c) for c in doc["configs"]]
        pictures = []
        for i in range(len(screens)):
            with Image.open(io.BytesIO(z.read(f"screen_{i}.jpg"))) as image:
                pictures.append({"format": image.format, "mode": image.mode,
                                 "size": list(image.size),
                                 "centre": list(image.getpixel((image.width // 2,
                                                                image.height // 2)))})
        parsed = json.loads(text)
    print(json.dumps({
        "entries": [i.filename for i in infos],
        "deflated": all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos),
        "keys": [k for k, _ in pairs],
        "platform": doc["platform"],
        "units": doc.get("units"),
        "screen_keys": [[k for k, _ in s] for s in doc["screens"]],
        "config_keys": [[k for k, _ in c] for c in doc["configs"]],
        "window_keys": [[k for k, _ in w] for c in configs for w in c["windows"]],
        "as_python_writes_it": json.dumps(parsed, indent=2) == text,
        "titles": [dict(w)["title"] for c in configs for w in c["windows"]],
        "pictures": pictures,
    }))


def jpeg(size, colour):
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, "JPEG", quality=85)
    return out.getvalue()


def layout(screens=1, configs=None, **extra):
    doc = {"captured_at": "2024-05-01T10:20:30",
           "screens": [{"index": i, "x": 1920 * i, "y": 0, "w": 1920, "h": 1080}
                       for i in range(screens)],
           "configs": configs if configs is not None else [
               {"name": "Mix Full", "marker_number": 11, "windows": [
                   {"title": "Mix: Reel 1", "x": 10, "y": 20.5, "w": 800, "h": 600,
                    "screen": 0, "zoomed": True}]}],
           "app": "VeiloRendavo", "version": 1, "platform": "darwin"}
    doc.update(extra)
    return doc


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


def write(path):
    doc = layout(screens=2, configs=[
        {"name": "Edit Wide", "marker_number": 10, "windows": [
            {"title": "Edit: Réel 1 — Mix", "x": -25, "y": 33.5, "w": 1100, "h": 960,
             "screen": 0, "zoomed": False},
            {"title": "DX Boom: EQ3 7-Band", "x": 2000, "y": 560, "w": 400, "h": 300,
             "screen": 1}]},
        {"name": "Empty", "marker_number": 12, "windows": []}])
    write_zip(path, [("layout.json", json.dumps(doc, indent=2)),
                     ("screen_0.jpg", jpeg((64, 36), (200, 40, 40))),
                     ("screen_1.jpg", jpeg((48, 30), (40, 40, 200)))])


def set_size(path, name, size):
    """Rewrites the uncompressed size the archive claims for one entry."""
    data = bytearray(open(path, "rb").read())
    encoded = name.encode()
    for signature, size_at, name_at in ((b"PK\x03\x04", 22, 30), (b"PK\x01\x02", 24, 46)):
        at = data.find(signature)
        while at >= 0:
            length = struct.unpack_from("<H", data, at + name_at - (4 if signature == b"PK\x03\x04" else 18))[0]
            if data[at + name_at:at + name_at + length] == encoded:
                struct.pack_into("<I", data, at + size_at, size)
            at = data.find(signature, at + 4)
    open(path, "wb").write(data)


def huge_jpeg(width, height):
    """A small JPEG whose header claims width x height."""
    data = bytearray(jpeg((16, 16), (0, 0, 0)))
    at = data.find(b"\xff\xc0")
    struct.pack_into(">HH", data, at + 5, height, width)
    return bytes(data)


def cases(folder):
    def case(name, entries):
        write_zip(os.path.join(folder, name), entries)
        return os.path.join(folder, name)

    good = json.dumps(layout(), indent=2)
    picture = jpeg((32, 18), (30, 200, 30))
    # Refused.
    open(os.path.join(folder, "not_a_zip"), "w").write("just text")
    case("no_layout", [("readme.txt", "hello")])
    case("layout_elsewhere", [("../layout.json", good), ("sub/layout.json", good)])
    case("not_an_object", [("layout.json", "[1, 2]")])
    case("no_screens", [("layout.json", json.dumps({"configs": []}))])
    case("no_configs", [("layout.json", json.dumps({"screens": []}))])
    case("window_without_title", [("layout.json", json.dumps(layout(configs=[
        {"name": "A", "marker_number": 1, "windows": [
            {"x": 1, "y": 2, "w": 3, "h": 4, "screen": 0}]}])))])
    set_size(case("layout_claims_huge", [("layout.json", good)]), "layout.json", 0xFFFFFFF0)
    set_size(case("layout_grows", [("layout.json", good + " " * 4_000_000)]),
             "layout.json", len(good))
    case("layout_over_16_mib", [("layout.json", good + " " * (16 * 1024 * 1024))])
    set_size(case("picture_claims_huge", [("layout.json", good), ("screen_0.jpg", picture)]),
             "screen_0.jpg", 0xFFFFFFF0)
    set_size(case("picture_grows", [("layout.json", good),
                                    ("screen_0.jpg", picture + b"\0" * 4_000_000)]),
             "screen_0.jpg", len(picture))
    case("picture_over_40_megapixels", [("layout.json", good),
                                        ("screen_0.jpg", huge_jpeg(8000, 5001))])
    case("too_many_screens", [("layout.json", json.dumps(layout(screens=65)))])
    case("too_many_configs", [("layout.json", json.dumps(layout(configs=[
        {"name": str(i), "marker_number": i, "windows": []} for i in range(1001)])))])
    case("too_many_windows", [("layout.json", json.dumps(layout(configs=[
        {"name": "A", "marker_number": 1, "windows": [
            {"title": str(i), "x": 0, "y": 0, "w": 10, "h": 10, "screen": 0}
            for i in range(1001)]}])))])
    window = '{"title": "W", "x": %s, "y": 0, "w": 10, "h": 10, "screen": 0}'
    for name, x in (("infinite", "1e999"), ("nan", "NaN"), ("absurd", "1000001.0"),
                    ("absurd_negative", "-2e6")):
        case(f"coordinate_{name}", [("layout.json", '{"screens": [], "configs": [{"name": "A", '
                                     '"marker_number": 1, "windows": [%s]}]}' % (window % x))])
    case("window_without_area", [("layout.json", json.dumps(layout(configs=[
        {"name": "A", "marker_number": 1, "windows": [
            {"title": "W", "x": 0, "y": 0, "w": 0, "h": 10, "screen": 0}]}])))])
    case("screen_without_area", [("layout.json", json.dumps(layout() | {"screens": [
        {"index": 0, "x": 0, "y": 0, "w": 0, "h": 1080}]}))])
    case("screen_index_twice", [("layout.json", json.dumps(layout() | {"screens": [
        {"index": 0, "x": 0, "y": 0, "w": 1920, "h": 1080},
        {"index": 0, "x": 1920, "y": 0, "w": 1920, "h": 1080}]}))])
    measured = [{"index": 0, "x": 0, "y": 0, "w": 1440, "h": 900, "scale": 2.0,
                 "usable": {"x": 0, "y": 25, "w": 1440, "h": 800}}]
    for name, units, screens in (
            ("units_unknown", "inches", measured),
            ("units_not_text", 1, measured),
            ("scale_missing", "points", [{k: v for k, v in measured[0].items() if k != "scale"}]),
            ("scale_absurd", "points", [measured[0] | {"scale": 100}]),
            ("scale_zero", "pixels", [measured[0] | {"scale": 0}]),
            ("usable_not_an_object", "points", [measured[0] | {"usable": [0, 25, 1440, 800]}]),
            ("usable_off_screen", "points",
             [measured[0] | {"usable": {"x": 0, "y": 25, "w": 1440, "h": 900}}]),
            ("usable_without_area", "points",
             [measured[0] | {"usable": {"x": 0, "y": 25, "w": 1440, "h": 0}}])):
        case(name, [("layout.json", json.dumps(layout(units=units) | {"screens": screens}))])
    case("deep_nesting", [("layout.json", '{"screens": ' + "[" * 100000 + "]" * 100000 + "}")])
    # Read, with what is missing or damaged put right.
    case("window_on_unlisted_screen", [("layout.json", json.dumps(layout(configs=[
        {"name": "A", "marker_number": 1, "windows": [
            {"title": "W", "x": 0, "y": 0, "w": 10, "h": 10, "screen": 3}]}]))),
                                       ("screen_0.jpg", picture)])
    case("screens_out_of_order", [("layout.json", json.dumps(layout() | {"screens": [
        {"index": 1, "x": 1920, "y": 0, "w": 1280, "h": 800},
        {"index": 0, "x": 0, "y": 0, "w": 1920, "h": 1080}]})),
                                  ("screen_0.jpg", picture),
                                  ("screen_1.jpg", jpeg((32, 18), (40, 40, 200)))])
    case("fractional_screens", [("layout.json", json.dumps(layout() | {"screens": [
        {"index": 0, "x": 0.4, "y": -0.6, "w": 1919.6, "h": 1080.2}]})),
                                ("screen_0.jpg", picture)])
    case("no_captured_at", [("layout.json", json.dumps(
        {k: v for k, v in layout().items() if k != "captured_at"})), ("screen_0.jpg", picture)])
    case("other_version", [("layout.json", json.dumps(layout(version=2, platform="win32",
                                                             extra={"a": 1}))),
                           ("screen_0.jpg", picture), ("notes.txt", "more")])
    case("second_picture_missing", [("layout.json", json.dumps(layout(screens=2))),
                                    ("screen_0.jpg", picture)])
    case("picture_damaged", [("layout.json", good), ("screen_0.jpg", picture[:40])])
    case("picture_not_jpeg", [("layout.json", good), ("screen_0.jpg", b"GIF89a" + b"\0" * 64)])
    case("picture_elsewhere", [("layout.json", good), ("../screen_0.jpg", picture),
                               ("/tmp/screen_0.jpg", picture)])
    case("measured_from_windows", [("layout.json", json.dumps(layout(
        platform="win32", units="pixels") | {"screens": [
            {"index": 0, "x": 0, "y": 0, "w": 1920, "h": 1080, "scale": 1.25,
             "usable": {"x": 0, "y": 0, "w": 1920, "h": 1032}},
            {"index": 1, "x": 1920, "y": 0, "w": 3840, "h": 2160, "scale": 2}]})),
                                   ("screen_0.jpg", picture)])
    case("units_ignored_without_units", [("layout.json", json.dumps(layout() | {"screens": [
        {"index": 0, "x": 0, "y": 0, "w": 1920, "h": 1080, "scale": "big"}]})),
                                         ("screen_0.jpg", picture)])
    case("zoomed_missing", [("layout.json", json.dumps(layout(configs=[
        {"name": "A", "marker_number": 1, "windows": [
            {"title": "W", "x": 1, "y": 2, "w": 3, "h": 4, "screen": 0}]}]))),
                            ("screen_0.jpg", picture)])


if __name__ == "__main__":
    {"inspect": inspect, "write": write, "cases": cases}[sys.argv[1]](sys.argv[2])
