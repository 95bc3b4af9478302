"""The converter's rewritten operators compute what TensorFlow Lite's operators compute.

Each case converts a one-operator model and evaluates the ONNX graph with numpy, operator by
operator as ONNX defines them, against TensorFlow Lite's definition of the operator.
"""

import os
import sys
import unittest

import numpy as np
from onnx import helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import tflite2onnx  # noqa: E402
import tflite_model as tfl  # noqa: E402

# Option fields of DepthwiseConv2DOptions in TensorFlow Lite's schema.
DEPTHWISE_FIELDS = dict(padding=0, stride_w=1, stride_h=2, multiplier=3)
PADDING_SAME = 0


class Tensor:
    def __init__(self, index, shape, data=None):
        self.index = index
        self.name = f"tensor{index}"
        self.shape = list(shape)
        self.data = data


class Operator:
    def __init__(self, code, inputs, outputs, options):
        self.code = code
        self.custom_code = None
        self.inputs = inputs
        self.outputs = outputs
        self.options = options
        self.custom_options = b""

    def option(self, field, flags, default=0):
        return self.options.get(field, default)


class Model:
    """A model of one operator: tensor 0 its input, the last tensor its output."""

    def __init__(self, code, shapes, constants, options):
        self.tensors = [Tensor(i, s, constants.get(i)) for i, s in enumerate(shapes)]
        last = len(shapes) - 1
        self.operators = [Operator(code, list(range(last)), [last], options)]
        self.inputs = [0]
        self.outputs = [last]


def evaluate(model, x):
    """Runs an ONNX graph on an NCHW input with numpy, for the operators the converter emits."""
    values = {i.name: numpy_helper.to_array(i) for i in model.graph.initializer}
    values[model.graph.input[0].name] = x
    for node in model.graph.node:
        a = {attr.name: helper.get_attribute_value(attr) for attr in node.attribute}
        args = [values[name] for name in node.input]
        values[node.output[0]] = OPERATORS[node.op_type](a, *args)
    return values[model.graph.output[0].name]


def conv(a, x, w, b=None):
    top, left, bottom, right = a["pads"]
    x = np.pad(x, ((0, 0), (0, 0), (top, bottom), (left, right)))
    (sh, sw), (dh, dw), groups = a["strides"], a["dilations"], a["group"]
    out_c, group_c, kh, kw = w.shape
    oh = (x.shape[2] - (kh - 1) * dh - 1) // sh + 1
    ow = (x.shape[3] - (kw - 1) * dw - 1) // sw + 1
    y = np.zeros((x.shape[0], out_c, oh, ow))
    per_group = out_c // groups
    for o in range(out_c):
        g = o // per_group
        for c in range(group_c):
            plane = x[:, g * group_c + c]
            for i in range(kh):
                for j in range(kw):
                    rows = slice(i * dh, i * dh + sh * oh, sh)
                    cols = slice(j * dw, j * dw + sw * ow, sw)
                    y[:, o] += w[o, c, i, j] * plane[:, rows, cols]
        if b is not None:
            y[:, o] += b[o]
    return y


def pad(a, x, pads):
    half = len(pads) // 2
    return np.pad(x, list(zip(pads[:half], pads[half:])))


def batch_norm(a, x, scale, shift, mean, var):
    channel = (1, -1, 1, 1)
    factor = scale / np.sqrt(var + a["epsilon"])
    return (x - mean.reshape(channel)) * factor.reshape(channel) + shift.reshape(channel)


OPERATORS = {
    "Conv": conv,
    "Pad": pad,
    "Sum": lambda a, *xs: sum(xs),
    "BatchNormalization": batch_norm,
    "Relu": lambda a, x: np.maximum(x, 0),
    "Mul": lambda a, x, y: x * y,
    "HardSwish": lambda a, x: x * np.clip(x / 6 + 0.5, 0, 1),
}


def tflite_depthwise_same(x, w, b, stride):
    """TensorFlow Lite's depthwise convolution, SAME padding, NHWC, weights [1, kh, kw, C]."""
    _, h, wd, c = x.shape
    k = w.shape[1]
    pads = []
    for size in (h, wd):
        out = -(-size // stride)
        total = max((out - 1) * stride + k - size, 0)
        pads.append((total // 2, total - total // 2))
    padded = np.pad(x, ((0, 0), pads[0], pads[1], (0, 0)))
    oh, ow = -(-h // stride), -(-wd // stride)
    y = np.zeros((1, oh, ow, c)) + b
    for i in range(k):
        for j in range(k):
            y += w[0, i, j] * padded[:, i : i + stride * oh : stride, j : j + stride * ow : stride]
    return y


def to_nchw(x):
    return np.ascontiguousarray(x.transpose(0, 3, 1, 2))


class DepthwiseTest(unittest.TestCase):
    # (kernel, stride, height, width, channels): the model's 5 x 5 layers, other sizes, a map too
    # narrow for OpenCV's fast path and a 3 x 3 kernel, which stay single convolutions.
    CASES = [
        (5, 1, 16, 16, 8),
        (5, 2, 32, 32, 8),
        (5, 2, 33, 35, 4),
        (5, 1, 19, 24, 4),
        (5, 1, 8, 8, 4),
        (3, 2, 16, 16, 4),
    ]

    def test_matches_tflite(self):
        rng = np.random.default_rng(7)
        for kernel, stride, h, w, c in self.CASES:
            with self.subTest(kernel=kernel, stride=stride, size=(h, w)):
                x = rng.standard_normal((1, h, w, c)).astype(np.float32)
                weights = rng.standard_normal((1, kernel, kernel, c)).astype(np.float32)
                bias = rng.standard_normal(c).astype(np.float32)
                out = [1, -(-h // stride), -(-w // stride), c]
                fields = DEPTHWISE_FIELDS
                options = {
                    fields["padding"]: PADDING_SAME,
                    fields["stride_w"]: stride,
                    fields["stride_h"]: stride,
                    fields["multiplier"]: 1,
                }
                model = Model(
                    tfl.DEPTHWISE_CONV_2D,
                    [x.shape, weights.shape, bias.shape, out],
                    {1: weights, 2: bias},
                    options,
                )
                converted = tflite2onnx.Converter(model).convert()
                expected = to_nchw(tflite_depthwise_same(x, weights, bias, stride))
                np.testing.assert_allclose(evaluate(converted, to_nchw(x)), expected, atol=1e-4)

    def test_parts_fit_opencvs_fast_path(self):
        """Every emitted depthwise convolution is 3 x 3, without horizontal padding of its own
        and with at most one row of vertical padding."""
        rng = np.random.default_rng(8)
        for stride, size in ((1, 16), (2, 32)):
            with self.subTest(stride=stride):
                c = 4
                weights = rng.standard_normal((1, 5, 5, c)).astype(np.float32)
                options = {0: PADDING_SAME, 1: stride, 2: stride, 3: 1}
                out = size // stride
                shapes = [[1, size, size, c], weights.shape, [c], [1, out, out, c]]
                model = Model(tfl.DEPTHWISE_CONV_2D, shapes, {1: weights, 2: np.zeros(c)}, options)
                graph = tflite2onnx.Converter(model).convert().graph
                convs = [node for node in graph.node if node.op_type == "Conv"]
                self.assertEqual(len(convs), 4)
                for node in convs:
                    a = {attr.name: helper.get_attribute_value(attr) for attr in node.attribute}
                    top, left, bottom, right = a["pads"]
                    self.assertEqual(a["kernel_shape"], [3, 3])
                    self.assertEqual((left, right), (0, 0))
                    self.assertLessEqual(max(top, bottom), 1)


class HardSwishTest(unittest.TestCase):
    # A map below the size from which the gate is split into vectorised layers, and one above it.
    SHAPES = [[1, 8, 8, 4], [1, 64, 64, 16]]

    def test_matches_tflite(self):
        for shape in self.SHAPES:
            with self.subTest(shape=shape):
                x = np.linspace(-5, 5, int(np.prod(shape)), dtype=np.float32).reshape(shape)
                model = Model(tfl.HARD_SWISH, [shape, shape], {}, {})
                converted = tflite2onnx.Converter(model).convert()
                expected = to_nchw(x * np.clip(x + 3, 0, 6) / 6)
                np.testing.assert_allclose(evaluate(converted, to_nchw(x)), expected, atol=1e-6)


if __name__ == "__main__":
    unittest.main()
