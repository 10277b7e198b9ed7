/* What the adapter's guest driver and its host tests share: where things are
 * in guest memory, the words the host hands in and the keys of the records
 * the driver reports. Plain C, included by both sides. */
#ifndef ORVIK_TESTS_HW_GUEST_BBA_GUEST_H
#define ORVIK_TESTS_HW_GUEST_BBA_GUEST_H

/* The boot address the driver is linked at. */
#define GUEST_ENTRY 0x8C010000u
/* Words the host writes before the run (enum input), the frame sizes among them. */
#define INPUT_BASE 0x8C0E0000u
/* A word count, then {key, value} pairs. */
#define REPORT_BASE 0x8C0F0000u
#define REPORT_MAX 1024u
/* Every frame the receive loop took out of the ring: its ring offset, its
 * header word (status | length << 16), then the length's bytes (the frame
 * and its CRC), padded to 4 bytes. */
#define RX_COPY 0x8C100000u
/* A word written here tells the host the receiver is set up: the relay test
 * sends its frames then. */
#define READY_PROBE 0xFFEB0000u

/* The adapter through the uncached mirror. */
#define BBA_GAPS 0xA1001400u
#define BBA_PCI 0xA1001600u
#define BBA_RTL 0xA1001700u
#define BBA_SRAM 0xA1840000u
/* Packet memory as the controller sees it (taken modulo 32 KiB). */
#define BBA_SRAM_BUS 0x01840000u
/* Holly's external interrupt status: bit 3 is interrupt 35. */
#define HOLLY_ISTEXT 0xA05F6904u
#define ISTEXT_BBA 0x08u

/* The driver's packet memory: an 8 KiB receive ring at 0 with room behind it
 * for a frame written on past its end, then four transmit buffers. */
#define RX_RING 0x0000u
#define RX_RING_SIZE 0x2000u
#define TX_BUF 0x4000u
#define TX_BUF_STRIDE 0x800u

#define MAX_FRAMES 32u

enum input {
    IN_MODE = 0,      /* enum mode */
    IN_WRAP = 1,      /* 1: the receive configuration's wrap bit */
    IN_TX_FRAMES = 2, /* frames to transmit */
    IN_RX_FRAMES = 3, /* relay mode: frames to wait for */
    IN_SIZES = 4      /* + frame: the size of each frame transmitted */
};

enum mode { MODE_IDENTITY = 0, MODE_LOOPBACK = 1, MODE_RELAY = 2 };

enum key {
    K_GAPS_ID = 1,         /* + 0..3: the bridge's identification words */
    K_GAPS_TAG = 5,
    K_PCI_ID = 6,
    K_PCI_BAR1_SIZED,      /* BAR 1 after writing all ones */
    K_PCI_BAR1,            /* after writing the base back */
    K_RESET_POLLS,         /* reads until ChipCmd bit 4 cleared */
    K_CMD_AFTER_RESET,
    K_CONFIG1_LOCKED,      /* Config1 after a write while locked */
    K_CONFIG1_UNLOCKED,    /* after the same write while unlocked */
    K_CONFIG1_RELOCKED,    /* after another write once locked again */
    K_EE_WORD0_8BITS,      /* word 0 read with 8 address bits */
    K_EE_WORD0_6BITS,
    K_EE_ADDR_BITS,        /* the width the probe chose */
    K_EE_VENDOR,           /* words 1 and 2 */
    K_EE_DEVICE,
    K_EE_MAC,              /* + 0..2: words 7-9 */
    K_IDR = 30,            /* + 0..5: the station address registers */

    K_TX_STATUS = 100,     /* + frame: the transmit status word once sent */
    K_TX_DESCRIPTOR = 140, /* + frame: the descriptor it went through */
    K_IRQ_AFTER_TX = 180,  /* + frame: ISTEXT bit 35 after the frame went out */
    K_RX_COUNT = 300,
    K_RX_BAD,              /* a header without "received OK" or with a bad length */
    K_RX_SPINS,            /* relay mode: polls of ChipCmd while waiting */
    K_IRQ_IDLE,            /* ISTEXT bit 35 with everything acknowledged */
    K_IRQ_GAPS_OFF,        /* with status AND mask set but the bridge's enable 0 */
    K_IRQ_GAPS_ON,         /* the same after enabling it again */
    K_IRQ_ACKED,           /* after acknowledging */
    K_TX_SUMMARY,          /* 0x60 after all frames */
    K_DONE = 399
};

#endif
