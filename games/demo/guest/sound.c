/* The demo's sound, the SH-4 side. Before the frame loop, sound_setup holds
 * the sound chip's ARM7 in reset, clears the command area, reads the sound
 * driver (SOUND.DRV, an ARM7 program of the demo's own: games/demo/arm) and
 * its four samples off the disc and copies each into sound RAM by G2 DMA,
 * the driver at 0 and the samples one after another from SND_SAMPLES, with
 * the sample table in the command area saying where each lies; then it
 * releases the ARM7 and waits for the driver's hello. In the loop the phase
 * sound_poll (entry.s) takes what the driver reported, each report with
 * the chip's interrupt toward the SH-4 (MCIPD's software bit), and hands
 * every report to sound_report, which prints it; then sound_tick sends the
 * play command at the loop's first frame (the command area, then SCIPD's
 * software bit: the ARM7's interrupt). After the loop sound_finish waits
 * frame by frame for the piece's end.
 *
 * What it prints carries the driver's own tick for each report, never the
 * frame it was seen in, so every way of running the demo prints the same.
 *
 * Freestanding C for -O0, like the rest of the demo. */
#include "demo.h"
#include "sound.h"

#define AICA(o) REG32(AICA_SH4 + (o))
#define CMD(o) REG32(SND_SH4 + SND_CMD + (o))

/* G2 DMA channel 0: the G2 side, the system side, the length (bit 31:
 * disable the channel at the end), the direction (0: to the G2 side), the
 * trigger select (0: started by the CPU), enable, start. */
#define G2_STAG 0xA05F7800u
#define G2_STAR 0xA05F7804u
#define G2_LEN 0xA05F7808u
#define G2_DIR 0xA05F780Cu
#define G2_TSEL 0xA05F7810u
#define G2_EN 0xA05F7814u
#define G2_ST 0xA05F7818u
#define G2_LEN_DISABLE 0x80000000u
/* A transfer takes 4 cycles a byte: BUF_SOUND_BYTES in about 262,000. */
#define G2_WAIT_LIMIT 1000000u

/* Vertical blanks the driver has to answer in. */
#define HELLO_FRAMES 10u

struct sample_file {
    const char* name;
    u32 format;
};

static const struct sample_file kSamples[SND_SAMPLE_COUNT] = {
    {"TONE.PCM", FORMAT_PCM16},
    {"PHRASE.ADP", FORMAT_ADPCM},
    {"NOTE.PCM", FORMAT_PCM8},
    {"PLUCK.PCM", FORMAT_PCM16},
};

static const char* const kFormatNames[3] = {"16-bit PCM", "8-bit PCM", "ADPCM"};

/* Reads a file off the disc into BUF_SOUND: its size, or 0 when it is not
 * there, is empty or is larger than the buffer. */
static u32 read_sound_file(const char* name) {
    u32 fad;
    u32 size;
    if (REG32(STATE_ROOT_SIZE) == 0 || !find_file(REG32(STATE_ROOT_SIZE), name, &fad, &size)) {
        say("sound: ");
        say(name);
        say(" is missing\n");
        return 0;
    }
    if (size == 0 || size > BUF_SOUND_BYTES) {
        say("sound: ");
        say(name);
        say(" has ");
        say_dec(size);
        say(" bytes, not 1 to ");
        say_dec(BUF_SOUND_BYTES);
        say("\n");
        return 0;
    }
    if (gd_read(fad, (size + 2047) >> 11, BUF_SOUND, 1) < size) {
        say("sound: ");
        say(name);
        say(" cannot be read\n");
        return 0;
    }
    return size;
}

/* BUF_SOUND to sound RAM at an offset, in whole 32-byte blocks, by G2 DMA
 * channel 0, waiting for its end; 1 when it ended. */
static int g2_copy(u32 offset, u32 bytes) {
    u32 i;
    REG32(G2_STAG) = SND_G2 + offset;
    REG32(G2_STAR) = BUF_SOUND & 0x1FFFFFFFu;
    REG32(G2_LEN) = ((bytes + 31) & ~31u) | G2_LEN_DISABLE;
    REG32(G2_DIR) = 0;
    REG32(G2_TSEL) = 0;
    REG32(G2_EN) = 1;
    REG32(G2_ST) = 1;
    for (i = 0; i < G2_WAIT_LIMIT; i++) {
        if ((REG32(G2_ST) & 1) == 0) return 1;
    }
    return 0;
}

static u32 sample_length(u32 bytes, u32 format) {
    if (format == FORMAT_PCM16) return bytes >> 1;
    if (format == FORMAT_ADPCM) return bytes << 1;
    return bytes;
}

/* The report at index n of the ring, printed. */
void sound_report(u32 n) {
    u32 at = SND_SH4 + SND_CMD + CMD_REPORTS + (n & (SND_REPORTS - 1)) * REPORT_BYTES;
    u32 code = REG32(at + REPORT_CODE);
    u32 tick = REG32(at + REPORT_TICK);
    u32 a = REG32(at + REPORT_A);
    u32 b = REG32(at + REPORT_B);
    REG32(STATE_SOUND + SOUND_REPORTS) = REG32(STATE_SOUND + SOUND_REPORTS) + 1;
    say("sound: ");
    if (code == REPORT_READY) {
        say("the driver runs, version ");
        say_dec(b);
        say(", ");
        say_dec(a);
        say(" of ");
        say_dec(SND_SAMPLE_COUNT);
        say(" samples accepted\n");
        return;
    }
    if (code == REPORT_REFUSED) {
        say("the driver refused to play with ");
        say_dec(a);
        say(" of ");
        say_dec(SND_SAMPLE_COUNT);
        say(" samples\n");
        REG32(STATE_SOUND + SOUND_DONE) = 1;
        return;
    }
    say("tick ");
    say_dec(tick);
    say(": ");
    if (code == REPORT_TONE) {
        say("the tone keyed on, its loop ");
        say_dec(a);
        say(" samples, panned ");
        say(b == (TONE_LEFT & 0x1Fu) ? "left\n" : "elsewhere\n");
    } else if (code == REPORT_PAN) {
        say("the tone moves ");
        say(a == (TONE_RIGHT & 0x1Fu) ? "right\n" : "elsewhere\n");
    } else if (code == REPORT_TONE_OFF) {
        say("the tone keyed off\n");
    } else if (code == REPORT_PHRASE) {
        say("the phrase keyed on, ");
        say_dec(a);
        say(" samples of ADPCM\n");
    } else if (code == REPORT_PHRASE_END) {
        say("the phrase ended by itself, its status ");
        say_hex(a, 4);
        say("\n");
    } else if (code == REPORT_NOTE) {
        say("the note keyed on, its filter from ");
        say_hex(a, 4);
        say(" up to ");
        say_hex(b, 4);
        say("\n");
    } else if (code == REPORT_NOTE_OFF) {
        say("the note keyed off\n");
    } else if (code == REPORT_ECHO) {
        say("the pluck into the echo, ");
        say_dec(a);
        say(" samples of delay, ");
        say_dec(b);
        say("% fed back\n");
    } else if (code == REPORT_DONE) {
        say("the piece ends after ");
        say_dec(a);
        say(" ticks, ");
        say_dec(b);
        say(" voices keyed on\n");
        REG32(STATE_SOUND + SOUND_DONE) = 1;
    } else {
        say("report ");
        say_dec(code);
        say(", which this side does not know\n");
    }
}

/* Once a frame after the reports: the play command at the loop's first
 * frame. The driver starts the piece at its next timer tick. */
void sound_tick(u32 frame) {
    if (frame != 0 || REG32(STATE_SOUND + SOUND_SENT) != 0) return;
    REG32(STATE_SOUND + SOUND_SENT) = 1;
    CMD(CMD_CODE) = COMMAND_PLAY;
    CMD(CMD_SENT) = CMD(CMD_SENT) + 1;
    AICA(AICA_SCIPD) = INT_SOFTWARE;
}

/* The driver's hello, waited for over HELLO_FRAMES vertical blanks; 1 when
 * it came. Its first report follows it. */
static int wait_hello(void) {
    u32 start = REG32(STATE_VBLANKS);
    while (CMD(CMD_HELLO) != SND_MAGIC) {
        if (REG32(STATE_VBLANKS) - start >= HELLO_FRAMES) return 0;
    }
    return 1;
}

int sound_setup(void) {
    u32 bytes;
    u32 at = SND_SAMPLES;
    u32 i;
    fill_words(STATE_SOUND, SOUND_STATE_BYTES, 0);
    /* The ARM7 held while its memory changes; the command area cleared. */
    AICA(AICA_ARMRST) = 1;
    fill_words(SND_SH4 + SND_CMD, SND_CMD_BYTES, 0);

    bytes = read_sound_file("SOUND.DRV");
    if (bytes == 0) return 0;
    if (bytes > SND_DRIVER_MAX) {
        say("sound: SOUND.DRV has ");
        say_dec(bytes);
        say(" bytes, more than sound RAM keeps for it\n");
        return 0;
    }
    if (!g2_copy(SND_DRIVER, bytes)) {
        say("sound: the G2 DMA of SOUND.DRV does not end\n");
        return 0;
    }
    say("sound: SOUND.DRV, ");
    say_dec(bytes);
    say(" bytes, by G2 DMA to sound RAM at ");
    say_hex(SND_DRIVER, 6);
    say("\n");

    for (i = 0; i < SND_SAMPLE_COUNT; i++) {
        u32 e = SND_SH4 + SND_CMD + CMD_TABLE + i * SAMPLE_BYTES;
        u32 length;
        bytes = read_sound_file(kSamples[i].name);
        if (bytes == 0) return 0;
        length = sample_length(bytes, kSamples[i].format);
        if (bytes > SND_SAMPLES + SND_SAMPLES_MAX - at || length > SAMPLE_LENGTH_MAX) {
            say("sound: ");
            say(kSamples[i].name);
            say(" is too long for a voice\n");
            return 0;
        }
        if (!g2_copy(at, bytes)) {
            say("sound: the G2 DMA of ");
            say(kSamples[i].name);
            say(" does not end\n");
            return 0;
        }
        REG32(e + SAMPLE_ADDRESS) = at;
        REG32(e + SAMPLE_LENGTH) = length;
        REG32(e + SAMPLE_FORMAT) = kSamples[i].format;
        say("sound: ");
        say(kSamples[i].name);
        say(", ");
        say_dec(bytes);
        say(" bytes, by G2 DMA to ");
        say_hex(at, 6);
        say(": ");
        say_dec(length);
        say(" samples of ");
        say(kFormatNames[kSamples[i].format]);
        say("\n");
        at = (at + bytes + 31) & ~31u;
    }

    /* The driver's reports raise the chip's interrupt toward the SH-4; the
     * phase sees it in MCIPD and acknowledges it. No interrupt level is
     * given to it: the demo polls. Then the ARM7 leaves reset. */
    AICA(AICA_MCIRE) = INT_SOFTWARE;
    AICA(AICA_MCIEB) = INT_SOFTWARE;
    AICA(AICA_ARMRST) = 0;
    if (!wait_hello()) {
        AICA(AICA_ARMRST) = 1;
        say("sound: the driver does not answer\n");
        return 0;
    }
    /* The hello follows the driver's first report: take it. */
    sound_poll(SOUND_NO_FRAME);
    return 1;
}

/* After the loop: the rest of the piece, frame by frame, SOUND_WAIT_FRAMES
 * at most. */
void sound_finish(void) {
    u32 waited = 0;
    while (REG32(STATE_SOUND + SOUND_DONE) == 0 && waited < SOUND_WAIT_FRAMES) {
        wait_vblank();
        sound_poll(SOUND_NO_FRAME);
        waited++;
    }
    say("sound: ");
    say_dec(REG32(STATE_SOUND + SOUND_REPORTS));
    say(" reports from the driver, ");
    say_dec(CMD(CMD_LOST));
    say(" lost");
    say(REG32(STATE_SOUND + SOUND_DONE) != 0 ? "\n" : "; the piece did not end\n");
}
