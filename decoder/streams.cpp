// The two buffered byte streams between the decoder and its files.
#include "decoder/streams.h"

#include "decoder/decoder.h"
#include "decoder/stream_format.h"

#include <cstring>

namespace {

// The block last read from the entry and the next byte to deliver from it.
struct InputStream {
    uint8_t buffer[STREAM_BUFFER_SIZE];
    int32_t available;  // negative only after a read that returned nothing
    int32_t position;
};

// Decoded bytes waiting for their chunk to fill.
struct OutputStream {
    uint8_t buffer[STREAM_BUFFER_SIZE];
    uint32_t count;    // bytes held in buffer
    uint32_t chunk;    // count at which the current chunk is written
    uint32_t ready;    // 1 once chunk has been worked out for this chunk
    uint32_t written;  // bytes that reached the file for this output
    uint32_t failed;   // 1 once a chunk was not written in full
};

InputStream input;
OutputStream output;

void ResetInputStream() {
    std::memset(input.buffer, 0, sizeof input.buffer);
    input.available = 0;
    input.position = 0;
}

void ResetOutputStream() {
    output.ready = 0;
    std::memset(output.buffer, 0, sizeof output.buffer);
    output.count = 0;
    output.chunk = 0;
    output.written = 0;
    output.failed = 0;
}

// Asks for no more than the entry still holds, so the file position never
// passes the entry's last stored byte. A read that returns nothing leaves the
// buffer as it was: the byte at index 0 is delivered and the next call reads
// again.
void RefillInputStream(std::FILE* in, uint32_t remaining) {
    uint32_t want = remaining < STREAM_BUFFER_SIZE ? remaining : STREAM_BUFFER_SIZE;
    input.available = static_cast<int32_t>(std::fread(input.buffer, 1, want, in));
    input.position = 0;
}

// A short write fails the stream for good: with nothing held and no chunk
// worked out, every later byte takes the slow path, which stops there.
int WriteOutputChunk(std::FILE* out) {
    int whole = std::fwrite(output.buffer, 1, output.count, out) == output.count;
    output.failed = !whole;
    output.written += output.count;
    output.count = 0;
    output.ready = 0;
    return whole;
}

// The slow path of WritePtr: storing the byte that completes a chunk, working
// out the next chunk and writing it. Once total bytes have reached the file
// the chunk is empty, so later bytes are dropped and every further call
// writes nothing.
int WriteOutputByte(std::FILE* out, int byte, uint32_t total) {
    if (output.failed)
        return 0;
    if (output.written + output.count < total)
        output.buffer[output.count++] = static_cast<uint8_t>(byte);
    if (!output.ready) {
        uint32_t left = total - output.written;
        output.chunk = left < STREAM_BUFFER_SIZE ? left : STREAM_BUFFER_SIZE;
        output.ready = 1;
    }
    if (output.count >= output.chunk)
        return WriteOutputChunk(out);
    return 1;
}

}  // namespace

void ResetEntryStreams() {
    ResetInputStream();
    ResetOutputStream();
}

int ReadPtr(std::FILE* in, uint32_t remaining) {
    if (in == nullptr) {
        ResetInputStream();
        return 0;
    }
    if (input.available < 1)
        RefillInputStream(in, remaining);
    --input.available;
    return input.buffer[input.position++];
}

int WritePtr(std::FILE* out, int byte, uint32_t total) {
    if (out == nullptr) {
        ResetOutputStream();
        return 1;
    }
    // While a chunk is collecting, a byte that does not complete it is only
    // stored: chunk never exceeds what total still allows.
    if (output.ready && output.count + 1 < output.chunk) {
        output.buffer[output.count++] = static_cast<uint8_t>(byte);
        return 1;
    }
    return WriteOutputByte(out, byte, total);
}

uint32_t ReadBlock(std::FILE* in, uint32_t remaining, const uint8_t** bytes) {
    if (input.available < 1)
        RefillInputStream(in, remaining);
    *bytes = input.buffer + input.position;
    if (input.available < 1) {
        // Nothing was read: like ReadPtr, one byte and a read next time.
        input.available = -1;
        input.position = 1;
        return 1;
    }
    uint32_t count = static_cast<uint32_t>(input.available);
    input.position += input.available;
    input.available = 0;
    return count;
}

int WriteBlock(std::FILE* out, const uint8_t* bytes, uint32_t count, uint32_t total) {
    if (output.failed)
        return 0;
    while (count > 0) {
        if (!output.ready) {
            uint32_t left = total - output.written;
            output.chunk = left < STREAM_BUFFER_SIZE ? left : STREAM_BUFFER_SIZE;
            output.ready = 1;
        }
        // All of total is in the file: the rest is dropped, and the writes
        // of nothing WritePtr would make for it change nothing.
        if (output.chunk == 0) {
            output.ready = 0;
            return 1;
        }
        uint32_t room = output.chunk - output.count;
        uint32_t n = count < room ? count : room;
        std::memcpy(output.buffer + output.count, bytes, n);
        output.count += n;
        bytes += n;
        count -= n;
        if (output.count >= output.chunk && !WriteOutputChunk(out))
            return 0;
    }
    return 1;
}
