#pragma once
// The PowerVR chip's address windows and the registers the core decodes.
// Graphics code reads the register image as an array of u32 indexed by
// (address - kRegBase) / 4, through reg_index().

#include "base/types.h"

namespace orvik::pvr {

// Register block, palette RAM included (29-bit addresses, end exclusive).
inline constexpr u32 kRegBase = 0x005F8000;
inline constexpr u32 kRegEnd = 0x005FA000;
inline constexpr u32 kRegWords = (kRegEnd - kRegBase) / 4;  // 2048

// Input windows on the system bus.
inline constexpr u32 kTaFifo = 0x10000000;
inline constexpr u32 kTaFifoEnd = 0x10800000;
inline constexpr u32 kYuv = 0x10800000;
inline constexpr u32 kYuvEnd = 0x11000000;
inline constexpr u32 kTexPath = 0x11000000;
inline constexpr u32 kTexPathEnd = 0x12000000;
inline constexpr u32 kTaFifoTop = kTaFifo >> 23;  // addr >> 23 inside the FIFO window
// The direct texture path and the YUV converter write the 64-bit video path.
inline constexpr u32 kVram64 = 0x04000000;
inline constexpr u32 kTexPathMask = 0xFFFFFC;

inline constexpr u32 kId = 0x005F8000;
inline constexpr u32 kRevision = 0x005F8004;
inline constexpr u32 kSoftReset = 0x005F8008;
inline constexpr u32 kStartRender = 0x005F8014;
inline constexpr u32 kFbRCtrl = 0x005F8044;
inline constexpr u32 kFbRSof1 = 0x005F8050;
inline constexpr u32 kFbRSof2 = 0x005F8054;
inline constexpr u32 kFbWSof1 = 0x005F8060;
inline constexpr u32 kFbWSof2 = 0x005F8064;
inline constexpr u32 kFpuParamCfg = 0x005F807C;
inline constexpr u32 kHalfOffset = 0x005F8080;
inline constexpr u32 kIspFeedCfg = 0x005F8098;
inline constexpr u32 kSdramRefresh = 0x005F80A0;
inline constexpr u32 kSdramArbCfg = 0x005F80A4;
inline constexpr u32 kSdramCfg = 0x005F80A8;
inline constexpr u32 kVoControl = 0x005F80E8;
inline constexpr u32 kVoStartX = 0x005F80EC;
inline constexpr u32 kVoStartY = 0x005F80F0;
inline constexpr u32 kScalerCtl = 0x005F80F4;
inline constexpr u32 kFbBurstCtrl = 0x005F8110;
inline constexpr u32 kPtAlphaRef = 0x005F811C;
inline constexpr u32 kTaIspBase = 0x005F8128;
inline constexpr u32 kTaNextOpb = 0x005F8134;
inline constexpr u32 kTaItpCurrent = 0x005F8138;
inline constexpr u32 kTaListInit = 0x005F8144;
inline constexpr u32 kTaYuvTexBase = 0x005F8148;
inline constexpr u32 kTaYuvTexCtrl = 0x005F814C;
inline constexpr u32 kTaYuvTexCnt = 0x005F8150;
inline constexpr u32 kTaListCont = 0x005F8160;
inline constexpr u32 kTaNextOpbInit = 0x005F8164;
inline constexpr u32 kPaletteRam = 0x005F9000;
inline constexpr u32 kPaletteEntries = 1024;  // one word each, 0x005F9000-0x005F9FFF

// Read by the framebuffer, background, fog and texture code from the image.
inline constexpr u32 kParamBase = 0x005F8020;
inline constexpr u32 kFbWCtrl = 0x005F8048;
inline constexpr u32 kFbWLinestride = 0x005F804C;
inline constexpr u32 kFbRSize = 0x005F805C;
inline constexpr u32 kFbXClip = 0x005F8068;
inline constexpr u32 kFbYClip = 0x005F806C;
inline constexpr u32 kFpuShadScale = 0x005F8074;
inline constexpr u32 kIspBackgndD = 0x005F8088;
inline constexpr u32 kIspBackgndT = 0x005F808C;
inline constexpr u32 kFogColRam = 0x005F80B0;
inline constexpr u32 kFogColVert = 0x005F80B4;
inline constexpr u32 kFogDensity = 0x005F80B8;
inline constexpr u32 kFogClampMax = 0x005F80BC;
inline constexpr u32 kFogClampMin = 0x005F80C0;
inline constexpr u32 kTextControl = 0x005F80E4;
inline constexpr u32 kPalRamCtrl = 0x005F8108;
inline constexpr u32 kFogTable = 0x005F8200;  // 128 words, to 0x005F83FC
inline constexpr u32 kFogTableWords = 128;

inline constexpr u32 kSoftResetTa = 1u << 0;
inline constexpr u32 kTaListInitGo = 1u << 31;    // TA_LIST_INIT bit 31
inline constexpr u32 kFbRCtrlVclkDiv = 1u << 23;  // 1: 27 MHz pixel clock
inline constexpr u32 kFbSofMask = 0xFFFFFC;
inline constexpr u32 kFbWSofMask = 0x1FFFFFC;

constexpr u32 reg_index(u32 addr) { return (addr - kRegBase) >> 2; }

// Power-on values; every other register is 0.
struct RegReset {
    u32 addr;
    u32 value;
};
inline constexpr RegReset kRegResets[] = {
    {kId, 0x17FD11DB},          {kRevision, 0x11},       {kSoftReset, 7},          {kFpuParamCfg, 0x0007DF77},
    {kHalfOffset, 7},           {kIspFeedCfg, 0x00402000}, {kSdramRefresh, 0x20},   {kSdramArbCfg, 0x1F},
    {kSdramCfg, 0x15F28997},    {kVoControl, 0x108},     {kVoStartX, 0x9D},        {kVoStartY, 0x00150015},
    {kScalerCtl, 0x400},        {kFbBurstCtrl, 0x00090639}, {kPtAlphaRef, 0xFF},
};

}  // namespace orvik::pvr
