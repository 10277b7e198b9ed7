/*
 * Collects device interrupts in three status words and turns them into three SH-4 interrupt
 * levels. Devices call raise and clear, while the guest acknowledges bits and sets the masks
 * through write; both paths end in recompute, which derives the levels afresh. The words are
 * public, so code that changes one directly must call recompute itself or the SH-4 keeps the old
 * level.
 */
#include "holly/intc.h"

namespace orvik::holly {

Intc::Intc(sh4::Intc& s) : sh4_intc(s) { reset(); }

u32& Intc::status_of(Irq irq) {
    const u32 n = static_cast<u32>(irq);
    // Irq::G2DmaSetupError, 79, lands in isterr at bit 79 & 31 = 15.
    if (n < 32) return istnrm;
    if (n < 64) return istext;
    return isterr;
}

void Intc::raise(Irq irq) {
    status_of(irq) |= 1u << (static_cast<u32>(irq) & 31);
    recompute();
}

void Intc::clear(Irq irq) {
    status_of(irq) &= ~(1u << (static_cast<u32>(irq) & 31));
    recompute();
}

bool Intc::raised(Irq irq) const {
    const u32 n = static_cast<u32>(irq);
    const u32 word = n < 32 ? istnrm : n < 64 ? istext : isterr;
    return ((word >> (n & 31)) & 1) != 0;
}

// A level stays pending as long as one status bit is also set in its masks: with VblankIn (bit 3)
// raised, an iml6nrm of 8 drives Level6 until the bit or the mask goes.
void Intc::recompute() {
    sh4_intc.set_pending(sh4::Irq::Level6, ((istnrm & iml6nrm) | (istext & iml6ext) | (isterr & iml6err)) != 0);
    sh4_intc.set_pending(sh4::Irq::Level4, ((istnrm & iml4nrm) | (istext & iml4ext) | (isterr & iml4err)) != 0);
    sh4_intc.set_pending(sh4::Irq::Level2, ((istnrm & iml2nrm) | (istext & iml2ext) | (isterr & iml2err)) != 0);
}

void Intc::reset() {
    istnrm = istext = isterr = 0;
    iml2nrm = iml2ext = iml2err = 0;
    iml4nrm = iml4ext = iml4err = 0;
    iml6nrm = iml6ext = iml6err = 0;
    recompute();
}

u32 Intc::read(u32 addr, u32) {
    switch (addr) {
    case kIstnrm:
        // Bits 30 and 31 are made up on each read and not stored, so recompute does not see them
        // through the masks.
        return (istnrm & ~(kIstnrmExt | kIstnrmErr)) | (istext != 0 ? kIstnrmExt : 0) | (isterr != 0 ? kIstnrmErr : 0);
    case kIstext: return istext;
    case kIsterr: return isterr;
    case kIml2nrm: return iml2nrm;
    case kIml2nrm + 4: return iml2ext;
    case kIml2nrm + 8: return iml2err;
    case kIml4nrm: return iml4nrm;
    case kIml4nrm + 4: return iml4ext;
    case kIml4nrm + 8: return iml4err;
    case kIml6nrm: return iml6nrm;
    case kIml6nrm + 4: return iml6ext;
    case kIml6nrm + 8: return iml6err;
    default: return 0;
    }
}

void Intc::write(u32 addr, u32 value, u32) {
    switch (addr) {
    // Event bits are acknowledged by writing 1.
    case kIstnrm: istnrm &= ~value; break;
    // External bits are levels owned by their devices: the guest cannot clear them.
    case kIstext: break;
    case kIsterr: isterr &= ~value; break;
    case kIml2nrm: iml2nrm = value; break;
    case kIml2nrm + 4: iml2ext = value; break;
    case kIml2nrm + 8: iml2err = value; break;
    case kIml4nrm: iml4nrm = value; break;
    case kIml4nrm + 4: iml4ext = value; break;
    case kIml4nrm + 8: iml4err = value; break;
    case kIml6nrm: iml6nrm = value; break;
    case kIml6nrm + 4: iml6ext = value; break;
    case kIml6nrm + 8: iml6err = value; break;
    default: return;  // not decoded: no recompute either
    }
    recompute();
}

}  // namespace orvik::holly
