// A host extension for the driver tests. With --probe it reports, on
// standard output, the calls the run driver makes to an extension and the
// host floating-point mode each one ran in.

#include <cstdio>
#include <cstring>

#include "fenv/fenv.h"
#include "host/extension.h"
#include "tests/driver/probe_tables.h"

namespace orvik::testdriver {
namespace {

class Probe : public host::Extension {
public:
    const char* name() const override { return "probe"; }

    s32 parse_arg(s32 index, s32, const char* const* argv) override {
        if (std::strcmp(argv[index], "--probe") != 0) return 0;
        on_ = true;
        return 1;
    }

    void on_start(System&) override {
        if (on_) std::printf("probe: on_start fp 0x%x\n", fenv::current());
    }

    void on_vblank(System&) override {
        if (!on_) return;
        if (stopped_) std::printf("probe: on_vblank after on_stop\n");
        if (vblanks_++ == 0) std::printf("probe: on_vblank fp 0x%x\n", fenv::current());
    }

    void on_stop(System&, const char* reason) override {
        if (!on_) return;
        stopped_ = true;
        std::printf("probe: on_stop \"%s\" fp 0x%x, entry fp 0x%x\n", reason, fenv::current(), g_entry_fp_mode);
    }

private:
    bool on_ = false;
    bool stopped_ = false;
    u64 vblanks_ = 0;
};

Probe probe;
host::Register registration(probe);

}  // namespace
}  // namespace orvik::testdriver
