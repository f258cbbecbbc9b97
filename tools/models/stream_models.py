"""Writes the streaming stitcher's ONNX test models into OUTPUT_DIR.

The real networks are not part of the system. These small models honour the same contracts (tensor
names, shapes, layouts, value ranges) and compute answers a test can predict:

  xfeat_2048_1280x720_fp16.onnx  keypoints on an 8-pixel grid (cell centres), descriptors = the cell's
                                 grey patch made zero-mean and unit-length, scores = the patch variance
  lighterglue_L3_fp16.onnx       pairs every keypoint of image 0 with its best descriptor in image 1 by
                                 dual softmax: mutual nearest neighbours score about 1, others at most 0.5
  best_int8.onnx                 anchors on a 16-pixel grid in four sizes; class 0 scores a bright box on
                                 a dark ring, class 1 a dark box on a bright ring

and broken variants that a loader or decoder must refuse:

  garbage.onnx                          random bytes
  xfeat_descriptor_width_32.onnx        descriptors of 32 values instead of 64
  xfeat_mismatched_counts.onnx          a quarter as many scores as keypoints
  lighterglue_indices_out_of_range.onnx  image-1 indices shifted past any keypoint list
  best_int8_rank2.onnx                  "output0" of rank 2 instead of 3

Beside them, the application's configuration asset "stream_pano_config.json" (SIFT features at 640 x 480
matched by brute force), and a folder learned/ holding a second asset set: a configuration of the learned
models (XFEATURE + LIGHTGLUE at a 240 x 320 feature size, where the test models match a sweep that moves by
whole cells) with copies of the three models.

Every model is deterministic, opset 11, IR version 7, and uses only operators OpenCV 4.6's ONNX
importer runs. The matcher scales the product of two inputs, which that importer drops when layer
fusion is on: the runtime turns fusion off.
"""
import json
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 11
CELL = 8  # XFeat stand-in: one keypoint per 8 x 8 cell
DESCRIPTOR_EPS = 1e-6  # keeps a flat patch's descriptor at zero instead of NaN
SIMILARITY_SCALE = 20.0  # LightGlue stand-in: sharpness of the dual softmax
DETECTOR_INPUT = 320
ANCHOR_STRIDE = 16
ANCHOR_SIZES = [(32, 32), (64, 96), (96, 64), (128, 128)]  # width, height
RING = 8  # width of the ring around an anchor box that must contrast with it
OUT_OF_RANGE_OFFSET = 65536.0


class Graph:
    """Collects nodes and initialisers; every helper returns the name of its output tensor."""

    def __init__(self):
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, stem):
        self.count += 1
        return f"{stem}_{self.count}"

    def const(self, array, stem="c"):
        name = self.name(stem)
        self.initializers.append(numpy_helper.from_array(np.asarray(array), name))
        return name

    def op(self, op_type, inputs, output=None, **attrs):
        output = output or self.name(op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [output], **attrs))
        return output

    def conv(self, x, weights, bias=None, output=None, **attrs):
        inputs = [x, self.const(np.asarray(weights, np.float32), "w")]
        if bias is not None:
            inputs.append(self.const(np.asarray(bias, np.float32), "b"))
        return self.op("Conv", inputs, output, kernel_shape=list(np.shape(weights)[2:]), **attrs)

    def reshape(self, x, shape, output=None):
        return self.op("Reshape", [x, self.const(np.array(shape, np.int64), "shape")], output)

    def model(self, name, inputs, outputs):
        graph = helper.make_graph(self.nodes, name, inputs, outputs, self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
        model.ir_version = 7
        onnx.checker.check_model(model)
        return model


def grey(g, images):
    return g.conv(images, np.array([0.299, 0.587, 0.114], np.float32).reshape(1, 3, 1, 1))


def rows_of(g, x, channels, output):
    """[1, C, h, w] -> [h * w, C]: one row per grid cell, cells in row-major order."""
    flat = g.reshape(x, [1, channels, -1])
    cells = g.op("Transpose", [flat], perm=[0, 2, 1])
    return g.reshape(cells, [-1, channels], output)


def xfeat(descriptor_width=64, score_cells=1):
    g = Graph()
    images = helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, "H", "W"])
    luma = grey(g, "images")

    # Pixel ramps 0, 1, 2, ... along x and y, averaged over each cell: (8c + 3.5, 8r + 3.5). OpenCV's
    # CumSum is only sound along the last axis, so the y ramp is counted on the transposed image.
    ones = g.conv(luma, np.zeros((1, 1, 1, 1), np.float32), [1.0])
    last_axis = g.const(np.array(3, np.int64), "axis")
    along_x = g.op("CumSum", [ones, last_axis])
    along_y = g.op("Transpose", [g.op("CumSum", [g.op("Transpose", [ones], perm=[0, 1, 3, 2]), last_axis])],
                   perm=[0, 1, 3, 2])
    ramps = []
    for counted in (along_x, along_y):
        from_zero = g.conv(counted, np.ones((1, 1, 1, 1), np.float32), [-1.0])
        ramps.append(g.op("AveragePool", [from_zero], kernel_shape=[CELL, CELL], strides=[CELL, CELL]))
    positions = g.op("Concat", ramps, axis=1)

    # One channel per patch pixel (row-major inside the cell), then zero mean and unit length.
    picks = np.zeros((descriptor_width, 1, CELL, CELL), np.float32)
    for k in range(descriptor_width):
        picks[k, 0, k // CELL, k % CELL] = 1.0
    patches = g.conv(luma, picks, strides=[CELL, CELL])
    mean = g.conv(patches, np.full((descriptor_width, descriptor_width, 1, 1), 1.0 / descriptor_width, np.float32))
    centred = g.op("Sub", [patches, mean])
    squares = g.op("Mul", [centred, centred])
    energy = g.conv(squares, np.ones((descriptor_width, descriptor_width, 1, 1), np.float32),
                    np.full(descriptor_width, DESCRIPTOR_EPS, np.float32))
    inverse_length = g.op("Pow", [energy, g.const(np.array(-0.5, np.float32), "exponent")])
    unit = g.op("Mul", [centred, inverse_length])
    variance = g.conv(squares, np.full((1, descriptor_width, 1, 1), 1.0 / descriptor_width, np.float32))
    if score_cells > 1:
        variance = g.op("AveragePool", [variance], kernel_shape=[score_cells, score_cells],
                        strides=[score_cells, score_cells])

    rows_of(g, positions, 2, "keypoints")
    rows_of(g, unit, descriptor_width, "descriptors")
    g.reshape(variance, [-1], "scores")
    return g.model("xfeat_stand_in", [images], [
        helper.make_tensor_value_info("keypoints", TensorProto.FLOAT, ["N", 2]),
        helper.make_tensor_value_info("descriptors", TensorProto.FLOAT, ["N", descriptor_width]),
        helper.make_tensor_value_info("scores", TensorProto.FLOAT, ["S"]),
    ])


def lightglue(index_offset=0.0):
    g = Graph()
    inputs = [
        helper.make_tensor_value_info("kpts0", TensorProto.FLOAT, [1, "N0", 2]),
        helper.make_tensor_value_info("kpts1", TensorProto.FLOAT, [1, "N1", 2]),
        helper.make_tensor_value_info("desc0", TensorProto.FLOAT, [1, "N0", 64]),
        helper.make_tensor_value_info("desc1", TensorProto.FLOAT, [1, "N1", 64]),
    ]
    zero = g.const(np.array(0.0, np.float32), "zero")
    one = g.const(np.array(1.0, np.float32), "one")
    # Keypoints take part with weight zero, so every input is consumed and only descriptors decide.
    side = []
    for kpts, desc in (("kpts0", "desc0"), ("kpts1", "desc1")):
        side.append(g.op("Concat", [desc, g.op("Mul", [kpts, zero])], axis=2))
    similarity = g.op("MatMul", [side[0], g.op("Transpose", [side[1]], perm=[0, 2, 1])])
    logits = g.op("Mul", [similarity, g.const(np.array(SIMILARITY_SCALE, np.float32), "scale")])
    by_row = g.op("Softmax", [logits], axis=2)
    by_column = g.op("Transpose", [g.op("Softmax", [g.op("Transpose", [logits], perm=[0, 2, 1])], axis=2)],
                     perm=[0, 2, 1])
    joint = g.op("Mul", [by_row, by_column])
    # The best of each row as a global max pool over [1, N0, N1, 1] (OpenCV's ReduceMax misreads it).
    best = g.op("GlobalMaxPool", [g.op("Unsqueeze", [joint], axes=[3])])
    partner = g.op("Cast", [g.op("ArgMax", [joint], axis=2, keepdims=0)], to=TensorProto.FLOAT)
    ones = g.op("Add", [g.op("Mul", [partner, zero]), one])
    if index_offset:
        partner = g.op("Add", [partner, g.const(np.array(index_offset, np.float32), "offset")])
    index = g.op("Sub", [g.op("CumSum", [ones, g.const(np.array(1, np.int64), "axis")]), one])
    pairs = g.op("Concat", [g.op("Unsqueeze", [index], axes=[2]), g.op("Unsqueeze", [partner], axes=[2])], axis=2)
    g.op("Cast", [g.reshape(pairs, [-1, 2])], "matches", to=TensorProto.INT32)
    g.reshape(best, [-1], "scores")
    return g.model("lightglue_stand_in", inputs, [
        helper.make_tensor_value_info("matches", TensorProto.INT32, ["M", 2]),
        helper.make_tensor_value_info("scores", TensorProto.FLOAT, ["M"]),
    ])


def box_kernel(width, height, inside):
    """Mean over the anchor box (inside) or over the ring of RING pixels around it, as one kernel."""
    kernel = np.zeros((height + 2 * RING, width + 2 * RING), np.float32)
    kernel[RING:RING + height, RING:RING + width] = 1.0
    if not inside:
        kernel = 1.0 - kernel
    return (kernel / kernel.sum()).reshape(1, 1, *kernel.shape)


def anchor_boxes():
    cells = DETECTOR_INPUT // ANCHOR_STRIDE
    centres = np.arange(cells, dtype=np.float32) * ANCHOR_STRIDE + ANCHOR_STRIDE / 2
    cx, cy = np.meshgrid(centres, centres)
    columns = []
    for width, height in ANCHOR_SIZES:
        columns.append(np.stack([cx.ravel(), cy.ravel(), np.full(cx.size, width, np.float32),
                                 np.full(cx.size, height, np.float32)]))
    return np.concatenate(columns, axis=1)[np.newaxis].astype(np.float32)  # [1, 4, N]


def complement(g, x):
    """1 - x, as a 1 x 1 convolution (no broadcasting)."""
    return g.conv(x, -np.ones((1, 1, 1, 1), np.float32), [1.0])


def eighth_power(g, x):
    """Sharpens a contrast in [0, 1]: an anchor shifted by one grid step from a drawn box scores about
    0.5 before and 0.05 after, so only the anchor that fits the box exactly stays above 0.1."""
    for _ in range(3):
        x = g.op("Mul", [x, x])
    return x


def detector(rank=3):
    g = Graph()
    images = helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, DETECTOR_INPUT, DETECTOR_INPUT])
    luma = grey(g, "images")
    per_size = []
    for width, height in ANCHOR_SIZES:
        # Stride 16 with these pads centres window (gx, gy) at (16 gx + 8, 16 gy + 8).
        pad_x, pad_y = width // 2 - ANCHOR_STRIDE // 2 + RING, height // 2 - ANCHOR_STRIDE // 2 + RING
        geometry = dict(strides=[ANCHOR_STRIDE, ANCHOR_STRIDE], pads=[pad_y, pad_x, pad_y, pad_x])
        box = g.conv(luma, box_kernel(width, height, True), **geometry)
        ring = g.conv(luma, box_kernel(width, height, False), **geometry)
        bright = eighth_power(g, g.op("Mul", [box, complement(g, ring)]))
        dark = eighth_power(g, g.op("Mul", [complement(g, box), ring]))
        per_size.append(g.reshape(g.op("Concat", [bright, dark], axis=1), [1, 2, -1]))
    scores = g.op("Concat", per_size, axis=2)
    boxes = anchor_boxes()
    candidates = boxes.shape[2]
    output = "output0" if rank == 3 else None
    joined = g.op("Concat", [g.const(boxes, "anchors"), scores], output, axis=1)
    if rank != 3:
        g.reshape(joined, [6, candidates], "output0")
    shape = [1, 6, candidates] if rank == 3 else [6, candidates]
    return g.model("unit_detector_stand_in", [images],
                   [helper.make_tensor_value_info("output0", TensorProto.FLOAT, shape)])


def configuration(detector, matcher, feature_width, feature_height, key_frame_sep):
    return {
        "feature_width": feature_width, "feature_height": feature_height, "max_num_keyframes": 200,
        "max_pano_width": 8000, "max_pano_height": 4000, "key_frame_sep": key_frame_sep, "thresh_score": 0.6,
        "feature_detector_type": detector, "feature_matcher_type": matcher, "refine_homography": 0,
    }


def write_assets(out_dir, models):
    with open(f"{out_dir}/stream_pano_config.json", "w") as f:
        json.dump(configuration("SIFT", "BF", 640, 480, 300), f, indent=2)
    learned = f"{out_dir}/learned"
    os.makedirs(learned, exist_ok=True)
    with open(f"{learned}/stream_pano_config.json", "w") as f:
        json.dump(configuration("XFEATURE", "LIGHTGLUE", 240, 320, 50), f, indent=2)
    for name in models:
        shutil.copyfile(f"{out_dir}/{name}", f"{learned}/{name}")


def main(out_dir):
    models = {
        "xfeat_2048_1280x720_fp16.onnx": xfeat(),
        "lighterglue_L3_fp16.onnx": lightglue(),
        "best_int8.onnx": detector(),
        "xfeat_descriptor_width_32.onnx": xfeat(descriptor_width=32),
        "xfeat_mismatched_counts.onnx": xfeat(score_cells=2),
        "lighterglue_indices_out_of_range.onnx": lightglue(index_offset=OUT_OF_RANGE_OFFSET),
        "best_int8_rank2.onnx": detector(rank=2),
    }
    for name, model in models.items():
        onnx.save(model, f"{out_dir}/{name}")
    garbage = np.random.default_rng(20240611).integers(0, 256, 4096, dtype=np.uint8)
    garbage.tofile(f"{out_dir}/garbage.onnx")
    write_assets(out_dir, ["xfeat_2048_1280x720_fp16.onnx", "lighterglue_L3_fp16.onnx", "best_int8.onnx"])


if __name__ == "__main__":
    main(sys.argv[1])
