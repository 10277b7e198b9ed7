#pragma once
// Ctrl-C (SIGINT) and SIGTERM end a run as a quit does: the handler only
// records the signal, the watchdog's next tick turns it into the stop reason
// "interrupted", and the report and every output follow as after any other
// stop; the exit status is then 128 + the signal, as a shell reports a
// process the signal ended (130 for SIGINT, 143 for SIGTERM). A second
// signal ends the process at once, the way the signal would have without a
// handler: for a run that does not get to stop, or reports not waited for.

namespace orvik::driver {

// Installs the handlers for SIGINT and SIGTERM for as long as it lives,
// with no signal recorded; the previous dispositions come back after it.
class InterruptHandlers {
public:
    InterruptHandlers();
    ~InterruptHandlers();
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;
};

// The signal that asked the run to end, 0 while none did.
int interrupt_signal();

}  // namespace orvik::driver
