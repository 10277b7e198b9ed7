/* A broadband adapter driver of the tests' own, doing what a guest's network
 * driver does: reset and wait for the reset to finish, identify the bridge
 * and the controller, unlock the configuration registers, read the EEPROM
 * over its three wires (probing for 8 then 6 address bits), set up the
 * receive ring and walk it with RxBufPtr, and send through the four
 * transmit descriptors in turn. Everything it finds goes into the report;
 * the frames it receives are copied out whole for the host to check.
 * Freestanding C for -O0: no division, no library. */
#include "bba_guest.h"

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))
#define RTL8(o) REG8(BBA_RTL + (o))
#define RTL16(o) REG16(BBA_RTL + (o))
#define RTL32(o) REG32(BBA_RTL + (o))
#define SRAM8(o) REG8(BBA_SRAM + (o))

/* Controller registers. */
#define IDR0 0x00
#define TSD0 0x10
#define TSAD0 0x20
#define RBSTART 0x30
#define CHIPCMD 0x37
#define CAPR 0x38
#define IMR 0x3C
#define ISR 0x3E
#define TCR 0x40
#define RCR 0x44
#define CFG9346 0x50
#define CONFIG1 0x52
#define TSAD 0x60

#define CMD_BUF_EMPTY 0x01
#define CMD_TX_ON 0x04
#define CMD_RX_ON 0x08
#define CMD_RESET 0x10

#define INT_RX_OK 0x0001
#define INT_TX_OK 0x0004

#define TSD_OWN 0x2000
#define TSD_TOK 0x8000

#define RCR_MINE 0x02
#define RCR_BROADCAST 0x08
#define RCR_WRAP 0x80
#define TCR_LOOPBACK 0x00060000

/* Cfg9346: mode bits 7-6, then the EEPROM's wires. */
#define CFG_PROGRAM 0x80
#define CFG_UNLOCK 0xC0
#define EE_CS 0x08
#define EE_CLK 0x04
#define EE_DI 0x02
#define EE_DO 0x01
#define EE_READ 6 /* start bit and the read opcode 10 */

#define GAPS_ENABLE 0x14

static u32 input(u32 i) { return REG32(INPUT_BASE + 4 * i); }

static void put(u32 key, u32 value) {
    u32 n = REG32(REPORT_BASE);
    if (n >= REPORT_MAX) return;
    REG32(REPORT_BASE + 4 + 8 * n) = key;
    REG32(REPORT_BASE + 8 + 8 * n) = value;
    REG32(REPORT_BASE) = n + 1;
}

static u32 irq_line(void) { return (REG32(HOLLY_ISTEXT) & ISTEXT_BBA) != 0; }

/* ---- EEPROM ---- */

static void ee(u8 v) { RTL8(CFG9346) = v; }

/* Clocks out the start bit, the read opcode and addr_bits of address on
 * rising edges, then clocks in 16 data bits, most significant first. */
static u32 eeprom_read(u32 location, u32 addr_bits) {
    u32 command = location | (EE_READ << addr_bits);
    u32 value = 0;
    int i;
    ee(CFG_PROGRAM); /* chip select low first: raising it starts a command */
    ee(CFG_PROGRAM | EE_CS);
    for (i = (int)(addr_bits + 2); i >= 0; i--) {
        u8 bit = ((command >> i) & 1) != 0 ? EE_DI : 0;
        ee(CFG_PROGRAM | EE_CS | bit);
        ee(CFG_PROGRAM | EE_CS | bit | EE_CLK);
    }
    ee(CFG_PROGRAM | EE_CS);
    for (i = 0; i < 16; i++) {
        ee(CFG_PROGRAM | EE_CS | EE_CLK);
        value = (value << 1) | (RTL8(CFG9346) & EE_DO);
        ee(CFG_PROGRAM | EE_CS);
    }
    ee(0);
    return value;
}

/* ---- identity and set-up ---- */

static u8 mac[6];

static void identify(void) {
    u32 i, n, bits, w;

    for (i = 0; i < 4; i++) put(K_GAPS_ID + i, REG32(BBA_GAPS + 4 * i));
    put(K_GAPS_TAG, REG32(BBA_GAPS + 0x1C));
    put(K_PCI_ID, REG32(BBA_PCI));
    /* Size the memory window as PCI code does: all ones, read, restore. */
    REG32(BBA_PCI + 0x14) = 0xFFFFFFFFu;
    put(K_PCI_BAR1_SIZED, REG32(BBA_PCI + 0x14));
    REG32(BBA_PCI + 0x14) = 0x01000000u;
    put(K_PCI_BAR1, REG32(BBA_PCI + 0x14));

    /* Reset, then wait (bounded) for the reset bit to read back 0. */
    RTL8(CHIPCMD) = CMD_RESET;
    for (n = 0; n < 1000 && (RTL8(CHIPCMD) & CMD_RESET) != 0; n++) {
    }
    put(K_RESET_POLLS, n);
    put(K_CMD_AFTER_RESET, RTL8(CHIPCMD));

    /* Config1 takes writes only while Cfg9346 unlocks it. */
    RTL8(CONFIG1) = 0x01;
    put(K_CONFIG1_LOCKED, RTL8(CONFIG1));
    RTL8(CFG9346) = CFG_UNLOCK;
    RTL8(CONFIG1) = 0x01;
    put(K_CONFIG1_UNLOCKED, RTL8(CONFIG1));
    RTL8(CFG9346) = 0x00;
    RTL8(CONFIG1) = 0x00;
    put(K_CONFIG1_RELOCKED, RTL8(CONFIG1));

    /* A 93C46 takes 6 address bits, a 93C56 8: read the signature word with
     * 8 and fall back to 6 when it is not there. */
    w = eeprom_read(0, 8);
    put(K_EE_WORD0_8BITS, w);
    bits = 8;
    if (w != 0x8129) {
        bits = 6;
        w = eeprom_read(0, 6);
    }
    put(K_EE_WORD0_6BITS, w);
    put(K_EE_ADDR_BITS, bits);
    put(K_EE_VENDOR, eeprom_read(1, bits));
    put(K_EE_DEVICE, eeprom_read(2, bits));
    for (i = 0; i < 3; i++) {
        w = eeprom_read(7 + i, bits);
        put(K_EE_MAC + i, w);
        mac[2 * i] = (u8)w;
        mac[2 * i + 1] = (u8)(w >> 8);
    }
    for (i = 0; i < 6; i++) put(K_IDR + i, RTL8(IDR0 + i));
}

static u32 wrap;

static void set_up(u32 loopback) {
    wrap = input(IN_WRAP) != 0;
    REG32(BBA_GAPS + GAPS_ENABLE) = 1;
    RTL8(CHIPCMD) = CMD_RX_ON | CMD_TX_ON;
    RTL32(RBSTART) = BBA_SRAM_BUS + RX_RING;
    /* 8 KiB ring; frames to this station and broadcasts. */
    RTL32(RCR) = RCR_MINE | RCR_BROADCAST | (wrap ? RCR_WRAP : 0);
    RTL32(TCR) = loopback ? TCR_LOOPBACK : 0;
    RTL16(IMR) = INT_RX_OK | INT_TX_OK;
}

/* ---- transmit ---- */

static u32 next_descriptor;

/* Frame i: to this station, from a local address, a local ether type and
 * a payload that depends on i. */
static void build_frame(u32 at, u32 i, u32 size) {
    u32 j;
    for (j = 0; j < size; j++) {
        u8 b;
        if (j < 6) b = mac[j];
        else if (j < 11) b = j == 6 ? 0x02 : 0x00;
        else if (j == 11) b = (u8)i;
        else if (j == 12) b = 0x88;
        else if (j == 13) b = 0xB5;
        else b = (u8)(i * 31 + j * 7);
        SRAM8(at + j) = b;
    }
}

static void transmit(u32 i, u32 size) {
    u32 d = next_descriptor;
    u32 at = TX_BUF + d * TX_BUF_STRIDE;
    u32 n, status;
    build_frame(at, i, size);
    RTL32(TSAD0 + 4 * d) = BBA_SRAM_BUS + at;
    RTL32(TSD0 + 4 * d) = size; /* bit 13 clear: the adapter's to send */
    status = 0;
    for (n = 0; n < 1000; n++) {
        status = RTL32(TSD0 + 4 * d);
        if ((status & (TSD_OWN | TSD_TOK)) == (TSD_OWN | TSD_TOK)) break;
    }
    put(K_TX_STATUS + i, status);
    put(K_TX_DESCRIPTOR + i, d);
    put(K_IRQ_AFTER_TX + i, irq_line());
    RTL16(ISR) = INT_TX_OK;
    next_descriptor = (d + 1) & 3;
}

/* ---- receive ---- */

static u32 cur_rx;
static u32 rx_count;
static u32 rx_out;

/* Byte pos of the ring. Without the wrap bit a frame may continue at the
 * ring's start; with it, it runs on linearly past the end. */
static u8 ring_byte(u32 pos) {
    if (!wrap) pos &= RX_RING_SIZE - 1;
    return SRAM8(RX_RING + pos);
}

/* Takes every frame the ring holds; returns 0 on a bad header. */
static int receive_all(void) {
    while ((RTL8(CHIPCMD) & CMD_BUF_EMPTY) == 0) {
        u32 header = 0, status, length, j;
        for (j = 0; j < 4; j++) header |= (u32)ring_byte(cur_rx + j) << (8 * j);
        status = header & 0xFFFF;
        length = header >> 16;
        if ((status & 1) == 0 || length < 64 || length > 1518) {
            put(K_RX_BAD, header);
            return 0;
        }
        REG32(RX_COPY + rx_out) = cur_rx;
        REG32(RX_COPY + rx_out + 4) = header;
        for (j = 0; j < length; j++) REG8(RX_COPY + rx_out + 8 + j) = ring_byte(cur_rx + 4 + j);
        rx_out += (8 + length + 3) & ~3u;
        rx_count++;
        /* Past the header, the frame and its CRC, to the next 4-byte
         * boundary; RxBufPtr is written 16 below the read position. */
        cur_rx = (cur_rx + length + 4 + 3) & ~3u & (RX_RING_SIZE - 1);
        RTL16(CAPR) = (u16)(cur_rx - 16);
        RTL16(ISR) = INT_RX_OK;
    }
    return 1;
}

/* ---- the runs ---- */

static void loopback_run(void) {
    u32 n = input(IN_TX_FRAMES), i;
    set_up(1);
    for (i = 0; i < n && i < MAX_FRAMES; i++) {
        if (i == n - 1) {
            /* The bridge holds the line low while its enable word is 0. */
            put(K_IRQ_IDLE, irq_line());
            REG32(BBA_GAPS + GAPS_ENABLE) = 0;
        }
        transmit(i, input(IN_SIZES + i));
        if (i == n - 1) {
            put(K_IRQ_GAPS_OFF, irq_line());
            REG32(BBA_GAPS + GAPS_ENABLE) = 1;
            put(K_IRQ_GAPS_ON, irq_line());
        }
        if (!receive_all()) break;
    }
    put(K_IRQ_ACKED, irq_line());
}

static void relay_run(void) {
    u32 n = input(IN_TX_FRAMES), want = input(IN_RX_FRAMES), i, spins;
    set_up(0);
    for (i = 0; i < n && i < MAX_FRAMES; i++) transmit(i, input(IN_SIZES + i));
    REG32(READY_PROBE) = 1;
    for (spins = 0; rx_count < want && spins < 20000000; spins++) {
        if (!receive_all()) break;
    }
    put(K_RX_SPINS, spins);
}

void guest_main(void) {
    u32 mode = input(IN_MODE);
    next_descriptor = 0;
    cur_rx = 0;
    rx_count = 0;
    rx_out = 0;
    identify();
    if (mode == MODE_LOOPBACK) loopback_run();
    if (mode == MODE_RELAY) relay_run();
    put(K_RX_COUNT, rx_count);
    put(K_TX_SUMMARY, RTL16(TSAD));
    put(K_DONE, 1);
}
