/* The demo's sound driver, on the sound chip's ARM7. It takes its samples
 * from the table the SH-4 left in the command area, sets up the effect DSP
 * as an echo, and waits. The SH-4's play command (the command area, then
 * the chip's software interrupt) makes it play a short piece, paced by the
 * FIQ of timer A: a looped tone moved from the left to the right, an ADPCM
 * phrase that ends by itself, an enveloped note with its filter sweeping,
 * and a pluck into the echo. What it does it reports in the command area's
 * report ring, each report with the interrupt toward the SH-4.
 *
 * Everything a tick changes of the sound is written first in its handler,
 * in a few stores: the voices' registers are all set up a tick before the
 * piece starts, so a tick only keys a voice on or off or moves a pan.
 *
 * C without 16-bit types (the core has no halfword stores: every register
 * is written as a word, of which the chip takes the low 16 bits), without
 * division and without a library. State lives at SND_STATE, cleared at
 * start. */
#include "../guest/sound.h"

typedef unsigned int u32;

#define REG(offset) (*(volatile u32*)(AICA_ARM + (offset)))
#define CH(channel, offset) REG((channel) * AICA_CH_STRIDE + (offset))
#define RAM(address) (*(volatile u32*)(address))
#define CMD(offset) RAM(SND_CMD + (offset))

/* Channel registers and their fields. */
#define CH_PLAY 0x00u
#define CH_SA_LOW 0x04u
#define CH_LSA 0x08u
#define CH_LEA 0x0Cu
#define CH_ENVELOPE1 0x10u
#define CH_ENVELOPE2 0x14u
#define CH_PITCH 0x18u
#define CH_LFO 0x1Cu
#define CH_SEND 0x20u
#define CH_DIRECT 0x24u
#define CH_LEVEL 0x28u
#define CH_FLV0 0x2Cu
#define CH_FILTER1 0x40u
#define CH_FILTER2 0x44u
#define KYONEX 0x8000u
#define KYONB 0x4000u
#define LPCTL 0x0200u
#define LPOFF 0x0020u
#define SEND_FULL 0x00F0u  /* IMXL 15 into MIXS 0 */
#define KRS_OFF (15u << 10)
#define ATTACK_NOW 31u
#define RELEASE_NOW 31u
#define STATUS_LP 0x8000u

/* The driver's state. */
struct state {
    u32 accepted;  /* samples of the table that passed the checks */
    u32 address[SND_SAMPLE_COUNT];
    u32 length[SND_SAMPLE_COUNT];
    u32 format[SND_SAMPLE_COUNT];
    u32 armed;     /* the play command taken: the voices go up at the next tick */
    u32 playing;
    u32 tick;      /* the piece's next tick */
    u32 ticks;     /* ticks taken while playing */
    u32 key_ons;
    u32 watching;  /* 1 while the phrase has not been seen to end */
};
#define ST ((volatile struct state*)SND_STATE)
#define STATE_WORDS (sizeof(struct state) / 4)

/* A voice's registers: the sample it plays, looped or once, its envelope,
 * what it sends to the DSP, its direct level and pan, its filter. */
struct voice {
    u32 channel;
    u32 sample;
    u32 loop;
    u32 envelope1;
    u32 envelope2;
    u32 send;
    u32 direct;
    u32 level;
    u32 flv[5];
    u32 filter1;
    u32 filter2;
};

static const struct voice kVoices[SND_SAMPLE_COUNT] = {
    {VOICE_TONE, SAMPLE_TONE, LPCTL, ATTACK_NOW, KRS_OFF | RELEASE_NOW, 0, TONE_LEFT, LPOFF,
     {0x1FF8u, 0x1FF8u, 0x1FF8u, 0x1FF8u, 0x1FF8u}, 0, 0},
    {VOICE_PHRASE, SAMPLE_PHRASE, 0, ATTACK_NOW, KRS_OFF | RELEASE_NOW, 0, CENTRE, LPOFF,
     {0x1FF8u, 0x1FF8u, 0x1FF8u, 0x1FF8u, 0x1FF8u}, 0, 0},
    {VOICE_NOTE, SAMPLE_NOTE, LPCTL, NOTE_ENVELOPE1, NOTE_ENVELOPE2, 0, NOTE_DIRECT, NOTE_Q,
     {NOTE_FLV0, NOTE_FLV1, NOTE_FLV2, NOTE_FLV2, NOTE_FLV4}, NOTE_FILTER1, NOTE_FILTER2},
    {VOICE_PLUCK, SAMPLE_PLUCK, 0, ATTACK_NOW, KRS_OFF | RELEASE_NOW, SEND_FULL, CENTRE, LPOFF,
     {0x1FF8u, 0x1FF8u, 0x1FF8u, 0x1FF8u, 0x1FF8u}, 0, 0},
};

/* The echo: seven steps of the DSP. Step words: 0 TRA, TWT, TWA; 1 XSEL,
 * YSEL, IRA, IWT, IWA; 2 MWT, MRD, EWT, EWA, ZERO; 3 MASA. */
#define W0(twt, twa) (((twt) << 8) | ((twa) << 1))
#define W1(xsel, ysel, ira, iwt, iwa) (((xsel) << 15) | ((ysel) << 13) | ((ira) << 7) | ((iwt) << 6) | ((iwa) << 1))
#define W2(mwt, mrd, ewt, ewa, zero) (((mwt) << 14) | ((mrd) << 13) | ((ewt) << 12) | ((ewa) << 8) | ((zero) << 1))
#define W3(masa) ((masa) << 9)
#define COEF_Y 1u     /* YSEL: the step's coefficient */
#define IN_MIXS0 32u  /* IRA: the voices' send 0 */
#define IN_MEMS0 0u   /* IRA: the read the pipeline brought */

static const u32 kEcho[7][4] = {
    /* the send, times COEF 0 (1), into ACC */
    {W0(0, 0), W1(1, COEF_Y, IN_MIXS0, 0, 0), W2(0, 0, 0, 0, 1), W3(0)},
    /* the send into TEMP 0; the ring's word ECHO_DELAY samples old (MADRS 0) read */
    {W0(1, 0), W1(0, COEF_Y, 0, 0, 0), W2(0, 1, 0, 0, 1), W3(0)},
    {W0(0, 0), W1(0, COEF_Y, 0, 0, 0), W2(0, 0, 0, 0, 1), W3(0)},
    /* the read, two steps on, into MEMS 0 */
    {W0(0, 0), W1(0, COEF_Y, 0, 1, 0), W2(0, 0, 0, 0, 1), W3(0)},
    /* ACC = the send + the read times COEF 4 (the feedback) */
    {W0(0, 0), W1(1, COEF_Y, IN_MEMS0, 0, 0), W2(0, 0, 0, 0, 0), W3(0)},
    /* that into the ring at its newest word (MADRS 1, 0); ACC = the read times COEF 5 (the return) */
    {W0(0, 0), W1(1, COEF_Y, IN_MEMS0, 0, 0), W2(1, 0, 0, 0, 1), W3(1)},
    /* the return to effect output 0 */
    {W0(0, 0), W1(0, COEF_Y, 0, 0, 0), W2(0, 0, 1, 0, 1), W3(0)},
};

static void report(u32 code, u32 a, u32 b) {
    u32 written = CMD(CMD_WRITTEN);
    u32 at;
    if (written - CMD(CMD_READ) >= SND_REPORTS) {
        CMD(CMD_LOST) = CMD(CMD_LOST) + 1;
        return;
    }
    at = SND_CMD + CMD_REPORTS + (written & (SND_REPORTS - 1)) * REPORT_BYTES;
    RAM(at + REPORT_CODE) = code;
    RAM(at + REPORT_TICK) = ST->tick;
    RAM(at + REPORT_A) = a;
    RAM(at + REPORT_B) = b;
    CMD(CMD_WRITTEN) = written + 1;
    REG(AICA_MCIPD) = INT_SOFTWARE;
}

/* The sample table: each entry inside sound RAM above the command area, in
 * a format the driver plays and no longer than the loop end register
 * reaches. */
static void take_samples(void) {
    u32 i;
    u32 accepted = 0;
    for (i = 0; i < SND_SAMPLE_COUNT; i++) {
        u32 e = SND_CMD + CMD_TABLE + i * SAMPLE_BYTES;
        u32 address = RAM(e + SAMPLE_ADDRESS);
        u32 length = RAM(e + SAMPLE_LENGTH);
        u32 format = RAM(e + SAMPLE_FORMAT);
        u32 bytes = format == FORMAT_PCM16 ? 2 * length : format == FORMAT_PCM8 ? length : (length + 1) >> 1;
        ST->address[i] = address;
        ST->length[i] = length;
        ST->format[i] = format;
        if (format <= FORMAT_ADPCM && length != 0 && length <= SAMPLE_LENGTH_MAX && address >= SND_SAMPLES &&
            address < SND_RING && bytes <= SND_RING - address) {
            accepted++;
        }
    }
    ST->accepted = accepted;
}

/* The echo's ring cleared to the DSP's zero (0x6000 in its float format: a
 * word of 0 would read back as half of full scale), its program, and its
 * return on effect output 0. */
static void echo_setup(void) {
    u32 i;
    u32 w;
    for (i = 0; i < SND_RING_WORDS * 2; i += 4) RAM(SND_RING + i) = 0x60006000u;
    REG(AICA_RING) = (SND_RING_RBL << 13) | (SND_RING >> 11);
    REG(AICA_COEF + 0 * 4) = ECHO_INPUT;
    REG(AICA_COEF + 4 * 4) = ECHO_FEEDBACK;
    REG(AICA_COEF + 5 * 4) = ECHO_RETURN;
    REG(AICA_MADRS + 0 * 4) = ECHO_DELAY;
    REG(AICA_MADRS + 1 * 4) = 0;
    for (i = 0; i < 7; i++) {
        for (w = 0; w < 4; w++) REG(AICA_MPRO + 16 * i + 4 * w) = kEcho[i][w];
    }
    REG(AICA_EFFECT0) = ECHO_OUTPUT;
}

/* Reg 0x00 of a voice: its format, loop and the start address's top bits. */
static u32 play_bits(const struct voice* v) {
    return v->loop | (ST->format[v->sample] << 7) | ((ST->address[v->sample] >> 16) & 0x7Fu);
}

/* A voice's registers, keyed off. */
static void voice_setup(const struct voice* v) {
    u32 c = v->channel;
    u32 i;
    CH(c, CH_SA_LOW) = ST->address[v->sample] & 0xFFFFu;
    CH(c, CH_LSA) = 0;
    CH(c, CH_LEA) = ST->length[v->sample];
    CH(c, CH_ENVELOPE1) = v->envelope1;
    CH(c, CH_ENVELOPE2) = v->envelope2;
    CH(c, CH_PITCH) = 0;
    CH(c, CH_LFO) = 0;
    CH(c, CH_SEND) = v->send;
    CH(c, CH_DIRECT) = v->direct;
    CH(c, CH_LEVEL) = v->level;
    for (i = 0; i < 5; i++) CH(c, CH_FLV0 + 4 * i) = v->flv[i];
    CH(c, CH_FILTER1) = v->filter1;
    CH(c, CH_FILTER2) = v->filter2;
    CH(c, CH_PLAY) = play_bits(v);
}

static void key_on(u32 n) {
    CH(kVoices[n].channel, CH_PLAY) = KYONEX | KYONB | play_bits(&kVoices[n]);
    ST->key_ons = ST->key_ons + 1;
}

static void key_off(u32 n) { CH(kVoices[n].channel, CH_PLAY) = KYONEX | play_bits(&kVoices[n]); }

/* One tick of the piece: its event, then whether the phrase has ended. */
static void piece_tick(void) {
    u32 t = ST->tick;
    u32 status;
    ST->ticks = ST->ticks + 1;
    if (t == PIECE_TONE) {
        key_on(SAMPLE_TONE);
        report(REPORT_TONE, ST->length[SAMPLE_TONE], TONE_LEFT & 0x1Fu);
    } else if (t == PIECE_PAN) {
        CH(VOICE_TONE, CH_DIRECT) = TONE_RIGHT;
        report(REPORT_PAN, TONE_RIGHT & 0x1Fu, 0);
    } else if (t == PIECE_TONE_OFF) {
        key_off(SAMPLE_TONE);
        report(REPORT_TONE_OFF, 0, 0);
    } else if (t == PIECE_PHRASE) {
        key_on(SAMPLE_PHRASE);
        REG(AICA_MSLC) = VOICE_PHRASE << 8;
        ST->watching = 1;
        report(REPORT_PHRASE, ST->length[SAMPLE_PHRASE], 0);
    } else if (t == PIECE_NOTE) {
        key_on(SAMPLE_NOTE);
        report(REPORT_NOTE, NOTE_FLV0, NOTE_FLV1);
    } else if (t == PIECE_NOTE_OFF) {
        key_off(SAMPLE_NOTE);
        report(REPORT_NOTE_OFF, 0, 0);
    } else if (t == PIECE_ECHO) {
        key_on(SAMPLE_PLUCK);
        report(REPORT_ECHO, ECHO_DELAY, ECHO_FEEDBACK_PERCENT);
    } else if (t == PIECE_END) {
        /* The ring never quite empties (its arithmetic rounds down, so a
         * fading echo ends on -1, not 0): the return is closed. */
        REG(AICA_EFFECT0) = 0;
        ST->playing = 0;
        report(REPORT_DONE, ST->ticks, ST->key_ons);
    }
    if (ST->watching != 0 && t != PIECE_PHRASE) {
        /* A voice that passed its loop end without looping has stopped:
         * LP is set and the envelope reads released and silent. */
        status = REG(AICA_EG);
        if ((status & STATUS_LP) != 0) {
            ST->watching = 0;
            report(REPORT_PHRASE_END, status, 0);
        }
    }
    ST->tick = t + 1;
}

/* A timer tick: nothing before the play command; at the first one after it
 * the voices are set up; the piece from the next on. */
static void timer_tick(void) {
    u32 i;
    if (ST->armed != 0) {
        for (i = 0; i < SND_SAMPLE_COUNT; i++) voice_setup(&kVoices[i]);
        ST->armed = 0;
        ST->playing = 1;
        ST->tick = 0;
        ST->ticks = 0;
        ST->key_ons = 0;
        return;
    }
    if (ST->playing != 0) piece_tick();
}

/* The SH-4's command: play, when every sample is there and nothing plays. */
static void command(void) {
    u32 sent = CMD(CMD_SENT);
    if (sent == CMD(CMD_TAKEN)) return;
    CMD(CMD_TAKEN) = sent;
    if (CMD(CMD_CODE) != COMMAND_PLAY || ST->playing != 0 || ST->armed != 0) return;
    if (ST->accepted != SND_SAMPLE_COUNT) {
        report(REPORT_REFUSED, ST->accepted, 0);
        return;
    }
    ST->armed = 1;
}

/* From the FIQ entry (start.s) with the sources it took: the tick first, so
 * that a command taken in the same interrupt starts the piece a tick later,
 * as it would have a moment later. */
void driver_fiq(u32 sources) {
    if ((sources & INT_TIMER_A) != 0) timer_tick();
    if ((sources & INT_SOFTWARE) != 0) command();
}

/* Before the FIQ is unmasked: the state, the samples, the echo, the master
 * volume (0 after reset mutes everything), the interrupts (timer A and the
 * SH-4's, every level 0: the handler reads which it was), then the first
 * report and the hello. */
void driver_init(void) {
    u32 i;
    for (i = 0; i < STATE_WORDS; i++) RAM(SND_STATE + 4 * i) = 0;
    take_samples();
    echo_setup();
    REG(AICA_MVOL) = 15;
    REG(AICA_SCIRE) = 0x07FFu;
    REG(AICA_SCIEB) = INT_TIMER_A | INT_SOFTWARE;
    CMD(CMD_VERSION) = SND_VERSION;
    CMD(CMD_ACCEPTED) = ST->accepted;
    /* The report before the hello: an SH-4 that has seen the hello finds
     * the report in the ring. */
    report(REPORT_READY, ST->accepted, SND_VERSION);
    CMD(CMD_HELLO) = SND_MAGIC;
}
