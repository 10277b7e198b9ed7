// An extension module as the port framework writes one: a static extension
// object and a static Register beside it.

#include "host/extension.h"
#include "tests/host/registration.h"

namespace {

class Module_b : public orvik::host::Extension {
public:
    const char* name() const override { return "module-b"; }
};

Module_b extension;
orvik::host::Register registration(extension);
const int noted = orvik::host::test::note_registered("module-b");

}  // namespace
