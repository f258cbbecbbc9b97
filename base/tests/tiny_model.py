"""Writes grey.onnx: a 1x1 convolution that turns a [1, 3, H, W] RGB tensor into its grey level
plus 0.5, [1, 1, H, W]. The toolchain test loads it with OpenCV's dnn and checks the answer."""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def main(out_dir):
    weights = numpy_helper.from_array(np.array([0.299, 0.587, 0.114], np.float32).reshape(1, 3, 1, 1), "w")
    bias = numpy_helper.from_array(np.array([0.5], np.float32), "b")
    conv = helper.make_node("Conv", ["rgb", "w", "b"], ["grey"], kernel_shape=[1, 1])
    graph = helper.make_graph(
        [conv], "grey",
        [helper.make_tensor_value_info("rgb", TensorProto.FLOAT, [1, 3, 4, 4])],
        [helper.make_tensor_value_info("grey", TensorProto.FLOAT, [1, 1, 4, 4])],
        [weights, bias])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, f"{out_dir}/grey.onnx")


if __name__ == "__main__":
    main(sys.argv[1])
