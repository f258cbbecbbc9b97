// A bounded reader of protobuf's wire format, enough to walk the few fields of an ONNX model that the
// libraries check themselves. Every read checks the bytes left first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pano::onnx {

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

class Wire {
public:
    Wire(const uint8_t* begin, const uint8_t* end) : mAt(begin), mEnd(end) {}

    bool done() const { return mAt == mEnd; }
    size_t left() const { return static_cast<size_t>(mEnd - mAt); }

    bool varint(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (mAt == mEnd) return false;
            const uint8_t byte = *mAt++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }

    bool key(uint32_t& field, uint32_t& type) {
        uint64_t key = 0;
        if (!varint(key) || (key >> 3) == 0 || (key >> 3) > UINT32_MAX) return false;
        field = static_cast<uint32_t>(key >> 3);
        type = static_cast<uint32_t>(key & 7);
        return true;
    }

    // The payload of a length-delimited field.
    bool message(Wire& inner) {
        uint64_t length = 0;
        if (!varint(length) || length > left()) return false;
        inner = Wire(mAt, mAt + length);
        mAt += length;
        return true;
    }

    bool text(std::string& value) {
        Wire inner(nullptr, nullptr);
        if (!message(inner)) return false;
        value.assign(reinterpret_cast<const char*>(inner.mAt), inner.left());
        return true;
    }

    bool skip(uint32_t type) {
        uint64_t ignored = 0;
        Wire inner(nullptr, nullptr);
        switch (type) {
            case kVarint:
                return varint(ignored);
            case kLengthDelimited:
                return message(inner);
            case kFixed64:
                return advance(8);
            case kFixed32:
                return advance(4);
            default:  // groups are not used by ONNX
                return false;
        }
    }

private:
    bool advance(size_t count) {
        if (count > left()) return false;
        mAt += count;
        return true;
    }

    const uint8_t* mAt;
    const uint8_t* mEnd;
};

// Calls `onField(field, type, wire)` for each field of a message; the handler reads or skips the
// field's value and returns false on malformed bytes.
template <typename OnField>
bool forEachField(Wire wire, OnField onField) {
    while (!wire.done()) {
        uint32_t field = 0;
        uint32_t type = 0;
        if (!wire.key(field, type) || !onField(field, type, wire)) return false;
    }
    return true;
}

}  // namespace pano::onnx
