/* The network program: the broadband adapter's driver and a small exchange
 * with one other console through it. Before the frame loop, net_setup finds
 * the adapter (the bridge's name, the controller's PCI identity), resets the
 * controller, reads the station address out of its EEPROM and sets up the
 * receive ring and the transmitter. In the loop the phase net_poll
 * (entry.s) hands every frame of the ring to net_frame, then calls net_tick
 * once a frame.
 *
 * Two consoles take part, station 1 at 192.168.7.1 and station 2 at
 * 192.168.7.2; the lowest bit of the console id says which one this is
 * (set: station 1). A console without an id (all its bytes 0xFF, as a flash
 * fresh from formatting leaves it) has no place in the exchange and looks
 * for no adapter. Every adapter carries the same station address, so frames
 * are told apart by their IPv4 addresses, not by the Ethernet ones.
 *
 * Each station asks the other for its Ethernet address (ARP, again every
 * NET_ARP_RETRY frames until the answer comes) and answers the other's
 * requests for its own. Then each sends NET_DATAGRAMS numbered UDP
 * datagrams, at most NET_WINDOW of them unacknowledged, and acknowledges
 * the other's: an acknowledgement names the last datagram received in
 * order. A datagram that is not the next in order is set aside and
 * acknowledged again; the sender, when NET_RTO_FIRST frames pass without
 * progress, sends again from the oldest datagram not acknowledged, the wait
 * doubling each time up to NET_RTO_MAX and back to NET_RTO_FIRST once an
 * acknowledgement moves the window on. Each station prints every datagram
 * it takes, in order, and a line once the exchange is complete both ways.
 * A frame that is malformed, has a bad checksum, or comes from or goes to
 * another address or port is set aside and counted, never printed.
 *
 * Freestanding C for -O0, like the rest of the demo. */
#include "demo.h"

#define VEC_SYSINFO 0x8C0000B0u

/* Controller registers. */
#define RTL8(o) REG8(NET_RTL + (o))
#define RTL16(o) REG16(NET_RTL + (o))
#define RTL32(o) REG32(NET_RTL + (o))
#define IDR0 0x00u
#define TSD0 0x10u
#define TSAD0 0x20u
#define RBSTART 0x30u
#define CHIPCMD 0x37u
#define IMR 0x3Cu
#define ISR 0x3Eu
#define TCR 0x40u
#define RCR 0x44u
#define CFG9346 0x50u

#define CMD_TX_ON 0x04u
#define CMD_RX_ON 0x08u
#define CMD_RESET 0x10u
#define INT_TX_OK 0x0004u
#define TSD_OWN 0x2000u  /* the descriptor is the driver's again */
#define RCR_MINE 0x02u
#define RCR_BROADCAST 0x08u
#define RCR_WRAP 0x80u   /* an entry runs on past the ring's end */

/* Cfg9346: the mode in bits 7-6, then the EEPROM's wires. */
#define CFG_PROGRAM 0x80u
#define CFG_UNLOCK 0xC0u
#define EE_CS 0x08u
#define EE_CLK 0x04u
#define EE_DI 0x02u
#define EE_DO 0x01u
#define EE_READ 6u       /* the start bit and the read opcode 10 */
#define EE_ADDR_BITS 6u  /* a 93C46 */
#define EE_SIGNATURE 0x8129u

#define PCI_ID_RTL8139 0x813910ECu

/* Frames. Offsets from the frame's first byte. */
#define ETH_DST 0u
#define ETH_SRC 6u
#define ETH_TYPE 12u
#define ETH_HEADER 14u
#define TYPE_IPV4 0x0800u
#define TYPE_ARP 0x0806u
#define MIN_FRAME 60u   /* without the CRC; shorter frames are padded */
#define MAX_FRAME 1514u

#define ARP_OP 20u
#define ARP_SHA 22u
#define ARP_SPA 28u
#define ARP_THA 32u
#define ARP_TPA 38u
#define ARP_BYTES 42u
#define ARP_REQUEST 1u
#define ARP_REPLY 2u

#define IP_TOTAL 16u
#define IP_ID 18u
#define IP_FRAGMENT 20u
#define IP_PROTOCOL 23u
#define IP_CHECKSUM 24u
#define IP_SRC 26u
#define IP_DST 30u
#define IP_HEADER 20u
#define PROTOCOL_UDP 17u

/* From the UDP header's first byte. */
#define UDP_SRC_PORT 0u
#define UDP_DST_PORT 2u
#define UDP_LENGTH 4u
#define UDP_CHECKSUM 6u
#define UDP_HEADER 8u

/* The exchange's payload: its kind, the sender's station, a number, and in
 * a datagram its text. */
#define KIND_DATA 1u
#define KIND_ACK 2u
#define PAYLOAD_HEADER 4u
#define TEXT_MAX 64u

#define NET(off) REG32(BUF_NET + (off))

typedef u32 (*sys_fn)(u32, u32, u32, u32);

/* ---- bytes ---- */

static u32 be16(const u8* p) { return ((u32)p[0] << 8) | p[1]; }

static void put_be16(u8* p, u32 v) {
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}

static void put_le32(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

static void copy_bytes(u8* to, const u8* from, u32 n) {
    u32 i;
    for (i = 0; i < n; i++) to[i] = from[i];
}

static int same_bytes(const u8* a, const u8* b, u32 n) {
    u32 i;
    for (i = 0; i < n; i++) {
        if (a[i] != b[i]) return 0;
    }
    return 1;
}

/* The 16-bit ones' complement sum the IPv4 and UDP checksums use, carried
 * on in `sum`; fold it before use. */
static u32 sum16(const u8* p, u32 n, u32 sum) {
    u32 i;
    for (i = 0; i + 1 < n; i += 2) sum += be16(p + i);
    if ((n & 1) != 0) sum += (u32)p[n - 1] << 8;
    return sum;
}

static u32 fold(u32 sum) {
    while ((sum >> 16) != 0) sum = (sum & 0xFFFFu) + (sum >> 16);
    return sum;
}

/* The UDP checksum's sum over its pseudo-header (the two addresses, the
 * protocol and the UDP length) and the UDP header and data. */
static u32 udp_sum(const u8* ip, const u8* udp, u32 length) {
    u32 sum = sum16(ip + IP_SRC - ETH_HEADER, 8, 0);
    sum += PROTOCOL_UDP + length;
    return fold(sum16(udp, length, sum));
}

/* Decimal digits of v into text, by subtracting powers of ten (the demo
 * has no division); their count. */
static u32 put_dec(char* text, u32 v) {
    static const u32 kTens[10] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                  10000u,      1000u,      100u,      10u,      1u};
    u32 n = 0;
    u32 i;
    for (i = 0; i < 10; i++) {
        u32 d = 0;
        while (v >= kTens[i]) {
            v -= kTens[i];
            d++;
        }
        if (d != 0 || n != 0 || i == 9) text[n++] = (char)('0' + d);
    }
    return n;
}

static u32 put_text(char* text, const char* s) {
    u32 n = 0;
    while (s[n] != 0) {
        text[n] = s[n];
        n++;
    }
    return n;
}

static void say_ip(u32 ip) {
    u32 i;
    for (i = 0; i < 4; i++) {
        if (i != 0) say(".");
        say_dec((ip >> (8 * i)) & 0xFFu);
    }
}

static void say_mac(const u8* mac) {
    u32 i;
    for (i = 0; i < 6; i++) {
        if (i != 0) say(":");
        say_hex(mac[i], 2);
    }
}

/* ---- the adapter ---- */

static void ee(u32 v) { RTL8(CFG9346) = (u8)v; }

/* One EEPROM word over its three wires: chip select raised, the start bit,
 * the read opcode and the address clocked in on rising edges, then 16 data
 * bits clocked out, most significant first. */
static u32 eeprom_read(u32 location) {
    u32 command = location | (EE_READ << EE_ADDR_BITS);
    u32 value = 0;
    int i;
    ee(CFG_PROGRAM);
    ee(CFG_PROGRAM | EE_CS);
    for (i = (int)(EE_ADDR_BITS + 2); i >= 0; i--) {
        u32 bit = ((command >> i) & 1) != 0 ? EE_DI : 0;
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

/* Whether the bridge reads back its name, "GAPSPCI_BRIDGE_2". */
static int bridge_found(void) {
    static const char kName[16] = {'G', 'A', 'P', 'S', 'P', 'C', 'I', '_', 'B', 'R', 'I', 'D', 'G', 'E', '_', '2'};
    u32 i;
    for (i = 0; i < 16; i += 4) {
        if (REG32(NET_GAPS + i) != le32((const u8*)kName + i)) return 0;
    }
    return 1;
}

/* The receive ring from its start: frames to this station and broadcasts,
 * an 8 KiB ring written with the wrap bit (the write also puts both ring
 * offsets at 0), the receiver and the transmitter on. */
static void receiver_on(void) {
    RTL8(CHIPCMD) = CMD_TX_ON;
    RTL32(RBSTART) = NET_SRAM_BUS + NET_RING;
    RTL32(RCR) = RCR_MINE | RCR_BROADCAST | RCR_WRAP;
    RTL8(CHIPCMD) = CMD_RX_ON | CMD_TX_ON;
    NET(NET_RX_AT) = 0;
}

static void mac_of(u32 lo_off, u8* mac) {
    put_le32(mac, NET(lo_off));
    mac[4] = (u8)NET(lo_off + 4);
    mac[5] = (u8)(NET(lo_off + 4) >> 8);
}

/* Sends the frame at BUF_NET_TX through the next transmit descriptor,
 * padded to the least Ethernet frame. */
static void transmit(u32 length) {
    u8* f = (u8*)BUF_NET_TX;
    u32 d = NET(NET_TX_NEXT);
    u32 at = NET_TX_BUFS + NET_TX_STRIDE * d;
    u32 i;
    if ((RTL32(TSD0 + 4 * d) & TSD_OWN) == 0) {
        NET(NET_TX_BUSY) = NET(NET_TX_BUSY) + 1;
        return;
    }
    for (; length < MIN_FRAME; length++) f[length] = 0;
    for (i = 0; i < length; i += 4) REG32(NET_SRAM + at + i) = REG32(BUF_NET_TX + i);
    RTL32(TSAD0 + 4 * d) = NET_SRAM_BUS + at;
    RTL32(TSD0 + 4 * d) = length; /* bit 13 clear: the adapter's to send */
    RTL16(ISR) = INT_TX_OK;
    NET(NET_TX_NEXT) = (d + 1) & 3;
    NET(NET_FRAMES_OUT) = NET(NET_FRAMES_OUT) + 1;
}

/* ---- set-up ---- */

int net_setup(void) {
    const u8* info;
    u8 mac[6];
    u32 station;
    u32 i;
    u32 n;
    fill_words(BUF_NET, NET_STATE_BYTES, 0);
    info = (const u8*)((sys_fn)REG32(VEC_SYSINFO))(0, 0, 0, 3);
    for (i = 0; i < 8 && info[i] == 0xFF; i++) {
    }
    if (i == 8) return 0;
    station = (info[7] & 1) != 0 ? 1 : 2;

    if (!bridge_found()) {
        say("net: no broadband adapter answers; the network is not used\n");
        return 0;
    }
    if (REG32(NET_PCI) != PCI_ID_RTL8139) {
        say("net: the adapter's controller is ");
        say_hex(REG32(NET_PCI), 8);
        say(", not an RTL8139; the network is not used\n");
        return 0;
    }
    RTL8(CHIPCMD) = CMD_RESET;
    for (n = 0; n < 1000 && (RTL8(CHIPCMD) & CMD_RESET) != 0; n++) {
    }
    if ((RTL8(CHIPCMD) & CMD_RESET) != 0) {
        say("net: the adapter's controller does not come out of its reset; the network is not used\n");
        return 0;
    }
    if (eeprom_read(0) != EE_SIGNATURE) {
        say("net: the adapter's EEPROM does not answer; the network is not used\n");
        return 0;
    }
    for (i = 0; i < 3; i++) {
        u32 w = eeprom_read(7 + i);
        mac[2 * i] = (u8)w;
        mac[2 * i + 1] = (u8)(w >> 8);
    }
    /* The station address registers take writes while Cfg9346 unlocks the
     * configuration. */
    RTL8(CFG9346) = CFG_UNLOCK;
    for (i = 0; i < 6; i++) RTL8(IDR0 + i) = mac[i];
    RTL8(CFG9346) = 0;
    RTL32(TCR) = 0;
    /* No interrupts: the phase looks at the ring once a frame. With the
     * overflow interrupt masked, frames the ring has no room for wait in
     * the adapter until the phase has made room. */
    RTL16(IMR) = 0;
    receiver_on();

    NET(NET_STATION) = station;
    NET(NET_MY_IP) = 0x0007A8C0u | (station << 24);
    NET(NET_PEER_IP) = 0x0007A8C0u | ((3 - station) << 24);
    NET(NET_MAC_LO) = le32(mac);
    NET(NET_MAC_HI) = mac[4] | ((u32)mac[5] << 8);
    NET(NET_BASE) = 1;
    NET(NET_NEXT) = 1;
    NET(NET_RTO) = NET_RTO_FIRST;
    NET(NET_EXPECTED) = 1;
    NET(NET_IP_ID) = station << 12;

    say("net: broadband adapter, station address ");
    say_mac(mac);
    say("; station ");
    say_dec(station);
    say(" at ");
    say_ip(NET(NET_MY_IP));
    say(", its peer at ");
    say_ip(NET(NET_PEER_IP));
    say("\n");
    return 1;
}

/* ---- sending ---- */

/* The Ethernet header of a frame to `dst` from this station. */
static void ethernet(u8* f, const u8* dst, u32 type) {
    u8 mac[6];
    mac_of(NET_MAC_LO, mac);
    copy_bytes(f + ETH_DST, dst, 6);
    copy_bytes(f + ETH_SRC, mac, 6);
    put_be16(f + ETH_TYPE, type);
}

static void arp(u32 op, const u8* tha, u32 tpa) {
    static const u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    u8* f = (u8*)BUF_NET_TX;
    u8 mac[6];
    u32 i;
    mac_of(NET_MAC_LO, mac);
    ethernet(f, op == ARP_REQUEST ? kBroadcast : tha, TYPE_ARP);
    put_be16(f + 14, 1);          /* Ethernet */
    put_be16(f + 16, TYPE_IPV4);
    f[18] = 6;
    f[19] = 4;
    put_be16(f + ARP_OP, op);
    copy_bytes(f + ARP_SHA, mac, 6);
    put_le32(f + ARP_SPA, NET(NET_MY_IP));
    if (op == ARP_REQUEST) {
        for (i = 0; i < 6; i++) f[ARP_THA + i] = 0;
    } else {
        copy_bytes(f + ARP_THA, tha, 6);
    }
    put_le32(f + ARP_TPA, tpa);
    transmit(ARP_BYTES);
}

/* A UDP datagram to the peer: kind, this station, the number, then
 * `text_length` bytes of text already at the payload's end. */
static void udp(u32 kind, u32 number, u32 text_length) {
    u8* f = (u8*)BUF_NET_TX;
    u8* ip = f + ETH_HEADER;
    u8* u = ip + IP_HEADER;
    u8* payload = u + UDP_HEADER;
    u8 peer[6];
    u32 udp_length = UDP_HEADER + PAYLOAD_HEADER + text_length;
    u32 sum;
    mac_of(NET_PEER_MAC_LO, peer);
    ethernet(f, peer, TYPE_IPV4);
    ip[0] = 0x45; /* version 4, a header of five words */
    ip[1] = 0;
    put_be16(ip + 2, IP_HEADER + udp_length);
    put_be16(ip + 4, NET(NET_IP_ID));
    NET(NET_IP_ID) = (NET(NET_IP_ID) + 1) & 0xFFFFu;
    put_be16(ip + 6, 0x4000); /* don't fragment */
    ip[8] = 64;
    ip[9] = PROTOCOL_UDP;
    put_be16(ip + 10, 0);
    put_le32(ip + 12, NET(NET_MY_IP));
    put_le32(ip + 16, NET(NET_PEER_IP));
    put_be16(ip + 10, ~fold(sum16(ip, IP_HEADER, 0)) & 0xFFFFu);
    put_be16(u + UDP_SRC_PORT, NET_PORT);
    put_be16(u + UDP_DST_PORT, NET_PORT);
    put_be16(u + UDP_LENGTH, udp_length);
    put_be16(u + UDP_CHECKSUM, 0);
    payload[0] = (u8)kind;
    payload[1] = (u8)NET(NET_STATION);
    put_be16(payload + 2, number);
    sum = ~udp_sum(ip, u, udp_length) & 0xFFFFu;
    put_be16(u + UDP_CHECKSUM, sum == 0 ? 0xFFFFu : sum); /* 0 would say "no checksum" */
    transmit(ETH_HEADER + IP_HEADER + udp_length);
}

/* Datagram n and its text: "datagram n of NET_DATAGRAMS from station s". */
static void send_datagram(u32 n) {
    char* text = (char*)(BUF_NET_TX + ETH_HEADER + IP_HEADER + UDP_HEADER + PAYLOAD_HEADER);
    u32 length = put_text(text, "datagram ");
    length += put_dec(text + length, n);
    length += put_text(text + length, " of ");
    length += put_dec(text + length, NET_DATAGRAMS);
    length += put_text(text + length, " from station ");
    length += put_dec(text + length, NET(NET_STATION));
    if (n <= NET(NET_HIGHEST)) NET(NET_RESENT) = NET(NET_RESENT) + 1;
    if (n > NET(NET_HIGHEST)) NET(NET_HIGHEST) = n;
    udp(KIND_DATA, n, length);
}

/* ---- receiving ---- */

static void refuse(void) { NET(NET_REFUSED) = NET(NET_REFUSED) + 1; }

static void say_counts(void) {
    say_dec(NET(NET_RESENT));
    say(" sent again, ");
    say_dec(NET(NET_DUPLICATES));
    say(" duplicates and ");
    say_dec(NET(NET_EARLY));
    say(" out of order set aside, ");
    say_dec(NET(NET_REFUSED));
    say(NET(NET_REFUSED) == 1 ? " frame refused" : " frames refused");
}

static void check_done(void) {
    if (NET(NET_DONE) != 0 || NET(NET_BASE) <= NET_DATAGRAMS || NET(NET_EXPECTED) <= NET_DATAGRAMS) return;
    NET(NET_DONE) = 1;
    say("net: the exchange is complete: ");
    say_dec(NET_DATAGRAMS);
    say(" datagrams each way; ");
    say_counts();
    say("\n");
}

static void on_arp(const u8* f, u32 length) {
    u32 op;
    u32 spa;
    if (length < ARP_BYTES || be16(f + 14) != 1 || be16(f + 16) != TYPE_IPV4 || f[18] != 6 || f[19] != 4) {
        refuse();
        return;
    }
    op = be16(f + ARP_OP);
    spa = le32(f + ARP_SPA);
    if (le32(f + ARP_TPA) != NET(NET_MY_IP)) return; /* for another station */
    if (op == ARP_REQUEST) {
        arp(ARP_REPLY, f + ARP_SHA, spa);
        NET(NET_ARP_ANSWERED) = NET(NET_ARP_ANSWERED) + 1;
        say("net: answered the ARP request of ");
        say_ip(spa);
        say("\n");
    } else if (op == ARP_REPLY && spa == NET(NET_PEER_IP)) {
        if (NET(NET_RESOLVED) != 0) return;
        NET(NET_PEER_MAC_LO) = le32(f + ARP_SHA);
        NET(NET_PEER_MAC_HI) = f[ARP_SHA + 4] | ((u32)f[ARP_SHA + 5] << 8);
        NET(NET_RESOLVED) = 1;
        say("net: ");
        say_ip(spa);
        say(" is at ");
        say_mac(f + ARP_SHA);
        say("\n");
    } else {
        refuse();
    }
}

static void on_data(u32 n, const u8* text, u32 length) {
    u32 i;
    if (n == 0 || n > NET_DATAGRAMS || length == 0 || length > TEXT_MAX) {
        refuse();
        return;
    }
    for (i = 0; i < length; i++) {
        if (text[i] < 0x20 || text[i] > 0x7E) {
            refuse();
            return;
        }
    }
    NET(NET_ACK_DUE) = 1;
    if (n < NET(NET_EXPECTED)) {
        NET(NET_DUPLICATES) = NET(NET_DUPLICATES) + 1;
        return;
    }
    if (n > NET(NET_EXPECTED)) {
        NET(NET_EARLY) = NET(NET_EARLY) + 1;
        return;
    }
    say("net: got \"");
    serial_write((const char*)text, length);
    say("\"\n");
    NET(NET_EXPECTED) = n + 1;
    if (n == NET_DATAGRAMS) {
        say("net: all ");
        say_dec(NET_DATAGRAMS);
        say(" datagrams received\n");
    }
    check_done();
}

static void on_ack(u32 n) {
    if (n > NET(NET_HIGHEST)) {
        refuse(); /* acknowledges what was never sent */
        return;
    }
    if (n < NET(NET_BASE)) return; /* nothing new */
    NET(NET_BASE) = n + 1;
    if (NET(NET_NEXT) < NET(NET_BASE)) NET(NET_NEXT) = NET(NET_BASE);
    NET(NET_WAITED) = 0;
    NET(NET_RTO) = NET_RTO_FIRST;
    if (n == NET_DATAGRAMS) {
        say("net: all ");
        say_dec(NET_DATAGRAMS);
        say(" datagrams acknowledged\n");
    }
    check_done();
}

static void on_ipv4(const u8* f, u32 length) {
    const u8* ip = f + ETH_HEADER;
    const u8* u;
    const u8* payload;
    u32 header;
    u32 total;
    u32 udp_length;
    if (length < ETH_HEADER + IP_HEADER || (ip[0] >> 4) != 4) {
        refuse();
        return;
    }
    header = (ip[0] & 15u) * 4;
    total = be16(ip + 2);
    /* The frame may carry padding after the datagram, never less than it. */
    if (header < IP_HEADER || total < header + UDP_HEADER || ETH_HEADER + total > length ||
        fold(sum16(ip, header, 0)) != 0xFFFFu || (be16(ip + 6) & 0x3FFFu) != 0 || ip[9] != PROTOCOL_UDP ||
        le32(ip + 12) != NET(NET_PEER_IP) || le32(ip + 16) != NET(NET_MY_IP)) {
        refuse();
        return;
    }
    u = ip + header;
    udp_length = be16(u + UDP_LENGTH);
    if (udp_length < UDP_HEADER + PAYLOAD_HEADER || udp_length > total - header ||
        be16(u + UDP_DST_PORT) != NET_PORT || be16(u + UDP_SRC_PORT) != NET_PORT ||
        (be16(u + UDP_CHECKSUM) != 0 && udp_sum(ip, u, udp_length) != 0xFFFFu)) {
        refuse();
        return;
    }
    payload = u + UDP_HEADER;
    if (payload[1] != 3 - NET(NET_STATION)) {
        refuse();
        return;
    }
    if (payload[0] == KIND_DATA) {
        on_data(be16(payload + 2), payload + PAYLOAD_HEADER, udp_length - UDP_HEADER - PAYLOAD_HEADER);
    } else if (payload[0] == KIND_ACK && udp_length == UDP_HEADER + PAYLOAD_HEADER) {
        on_ack(be16(payload + 2));
    } else {
        refuse();
    }
}

/* ---- from the phase ---- */

/* A frame of the ring, `length` bytes at `at` in packet memory. */
void net_frame(u32 at, u32 length) {
    const u8* f = (const u8*)BUF_NET_RX;
    u32 i;
    if (length < ETH_HEADER || length > MAX_FRAME) {
        refuse();
        return;
    }
    for (i = 0; i < length; i += 4) REG32(BUF_NET_RX + i) = REG32(at + i);
    switch (be16(f + ETH_TYPE)) {
    case TYPE_ARP: on_arp(f, length); break;
    case TYPE_IPV4: on_ipv4(f, length); break;
    default: refuse(); break;
    }
}

/* A ring entry whose header the controller cannot have written: the ring
 * is read from its start again. */
void net_ring_fault(u32 header) {
    say("net: a ring entry with header ");
    say_hex(header, 8);
    say("; the receiver starts again\n");
    refuse();
    receiver_on();
}

/* Once a frame, after the ring: the ARP request while the peer has not
 * answered it, the acknowledgement due, then the datagrams the window lets
 * out, from the oldest again when the wait for an acknowledgement ran out. */
void net_tick(u32 frame) {
    u32 ticks = NET(NET_TICKS) + 1;
    (void)frame;
    NET(NET_TICKS) = ticks;
    if (NET(NET_RESOLVED) == 0) {
        if (ticks == 1 || ticks - NET(NET_ARP_AT) >= NET_ARP_RETRY) {
            NET(NET_ARP_AT) = ticks;
            arp(ARP_REQUEST, 0, NET(NET_PEER_IP));
        }
        return;
    }
    if (NET(NET_ACK_DUE) != 0) {
        NET(NET_ACK_DUE) = 0;
        udp(KIND_ACK, NET(NET_EXPECTED) - 1, 0);
    }
    if (NET(NET_BASE) > NET_DATAGRAMS) return;
    if (NET(NET_NEXT) > NET(NET_BASE)) {
        NET(NET_WAITED) = NET(NET_WAITED) + 1;
        if (NET(NET_WAITED) >= NET(NET_RTO)) {
            NET(NET_NEXT) = NET(NET_BASE);
            NET(NET_WAITED) = 0;
            NET(NET_RTO) = NET(NET_RTO) * 2 > NET_RTO_MAX ? NET_RTO_MAX : NET(NET_RTO) * 2;
        }
    }
    while (NET(NET_NEXT) < NET(NET_BASE) + NET_WINDOW && NET(NET_NEXT) <= NET_DATAGRAMS) {
        send_datagram(NET(NET_NEXT));
        NET(NET_NEXT) = NET(NET_NEXT) + 1;
    }
}

/* After the frame loop: what the network did. */
void net_finish(void) {
    say("net: ");
    say_dec(NET(NET_RX_TAKEN));
    say(" frames in, ");
    say_dec(NET(NET_FRAMES_OUT));
    say(" out; ");
    say_dec(NET(NET_EXPECTED) - 1);
    say(" datagrams received, ");
    say_dec(NET(NET_BASE) - 1);
    say(" acknowledged; ");
    say_counts();
    say("\n");
}
