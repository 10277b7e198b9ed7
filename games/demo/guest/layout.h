/* Where the demo title keeps things in guest memory. Plain C, included by the
 * guest program and by the host tests; the assembly routines take the
 * addresses they need from layout.inc, which must say the same. */
#ifndef ORVIK_GAMES_DEMO_GUEST_LAYOUT_H
#define ORVIK_GAMES_DEMO_GUEST_LAYOUT_H

/* The console's boot address: the boot file is loaded and entered here. */
#define DEMO_LOAD 0x8C010000u
/* The fixed-address entries (entry.s). */
#define DEMO_ENTRY_MAIN 0x8C010000u      /* the whole demo, then idle */
#define DEMO_ENTRY_RETURN 0x8C010020u    /* a line of output, then return */
#define DEMO_ENTRY_UNMAPPED 0x8C010040u  /* a line, an unmapped read, then idle */
#define DEMO_ENTRY_FAULT 0x8C010060u     /* a line, then an unimplemented instruction */
#define DEMO_ENTRY_SCENE 0x8C011000u     /* the whole demo, its scene drawn without end */
/* The interrupt vector base; the interrupt entry is at +0x600. */
#define DEMO_VBR 0x8C010800u
/* The routine the demo copies out of its image and calls there. */
#define DEMO_RELOC_DEST 0x8C000800u
/* Where the C code begins; every routine below it has a fixed address. */
#define DEMO_C_START 0x8C012000u

/* Frames the main entry draws its scene for before it ends quiet; the scene
 * entry draws it without end. */
#define SCENE_FRAMES 30u

/* Shared state, cleared at start. */
#define STATE 0x8C0C0000u
#define STATE_TICKS (STATE + 0x00u)     /* timer interrupts taken */
#define STATE_VBLANKS (STATE + 0x04u)   /* vblank interrupts taken */
#define STATE_SCHED (STATE + 0x08u)     /* 1 while the worker task may run */
#define STATE_CUR (STATE + 0x0Cu)       /* the running task: 0 main, 1 worker */
#define STATE_DONE (STATE + 0x10u)      /* the worker has finished */
#define STATE_IRQ_TABLE (STATE + 0x40u) /* handler by (INTEVT - 0x200) / 32, 64 words */
#define STATE_TCBS (STATE + 0x200u)     /* two task blocks of TCB_BYTES */
#define STATE_ROOT_SIZE (STATE + 0x28u) /* bytes of root folder records at BUF_SECTOR; 0: none */
#define STATE_JB (STATE + 0x300u)       /* the non-local return's jump buffer, 9 words */
#define STATE_PHASES (STATE + 0x340u)   /* the frame loop's phases: the count, then PHASE_MAX */
#define STATE_SCENE (STATE + 0x360u)    /* the scene's state, SC_ words */
#define STATE_PAD (STATE + 0x400u)      /* the pad's state, PAD_ words */
#define STATE_SOUND (STATE + 0x480u)    /* the sound's state, SOUND_ words */
#define STATE_SIZE 0x500u
#define IRQ_TABLE_WORDS 64u
#define TCB_BYTES 96u
/* Words of a task block, in the order the interrupt entry saves them. */
#define TCB_R0 0u   /* r0-r15 at TCB_R0 + 4n */
#define TCB_PR 64u
#define TCB_MACL 68u
#define TCB_MACH 72u
#define TCB_GBR 76u
#define TCB_SPC 80u
#define TCB_SSR 84u
#define PHASE_MAX 7u
/* Words of the scene's state (byte offsets). */
#define SC_FRONT 0x00u       /* the framebuffer shown: 0 or 1 */
#define SC_PENDING 0x04u     /* 1 while a render has not been seen to end */
#define SC_SWAPS 0x08u       /* FB_R_SOF1 writes */
#define SC_RENDERS 0x0Cu     /* renders started */
#define SC_ENDED 0x10u       /* render ends seen */
#define SC_LIST 0x14u        /* the fixed lists' units */
#define SC_LIST_UNITS 0x18u
#define SC_SPRITES 0x1Cu     /* the moving sprite's steps, SPRITE_UNITS units each */
#define SC_STEPS 0x20u       /* a power of two */
#define SC_END_UNIT 0x24u    /* an end of list */
#define SC_FB0 0x28u         /* the two framebuffers' addresses */
#define SC_FB1 0x2Cu
#define SC_MARKER 0x30u      /* the marker's first vertex unit in the fixed lists; 0: none */
/* Words of the pad's state (byte offsets). The pad phase (entry.s) keeps
 * the first ones; the C side (pad.c) the rest. */
#define PAD_BUSY 0x00u       /* 1 once the phase has started a transfer */
#define PAD_NOW 0x04u        /* buttons and triggers as last read; 0: no controller */
#define PAD_NOW_STICK 0x08u  /* the sticks as last read */
#define PAD_WAS 0x0Cu        /* the same before the last change */
#define PAD_WAS_STICK 0x10u
#define PAD_X 0x14u          /* the marker's centre, in pixels */
#define PAD_Y 0x18u
#define PAD_POLLS 0x1Cu      /* transfers the phase started */
#define PAD_CHANGES 0x20u    /* changes of the pad's state */
#define PAD_LATE 0x24u       /* frames that found the last transfer still going */
#define PAD_EXTRA 0x28u      /* frames after the poll in the list: added, or in flight */
#define PAD_KINDS 0x2Cu      /* what each of them is, a byte each */
#define PAD_TAIL 0x30u       /* the list's last descriptor */
#define PAD_END 0x34u        /* where the next descriptor goes */
#define PAD_VIBRATION 0x38u  /* the vibration pack's recipient address; 0: none */
#define PAD_CARD 0x3Cu       /* the memory card's; 0: none */
#define PAD_CARD_STEP 0x40u  /* 0 idle, 1 saving, 2 loading */
#define PAD_COUNTER 0x44u    /* the counter the card keeps */
#define PAD_SAVING 0x48u     /* the value a save in progress writes */
#define PAD_DATA_REPLY 0x4Cu /* the reply code of that save's data write */
#define PAD_FAT_BLOCK 0x50u  /* the card's FAT block */
#define PAD_SAVE_BLOCK 0x54u /* where the counter lives: the last user block */
/* Words of the sound's state (byte offsets; sound.c). */
#define SOUND_SENT 0x00u     /* 1 once the play command went */
#define SOUND_REPORTS 0x04u  /* the driver's reports taken */
#define SOUND_DONE 0x08u     /* 1 once the driver said the piece ended (or refused it) */
#define SOUND_STATE_BYTES 0x10u
/* The frame number sound_poll is given outside the loop: no play command. */
#define SOUND_NO_FRAME 0xFFFFFFFFu
/* Frames the demo's end waits for the piece at most. */
#define SOUND_WAIT_FRAMES 300u

/* Buffers. */
#define BUF_SECTOR 0x8C0D0000u   /* directory sectors */
#define BUF_FILE 0x8C100000u     /* files read off the disc */
#define BUF_SQ_SRC 0x8C140000u   /* the store-queue copy */
#define BUF_SQ_DST 0x8C150000u
#define BUF_SIEVE 0x8C200000u    /* the worker's sieve */
#define WORKER_STACK_TOP 0x8C0F0000u
#define BUF_TEX 0x8C240000u      /* SCENE.TEX as read, at most BUF_TEX_BYTES */
#define BUF_TEX_BYTES 0x40000u
#define BUF_SCENE_LIST 0x8C280000u     /* the scene's fixed lists, 32-byte units */
#define BUF_SCENE_SPRITES 0x8C284000u  /* the moving sprite, one step after another */
#define BUF_SCENE_END 0x8C286000u      /* one end-of-list unit */
#define BUF_MAPLE_LIST 0x8C288000u     /* the Maple descriptor list, 32-byte aligned */
#define BUF_MAPLE_RECV 0x8C289000u     /* the replies: the controller's first, RECV_ slots */
#define RECV_EXTRA 0x40u               /* the first further frame's reply */
#define RECV_SLOT_BYTES 0x240u         /* room for a block read's 131 words, 32-byte aligned */
#define EXTRA_MAX 4u                   /* further frames in one transfer */
#define BUF_CARD_FAT 0x8C28A000u       /* the quarter of the card's FAT a save rewrites */

/* The network program (net.c; its phase net_poll in entry.s), which runs
 * when the console has an id and a broadband adapter answers. Its state
 * and its frame buffers in main RAM, cleared by its set-up. */
#define BUF_NET 0x8C28C000u      /* the network's state, NET_ words */
#define NET_STATE_BYTES 0x100u
#define BUF_NET_RX 0x8C28D000u   /* the frame being read, copied out of packet memory */
#define BUF_NET_TX 0x8C28D800u   /* the frame being built */
/* Words of the network's state (byte offsets). The phase (entry.s) keeps
 * the first; the C side (net.c) the rest. */
#define NET_RX_AT 0x00u          /* the ring offset of the next entry */
#define NET_RX_TAKEN 0x04u       /* ring entries taken */
#define NET_STATION 0x08u        /* 1 or 2, from the console id */
#define NET_MY_IP 0x0Cu          /* IPv4 addresses as they go on the wire, first byte lowest */
#define NET_PEER_IP 0x10u
#define NET_MAC_LO 0x14u         /* the station address: bytes 0-3 */
#define NET_MAC_HI 0x18u         /* and 4-5 */
#define NET_PEER_MAC_LO 0x1Cu    /* the peer's, once its ARP reply came */
#define NET_PEER_MAC_HI 0x20u
#define NET_RESOLVED 0x24u       /* 1 once the peer's ARP reply came */
#define NET_TICKS 0x28u          /* net_tick calls, a frame each */
#define NET_ARP_AT 0x2Cu         /* the tick of the last ARP request */
#define NET_TX_NEXT 0x30u        /* the transmit descriptor the adapter takes next */
#define NET_IP_ID 0x34u          /* the next IPv4 identification */
#define NET_BASE 0x38u           /* sending: the oldest datagram not acknowledged */
#define NET_NEXT 0x3Cu           /* the next datagram to send */
#define NET_HIGHEST 0x40u        /* the highest datagram sent so far */
#define NET_WAITED 0x44u         /* ticks since the last progress or retransmission */
#define NET_RTO 0x48u            /* ticks to wait for an acknowledgement */
#define NET_EXPECTED 0x4Cu       /* receiving: the next datagram in order */
#define NET_ACK_DUE 0x50u        /* 1 when an acknowledgement is to go out */
#define NET_DONE 0x54u           /* 1 once both ways were complete */
#define NET_FRAMES_OUT 0x58u     /* frames transmitted */
#define NET_RESENT 0x5Cu         /* datagrams sent again */
#define NET_DUPLICATES 0x60u     /* datagrams received again, set aside */
#define NET_EARLY 0x64u          /* datagrams received out of order, set aside */
#define NET_REFUSED 0x68u        /* frames set aside: malformed, not ours, bad checksums */
#define NET_ARP_ANSWERED 0x6Cu   /* ARP requests answered */
#define NET_TX_BUSY 0x70u        /* frames not sent: the descriptor still the adapter's */
/* The adapter: its bridge, configuration space and controller registers,
 * and its packet memory, through the uncached mirror; packet memory as the
 * controller addresses it. */
#define NET_GAPS 0xA1001400u
#define NET_PCI 0xA1001600u
#define NET_RTL 0xA1001700u
#define NET_SRAM 0xA1840000u
#define NET_SRAM_BUS 0x01840000u
/* In packet memory: an 8 KiB receive ring at 0 (written with the wrap bit,
 * so an entry runs on past the ring's end: room for one behind it), then
 * four transmit buffers. */
#define NET_RING 0x0000u
#define NET_RING_BYTES 0x2000u
#define NET_TX_BUFS 0x4000u
#define NET_TX_STRIDE 0x800u
/* Ring entries the phase takes in one frame at most. */
#define NET_RX_MAX 32u
/* The exchange: datagrams each way, of which at most NET_WINDOW go
 * unacknowledged; retransmission after NET_RTO_FIRST frames without
 * progress, the wait doubled each time up to NET_RTO_MAX; an ARP request
 * every NET_ARP_RETRY frames until the peer answers. The main entry's loop
 * runs NET_FRAMES frames with the network on. */
#define NET_DATAGRAMS 1000u
#define NET_WINDOW 16u
#define NET_RTO_FIRST 20u
#define NET_RTO_MAX 240u
#define NET_ARP_RETRY 30u
#define NET_PORT 7000u
#define NET_FRAMES 3600u

/* The sound (sound.c; its phase sound_poll in entry.s; what lies in sound
 * RAM: sound.h): a file on its way from the disc to sound RAM. */
#define BUF_SOUND 0x8C290000u
#define BUF_SOUND_BYTES 0x10000u

/* Video memory. Textures lie in the 64-bit path's first 2 MiB. The
 * framebuffers follow them; the tile accelerator's parameters, object lists
 * and region array and the background lie in the 32-bit path at 7 MiB and
 * up, whose words share no byte with either. */
#define FB0_ADDRESS 0x00200000u
#define FB1_ADDRESS 0x00296000u  /* 640 x 480 x 2 bytes after the first */
#define PARAM_BASE_ADDRESS 0x00700000u
#define TA_ISP_LIMIT_ADDRESS 0x00740000u
#define TA_OL_BASE_ADDRESS 0x00740000u
#define TA_NEXT_OPB_ADDRESS 0x00752C00u  /* after four lists of 300 16-word blocks */
#define REGION_BASE_ADDRESS 0x00780000u
#define BACKGROUND_TAG_OFFSET 0x000F0000u /* from PARAM_BASE_ADDRESS */
#define SPRITE_STEPS 64u
#define SPRITE_UNITS 3u
/* The marker the pad moves: a square of MARKER_HALF * 2 pixels, its centre
 * kept on the 640 x 480 screen, MARKER_STEP pixels a frame for the d-pad. */
#define MARKER_HALF 8u
#define MARKER_STEP 4u
#define MARKER_START_X 320u
#define MARKER_START_Y 240u

/* What the demo computes, and the files it reads for it. */
#define SQ_COPY_BYTES 4096u
#define NL_DEPTH 8u
#define SIEVE_LIMIT 5000u
#define TIMER_PERIOD_COUNTS 3125u  /* 50000 cycles at 16 cycles per count */

#endif
