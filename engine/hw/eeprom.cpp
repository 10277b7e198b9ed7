// The serial EEPROM behind Cfg9346: a 93C46 of 64 16-bit words on three
// wires (chip select, clock, data in) and one back (data out). A command is
// a start bit, two opcode bits and six address bits, clocked in on rising
// edges while chip select is high; a read then answers with a dummy 0 and
// the word's 16 bits, most significant first.

#include "hw/bba.h"

namespace orvik::hw {

namespace {

enum State : u32 { kIdle = 0, kStartBit = 1, kCommand = 2, kReadOut = 3, kWriteData = 4, kWriteAll = 5 };

}  // namespace

void Bba::prom_reset() {
    prom = Eeprom{};
    prom.words[0] = kEepromId;
    prom.words[1] = 0x10EC;  // vendor
    prom.words[2] = 0x8139;  // device
    // Words 7-9: the station address, little-endian byte pairs.
    for (u32 i = 0; i < 3; ++i) prom.words[7 + i] = u16(kMac[2 * i] | kMac[2 * i + 1] << 8);
}

void Bba::prom_set_wire(u8 cs, u8 clock, u8 data_in) {
    const u8 was_cs = prom.cs;
    const u8 was_clock = prom.clock;
    prom.cs = cs;
    prom.clock = clock;
    prom.data_in = data_in;
    if (was_cs == 0 && cs == 1) {
        // Raising chip select always starts a new command.
        prom.state = kStartBit;
        prom.counter = 0;
        prom.shift_in = 0;
        prom.shift_out = 0;
    }
    if (cs == 1 && was_clock == 0 && clock == 1) prom_shift_clock();
}

void Bba::prom_shift_clock() {
    prom.counter += 1;
    switch (prom.state) {
    case kStartBit:
        if (prom.data_in == 1) {
            prom.state = kCommand;
            prom.counter = 0;
            prom.shift_in = 0;
        }
        break;
    case kCommand:
        prom.shift_in = u16(prom.shift_in << 1 | prom.data_in);
        if (prom.counter == 8) prom_decode(u8(prom.shift_in));
        break;
    case kReadOut:
        prom.data_out = u8(prom.shift_out >> 15);
        prom.shift_out = u16(prom.shift_out << 1);
        if (prom.counter == 16) {
            prom.shift_in = 0;
            prom.state = kStartBit;
            prom.counter = 0;
        }
        break;
    case kWriteData:
    case kWriteAll:
        prom.shift_in = u16(prom.shift_in << 1 | prom.data_in);
        if (prom.counter == 16) {
            if (prom.state == kWriteData) {
                prom.words[prom.address] = prom.shift_in;
                prom.state = kIdle;
            } else {
                prom.words.fill(prom.shift_in);
                prom.state = kStartBit;
            }
            prom.counter = 0;
            prom.shift_in = 0;
        }
        break;
    default: break;
    }
}

void Bba::prom_decode(u8 command) {
    switch (command >> 6) {
    case 0b10:  // read
        prom.address = command & 0x3F;
        prom.shift_out = prom.words[prom.address];
        prom.data_out = 0;  // the dummy bit
        prom.state = kReadOut;
        prom.counter = 0;
        break;
    case 0b01:  // write
        prom.address = command & 0x3F;
        prom.shift_in = 0;
        prom.state = kWriteData;
        prom.counter = 0;
        break;
    default:
        // 00 carries the extended commands in the address bits; of them
        // only "write all" (0001xxxx) does anything here.
        prom.state = kIdle;
        if ((command >> 4) == 0b0001) {
            prom.shift_in = 0;
            prom.state = kWriteAll;
            prom.counter = 0;
        }
        break;
    }
}

}  // namespace orvik::hw
