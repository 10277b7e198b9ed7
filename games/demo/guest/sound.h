/* The demo's sound: where its ARM7 driver (games/demo/arm), its samples and
 * the command area the two processors share lie in sound RAM, what they say
 * to each other there, and the piece the driver plays. Plain C, #defines
 * only, included by the SH-4 program's C side (sound.c), by the driver and by
 * the host tests; layout.inc restates what the SH-4's assembly needs.
 *
 * Addresses are sound RAM offsets as the ARM7 sees them (sound RAM from 0,
 * the chip's registers at 0x00800000 up); the SH-4 reaches offset a at
 * SND_SH4 + a, the G2 DMA at SND_G2 + a, and the chip's registers at
 * AICA_SH4 + register. */
#ifndef ORVIK_GAMES_DEMO_GUEST_SOUND_H
#define ORVIK_GAMES_DEMO_GUEST_SOUND_H

/* The three views of the chip. */
#define SND_SH4 0xA0800000u   /* sound RAM through the SH-4's uncached area */
#define SND_G2 0x00800000u    /* sound RAM as a G2 DMA address */
#define AICA_SH4 0xA0700000u  /* the registers from the SH-4 */
#define AICA_ARM 0x00800000u  /* the registers from the ARM7 */

/* Registers both sides use (offsets into the register block). */
#define AICA_CH_STRIDE 0x80u
#define AICA_EFFECT0 0x2000u  /* EFSDL bits 8-11, EFPAN bits 0-4 of effect output 0 */
#define AICA_MVOL 0x2800u
#define AICA_RING 0x2804u     /* RBP bits 0-9 (in 2 KiB), RBL bits 13-14 */
#define AICA_MSLC 0x280Cu     /* the channel the status registers show, bits 8-13 */
#define AICA_EG 0x2810u       /* LP bit 15, SGC bits 13-14, EG bits 0-12 */
#define AICA_SCIEB 0x289Cu
#define AICA_SCIPD 0x28A0u
#define AICA_SCIRE 0x28A4u
#define AICA_MCIEB 0x28B4u
#define AICA_MCIPD 0x28B8u
#define AICA_MCIRE 0x28BCu
#define AICA_ARMRST 0x2C00u   /* bit 0 set holds the ARM7 in reset */
#define AICA_INT_ACK 0x2D04u  /* ARM7 side only: bit 0 acknowledges the FIQ */
#define AICA_COEF 0x3000u
#define AICA_MADRS 0x3200u
#define AICA_MPRO 0x3400u
#define INT_SOFTWARE 0x0020u  /* SCIPD/MCIPD written with this bit: the other side's interrupt */
#define INT_TIMER_A 0x0040u

/* Sound RAM. The driver from 0 (its vectors there, its data a page on);
 * its state and its two stacks; the command area; the samples, which the
 * SH-4 places one after another from SND_SAMPLES, each at a 32-byte
 * boundary; the echo's delay ring, 16384 words (RBL 1). */
#define SND_DRIVER 0x000000u
#define SND_DRIVER_MAX 0x00C000u
#define SND_STATE 0x00C000u
#define SND_SVC_STACK 0x00E000u  /* stack tops */
#define SND_FIQ_STACK 0x00F000u
#define SND_CMD 0x00F000u
#define SND_CMD_BYTES 0x1000u
#define SND_SAMPLES 0x010000u
#define SND_SAMPLES_MAX 0x0F0000u  /* bytes of samples at most */
#define SND_RING 0x100000u
#define SND_RING_RBL 1u
#define SND_RING_WORDS 16384u

/* The command area, words at these offsets from SND_CMD. The SH-4 clears it
 * and fills the sample table before it releases the ARM7. */
#define CMD_HELLO 0x00u     /* SND_MAGIC once the driver runs */
#define CMD_VERSION 0x04u   /* the driver's version */
#define CMD_ACCEPTED 0x08u  /* samples of the table the driver accepted */
#define CMD_CODE 0x10u      /* the SH-4's command */
#define CMD_SENT 0x14u      /* commands the SH-4 sent: one more with each */
#define CMD_TAKEN 0x18u     /* commands the driver took */
#define CMD_WRITTEN 0x20u   /* reports the driver wrote */
#define CMD_READ 0x24u      /* reports the SH-4 took */
#define CMD_LOST 0x28u      /* reports that found the ring full */
#define CMD_TABLE 0x40u     /* the sample table: SND_SAMPLE_COUNT entries of 16 bytes */
#define CMD_REPORTS 0x100u  /* the report ring: SND_REPORTS records of 16 bytes */
#define SND_MAGIC 0x44534F44u  /* "DOSD" */
#define SND_VERSION 1u
#define SND_REPORTS 32u

/* A sample table entry: where it lies, its length in samples, its format
 * (the chip's PCMS: 0 16-bit PCM, 1 8-bit PCM, 2 ADPCM). */
#define SAMPLE_ADDRESS 0x0u
#define SAMPLE_LENGTH 0x4u
#define SAMPLE_FORMAT 0x8u
#define SAMPLE_BYTES 16u
#define SND_SAMPLE_COUNT 4u
#define SAMPLE_TONE 0u    /* TONE.PCM: 440 Hz, 22 periods, 16-bit, looped */
#define SAMPLE_PHRASE 1u  /* PHRASE.ADP: four plucked notes, ADPCM, once */
#define SAMPLE_NOTE 2u    /* NOTE.PCM: 220 Hz sawtooth, 11 periods, 8-bit, looped */
#define SAMPLE_PLUCK 3u   /* PLUCK.PCM: one plucked note, 16-bit, once */
#define FORMAT_PCM16 0u
#define FORMAT_PCM8 1u
#define FORMAT_ADPCM 2u
#define SAMPLE_LENGTH_MAX 0xFFFFu  /* the loop end register's reach */

/* The SH-4's commands. */
#define COMMAND_PLAY 1u

/* Reports: code, tick of the piece, two values, a word each. */
#define REPORT_CODE 0x0u
#define REPORT_TICK 0x4u
#define REPORT_A 0x8u
#define REPORT_B 0xCu
#define REPORT_BYTES 16u
#define REPORT_READY 1u       /* a: samples accepted, b: version */
#define REPORT_TONE 2u        /* a: its loop in samples, b: its pan */
#define REPORT_PAN 3u         /* a: the tone's new pan */
#define REPORT_TONE_OFF 4u
#define REPORT_PHRASE 5u      /* a: its samples */
#define REPORT_PHRASE_END 6u  /* a: the phrase voice's status register */
#define REPORT_NOTE 7u        /* a, b: the filter's first and highest level */
#define REPORT_NOTE_OFF 8u
#define REPORT_ECHO 9u        /* a: the echo's delay in samples, b: its feedback in percent */
#define REPORT_DONE 10u       /* a: timer ticks the piece took, b: voices keyed on */
#define REPORT_REFUSED 11u    /* a play command without every sample: a: samples accepted */

/* The piece, in ticks of timer A: the driver leaves the timer at its reset
 * prescaler, so it overflows every 256 samples (5.8 ms), at multiples of
 * the chip's own sample count. Tick 0 is the first after the tick that
 * took the play command and set the voices up. */
#define SND_TICK_SAMPLES 256u
#define PIECE_TONE 0u       /* the tone on the left */
#define PIECE_PAN 36u       /* the tone moves to the right */
#define PIECE_TONE_OFF 72u
#define PIECE_PHRASE 80u    /* ends by itself, 80 ticks later */
#define PIECE_NOTE 170u     /* the enveloped note, its filter sweeping */
#define PIECE_NOTE_OFF 250u
#define PIECE_ECHO 270u     /* the pluck, into the echo */
#define PIECE_END 440u      /* the echo's return muted */

/* The voices: channel, direct level and pan (DISDL bits 8-11, DIPAN bits
 * 0-4: bit 4 set attenuates the right side by the low bits, clear the left;
 * 15 mutes it). */
#define VOICE_TONE 0u
#define VOICE_PHRASE 1u
#define VOICE_NOTE 2u
#define VOICE_PLUCK 3u
#define TONE_LEFT 0x0F1Fu
#define TONE_RIGHT 0x0F0Fu
#define CENTRE 0x0F00u
#define NOTE_DIRECT 0x0D00u  /* 6 dB down: the sawtooth is loud */

/* The note's envelopes: attack 14, decay 16 to 12 dB down, held, released
 * at 22; its filter from FLV0 up to FLV1 (rate 23), down to FLV2 (24),
 * held, down to FLV4 after the key-off (22), resonance Q 6. */
#define NOTE_ENVELOPE1 ((16u << 6) | 14u)
#define NOTE_ENVELOPE2 ((15u << 10) | (4u << 5) | 22u)
#define NOTE_FLV0 0x0600u
#define NOTE_FLV1 0x1A00u
#define NOTE_FLV2 0x1000u
#define NOTE_FLV4 0x0600u
#define NOTE_FILTER1 ((23u << 8) | 24u)
#define NOTE_FILTER2 ((0u << 8) | 22u)
#define NOTE_Q 6u

/* The echo: the DSP's ring delays by ECHO_DELAY samples (0.15 s) and feeds
 * back half of what comes out; the return is half of the ring's output.
 * Coefficients as the COEF registers take them (the value in bits 3-15). */
#define ECHO_DELAY 6615u
#define ECHO_INPUT 0x7FF8u     /* 4095/4096 */
#define ECHO_FEEDBACK 0x4000u  /* 1/2 */
#define ECHO_RETURN 0x4000u    /* 1/2 */
#define ECHO_FEEDBACK_PERCENT 50u
#define ECHO_OUTPUT 0x0F00u    /* EFSDL 15, centre */

#endif
