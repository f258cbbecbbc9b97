"""Writes the seed corpus of every fuzz target, from the cases and generated models of the tests.

usage: python3 seeds.py OUT_DIR STREAM_ASSETS_DIR QUALITY_MODELS_DIR

Each target's seeds go to OUT_DIR/<target>/. The layouts are those the harnesses read (fuzz_input.h:
little-endian fields, strings of an 8-bit length, pixel patches of a 16-bit length).
"""
import glob
import json
import os
import struct
import sys


def text(value):
    data = value.encode()
    return struct.pack("<B", len(data)) + data


def patch(data=b""):
    return struct.pack("<H", len(data)) + data


def pixels(mode, x=0.0, y=0.0, zoom=1.0):
    """A pixel source: mode 1 is a view of the shelf at (x, y) (fractions of the scene)."""
    return struct.pack("<Bfff", mode, x, y, zoom)


def write(out_dir, target, seeds):
    folder = os.path.join(out_dir, target)
    os.makedirs(folder, exist_ok=True)
    for old in glob.glob(os.path.join(folder, "*")):
        os.remove(old)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def model_seeds(stream_assets, quality_models):
    stream = {os.path.basename(p): read(p) for p in glob.glob(os.path.join(stream_assets, "*.onnx"))}
    quality = {os.path.basename(p): read(p) for p in glob.glob(os.path.join(quality_models, "*.onnx"))}
    loaders = {"best_int8": 0, "xfeat": 1, "lighterglue": 2}
    stream_seeds = {}
    for name, data in stream.items():
        for prefix, loader in loaders.items():
            if name.startswith(prefix) or name == "garbage.onnx":
                stream_seeds[f"{loader}-{name}"] = bytes([loader]) + data
    quality_seeds = {}
    for name, data in quality.items():
        if not name.startswith("unet"):
            quality_seeds[f"0-{name}"] = b"\0" + data
        if not name.startswith("yolo"):
            quality_seeds[f"1-{name}"] = b"\1" + data
    signature_seeds = {**stream, **quality}
    return stream_seeds, quality_seeds, signature_seeds


def config_seeds(stream_assets):
    """The tests' configurations: the two assets, then variants their construction tests refuse."""
    sift = json.loads(read(os.path.join(stream_assets, "stream_pano_config.json")))
    learned = json.loads(read(os.path.join(stream_assets, "learned", "stream_pano_config.json")))
    variants = {
        "sift": sift,
        "learned": learned,
        "missing-key": {k: v for k, v in sift.items() if k != "thresh_score"},
        "boolean-refine": {**sift, "refine_homography": True},
        "float-width": {**sift, "feature_width": 320.0},
        "negative-keyframes": {**sift, "max_num_keyframes": -1},
        "huge-panorama": {**sift, "max_pano_width": 100000},
        "text-sizes": {**sift, "feature_height": "240 pixels"},
        "unknown-detector": {**sift, "feature_detector_type": "ORB"},
        "nested": {**sift, "extra": {"a": [1, 2, None]}},
    }
    seeds = {}
    for name, config in variants.items():
        document = json.dumps(config).encode()
        seeds[f"buffer-{name}"] = b"\0" + document
        seeds[f"file-{name}"] = b"\1" + document
    seeds["buffer-truncated"] = b"\0" + json.dumps(sift).encode()[:40]
    seeds["null-buffer"] = b"\2" + json.dumps(sift).encode()
    return seeds


def stream_frame(kind, fmt, width, height, orientation, timestamp, source, data=b""):
    return (struct.pack("<Biiiiqffffffq", kind, fmt, width, height, orientation, timestamp,
                        0.1, 9.8, 0.2, 0.01, 0.02, 0.03, timestamp) + source + patch(data))


def frame_seeds():
    """A hand-held sweep as the intake and sweep tests feed it (at a quarter of a 1280 x 720 preview's
    pixels, for speed), and the records they refuse."""
    seeds = {}
    for engine in (0, 1):
        for end in (0, 1):
            sweep = b"".join(stream_frame(0, 0, 640, 360, 90, 33 * (i + 1), pixels(1, 0.1 + 0.02 * i, 0.2, 0.0))
                             for i in range(5))
            seeds[f"sweep-nv21-{engine}-{end}"] = struct.pack("<BB", engine, end) + sweep
        bgr = b"".join(stream_frame(0, 4, 640, 480, 0, 100 * (i + 1), pixels(1, 0.3 + 0.03 * i, 0.3, 1.5))
                       for i in range(4))
        seeds[f"sweep-bgr-{engine}"] = struct.pack("<BB", engine, 1) + bgr
    nv12 = b"".join(stream_frame(0, 1, 320, 240, 0, 50 * (i + 1), pixels(1, 0.5 + 0.02 * i, 0.5, 0.5))
                    for i in range(3))
    seeds["sweep-nv12"] = struct.pack("<BB", 0, 1) + nv12
    refused = [
        stream_frame(1, 0, 64, 48, 0, 1, pixels(0)),
        stream_frame(2, 0, 64, 48, 0, 2, pixels(1, 0.2, 0.2, 0.0)),
        stream_frame(3, 0, 64, 48, 0, 3, pixels(0)),
        stream_frame(0, 2, 64, 48, 0, 4, pixels(0)),
        stream_frame(0, 0, 63, 48, 0, 5, pixels(0)),
        stream_frame(0, 4, 2, 2, 0, 6, pixels(0), b"\1\2\3"),
        stream_frame(0, 0, -4, 48, 0, 7, pixels(0)),
    ]
    seeds["refused-records"] = struct.pack("<BB", 0, 0) + b"".join(refused)
    return seeds


def snap_call(action, width, height, orientation, index, source, fmt=2, flags=0, data=b""):
    return (struct.pack("<iiiiii", action, width, height, fmt, orientation, index) + text(f"uuid-{index}") +
            text("T") + struct.pack("<B", flags) + source + patch(data))


def snap_seeds():
    """The facade tests' calls: snaps along a sweep with tracking between them, delete, info, reset."""
    seeds = {}
    # Snaps 90 shelf pixels apart, each after a preview a third of the way there, zoomed a little so that
    # the tracker keeps it (as the facade's snap tests do).
    calls = [snap_call(1, 360, 640, 90, 0, pixels(1, 0.2, 0.2, 1.0))]
    for i in range(1, 4):
        calls.append(snap_call(0, 360, 640, 90, 100 * i, pixels(1, 0.2 + 0.03 * i - 0.01, 0.2, 1.01)))
        calls.append(snap_call(1, 360, 640, 90, i, pixels(1, 0.2 + 0.03 * i, 0.2, 1.0)))
    calls += [snap_call(4, 360, 640, 90, 9, pixels(1, 0.29, 0.2, 1.0))]
    seeds["sweep"] = b"".join(calls)
    seeds["sweep-delete"] = b"".join(calls[:5] + [snap_call(2, 360, 640, 90, 8, pixels(1, 0.3, 0.2, 1.0), flags=1),
                                                  snap_call(4, 360, 640, 90, 9, pixels(1, 0.3, 0.2, 1.0))])
    seeds["plain-orientation"] = b"".join(
        snap_call(a, 640, 360, 0, i, pixels(1, 0.4 + 0.01 * i, 0.3, 1.0 + 0.01 * (a == 0)))
        for i, a in enumerate([1, 0, 1, 0, 1, 3, 1]))
    seeds["refused"] = b"".join([
        snap_call(0, 10, 640, 90, 1, pixels(0)),
        snap_call(0, 361, 640, 90, 2, pixels(0)),
        snap_call(0, 360, 640, 180, 3, pixels(0)),
        snap_call(0, 360, 640, 90, 4, pixels(0), fmt=17),
        snap_call(7, 360, 640, 90, 5, pixels(1, 0.1, 0.1, 1.0)),
        snap_call(2, 360, 640, 90, 6, pixels(1, 0.1, 0.1, 1.0)),
        snap_call(0, 12, 400, 0, 7, pixels(0)),
    ])
    return seeds


def capture_seed(flags, pano, preview, reading, frames):
    data = text("") + text("") + text("") + struct.pack("<Biiii", flags, *pano, *preview)
    data += struct.pack("<B", len(reading)) + struct.pack(f"<{len(reading)}f", *reading)
    return data + b"".join(source + patch() for source in frames)


def capture_seeds():
    """The life-cycle tests' configurations: a phone's preview and panorama, and the ones init refuses."""
    identity = [1, 0, 0, 0, 1, 0, 0, 0, 1]
    still = [pixels(1, 0.3, 0.3, 1.0)] * 4
    return {
        "phone-free": capture_seed(0b1111, (600, 400), (480, 640), identity, still),
        "phone-guided": capture_seed(0b1011, (600, 400), (960, 1280), identity, still[:2]),
        "gravity-only": capture_seed(0b0110, (1920, 1080), (480, 640), [0, 9.8, 0], still[:1]),
        "no-sensor": capture_seed(0, (600, 400), (480, 640), [], []),
        "aspect": capture_seed(3, (600, 400), (1080, 1280), identity, []),
        "odd-preview": capture_seed(3, (600, 400), (963, 1284), identity, []),
        "tiny-panorama": capture_seed(7, (1, 1), (480, 640), identity, still[:1]),
    }


def evaluate_seeds():
    """The evaluator tests' photos: shelf views at the detector's and segmenter's sizes, and refusals."""
    def photo(width, height, stride, angle, area, source, data=b""):
        return struct.pack("<iiIff", width, height, stride, angle, area) + source + data
    return {
        "shelf": photo(640, 480, 0, 10.0, 0.3, pixels(1, 0.2, 0.1, 1.0)),
        "shelf-padded-rows": photo(300, 200, 1400, 10.0, 0.3, pixels(1, 0.6, 0.3, 2.0)),
        "portrait": photo(240, 640, 0, 5.0, 0.5, pixels(1, 0.1, 0.0, 0.5)),
        "one-pixel": photo(1, 1, 0, 10.0, 0.3, pixels(0), b"\xff\x00\x00\xff"),
        "zero-thresholds": photo(64, 64, 0, 0.0, 0.0, pixels(0), bytes(range(256))),
        "nan-thresholds": photo(64, 64, 0, float("nan"), float("inf"), pixels(1, 0.5, 0.5, 0.0)),
        "short-stride": photo(64, 64, 100, 10.0, 0.3, pixels(0)),
        "no-pixels": photo(0, 480, 0, 10.0, 0.3, pixels(0)),
    }


def main(out_dir, stream_assets, quality_models):
    stream_models, quality_models_seeds, signatures = model_seeds(stream_assets, quality_models)
    write(out_dir, "onnx_signature", signatures)
    write(out_dir, "quality_model", quality_models_seeds)
    write(out_dir, "stream_model", stream_models)
    write(out_dir, "stream_config", config_seeds(stream_assets))
    write(out_dir, "stream_frame", frame_seeds())
    write(out_dir, "snap_input", snap_seeds())
    write(out_dir, "capture_config", capture_seeds())
    write(out_dir, "quality_evaluate", evaluate_seeds())


if __name__ == "__main__":
    main(*sys.argv[1:4])
