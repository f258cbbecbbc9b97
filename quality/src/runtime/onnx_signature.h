// The declared inputs and outputs of an ONNX model, read straight from its protobuf bytes.
//
// OpenCV's dnn module imports ONNX models but does not report the element type a graph input or
// output is declared with, nor symbolic dimensions; the model contract of the evaluator's networks
// is checked on what the file declares, so the few fields it needs are read here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shotgrade {

// TensorProto.DataType of 32-bit floats.
constexpr int kOnnxFloat = 1;

struct TensorInfo {
    std::string name;
    int elementType = 0;        // TensorProto.DataType; 0 when the file declares none
    std::vector<int64_t> dims;  // -1 for a symbolic or missing dimension; empty when no shape is declared
};

struct GraphSignature {
    std::vector<TensorInfo> inputs;  // graph inputs that are not initialisers, in file order
    std::vector<TensorInfo> outputs;
};

// Reads the signature of a serialised ModelProto. False when the bytes are not a well-formed
// protobuf message or hold no graph.
bool readGraphSignature(const uint8_t* data, size_t size, GraphSignature& signature);

}  // namespace shotgrade
