/* The pad phase's C side. Before the frame loop: the Maple bus set up, asked
 * what port A holds (the device information of its pad and of the pad's two
 * expansion slots) and, when a memory card is there, the card's layout. In
 * the loop, from pad_poll (entry.s): what a change of the pad prints and
 * does, and the frames the phase adds to its next transfer with their
 * replies. Button A runs the vibration pack while it is held; X saves a
 * counter to the memory card, Y reads it back.
 *
 * The counter lives in the card's last user block, which the save marks as
 * used in the card's FAT (a chain of its own, one block long), after making
 * sure the block is free or already the counter's: no save of another title
 * is ever written over. The block holds a mark, the counter and its
 * complement; a read that finds anything else finds no counter.
 *
 * Every transfer's replies are read a frame after it started, so nothing
 * here waits on the bus in the loop, and what it prints depends only on what
 * the pad and the card answered. */
#include "demo.h"

/* The Maple bus's registers. */
#define SB_MDSTAR 0xA05F6C04u
#define SB_MDTSEL 0xA05F6C10u
#define SB_MDEN 0xA05F6C14u
#define SB_MDST 0xA05F6C18u
#define SB_MDAPRO 0xA05F6C8Cu
/* The key that unlocks SB_MDAPRO, with the whole of system RAM open to the
 * replies, as at reset. */
#define MDAPRO_ALL 0x61557F00u

/* Descriptors: the data words' count in bits 0-7, port A in bits 16-17
 * (0), the last one flagged in bit 31. */
#define DESC_LAST 0x80000000u
/* Recipients on port A: its main device, and expansion slots 0 and 1. */
#define TO_PAD 0x20u
#define TO_SLOT(s) (1u << (s))

#define CMD_DEVICE_INFO 1u
#define CMD_GET_CONDITION 9u
#define CMD_MEDIA_INFO 10u
#define CMD_BLOCK_READ 11u
#define CMD_BLOCK_WRITE 12u
#define CMD_SET_CONDITION 14u

#define REPLY_INFO 5u
#define REPLY_ACK 7u
#define REPLY_DATA 8u

#define FN_CONTROLLER 0x01000000u
#define FN_STORAGE 0x02000000u
#define FN_VIBRATION 0x00010000u

/* Set-condition words: full power (7 in bits 8-10), continuous (bit 0), at
 * 30 Hz (bits 16-23), until the pack's own limit; and no power at all. */
#define VIBRATION_ON 0x001E0701u
#define VIBRATION_OFF 0x00000000u

/* The card's FAT entries. */
#define FAT_FREE 0xFFFCu
#define FAT_LAST 0xFFFAu
#define CARD_QUARTER 128u /* the bytes of one block write */

/* What each further frame of a transfer is. */
#define KIND_VIBRATION_ON 1u
#define KIND_VIBRATION_OFF 2u
#define KIND_FAT_READ 3u    /* a save: is the counter's block free? */
#define KIND_BLOCK_CHECK 4u /* a save: the block is used; is it the counter's? */
#define KIND_DATA_WRITE 5u  /* a save: the counter */
#define KIND_FAT_WRITE 6u   /* a save: the block marked as used */
#define KIND_LOAD 7u

#define STEP_IDLE 0u
#define STEP_SAVING 1u
#define STEP_LOADING 2u

/* The buttons the pad has, active low, in the order they are named. */
static const u32 kButtonBits[9] = {0x0004u, 0x0002u, 0x0400u, 0x0200u, 0x0008u, 0x0010u, 0x0020u, 0x0040u, 0x0080u};
static const char* const kButtonNames[9] = {"a", "b", "x", "y", "start", "up", "down", "left", "right"};
#define BUTTON_A 0x0004u
#define BUTTON_X 0x0400u
#define BUTTON_Y 0x0200u

/* The card record's mark: 16 bytes, no terminator. */
static const char kRecordMark[16] = {'O', 'R', 'V', 'I', 'K', ' ', 'D', 'E', 'M', 'O', ' ', 'C', 'O', 'U', 'N', 'T'};

#define PAD(off) REG32(STATE_PAD + (off))

static u32 physical(u32 address) { return address & 0x1FFFFFFFu; }

static u32 recv_slot(u32 i) { return BUF_MAPLE_RECV + RECV_EXTRA + RECV_SLOT_BYTES * i; }

/* A storage location word: the partition (0), the quarter, the block number
 * most significant byte first. */
static u32 location(u32 block, u32 quarter) {
    return (quarter << 8) | (((block >> 8) & 0xFFu) << 16) | ((block & 0xFFu) << 24);
}

/* Writes one descriptor at `at`: an ordinary frame to port A with its data
 * words, not flagged as the last; returns where the next goes. The sender is
 * port A's host end (0). */
static u32 put_frame(u32 at, u32 command, u32 recipient, u32 reply, const u32* data, u32 words) {
    u32 i;
    REG32(at) = words;
    REG32(at + 4) = physical(reply);
    REG32(at + 8) = command | (recipient << 8) | (words << 24);
    for (i = 0; i < words; i++) REG32(at + 12 + 4 * i) = data[i];
    return at + 12 + 4 * words;
}

/* Starts the list at BUF_MAPLE_LIST and waits for its end, a vertical blank
 * at a time, four at the most; whether it ended. Only before the loop. */
static int transfer_now(void) {
    u32 i;
    REG32(SB_MDSTAR) = physical(BUF_MAPLE_LIST);
    REG32(SB_MDST) = 1;
    for (i = 0; i < 4 && (REG32(SB_MDST) & 1) != 0; i++) wait_vblank();
    return (REG32(SB_MDST) & 1) == 0;
}

static u32 reply_code(u32 reply) { return REG32(reply) & 0xFFu; }

/* The list as the phase sends it when nothing else is asked: the
 * controller's condition alone. */
static void list_reset(void) {
    u32 function = FN_CONTROLLER;
    u32 end = put_frame(BUF_MAPLE_LIST, CMD_GET_CONDITION, TO_PAD, BUF_MAPLE_RECV, &function, 1);
    REG32(BUF_MAPLE_LIST) |= DESC_LAST;
    PAD(PAD_TAIL) = BUF_MAPLE_LIST;
    PAD(PAD_END) = end;
    PAD(PAD_EXTRA) = 0;
    PAD(PAD_KINDS) = 0;
}

/* Adds a frame to the next transfer, its reply to the next free slot;
 * whether there was room. */
static int queue(u32 kind, u32 command, u32 recipient, const u32* data, u32 words) {
    u32 n = PAD(PAD_EXTRA);
    u32 at = PAD(PAD_END);
    if (n >= EXTRA_MAX) {
        say("maple: no room for another frame in this transfer\n");
        return 0;
    }
    REG32(PAD(PAD_TAIL)) &= ~DESC_LAST;
    PAD(PAD_END) = put_frame(at, command, recipient, recv_slot(n), data, words);
    REG32(at) |= DESC_LAST;
    PAD(PAD_TAIL) = at;
    PAD(PAD_KINDS) |= kind << (8 * n);
    PAD(PAD_EXTRA) = n + 1;
    return 1;
}

/* ---- set-up ---- */

/* The product name of a device-information reply, its blanks trimmed; or
 * "nothing" when no device answered. */
static void say_device(u32 reply) {
    const char* name = (const char*)(reply + 4 + 18);
    u32 n = 30;
    if (reply_code(reply) != REPLY_INFO) {
        say("nothing");
        return;
    }
    while (n > 0 && name[n - 1] == ' ') n--;
    serial_write(name, n);
}

/* The functions a device-information reply names; 0 without one. */
static u32 functions_of(u32 reply) { return reply_code(reply) == REPLY_INFO ? REG32(reply + 4) : 0; }

/* The card's layout from its media information: where its FAT is, and its
 * last user block, which keeps the counter. */
static void card_layout(void) {
    u32 data[2];
    u32 reply = recv_slot(0);
    u32 layout = reply + 8;
    data[0] = FN_STORAGE;
    data[1] = 0;
    put_frame(BUF_MAPLE_LIST, CMD_MEDIA_INFO, PAD(PAD_CARD), reply, data, 2);
    REG32(BUF_MAPLE_LIST) |= DESC_LAST;
    /* A layout whose FAT or user blocks lie outside the card's 256 blocks
     * is no card's. */
    if (!transfer_now() || reply_code(reply) != REPLY_DATA || REG32(reply + 4) != FN_STORAGE ||
        REG16(layout + 16) == 0 || REG16(layout + 16) > 255 || REG16(layout + 6) > 255) {
        say("card: no media information; the card is not used\n");
        PAD(PAD_CARD) = 0;
        return;
    }
    PAD(PAD_FAT_BLOCK) = REG16(layout + 6);
    PAD(PAD_SAVE_BLOCK) = REG16(layout + 16) - 1;
    say("card: ");
    say_dec(REG16(layout + 16));
    say(" user blocks, the FAT in block ");
    say_dec(PAD(PAD_FAT_BLOCK));
    say("; the counter goes in block ");
    say_dec(PAD(PAD_SAVE_BLOCK));
    say("\n");
}

int pad_setup(void) {
    u32 at;
    u32 s;
    REG32(SB_MDTSEL) = 0; /* transfers start when the program says so */
    REG32(SB_MDAPRO) = MDAPRO_ALL;
    REG32(SB_MDEN) = 1;
    fill_words(BUF_MAPLE_RECV, RECV_EXTRA + RECV_SLOT_BYTES * EXTRA_MAX, 0);

    /* What port A holds: its pad, and what sits in the pad's two slots. */
    at = put_frame(BUF_MAPLE_LIST, CMD_DEVICE_INFO, TO_PAD, recv_slot(0), 0, 0);
    at = put_frame(at, CMD_DEVICE_INFO, TO_SLOT(0), recv_slot(1), 0, 0);
    put_frame(at, CMD_DEVICE_INFO, TO_SLOT(1), recv_slot(2), 0, 0);
    REG32(at) |= DESC_LAST;
    if (!transfer_now() || REG32(recv_slot(0)) == 0) {
        say("maple: no answer from port A\n");
        return 0;
    }
    say("maple: port A: ");
    say_device(recv_slot(0));
    for (s = 0; s < 2; s++) {
        u32 functions = functions_of(recv_slot(1 + s));
        say(s == 0 ? "; its slot 0: " : "; its slot 1: ");
        say_device(recv_slot(1 + s));
        if ((functions & FN_VIBRATION) != 0 && PAD(PAD_VIBRATION) == 0) PAD(PAD_VIBRATION) = TO_SLOT(s);
        if ((functions & FN_STORAGE) != 0 && PAD(PAD_CARD) == 0) PAD(PAD_CARD) = TO_SLOT(s);
    }
    say("\n");
    if (PAD(PAD_CARD) != 0) card_layout();

    PAD(PAD_X) = MARKER_START_X;
    PAD(PAD_Y) = MARKER_START_Y;
    list_reset();
    return 1;
}

/* ---- the vibration pack ---- */

static void vibration(u32 on) {
    u32 data[2];
    if (PAD(PAD_VIBRATION) == 0) {
        if (on) say("vibration: no vibration pack on port A\n");
        return;
    }
    data[0] = FN_VIBRATION;
    data[1] = on ? VIBRATION_ON : VIBRATION_OFF;
    queue(on ? KIND_VIBRATION_ON : KIND_VIBRATION_OFF, CMD_SET_CONDITION, PAD(PAD_VIBRATION), data, 2);
}

/* ---- the memory card ---- */

static void card_read(u32 kind, u32 block) {
    u32 data[2];
    data[0] = FN_STORAGE;
    data[1] = location(block, 0);
    if (!queue(kind, CMD_BLOCK_READ, PAD(PAD_CARD), data, 2)) PAD(PAD_CARD_STEP) = STEP_IDLE;
}

/* Whether the 512 bytes at `block` hold a counter; its value in *value. */
static int record_of(u32 block, u32* value) {
    const u8* p = (const u8*)block;
    u32 i;
    for (i = 0; i < 16; i++) {
        if (p[i] != (u8)kRecordMark[i]) return 0;
    }
    if (le32(p + 20) != ~le32(p + 16)) return 0;
    *value = le32(p + 16);
    return 1;
}

/* The counter's quarter of its block, then the FAT's quarter that holds the
 * block's entry (at BUF_CARD_FAT, as the FAT read found it) with the entry
 * marking the block as a chain of its own. */
static void card_write(void) {
    u32 data[2 + CARD_QUARTER / 4];
    u32 value = PAD(PAD_COUNTER) + 1;
    u32 block = PAD(PAD_SAVE_BLOCK);
    u32 entry = 2 * block;
    u32 i;
    data[0] = FN_STORAGE;
    data[1] = location(block, 0);
    for (i = 2; i < 2 + CARD_QUARTER / 4; i++) data[i] = 0;
    for (i = 0; i < 16; i += 4) data[2 + i / 4] = le32((const u8*)kRecordMark + i);
    data[6] = value;
    data[7] = ~value;
    PAD(PAD_SAVING) = value;
    PAD(PAD_DATA_REPLY) = 0;
    REG16(BUF_CARD_FAT + (entry & (CARD_QUARTER - 1))) = FAT_LAST;
    if (!queue(KIND_DATA_WRITE, CMD_BLOCK_WRITE, PAD(PAD_CARD), data, 2 + CARD_QUARTER / 4)) {
        PAD(PAD_CARD_STEP) = STEP_IDLE;
        return;
    }
    data[1] = location(PAD(PAD_FAT_BLOCK), entry >> 7); /* its quarter */
    for (i = 0; i < CARD_QUARTER / 4; i++) data[2 + i] = REG32(BUF_CARD_FAT + 4 * i);
    if (!queue(KIND_FAT_WRITE, CMD_BLOCK_WRITE, PAD(PAD_CARD), data, 2 + CARD_QUARTER / 4)) {
        PAD(PAD_CARD_STEP) = STEP_IDLE;
    }
}

static void say_block(void) {
    say(" block ");
    say_dec(PAD(PAD_SAVE_BLOCK));
}

static void card_refused(const char* what, u32 code) {
    say("card: the card answered ");
    say_hex(code, 2);
    say(what);
    PAD(PAD_CARD_STEP) = STEP_IDLE;
}

static void not_ours(void) {
    say("card:");
    say_block();
    say(" belongs to another file; the counter is not saved\n");
    PAD(PAD_CARD_STEP) = STEP_IDLE;
}

/* A save asked for by X: the FAT first. */
static void card_save(void) {
    if (PAD(PAD_CARD) == 0 || PAD(PAD_CARD_STEP) != STEP_IDLE) {
        say(PAD(PAD_CARD) == 0 ? "card: no memory card on port A\n" : "card: busy\n");
        return;
    }
    PAD(PAD_CARD_STEP) = STEP_SAVING;
    card_read(KIND_FAT_READ, PAD(PAD_FAT_BLOCK));
}

static void card_load(void) {
    if (PAD(PAD_CARD) == 0 || PAD(PAD_CARD_STEP) != STEP_IDLE) {
        say(PAD(PAD_CARD) == 0 ? "card: no memory card on port A\n" : "card: busy\n");
        return;
    }
    PAD(PAD_CARD_STEP) = STEP_LOADING;
    card_read(KIND_LOAD, PAD(PAD_SAVE_BLOCK));
}

/* One further frame's reply. */
static void reply(u32 kind, u32 at) {
    u32 code = reply_code(at);
    u32 data = at + 12; /* a block read's bytes, after its function and location */
    u32 value;
    u32 entry;
    u32 i;
    switch (kind) {
    case KIND_VIBRATION_ON:
    case KIND_VIBRATION_OFF:
        if (code == REPLY_ACK) {
            say(kind == KIND_VIBRATION_ON ? "vibration: on\n" : "vibration: off\n");
        } else {
            say("vibration: the pack answered ");
            say_hex(code, 2);
            say("\n");
        }
        break;
    case KIND_FAT_READ:
        if (code != REPLY_DATA) {
            card_refused(" to reading its FAT\n", code);
            break;
        }
        entry = 2 * PAD(PAD_SAVE_BLOCK);
        for (i = 0; i < CARD_QUARTER; i += 4) {
            REG32(BUF_CARD_FAT + i) = REG32(data + (entry & ~(CARD_QUARTER - 1)) + i);
        }
        value = REG16(data + entry);
        if (value == FAT_FREE) {
            card_write();
        } else if (value == FAT_LAST) {
            card_read(KIND_BLOCK_CHECK, PAD(PAD_SAVE_BLOCK));
        } else {
            not_ours();
        }
        break;
    case KIND_BLOCK_CHECK:
        if (code != REPLY_DATA) {
            card_refused(" to a block read\n", code);
        } else if (record_of(data, &value)) {
            card_write();
        } else {
            not_ours();
        }
        break;
    case KIND_DATA_WRITE:
        PAD(PAD_DATA_REPLY) = code;
        break;
    case KIND_FAT_WRITE:
        if (PAD(PAD_DATA_REPLY) != REPLY_ACK) code = PAD(PAD_DATA_REPLY);
        if (code != REPLY_ACK) {
            card_refused(" to the save\n", code);
            break;
        }
        PAD(PAD_COUNTER) = PAD(PAD_SAVING);
        say("card: counter ");
        say_dec(PAD(PAD_COUNTER));
        say(" saved in");
        say_block();
        say("\n");
        PAD(PAD_CARD_STEP) = STEP_IDLE;
        break;
    case KIND_LOAD:
        if (code != REPLY_DATA) {
            card_refused(" to a block read\n", code);
        } else if (record_of(data, &value)) {
            PAD(PAD_COUNTER) = value;
            say("card: counter ");
            say_dec(value);
            say(" read back from");
            say_block();
            say("\n");
        } else {
            say("card:");
            say_block();
            say(" holds no counter\n");
        }
        PAD(PAD_CARD_STEP) = STEP_IDLE;
        break;
    default: break;
    }
}

/* ---- from the phase ---- */

/* The replies of the further frames of the transfer that ended; the list
 * goes back to the poll alone first, so that they can ask for more. */
void pad_replies(void) {
    u32 n = PAD(PAD_EXTRA);
    u32 kinds = PAD(PAD_KINDS);
    u32 i;
    list_reset();
    for (i = 0; i < n; i++) reply((kinds >> (8 * i)) & 0xFFu, recv_slot(i));
}

static void say_buttons(u32 buttons) {
    u32 i;
    int any = 0;
    for (i = 0; i < 9; i++) {
        if ((buttons & kButtonBits[i]) != 0) continue;
        if (any) say(" ");
        say(kButtonNames[i]);
        any = 1;
    }
    if (!any) say("no buttons");
}

/* A change of the pad's state: the state with the marker's place, then what
 * the buttons pressed and released since the last one do. */
void pad_changed(u32 frame) {
    u32 now = PAD(PAD_NOW);
    u32 stick = PAD(PAD_NOW_STICK);
    u32 was = PAD(PAD_WAS);
    u32 pressed;
    u32 released;
    say("pad: frame ");
    say_dec(frame);
    if (now == 0) {
        say(": no controller on port A\n");
        return;
    }
    say(": ");
    say_buttons(now);
    say(", triggers ");
    say_dec(now >> 24); /* left */
    say(" ");
    say_dec((now >> 16) & 0xFFu); /* right */
    say(", stick ");
    say_dec(stick & 0xFFu);
    say(" ");
    say_dec((stick >> 8) & 0xFFu);
    say(", marker at ");
    say_dec(PAD(PAD_X));
    say(" ");
    say_dec(PAD(PAD_Y));
    say("\n");

    if (was == 0) was = 0xFFFFu; /* a pad that just came: nothing was held */
    pressed = was & ~now & 0xFFFFu;
    released = now & ~was & 0xFFFFu;
    if ((pressed & BUTTON_A) != 0) vibration(1);
    if ((released & BUTTON_A) != 0) vibration(0);
    if ((pressed & BUTTON_X) != 0) card_save();
    if ((pressed & BUTTON_Y) != 0) card_load();
}

/* After the frame loop: what the phase did. */
void pad_finish(void) {
    say("pad: ");
    say_dec(PAD(PAD_POLLS));
    say(" polls, ");
    say_dec(PAD(PAD_CHANGES));
    say(PAD(PAD_CHANGES) == 1 ? " change, " : " changes, ");
    say_dec(PAD(PAD_LATE));
    say(" late\n");
}
