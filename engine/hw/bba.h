#pragma once
// The broadband adapter: one device range of area 0 (0x01000000-0x0187FFFF)
// behind which sit a PCI bridge with its own register bytes, a PCI
// configuration space, 32 KiB of packet memory and an RTL8139 network
// controller with its serial EEPROM, four transmit descriptors, a receive
// ring and an interrupt line (Holly external interrupt 35).
//
// Frames the guest transmits go to the relay client (or, in loopback, back
// into the receive ring); frames from the relay are queued by the client's
// reader thread and moved into the ring by the "bba-rx" event on the guest
// thread. The register state and the ring belong to the guest thread alone;
// only the two frame queues, their flags and the drop counters are shared,
// each queue under its own mutex.
//
// The connection is the reconnect thread's: the guest's first frame since
// construction or the last bridge reset asks for it, and the thread then
// finds the relay (asking the directory once, when configured to), connects,
// retries with a backoff of 1, 2, 4, ... 30 seconds, and sends what waited
// meanwhile. The guest thread never waits for the network: a bridge reset
// only signals, and the thread drops the connection.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"
#include "holly/intc.h"
#include "hw/pending.h"
#include "hw/regs.h"
#include "mem/mmio.h"
#include "net/abort.h"
#include "net/kelpo_client.h"
#include "net/wire.h"
#include "sched/scheduler.h"

namespace orvik::hw {

class Bba : public mem::MmioHandler {
public:
    struct Config {
        std::string host = net::directory_host();  // relay or directory host
        u16 port = net::kDefaultPort;               // relay TCP and directory UDP port
        bool discovery = false;                     // ask the directory for a relay first
        bool debug = false;                         // the "bba:" and "kelpo:" trace lines
    };

    // The EEPROM (a 93C46 of 64 words on three wires) and its serial state.
    struct Eeprom {
        std::array<u16, 64> words{};
        u32 state = 0;  // 0 idle, 1 start bit, 2 command, 3 read out, 4 write, 5 write all
        u32 counter = 0;
        u8 address = 0;
        u16 shift_in = 0;
        u16 shift_out = 0;
        u8 cs = 0;  // wire levels, 0 or 1
        u8 clock = 0;
        u8 data_in = 0;
        u8 data_out = 0;
    };

    // Every adapter has this station address.
    static constexpr std::array<u8, 6> kMac = {0x0C, 0x0A, 0x0F, 0x0E, 0x00, 0x00};
    static constexpr u16 kEepromId = 0x8129;  // word 0, what drivers look for
    // The "bba-rx" event's period: 1 ms of guest time.
    static constexpr u64 kRxPollPeriod = 200000;
    static constexpr std::size_t kPendingTxLimit = PendingFrames::kLimit;
    static constexpr std::size_t kRxQueueLimit = 64;
    // An Ethernet frame without its FCS: 60 to 1514 bytes on the wire; the
    // relay may carry 6 (a destination address) to 1514.
    static constexpr std::size_t kMinFrame = 60;
    static constexpr std::size_t kMaxFrame = 1514;
    static constexpr std::size_t kMinRelayFrame = 6;
    // Failed attempts are spaced 1, 2, 4, 8, 16, 30, 30, ... seconds; while
    // connected the thread looks at the connection every second.
    static constexpr u32 kBackoffMax = 30;

    // Seams of the reconnect thread for tests; the program leaves them empty.
    struct ReconnectHooks {
        // How long of the steady clock a wait of `seconds` lasts (empty: that
        // many seconds), so that a test can run the backoff on a fast clock.
        std::function<std::chrono::steady_clock::duration(u32 seconds)> backoff;
        // Runs on the reconnect thread after each connection attempt, with
        // whether the client is up, before the thread looks at the request
        // again.
        std::function<void(bool up)> attempted;
    };

    Bba(sched::Scheduler& scheduler, holly::Intc& intc, Config config);
    ~Bba() override;
    Bba(const Bba&) = delete;
    Bba& operator=(const Bba&) = delete;

    // 29-bit addresses of the device range, sizes 1, 2 and 4.
    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

    // Adds (once) and arms the "bba-rx" event; called after mapping.
    void start();
    // Before the guest transmits; any thread.
    void set_reconnect_hooks(ReconnectHooks hooks);
    // Sends the current descriptor and advances to the next when it was taken.
    bool transmit();
    // Sends descriptor d; false when there was nothing to do (transmitter off,
    // or the descriptor still the guest's).
    bool transmit_one(u32 d);
    // Writes one frame into the receive ring; false when the receiver is off,
    // the frame is not for this station or the ring has no room.
    bool receive(const u8* data, std::size_t length);
    // Moves queued relay frames into the ring while they fit.
    void poll_rx();
    // Recomputes the pending flag from IntrStatus AND IntrMask and drives
    // the line; set_interrupt drives it from the stored flag.
    void update_irq();
    void set_interrupt();
    // The controller reset (ChipCmd bit 4, Cfg9346 mode 01, bridge reset).
    void reset_rtl();

    // The relay client the adapter sends through; its frame handler feeds
    // the receive queue.
    net::KelpoClient& client() { return client_; }
    const Config& config() const { return config_; }
    bool debug() const { return config_.debug; }
    int rx_event() const { return rx_event_; }

    // Frames lost on the way out: beyond the pending queue's limit, and
    // those the relay client had taken but could not hand to the socket.
    u64 tx_dropped() const;
    // Relay frames lost beyond the receive queue's limit.
    u64 rx_dropped() const { return rx_dropped_.load(std::memory_order_acquire); }
    std::size_t rx_queued() const;
    std::size_t tx_pending() const { return pending_.size(); }

    // A frame was transmitted (not looped back) since construction or the
    // last bridge reset.
    bool online_requested() const { return online_requested_.load(std::memory_order_acquire); }
    // The connection as the end-of-run report names it: "idle" (not
    // requested), "online, connected" or "online, disconnected". Any thread.
    const char* state_text() const;

    // Register state (guest thread).
    std::array<u8, kBridgeSize> bridge{};
    std::array<u8, kPciSize> pci{};
    std::array<u8, kSramSize> sram{};
    u32 bank = 0;  // 15 bits
    bool pending = false;
    std::array<u8, 6> mac{};
    std::array<u8, 8> mar{};  // multicast filter
    std::array<u32, 4> tx_status{};
    std::array<u32, 4> tx_addr{};
    u32 rx_buf = 0;  // ring start in packet memory (taken modulo 32 KiB)
    u32 rx_read = 0;  // offsets within the ring
    u32 rx_write = 0;
    u32 rx_ring_size = rtl::kRxRingMin;
    u8 cmd = 0;
    u16 intr_mask = 0;
    u16 intr_status = 0;
    u16 multi_intr = 0;  // 12 bits
    u32 tx_config = 0;
    u32 rx_config = 0;
    u8 cfg9346 = 0;
    std::array<u8, 5> config_bytes{};  // registers 0x51, 0x52, 0x54, 0x55, 0x56
    u16 bmcr = 0;  // PHY words 0x62, 0x64, 0x66, 0x68, 0x6A, 0x74
    u16 bmsr = 0;
    u16 anar = 0;
    u16 anlpar = 0;
    u16 aner = 0;
    u16 cscr = 0;
    u32 missed = 0;
    u32 tx_current = 0;  // 0 to 3
    u8 rx_run = 0;
    Eeprom prom;

    // Guest thread only.
    u64 frames_in = 0;
    u64 frames_out = 0;

private:
    void reset();
    u32 gaps_enable() const;
    u32 ring_free() const;
    bool rx_enabled() const;

    u32 sram_read(u32 addr, u32 size) const;
    void sram_write(u32 addr, u32 value, u32 size);
    u32 bridge_read(u32 offset, u32 size) const;
    void bridge_write(u32 offset, u32 value, u32 size);
    u32 pci_read(u32 offset, u32 size) const;
    void pci_write(u32 offset, u32 value, u32 size);

    u32 rtl_read(u32 offset, u32 size);
    void rtl_write(u32 offset, u32 value, u32 size);
    u8 read8(u32 offset);
    u16 read16(u32 offset);
    u32 read32(u32 offset);
    void write8(u32 offset, u8 value);
    void write16(u32 offset, u16 value);
    void write32(u32 offset, u32 value);
    u8 cfg9346_read() const;
    void cfg9346_write(u8 value);
    u8* config_byte(u32 offset);

    void prom_reset();
    void prom_set_wire(u8 cs, u8 clock, u8 data_in);
    void prom_shift_clock();
    void prom_decode(u8 command);

    void dma_read(u32 offset, u8* destination, std::size_t length) const;
    void dma_write(u32 offset, const u8* source, std::size_t length);
    void receive_write(const u8* bytes, std::size_t n);
    bool can_receive(std::size_t length) const;
    bool accept(const u8* destination, u16& status) const;
    void queue_relay_frame(const u8* data, std::size_t length);

    // The connection (online.cpp).
    void ensure_online();
    void drop_connection();
    void reconnect_main();
    void flush_pending_tx(u64 generation);

    sched::Scheduler& scheduler_;
    holly::Intc& intc_;
    Config config_;
    int rx_event_ = -1;

    // Filled by the relay client's reader thread, emptied by poll_rx.
    mutable std::mutex rx_mutex_;
    std::deque<std::vector<u8>> rx_queue_;
    std::atomic<bool> rx_pending_{false};
    std::atomic<u64> rx_dropped_{0};

    // Frames the relay client refused, waiting to be sent once connected.
    PendingFrames pending_;
    std::atomic<u64> tx_dropped_{0};

    // Set by the guest's first transmitted frame, cleared by a bridge reset.
    std::atomic<bool> online_requested_{false};
    // Counts bridge resets (written on the guest thread under the reconnect
    // mutex). A connection made for an earlier count is on its way out: the
    // guest's frames wait for a new one and the reconnect thread drops it.
    std::atomic<u64> generation_{0};
    // The count the client's connection was made for (reconnect thread).
    std::atomic<u64> live_generation_{0};

    // Serialises the client's start, stop and the look at its connected flag.
    std::mutex client_mutex_;
    // Guards what follows up to the abort, and is the wake-up's mutex. Never
    // held while discovering, connecting or flushing.
    std::mutex reconnect_mutex_;
    std::condition_variable reconnect_wake_;
    bool quit_ = false;
    bool want_ = false;        // a connection is asked for
    std::string target_;       // the relay host the next attempt uses
    bool resolved_ = false;    // an attempt chose the target: no more discovery
    ReconnectHooks hooks_;
    // Cuts a connect or a discovery under way short, for a bridge reset or
    // the destructor. Fired under the reconnect mutex; cleared under it by
    // the reconnect thread before each attempt.
    net::Abort abort_;

    // After the queues, so that it is destroyed first: its reader thread
    // calls into the receive queue above until it is stopped.
    net::KelpoClient client_;
    // Started last in the constructor, joined first in the destructor.
    std::thread reconnect_;
};

}  // namespace orvik::hw
