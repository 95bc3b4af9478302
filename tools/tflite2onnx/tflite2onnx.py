#!/usr/bin/python3
"""Converts a TensorFlow Lite image model (NHWC) into an ONNX model (NCHW, opset 14).

Usage: tflite2onnx.py MODEL.tflite MODEL.onnx

Covers the operators of MediaPipe's general selfie-segmentation model: fp16 weights behind
DEQUANTIZE, convolutions, depthwise convolutions, global average pooling, the element-wise
operators, bilinear resizes and MediaPipe's custom Convolution2DTransposeBias. Activations keep their TensorFlow Lite
shapes with the channels moved to the front; the model's input becomes 1 x 3 x H x W and its
output 1 x 1 x H x W. Anything else is refused with a message, so a changed model fails the build
instead of giving wrong masks.
"""

import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import tflite_model as tfl
from flatbuffers.number_types import BoolFlags, Int8Flags, Int32Flags

OPSET = 14

# Padding of the builtin options; the custom operator stores TfLitePadding (same 1, valid 2).
PADDING_SAME = 0
CUSTOM_PADDING_SAME = 1

ACTIVATION_NONE = 0

# From this many elements on, a hard swish is emitted as per-channel affine maps, ReLUs and a
# product: OpenCV's own HardSwish branches on every element and mispredicts on real activations,
# while its BatchNorm and ReLU are vectorised. Below it the extra layers cost more than they save,
# and OpenCV runs the HardSwish inside the convolution before it.
HARD_SWISH_SPLIT_ELEMENTS = 65536

# OpenCV runs a depthwise convolution on its vectorised path only for 3 x 3 kernels with at most
# one pixel of padding, on inputs at least this much wider than the kernel's reach; anything else
# takes its general path, several times slower.
FAST_DEPTHWISE_MIN_WIDTH = 16


class Converter:
    def __init__(self, model):
        self.model = model
        self.nodes = []
        self.initializers = []
        self.constants = {}
        self.affines = set()
        self._fold_dequantize()

    def _fold_dequantize(self):
        """Weights stored as fp16 become float32 constants, as DEQUANTIZE would make them at run time."""
        self.operators = []
        for op in self.model.operators:
            source = self.model.tensors[op.inputs[0]] if op.inputs else None
            if op.code == tfl.DEQUANTIZE and source is not None and source.data is not None:
                self.constants[op.outputs[0]] = source.data.astype(np.float32)
            else:
                self.operators.append(op)
        for t in self.model.tensors:
            if t.data is not None and t.index not in self.constants:
                self.constants[t.index] = t.data

    def name(self, index):
        return f"t{index}"

    def shape(self, index):
        return self.model.tensors[index].shape

    def constant(self, index):
        if index not in self.constants:
            raise ValueError(f"tensor {self.model.tensors[index].name} must be constant")
        return self.constants[index]

    def add_initializer(self, name, array):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def emit(self, op_type, inputs, outputs, **attributes):
        self.nodes.append(helper.make_node(op_type, inputs, outputs, **attributes))

    @staticmethod
    def no_activation(op, field):
        """The models keep their activations as operators of their own; a fused one is refused."""
        activation = op.option(field, Int8Flags)
        if activation != ACTIVATION_NONE:
            raise ValueError(f"unsupported fused activation {activation}")

    @staticmethod
    def same_pads(in_size, kernel, stride, dilation):
        """TensorFlow's SAME padding as explicit begin and end pads (the extra one goes at the end)."""
        out_size = -(-in_size // stride)
        effective = (kernel - 1) * dilation + 1
        total = max((out_size - 1) * stride + effective - in_size, 0)
        return total // 2, total - total // 2

    def spatial_pads(self, padding, in_shape, kernel, strides, dilations):
        if padding != PADDING_SAME:
            return [0, 0, 0, 0]
        top, bottom = self.same_pads(in_shape[1], kernel[0], strides[0], dilations[0])
        left, right = self.same_pads(in_shape[2], kernel[1], strides[1], dilations[1])
        return [top, left, bottom, right]

    def conv(self, op, depthwise):
        x, w, b = op.inputs
        weights = self.constant(w)
        if depthwise:
            # [1, kh, kw, C * multiplier] -> [C * multiplier, 1, kh, kw], one group per input channel.
            kernel = weights.transpose(3, 0, 1, 2)
            groups = self.shape(x)[3]
            fields = dict(padding=0, stride_w=1, stride_h=2, activation=4, dilation_w=5, dilation_h=6)
        else:
            # [O, kh, kw, I] -> [O, I, kh, kw].
            kernel = weights.transpose(0, 3, 1, 2)
            groups = 1
            fields = dict(padding=0, stride_w=1, stride_h=2, activation=3, dilation_w=4, dilation_h=5)
        strides = [op.option(fields["stride_h"], Int32Flags), op.option(fields["stride_w"], Int32Flags)]
        dilations = [
            op.option(fields["dilation_h"], Int32Flags, 1),
            op.option(fields["dilation_w"], Int32Flags, 1),
        ]
        pads = self.spatial_pads(
            op.option(fields["padding"], Int8Flags), self.shape(x), kernel.shape[2:], strides, dilations
        )
        self.no_activation(op, fields["activation"])
        bias = self.constant(b).astype(np.float32) if b >= 0 else None
        if depthwise and self.depthwise_as_3x3(op, kernel, bias, strides, dilations, pads):
            return
        inputs = [self.name(x), self.add_initializer(self.name(w) + "_oihw", kernel)]
        if bias is not None:
            inputs.append(self.add_initializer(self.name(b), bias))
        self.emit(
            "Conv",
            inputs,
            [self.name(op.outputs[0])],
            kernel_shape=list(kernel.shape[2:]),
            strides=strides,
            dilations=dilations,
            pads=pads,
            group=groups,
        )

    def depthwise_as_3x3(self, op, kernel, bias, strides, dilations, pads):
        """A 5 x 5 depthwise convolution as the sum of four 3 x 3 ones that OpenCV runs on its fast
        path. Along each axis the five taps split into the middle three (dilation 1) and the outer
        two (dilation 2, its middle tap zero); the four pairings cover every tap once. The parts
        read one of two copies of the input, zero-padded so that their taps line up: columns get
        no padding of the convolution's own (OpenCV's fast path gets the first column wrong for
        one under stride 2 and dilation 2), rows one row under dilation 2. Returns False, emitting
        nothing, where this does not apply."""
        _, in_h, in_w, channels = self.shape(op.inputs[0])
        _, out_h, out_w, _ = self.shape(op.outputs[0])
        if (
            kernel.shape[:2] != (channels, 1)
            or kernel.shape[2:] != (5, 5)
            or dilations != [1, 1]
            or strides[0] != strides[1]
        ):
            return False
        stride = strides[0]
        # The middle tap's offset from the strided position along each axis. A part with
        # dilation d reads its first tap at d taps before it: the copy's begin pad plus the
        # part's own pad must be d - centre.
        row_centre, col_centre = 2 - pads[0], 2 - pads[1]
        row_begin = 1 - row_centre
        col_begin = {d: d - col_centre for d in (1, 2)}
        if row_begin < 0 or col_begin[1] < 0:
            return False

        def outputs(size, padded, own, dilation):
            return (size + padded + 2 * own - 2 * dilation - 1) // stride + 1

        def end_pad(size, out, begin, own, dilation):
            """The least end pad that gives every output its taps."""
            return max((out - 1) * stride + 2 * dilation + 1 - size - begin - 2 * own, 0)

        row_end = max(end_pad(in_h, out_h, row_begin, d - 1, d) for d in (1, 2))
        col_end = {d: end_pad(in_w, out_w, col_begin[d], 0, d) for d in (1, 2)}
        if any(outputs(in_h, row_begin + row_end, d - 1, d) != out_h for d in (1, 2)) or any(
            outputs(in_w, col_begin[d] + col_end[d], 0, d) != out_w for d in (1, 2)
        ):
            return False
        # The parts of dilation 2 reach four columns past their first.
        if in_w + col_begin[2] + col_end[2] < FAST_DEPTHWISE_MIN_WIDTH + 4:
            return False
        x, y = self.name(op.inputs[0]), self.name(op.outputs[0])
        padded = {}
        for d in (1, 2):
            padded[d] = f"{y}_padded{d}"
            spec = np.array([0, 0, row_begin, col_begin[d], 0, 0, row_end, col_end[d]], np.int64)
            self.emit("Pad", [x, self.add_initializer(padded[d] + "_pads", spec)], [padded[d]])

        def taps(dilation):
            """(index among the five taps, index among the part's three) along one axis."""
            return [(1, 0), (2, 1), (3, 2)] if dilation == 1 else [(0, 0), (4, 2)]

        parts = []
        for row_dilation in (1, 2):
            for col_dilation in (1, 2):
                part = np.zeros((channels, 1, 3, 3), np.float32)
                for i, pi in taps(row_dilation):
                    for j, pj in taps(col_dilation):
                        part[:, :, pi, pj] = kernel[:, :, i, j]
                name = f"{y}_part{row_dilation}{col_dilation}"
                first = bias is not None and not parts
                part_bias = bias if first else np.zeros(channels, np.float32)
                own = row_dilation - 1
                self.emit(
                    "Conv",
                    [
                        padded[col_dilation],
                        self.add_initializer(name + "_oihw", part),
                        self.add_initializer(name + "_bias", part_bias),
                    ],
                    [name],
                    kernel_shape=[3, 3],
                    strides=strides,
                    dilations=[row_dilation, col_dilation],
                    pads=[own, 0, own, 0],
                    group=channels,
                )
                parts.append(name)
        self.emit("Sum", parts, [y])
        return True

    def average_pool(self, op):
        """The models pool only whole feature maps (squeeze and excitation)."""
        x = op.inputs[0]
        kernel = [op.option(4, Int32Flags), op.option(3, Int32Flags)]
        if kernel != self.shape(x)[1:3] or self.shape(op.outputs[0])[1:3] != [1, 1]:
            raise ValueError("AVERAGE_POOL_2D over part of a feature map is not supported")
        self.no_activation(op, 5)
        self.emit("GlobalAveragePool", [self.name(x)], [self.name(op.outputs[0])])

    def elementwise(self, op, op_type):
        """Two activations; N x C x 1 x 1 against N x C x H x W broadcasts as in NHWC."""
        for index in op.inputs:
            if index in self.constants:
                raise ValueError(f"{op_type} with a constant operand is not supported")
        self.no_activation(op, 0)
        self.emit(op_type, [self.name(i) for i in op.inputs], [self.name(op.outputs[0])])

    def channel_affine(self, x, y, channels, scale, shift):
        """y = scale * x + shift on each channel, as a BatchNormalization OpenCV runs vectorised."""
        name = f"affine_{channels}_{scale:g}_{shift:g}"
        if name not in self.affines:
            self.affines.add(name)
            for suffix, value in (("scale", scale), ("shift", shift), ("mean", 0.0), ("var", 1.0)):
                self.add_initializer(f"{name}_{suffix}", np.full(channels, value, np.float32))
        inputs = [x] + [f"{name}_{suffix}" for suffix in ("scale", "shift", "mean", "var")]
        self.emit("BatchNormalization", inputs, [y], epsilon=0.0)

    def hard_swish(self, op):
        """x * clip(x / 6 + 1/2, 0, 1), with the clip as 1 - relu(1 - relu(x / 6 + 1/2)) on large
        tensors."""
        x, y = self.name(op.inputs[0]), self.name(op.outputs[0])
        if np.prod(self.shape(op.inputs[0])) < HARD_SWISH_SPLIT_ELEMENTS:
            self.emit("HardSwish", [x], [y])
            return
        channels = self.shape(op.inputs[0])[3]
        self.channel_affine(x, y + "_u", channels, 1 / 6, 0.5)
        self.emit("Relu", [y + "_u"], [y + "_u_relu"])
        self.channel_affine(y + "_u_relu", y + "_v", channels, -1.0, 1.0)
        self.emit("Relu", [y + "_v"], [y + "_v_relu"])
        self.channel_affine(y + "_v_relu", y + "_gate", channels, -1.0, 1.0)
        self.emit("Mul", [x, y + "_gate"], [y])

    def resize_bilinear(self, op):
        x, size = op.inputs
        if op.option(2, BoolFlags) or not op.option(3, BoolFlags):
            raise ValueError("RESIZE_BILINEAR is supported with half-pixel centres only")
        in_shape = self.shape(x)
        height, width = (int(v) for v in self.constant(size))
        scales = np.array([1, 1, height / in_shape[1], width / in_shape[2]], np.float32)
        roi = self.add_initializer(self.name(op.outputs[0]) + "_roi", np.zeros(0, np.float32))
        self.emit(
            "Resize",
            [self.name(x), roi, self.add_initializer(self.name(op.outputs[0]) + "_scales", scales)],
            [self.name(op.outputs[0])],
            mode="linear",
            coordinate_transformation_mode="half_pixel",
        )

    def transpose_conv_bias(self, op):
        """MediaPipe's Convolution2DTransposeBias: a transposed convolution followed by a bias."""
        x, w, b = op.inputs
        padding, stride_w, stride_h = struct.unpack("<3i", op.custom_options[:12])
        weights = self.constant(w)
        # [O, kh, kw, I] -> [I, O, kh, kw].
        kernel = weights.transpose(3, 0, 1, 2)
        in_shape, out_shape = self.shape(x), self.shape(op.outputs[0])
        pads = [0, 0, 0, 0]
        if padding == CUSTOM_PADDING_SAME:
            for axis, (stride, k) in enumerate(((stride_h, kernel.shape[2]), (stride_w, kernel.shape[3]))):
                total = max((in_shape[1 + axis] - 1) * stride + k - out_shape[1 + axis], 0)
                pads[axis], pads[axis + 2] = total // 2, total - total // 2
        self.emit(
            "ConvTranspose",
            [
                self.name(x),
                self.add_initializer(self.name(w) + "_iohw", kernel),
                self.add_initializer(self.name(b), self.constant(b).astype(np.float32)),
            ],
            [self.name(op.outputs[0])],
            kernel_shape=list(kernel.shape[2:]),
            strides=[stride_h, stride_w],
            pads=pads,
        )

    def convert_operator(self, op):
        out = self.name(op.outputs[0])
        if op.code == tfl.CONV_2D:
            self.conv(op, depthwise=False)
        elif op.code == tfl.DEPTHWISE_CONV_2D:
            self.conv(op, depthwise=True)
        elif op.code == tfl.AVERAGE_POOL_2D:
            self.average_pool(op)
        elif op.code == tfl.ADD:
            self.elementwise(op, "Add")
        elif op.code == tfl.MUL:
            self.elementwise(op, "Mul")
        elif op.code == tfl.RELU:
            self.emit("Relu", [self.name(op.inputs[0])], [out])
        elif op.code == tfl.LOGISTIC:
            self.emit("Sigmoid", [self.name(op.inputs[0])], [out])
        elif op.code == tfl.HARD_SWISH:
            self.hard_swish(op)
        elif op.code == tfl.RESIZE_BILINEAR:
            self.resize_bilinear(op)
        elif op.code == tfl.CUSTOM and op.custom_code == "Convolution2DTransposeBias":
            self.transpose_conv_bias(op)
        else:
            raise ValueError(f"unsupported operator {op.custom_code or op.code}")

    def value_info(self, index, name):
        n, h, w, c = self.shape(index)
        return helper.make_tensor_value_info(name, TensorProto.FLOAT, [n, c, h, w])

    def resize_after_pointwise(self):
        """A bilinear resize followed by a 1 x 1 convolution becomes the convolution and then the
        resize. Both are linear and the resize's weights sum to one, so the result is the same
        up to rounding, while the convolution runs on a quarter of the pixels and the resize
        over the convolution's channels, which are no more here."""
        readers = {}
        for node in self.nodes:
            for name in node.input:
                readers.setdefault(name, []).append(node)
        for resize in list(self.nodes):
            if resize.op_type != "Resize" or len(readers.get(resize.output[0], [])) != 1:
                continue
            (conv,) = readers[resize.output[0]]
            attributes = {a.name: helper.get_attribute_value(a) for a in conv.attribute}
            if (
                conv.op_type != "Conv"
                or conv.input[0] != resize.output[0]
                or attributes["kernel_shape"] != [1, 1]
                or attributes["strides"] != [1, 1]
                or any(attributes["pads"])
                or attributes["group"] != 1
            ):
                continue
            low = conv.output[0] + "_low"
            conv.input[0] = resize.input[0]
            resize.input[0] = low
            conv.output[0], resize.output[0] = low, conv.output[0]
            self.nodes.remove(conv)
            self.nodes.insert(self.nodes.index(resize), conv)

    def convert(self):
        if len(self.model.inputs) != 1 or len(self.model.outputs) != 1:
            raise ValueError("expected one input and one output")
        (source,) = self.model.inputs
        (sink,) = self.model.outputs
        for index in (source, sink):
            if len(self.shape(index)) != 4:
                raise ValueError(f"tensor {self.model.tensors[index].name} is not N x H x W x C")
        for op in self.operators:
            self.convert_operator(op)
        self.resize_after_pointwise()
        graph = helper.make_graph(
            self.nodes,
            "selfie_segmentation",
            [self.value_info(source, self.name(source))],
            [self.value_info(sink, self.name(sink))],
            self.initializers,
        )
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
        model.producer_name = "tflite2onnx"
        onnx.checker.check_model(model)
        return model


def main(argv):
    if len(argv) != 3:
        print("usage: tflite2onnx.py MODEL.tflite MODEL.onnx", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        model = tfl.Model(f.read())
    try:
        converted = Converter(model).convert()
    except ValueError as error:
        print(f"tflite2onnx: {argv[1]}: {error}", file=sys.stderr)
        return 1
    onnx.save(converted, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
