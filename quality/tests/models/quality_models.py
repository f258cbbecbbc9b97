"""Writes the ONNX stand-ins of the shot quality evaluator's two networks, and broken variants of them.

Usage: quality_models.py OUTPUT_DIR

Detector (yolo_test_64.onnx, yolo_test_640.onnx): input `images` [1, 3, S, S]; for each stride s in
8, 16, 32 an average pool over s x s cells, a 1 x 1 convolution to 3 anchors x C channels, a reshape to
[1, 3, C, gh, gw] and a transpose to [1, 3, gh, gw, C]. Each cell's channels are affine in its mean
R, G, B:
  tx = ty = 0                      the box is centred on its cell
  tw = beta_w(s, a) + 3 G          beta = logit(sqrt(s / anchor) / 2) makes the box exactly one cell
  th = beta_h(s, a)                wide and high when G = 0; green widens it to about four cells
  obj = 10 (R - 0.5)               stride 8, anchor 0
  obj = 10 (B - 0.5)               stride 32, anchor 2
  obj = -20                        every other anchor
  class scores = +6                all equal, so label 0 wins
So a red cell gives one box exactly on that cell, a blue 32-pixel cell a box on that cell.

Segmenter (unet_test_64.onnx, unet_test_256.onnx): input `input` [1, 3, S, S], output `mask`
[1, 1, S, S] = sigmoid(20 (mean(R, G, B) - 0.5)): bright pixels are the segmented class.

The broken variants each break one clause of the model contract; the tests expect one message each.
yolo_nan_when_blue.onnx is the detector whose stride-8 anchor-0 centre is NaN in blue cells.
"""
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 11
ANCHORS = {
    8: [(10, 13), (16, 30), (33, 23)],
    16: [(30, 61), (62, 45), (59, 119)],
    32: [(116, 90), (156, 198), (373, 326)],
}
R, G, B = 0, 1, 2


def logit(p):
    return math.log(p / (1.0 - p))


class Graph:
    """Nodes and constants of one model, with fresh names for the intermediate tensors."""

    def __init__(self):
        self.nodes = []
        self.constants = []
        self.count = 0

    def fresh(self, hint):
        self.count += 1
        return f"{hint}_{self.count}"

    def constant(self, array, hint):
        name = self.fresh(hint)
        self.constants.append(numpy_helper.from_array(array, name))
        return name

    def node(self, op, inputs, output=None, **attributes):
        output = output or self.fresh(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [output], **attributes))
        return output

    def save(self, path, inputs, outputs):
        graph = helper.make_graph(self.nodes, os.path.basename(path), inputs, outputs, self.constants)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
        model.ir_version = 7
        onnx.checker.check_model(model)
        onnx.save(model, path)


def tensor(name, shape, elem_type=TensorProto.FLOAT):
    return helper.make_tensor_value_info(name, elem_type, shape)


def head_parameters(stride, channels):
    """Weights [3 C, 3, 1, 1] and bias [3 C] of one stride's 1 x 1 convolution (see the module text)."""
    weights = np.zeros((3 * channels, 3), np.float32)
    bias = np.zeros(3 * channels, np.float32)
    for a, (anchor_w, anchor_h) in enumerate(ANCHORS.get(stride, ANCHORS[32])):
        base = a * channels
        bias[base + 2] = logit(0.5 * math.sqrt(stride / anchor_w))
        weights[base + 2, G] = 3.0
        bias[base + 3] = logit(0.5 * math.sqrt(stride / anchor_h))
        if (stride, a) in ((8, 0), (32, 2)):
            weights[base + 4, R if stride == 8 else B] = 10.0
            bias[base + 4] = -5.0
        else:
            bias[base + 4] = -20.0
        bias[base + 5:base + channels] = 6.0
    return weights.reshape(3 * channels, 3, 1, 1), bias


def yolo_head(g, source, name, size_hw, stride_hw, channels=7, rank=5, nan_when_blue=False):
    """One output: pool over stride cells, 1 x 1 convolution, then [1, 3, gh, gw, C] (or rank 4).

    With nan_when_blue, anchor 0's tx is sqrt(0.5 - B) - sqrt(0.5) instead of 0: the same for cells
    without blue, NaN for blue ones.
    """
    sh, sw = stride_hw
    gh, gw = size_hw[0] // sh, size_hw[1] // sw
    pooled = g.node("AveragePool", [source], kernel_shape=[sh, sw], strides=[sh, sw])
    weights, bias = head_parameters(sh, channels)
    if nan_when_blue:
        rest = g.node("Conv", [pooled, g.constant(weights[1:], "w"), g.constant(bias[1:], "b")], kernel_shape=[1, 1])
        not_blue = np.zeros((1, 3, 1, 1), np.float32)
        not_blue[0, B] = -1.0
        half = g.node("Conv", [pooled, g.constant(not_blue, "w"), g.constant(np.array([0.5], np.float32), "b")],
                      kernel_shape=[1, 1])
        root = g.node("Sqrt", [half])
        tx = g.node("Sub", [root, g.constant(np.array(math.sqrt(0.5), np.float32), "root_half")])
        conv = g.node("Concat", [tx, rest], axis=1)
    else:
        conv = g.node("Conv", [pooled, g.constant(weights, "w"), g.constant(bias, "b")], kernel_shape=[1, 1])
    if rank == 4:
        g.node("Identity", [conv], name)
        return tensor(name, [1, 3 * channels, gh, gw])
    cells = g.node("Reshape", [conv, g.constant(np.array([1, 3, channels, gh, gw], np.int64), "shape")])
    g.node("Transpose", [cells], name, perm=[0, 1, 3, 4, 2])
    return tensor(name, [1, 3, gh, gw, channels])


def yolo(path, size=64, channels=7, heads=None, extra_input=False, output_type=TensorProto.FLOAT, height=None):
    """A detector (input `height` x `size`, square by default); `heads` lists (output name, (stride h,
    stride w), options) to break one output."""
    g = Graph()
    size_hw = (height or size, size)
    inputs = [tensor("images", [1, 3, *size_hw])]
    source = "images"
    if extra_input:
        inputs.append(tensor("extra", [1, 3, *size_hw]))
        source = g.node("Add", ["images", "extra"])
    heads = heads or [("p3_s8", (8, 8), {}), ("p4_s16", (16, 16), {}), ("p5_s32", (32, 32), {})]
    outputs = []
    for name, stride_hw, options in heads:
        if output_type == TensorProto.FLOAT:
            outputs.append(yolo_head(g, source, name, size_hw, stride_hw, channels, **options))
        else:
            head = yolo_head(g, source, name + "_float", size_hw, stride_hw, channels, **options)
            g.node("Cast", [head.name], name, to=output_type)
            dims = [d.dim_value for d in head.type.tensor_type.shape.dim]
            outputs.append(tensor(name, dims, output_type))
    g.save(path, inputs, outputs)


def unet(path, size=64, mask_channels=1, mask_pool=1, second_output=False, output_type=TensorProto.FLOAT,
         height=None):
    """A segmenter whose mask is sigmoid(20 (mean - 0.5)) per pixel; input `height` x `size`, square by
    default."""
    g = Graph()
    weights = np.full((mask_channels, 3, 1, 1), 20.0 / 3.0, np.float32)
    bias = np.full(mask_channels, -10.0, np.float32)
    source = "input"
    if mask_pool > 1:
        source = g.node("AveragePool", [source], kernel_shape=[mask_pool, mask_pool], strides=[mask_pool, mask_pool])
    conv = g.node("Conv", [source, g.constant(weights, "w"), g.constant(bias, "b")], kernel_shape=[1, 1])
    mask_hw = [(height or size) // mask_pool, size // mask_pool]
    outputs = [tensor("mask", [1, mask_channels, *mask_hw], output_type)]
    if output_type == TensorProto.FLOAT:
        g.node("Sigmoid", [conv], "mask")
    else:
        g.node("Cast", [g.node("Sigmoid", [conv])], "mask", to=output_type)
    if second_output:
        g.node("Relu", [conv], "edges")
        outputs.append(tensor("edges", [1, mask_channels, *mask_hw]))
    g.save(path, [tensor("input", [1, 3, height or size, size])], outputs)


def plain(path, inputs, cast_from=None):
    """A network whose input clause is broken: each input through a sigmoid to an output of its own."""
    g = Graph()
    outputs = []
    for i, value in enumerate(inputs):
        source = value.name
        if cast_from is not None:
            source = g.node("Cast", [source], to=TensorProto.FLOAT)
        g.node("Sigmoid", [source], f"out{i}")
        shape = [d.dim_param or d.dim_value for d in value.type.tensor_type.shape.dim]
        outputs.append(tensor(f"out{i}", shape))
    g.save(path, inputs, outputs)


def main(out_dir):
    def at(name):
        return os.path.join(out_dir, name)

    # Working models.
    yolo(at("yolo_test_64.onnx"))
    yolo(at("yolo_test_640.onnx"), size=640, channels=85)
    unet(at("unet_test_64.onnx"))
    unet(at("unet_test_256.onnx"), size=256)

    # Broken input clause (the same for both networks).
    plain(at("input_two.onnx"), [tensor("a", [1, 3, 64, 64]), tensor("b", [1, 3, 64, 64])])
    plain(at("input_rank3.onnx"), [tensor("a", [3, 64, 64])])
    plain(at("input_one_channel.onnx"), [tensor("a", [1, 1, 64, 64])])
    plain(at("input_dynamic.onnx"), [tensor("a", ["batch", 3, 64, 64])])
    plain(at("input_uint8.onnx"), [tensor("a", [1, 3, 64, 64], TensorProto.UINT8)], cast_from=TensorProto.UINT8)
    with open(at("not_onnx.onnx"), "wb") as f:
        f.write(b"this is not an ONNX model\n")
    # A convolution whose kernel is larger than its input: the network imports but cannot run.
    g = Graph()
    g.node("Conv", ["a", g.constant(np.zeros((1, 3, 100, 100), np.float32), "w")], "out", kernel_shape=[100, 100])
    g.save(at("cannot_run.onnx"), [tensor("a", [1, 3, 64, 64])], [tensor("out", [1, 1, 1, 1])])

    # Broken detector outputs.
    s8, s16, s32 = ("p3_s8", (8, 8), {}), ("p4_s16", (16, 16), {}), ("p5_s32", (32, 32), {})
    yolo(at("yolo_two_outputs.onnx"), heads=[s8, s16])
    yolo(at("yolo_output_rank4.onnx"), heads=[("p3_s8", (8, 8), {"rank": 4}), s16, s32])
    yolo(at("yolo_output_c5.onnx"), heads=[s8, s16, s32], channels=5)
    yolo(at("yolo_output_unequal_strides.onnx"), heads=[("p3_s8", (8, 16), {}), s16, s32])
    yolo(at("yolo_output_stride64.onnx"), heads=[s8, s16, ("p5_s64", (64, 64), {})])
    yolo(at("yolo_output_int64.onnx"), output_type=TensorProto.INT64)

    # Broken segmenter.
    unet(at("unet_two_outputs.onnx"), second_output=True)
    unet(at("unet_mask_half.onnx"), mask_pool=2)
    unet(at("unet_mask_two_channels.onnx"), mask_channels=2)
    unet(at("unet_input_3px.onnx"), size=3)
    unet(at("unet_output_int64.onnx"), output_type=TensorProto.INT64)

    # Sides the steps after the networks do not handle, and the largest they do. The segmenter's line
    # finder overflows on a 65 536-pixel mask; each model is a few hundred bytes.
    unet(at("unet_65536x64.onnx"), size=64, height=65536)
    unet(at("unet_4096x16.onnx"), size=16, height=4096)
    yolo(at("yolo_8192x64.onnx"), size=64, height=8192)

    # A detector whose stride-8 anchor-0 cells answer a NaN centre where the photo is blue.
    yolo(at("yolo_nan_when_blue.onnx"),
         heads=[("p3_s8", (8, 8), {"nan_when_blue": True}), ("p4_s16", (16, 16), {}), ("p5_s32", (32, 32), {})])


if __name__ == "__main__":
    main(sys.argv[1])
