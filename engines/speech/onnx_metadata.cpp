#include "engines/speech/onnx_metadata.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace lumoset::msc {

namespace {

// A protocol buffer reader over one message's bytes; every read is bounds-checked and a
// malformed message makes `ok` false.
struct Reader {
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;

    bool done() const { return !ok || at >= end; }

    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= end) {
                break;
            }
            const unsigned char byte = *at++;
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        ok = false;
        return 0;
    }

    std::string_view bytes() {
        const std::uint64_t length = varint();
        if (!ok || length > static_cast<std::uint64_t>(end - at)) {
            ok = false;
            return {};
        }
        const std::string_view view(reinterpret_cast<const char*>(at), length);
        at += length;
        return view;
    }

    // Skips a field of the wire type given; groups are not used by ONNX and count as malformed.
    void skip(std::uint64_t wireType) {
        switch (wireType) {
            case 0:
                varint();
                break;
            case 1:
                advance(8);
                break;
            case 2:
                bytes();
                break;
            case 5:
                advance(4);
                break;
            default:
                ok = false;
        }
    }

    void advance(std::size_t count) {
        if (static_cast<std::size_t>(end - at) < count) {
            ok = false;
        } else {
            at += count;
        }
    }
};

constexpr std::uint64_t irVersionField = 1;
constexpr std::uint64_t graphField = 7;
constexpr std::uint64_t metadataField = 14;

// One StringStringEntryProto: key (1) and value (2).
bool readEntry(std::string_view message, std::map<std::string, std::string>& metadata) {
    Reader entry{reinterpret_cast<const unsigned char*>(message.data()),
                 reinterpret_cast<const unsigned char*>(message.data() + message.size())};
    std::string key;
    std::string value;
    while (!entry.done()) {
        const std::uint64_t tag = entry.varint();
        if ((tag >> 3) == 1 && (tag & 7) == 2) {
            key = entry.bytes();
        } else if ((tag >> 3) == 2 && (tag & 7) == 2) {
            value = entry.bytes();
        } else {
            entry.skip(tag & 7);
        }
    }
    if (!entry.ok) {
        return false;
    }
    metadata[key] = value;
    return true;
}

struct Mapping {
    void* address = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping() {
        if (address != MAP_FAILED) {
            munmap(address, size);
        }
    }
};

}  // namespace

std::optional<std::map<std::string, std::string>> readOnnxMetadata(
    const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat status {};
    Mapping mapping;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        mapping.size = static_cast<std::size_t>(status.st_size);
        mapping.address = ::mmap(nullptr, mapping.size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    }
    ::close(descriptor);
    if (mapping.address == MAP_FAILED) {
        return std::nullopt;
    }
    return parseOnnxMetadata({static_cast<const unsigned char*>(mapping.address), mapping.size});
}

std::optional<std::map<std::string, std::string>> parseOnnxMetadata(
    std::span<const unsigned char> bytes) {
    Reader model{bytes.data(), bytes.data() + bytes.size()};
    std::map<std::string, std::string> metadata;
    bool hasVersion = false;
    bool hasGraph = false;
    while (!model.done()) {
        const std::uint64_t tag = model.varint();
        const std::uint64_t field = tag >> 3;
        const std::uint64_t wireType = tag & 7;
        if (field == 0) {
            return std::nullopt;
        }
        if (field == metadataField && wireType == 2) {
            if (!readEntry(model.bytes(), metadata)) {
                return std::nullopt;
            }
        } else {
            hasVersion = hasVersion || (field == irVersionField && wireType == 0);
            hasGraph = hasGraph || (field == graphField && wireType == 2);
            model.skip(wireType);
        }
    }
    // A model names its format version and holds a graph; bytes that happen to parse don't.
    if (!model.ok || !hasVersion || !hasGraph) {
        return std::nullopt;
    }
    return metadata;
}

}  // namespace lumoset::msc
