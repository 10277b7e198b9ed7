#pragma once
// The few socket operations the relay client needs, each with the care a
// long-lived connection wants: sends never raise SIGPIPE, and calls that a
// signal interrupts are resumed instead of being taken as failures.

#include <chrono>
#include <cstddef>

#include "base/types.h"

namespace orvik::net {

class Abort;

namespace sock {

using Clock = std::chrono::steady_clock;

// Flags for every send: a peer that reset the connection makes send fail
// with EPIPE instead of killing the process.
int send_flags();

// Sets the options every socket of ours gets at creation (where the platform
// suppresses SIGPIPE per socket rather than per send).
void prepare(int fd);

bool set_blocking(int fd, bool blocking);

// Sends all n bytes, resuming partial sends and sends a signal interrupted.
// On a socket with a send timeout (SO_SNDTIMEO), a send that timed out is
// tried again until the deadline has passed, so the whole of the n bytes
// must be taken by then. Returns false on an error, on a send of 0 bytes or
// when the deadline passed first; `sent` then says how far it got.
bool send_all(int fd, const u8* data, std::size_t n, std::size_t& sent, Clock::time_point deadline);

// recv, resumed when a signal interrupts it. Returns what recv returns.
long recv_some(int fd, u8* data, std::size_t n);

enum class Wait { Ready, TimedOut, Aborted, Failed };

// Waits until fd has any of `events` (poll bits) or the deadline passes or
// abort fires (abort may be null). A signal does not end the wait early.
Wait wait_for(int fd, short events, Clock::time_point deadline, const Abort* abort);

void close_fd(int& fd);

}  // namespace sock
}  // namespace orvik::net
