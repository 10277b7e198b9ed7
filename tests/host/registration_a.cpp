// An extension module as the port framework writes one: a static extension
// object and a static Register beside it.

#include "host/extension.h"
#include "tests/host/registration.h"

namespace {

class Module_a : public orvik::host::Extension {
public:
    const char* name() const override { return "module-a"; }
};

Module_a extension;
orvik::host::Register registration(extension);
const int noted = orvik::host::test::note_registered("module-a");

}  // namespace
