/*
 * Turns the Huffman-coded data of one scan into coefficients, for sequential and progressive
 * pictures alike. DecodeScan walks the blocks in scan order and hands each to DecodeBlock, which
 * picks the routine for the scan's kind from progressive_, ss_ and ah_. They share bits_, each
 * component's DC prediction and eobrun_, so blocks must be decoded strictly in order. A failure
 * leaves its reason in damage_ and ends the scan.
 */
#include "authoring/jpeg_decoder.h"

#include <algorithm>
#include <cstring>

namespace authoring::jpeg_decoder {
namespace {

// Keeps sums and scaled values that damaged data can drive out of range within the int16_t
// coefficients.
int Clamp16(int value) { return std::min(32767, std::max(-32768, value)); }

}  // namespace

// Codes are canonical: they count up within a length and double on to the next. With one code of
// length 2 and five of length 3, the latter are 2 to 6, offset[3] is 2 - 1 = 1, and code 4 finds
// symbol 3. `defined` is set only once the whole table is built.
bool BuildHuffman(const uint8_t* counts, const uint8_t* symbols, int total, Huffman* table) {
    std::memset(table->fast, 0, sizeof table->fast);
    std::memcpy(table->symbols, symbols, size_t(total));
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        table->offset[length] = code - index;
        for (int i = 0; i < counts[length - 1]; ++i, ++code, ++index) {
            if (code >= 1 << length) return false; // more codes than the length has
            if (length <= FAST_BITS) {
                int shift = FAST_BITS - length;
                // Every FAST_BITS-wide value that starts with the code gets its entry: code 2 of
                // length 3 fills 512 to 767.
                for (int fill = 0; fill < 1 << shift; ++fill)
                    table->fast[(code << shift) + fill] =
                        uint16_t(length << 8 | table->symbols[index]);
            }
        }
        // No peeked code is as low as -1, so Decode passes over a length without codes.
        table->maxcode[length] = counts[length - 1] ? code - 1 : -1;
        code <<= 1;
    }
    for (int look = 0; look < 1 << FAST_BITS; ++look) {
        Huffman::Ac& ac = table->fast_ac[look];
        uint16_t entry = table->fast[look];
        int length = entry >> 8, size = entry & 15;
        // The fallback: take the code alone, then `extend` bits of value. Where there is no entry,
        // length 0 sends the caller to Decode.
        ac = {0, uint8_t(length), uint8_t(entry), uint8_t(size)};
        if (!entry || size == 0 || length + size > FAST_BITS) continue;
        // The value bits follow the code in `look`. With length 4 and size 2 they are look >> 5 &
        // 3; bits 01 are below 2, so the value is 1 - 3 = -2, and 6 bits are taken at once.
        int bits = look >> (FAST_BITS - length - size) & ((1 << size) - 1);
        if (bits < 1 << (size - 1)) bits -= (1 << size) - 1;
        ac = {int16_t(bits), uint8_t(length + size), uint8_t(entry), 0};
    }
    table->defined = true;
    return true;
}

inline bool Decoder::DecodeSequential(Component& c, int16_t* out) {
    // The reader copied into locals, which the compiler keeps in registers.
    BitReader bits = bits_;
    int16_t* block = out;
    for (int i = 0, end = c.kept * c.kept; i < end; ++i) block[i] = 0;
    bool ok = true;
    int s = bits.Decode(dc_[c.dc_table]);
    if (s < 0 || s > 11) return false;
    c.dc = Clamp16(c.dc + bits.Extend(s));
    block[0] = int16_t(c.dc);
    const Huffman& ac = ac_[c.ac_table];
    for (int z = 1; z < 64;) {
        // A code of 16 bits and a value of 15 need 31, so one fill serves the whole coefficient.
        // Peek does not check the count itself.
        if (bits.count < 32) bits.Fill();
        const Huffman::Ac& fast = ac.fast_ac[bits.Peek(FAST_BITS)];
        int rs, value;
        if (fast.length) {
            bits.Skip(fast.length);
            rs = fast.symbol;
            value = fast.extend ? bits.Extend(fast.extend) : fast.value;
        } else {
            rs = bits.Decode(ac);
            if (rs < 0) {
                ok = false;
                break;
            }
            value = bits.Extend(rs & 15);
        }
        int run = rs >> 4;
        // Size 0 carries no value: run 15 skips sixteen zeros, any other run ends the block.
        if ((rs & 15) == 0) {
            if (run != 15) break;
            z += 16;
            continue;
        }
        z += run;
        // Must come before the lookup, as stored has only 64 places.
        if (z > 63) {
            ok = false;
            break;
        }
        block[c.stored[z]] = int16_t(value);
        ++z;
    }
    bits_ = bits;
    return ok;
}

inline bool Decoder::DecodeDcFirst(Component& c, int16_t* out) {
    int s = bits_.Decode(dc_[c.dc_table]);
    if (s < 0 || s > 11) return false;
    c.dc = Clamp16(c.dc + bits_.Extend(s));
    // The prediction stays unscaled; only the stored value is raised by al_, so -5 with al_ 1 is
    // stored as -10.
    out[0] = int16_t(Clamp16(c.dc * (1 << al_)));
    return true;
}

inline bool Decoder::DecodeAcFirst(Component& c, int16_t* out, uint64_t* nonzero) {
    if (eobrun_ > 0) {
        --eobrun_;
        return true;
    }
    const Huffman& ac = ac_[c.ac_table];
    for (int z = ss_; z <= se_;) {
        int rs = bits_.Decode(ac);
        if (rs < 0) return false;
        int run = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (run < 15) {
                // The run of ended blocks counts this one, which is done, so one less is kept: run
                // 2 with extra bits 01 means 5 blocks, leaving 4 to skip.
                eobrun_ = (1 << run) - 1 + int(bits_.Take(run));
                break;
            }
            z += 16;
            continue;
        }
        z += run;
        if (z > se_) return false;
        *nonzero |= uint64_t(1) << z;
        out[c.stored[z]] = int16_t(Clamp16(bits_.Extend(size) * (1 << al_)));
        ++z;
    }
    return true;
}

// The correction bit of coefficient `z`, already nonzero.
inline bool Decoder::Refine(const Component& c, int16_t* out, int z) {
    // The bit is taken even for a coefficient that is not kept, or the reader would lose its
    // place. A correction moves away from zero: with al_ 1, 4 becomes 6 and -4 becomes -6.
    if (bits_.Take(1)) {
        int16_t& value = out[c.stored[z]];
        int bit = 1 << al_;
        if ((value & bit) == 0) value = int16_t(Clamp16(value >= 0 ? value + bit : value - bit));
    }
    return true;
}

// Relies on the nonzero bits, not the stored values, to tell which coefficients have a correction
// bit, since those not kept share one slot.
inline bool Decoder::DecodeAcRefine(Component& c, int16_t* out, uint64_t* nonzero) {
    int z = ss_;
    if (eobrun_ == 0) {
        const Huffman& ac = ac_[c.ac_table];
        for (; z <= se_; ++z) {
            int rs = bits_.Decode(ac);
            if (rs < 0) return false;
            int run = rs >> 4, size = rs & 15, value = 0;
            if (size) {
                if (size != 1) return false;
                // The new coefficient's sign comes before the correction bits of those passed on
                // the way to it, so it is read now and placed later.
                value = bits_.Take(1) ? 1 << al_ : -(1 << al_);
            } else if (run != 15) {
                // Unlike in DecodeAcFirst this block is still counted, because its remaining
                // nonzero coefficients are corrected below before the count drops.
                eobrun_ = (1 << run) + int(bits_.Take(run));
                break;
            }
            // Past `run` coefficients still zero, correcting those that are not.
            for (; z <= se_; ++z) {
                if (*nonzero >> z & 1) {
                    Refine(c, out, z);
                } else if (--run < 0) {
                    break;
                }
            }
            if (value) {
                if (z > se_) return false;
                *nonzero |= uint64_t(1) << z;
                out[c.stored[z]] = int16_t(value);
            }
        }
    }
    if (eobrun_ > 0) {
        for (; z <= se_; ++z)
            if (*nonzero >> z & 1) Refine(c, out, z);
        --eobrun_;
    }
    return true;
}

inline bool Decoder::DecodeBlock(Component& c, size_t row, size_t column) {
    size_t block = (row - size_t(c.first_row)) * size_t(c.blocks_across) + column;
    int16_t* out = &c.coefficients[block * size_t(c.kept * c.kept + 1)];
    bool ok;
    if (!progressive_) {
        ok = DecodeSequential(c, out);
    } else if (ss_ == 0) {
        if (ah_ == 0) {
            ok = DecodeDcFirst(c, out);
        } else {
            // The refining bit is stored raw, which suits negative values in two's complement too:
            // -6 | 1 is -5.
            if (bits_.Take(1)) out[0] = int16_t(out[0] | 1 << al_);
            ok = true;
        }
    } else if (ah_ == 0) {
        ok = DecodeAcFirst(c, out, &c.nonzero[block]);
    } else {
        ok = DecodeAcRefine(c, out, &c.nonzero[block]);
    }
    if (!ok) {
        damage_ = "has a damaged Huffman code in its data";
        return false;
    }
    // The reader holds at most 8 bytes, so a ninth zero byte proves some were decoded. Checking at
    // each block stops early instead of decoding zeros for the rest of the picture.
    if (bits_.padding > 8) { // past the data by more than the bits held
        damage_ = bits_.at_marker ? "has data that breaks off before its picture ends (damaged)"
                                  : "is cut short: its data ends before its picture does";
        return false;
    }
    return true;
}

bool Decoder::DecodeScan() {
    for (int i = 0; i < scan_count_; ++i) scan_[i]->dc = 0;
    eobrun_ = 0;
    bool single = scan_count_ == 1;
    // A scan of one component codes just the blocks the picture covers, one by one; a scan of
    // several codes whole MCUs, padding blocks included.
    int across = single ? scan_[0]->used_across : mcus_across_;
    int down = single ? scan_[0]->used_down : mcus_down_;
    int left = restart_interval_, restarts = 0;
    for (int y = 0; y < down; ++y) {
        for (int x = 0; x < across; ++x) {
            // Tested before a unit is decoded, so no marker is looked for after the last one.
            // `left` restarts one lower because the current unit belongs to the new interval.
            if (restart_interval_ && left-- == 0) {
                // The interval's marker, after what is left of its last byte.
                size_t at = bits_.at;
                while (at + 1 < size_ && !(data_[at] == 0xFF && data_[at + 1] != 0 && data_[at + 1] != 0xFF))
                    ++at;
                // Restart markers cycle through 0xD0 to 0xD7: the tenth, with restarts at 9, must
                // be 0xD1.
                if (at + 1 >= size_ || data_[at + 1] != 0xD0 + (restarts & 7)) {
                    damage_ = "has a restart marker missing from its data (damaged)";
                    return false;
                }
                bits_.at = at + 2;
                bits_.Restart();
                for (int i = 0; i < scan_count_; ++i) scan_[i]->dc = 0;
                eobrun_ = 0;
                left = restart_interval_ - 1;
                ++restarts;
            }
            if (single) {
                Component& c = *scan_[0];
                if (!DecodeBlock(c, size_t(y), size_t(x))) return false;
                continue;
            }
            for (int i = 0; i < scan_count_; ++i) {
                Component& c = *scan_[i];
                for (int v = 0; v < c.v; ++v)
                    for (int h = 0; h < c.h; ++h) {
                        // With c.h 2, MCU 5 across holds block columns 10 and 11.
                        size_t row = size_t(y) * size_t(c.v) + size_t(v);
                        size_t column = size_t(x) * size_t(c.h) + size_t(h);
                        if (!DecodeBlock(c, row, column)) return false;
                    }
            }
        }
        if (streaming_) // the row of MCUs done: into samples
            for (int i = 0; i < scan_count_; ++i) {
                Component& c = *scan_[i];
                // Transform takes the rows before first_row moves on; DecodeBlock then subtracts
                // the new first_row, so with c.v 2 rows 2 and 3 reuse the places of rows 0 and 1.
                Transform(c, c.first_row, c.v);
                c.first_row += c.v;
            }
    }
    // Zero bytes still unread are harmless here: 3 of them with 24 bits held pass, but with 20
    // held, 4 made-up bits were decoded.
    if (bits_.Overrun()) {
        damage_ = bits_.at_marker ? "has data that breaks off before its picture ends (damaged)"
                                  : "is cut short: its data ends before its picture does";
        return false;
    }
    return true;
}

}  // namespace authoring::jpeg_decoder
