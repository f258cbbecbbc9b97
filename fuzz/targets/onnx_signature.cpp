// The shot evaluator's reader of an ONNX model's declared inputs and outputs (onnx_signature.h), on any
// bytes: it answers false or a signature, reading nothing outside the bytes it was given.
#include <cstdint>
#include <vector>

#include "fuzz/expect.h"
#include "runtime/onnx_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that a read past the end is seen even for inputs that libFuzzer
    // hands over inside a larger buffer.
    const std::vector<uint8_t> bytes(data, data + size);
    shotgrade::GraphSignature signature;
    if (!shotgrade::readGraphSignature(bytes.data(), bytes.size(), signature)) return 0;
    for (const auto* tensors : {&signature.inputs, &signature.outputs}) {
        for (const shotgrade::TensorInfo& tensor : *tensors) {
            pano::fuzz::expect(tensor.name.size() <= size, "a name lies within the bytes");
            pano::fuzz::expect(tensor.dims.size() <= size, "each dimension has bytes of its own");
        }
    }
    return 0;
}
