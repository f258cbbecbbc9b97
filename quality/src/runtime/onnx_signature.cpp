/*
 * Walks the nested protobuf messages of a model, from graph to value info to tensor type to shape
 * to dimension, without building the whole model in memory. Each reader hands forEachField a
 * handler that takes the fields it knows, skips the others and returns false when a read fails.
 * Inputs and outputs go into the signature as they are met, while initializer names collect in a
 * set on the side. Only after the full pass are the inputs named in that set removed.
 */
#include "runtime/onnx_signature.h"

#include <algorithm>
#include <set>

#include "pano/onnx/protobuf_wire.h"

namespace shotgrade {
namespace {

using pano::onnx::forEachField;
using pano::onnx::kLengthDelimited;
using pano::onnx::kVarint;
using pano::onnx::Wire;

// Field numbers of the ONNX messages read here (onnx.proto3).
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphInitializer = 5;
constexpr uint32_t kGraphInput = 11;
constexpr uint32_t kGraphOutput = 12;
constexpr uint32_t kTensorName = 8;
// A field number has meaning only within its own message: 1 is the name in a value info, the
// tensor branch in a type and the element type in a tensor type.
constexpr uint32_t kValueInfoName = 1;
constexpr uint32_t kValueInfoType = 2;
constexpr uint32_t kTypeTensor = 1;
constexpr uint32_t kTensorTypeElement = 1;
constexpr uint32_t kTensorTypeShape = 2;
constexpr uint32_t kShapeDim = 1;
constexpr uint32_t kDimValue = 1;
constexpr uint32_t kDimParam = 2;

// The result stays -1 unless a number is found, which covers symbolic and empty dimensions alike.
// Value and parameter name exclude each other, so whichever comes last in the bytes decides.
bool readDim(Wire wire, int64_t& dim) {
    dim = -1;
    return forEachField(wire, [&](uint32_t field, uint32_t type, Wire& w) {
        if (field == kDimValue && type == kVarint) {
            uint64_t value = 0;
            if (!w.varint(value)) return false;
            // Protobuf sends a negative int64 as a 64-bit two's complement varint, and the cast
            // restores its sign.
            dim = static_cast<int64_t>(value);
            return true;
        }
        if (field == kDimParam && type == kLengthDelimited) dim = -1;
        return w.skip(type);
    });
}

bool readTensorType(Wire wire, TensorInfo& info) {
    return forEachField(wire, [&](uint32_t field, uint32_t type, Wire& w) {
        if (field == kTensorTypeElement && type == kVarint) {
            uint64_t value = 0;
            if (!w.varint(value)) return false;
            info.elementType = static_cast<int>(static_cast<int32_t>(value));
            return true;
        }
        if (field == kTensorTypeShape && type == kLengthDelimited) {
            Wire shape(nullptr, nullptr);
            if (!w.message(shape)) return false;
            // A shape that appears again replaces the earlier one, where appending would give a
            // tensor of the wrong rank.
            info.dims.clear();
            return forEachField(shape, [&](uint32_t f, uint32_t t, Wire& s) {
                if (f != kShapeDim || t != kLengthDelimited) return s.skip(t);
                Wire dim(nullptr, nullptr);
                int64_t value = -1;
                if (!s.message(dim) || !readDim(dim, value)) return false;
                // Unknown dimensions are pushed too, so positions and rank stay right: N x 3 x 640
                // x 640 becomes {-1, 3, 640, 640}.
                info.dims.push_back(value);
                return true;
            });
        }
        return w.skip(type);
    });
}

bool readValueInfo(Wire wire, TensorInfo& info) {
    return forEachField(wire, [&](uint32_t field, uint32_t type, Wire& w) {
        if (field == kValueInfoName && type == kLengthDelimited) return w.text(info.name);
        if (field == kValueInfoType && type == kLengthDelimited) {
            Wire typeProto(nullptr, nullptr);
            if (!w.message(typeProto)) return false;
            return forEachField(typeProto, [&](uint32_t f, uint32_t t, Wire& tp) {
                // Sequences, maps and other non-tensor types are skipped, leaving elementType 0
                // and no dims, which OnnxModel then treats as not runnable.
                if (f != kTypeTensor || t != kLengthDelimited) return tp.skip(t);
                Wire tensorType(nullptr, nullptr);
                return tp.message(tensorType) && readTensorType(tensorType, info);
            });
        }
        return w.skip(type);
    });
}

// Picks out the name alone and skips the other fields, so the weights themselves are not copied.
bool readInitializerName(Wire wire, std::string& name) {
    return forEachField(wire, [&](uint32_t field, uint32_t type, Wire& w) {
        return field == kTensorName && type == kLengthDelimited ? w.text(name) : w.skip(type);
    });
}

bool readGraph(Wire wire, GraphSignature& signature, std::set<std::string>& initializers) {
    return forEachField(wire, [&](uint32_t field, uint32_t type, Wire& w) {
        if (type != kLengthDelimited || (field != kGraphInitializer && field != kGraphInput && field != kGraphOutput)) {
            return w.skip(type);
        }
        Wire inner(nullptr, nullptr);
        if (!w.message(inner)) return false;
        if (field == kGraphInitializer) {
            std::string name;
            if (!readInitializerName(inner, name)) return false;
            initializers.insert(name);
            return true;
        }
        TensorInfo info;
        if (!readValueInfo(inner, info)) return false;
        (field == kGraphInput ? signature.inputs : signature.outputs).push_back(std::move(info));
        return true;
    });
}

}  // namespace

bool readGraphSignature(const uint8_t* data, size_t size, GraphSignature& signature) {
    if (data == nullptr) return false;
    // Drops entries from an earlier read. After a failure further down, the signature may be
    // partly filled and should not be used.
    signature = {};
    std::set<std::string> initializers;
    bool hasGraph = false;
    const bool wellFormed = forEachField(Wire(data, data + size), [&](uint32_t field, uint32_t type, Wire& w) {
        if (field != kModelGraph || type != kLengthDelimited) return w.skip(type);
        Wire graph(nullptr, nullptr);
        // Zero bytes also form a valid protobuf message, so being well formed does not prove that
        // a graph was present.
        hasGraph = true;
        return w.message(graph) && readGraph(graph, signature, initializers);
    });
    if (!wellFormed || !hasGraph) return false;
    // Older exporters list the weights among the graph inputs too; they are not inputs to feed.
    auto& inputs = signature.inputs;
    // Waits until the whole graph is read, since protobuf does not guarantee that initializers
    // precede the inputs in the bytes.
    inputs.erase(std::remove_if(inputs.begin(), inputs.end(),
                                [&](const TensorInfo& input) { return initializers.count(input.name) != 0; }),
                 inputs.end());
    return true;
}

}  // namespace shotgrade
