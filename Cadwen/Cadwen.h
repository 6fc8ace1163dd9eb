/*
 * Cadwen: host interface of the USB-to-LIN adapter.
 *
 * One adapter per process. Every record and output variable belongs to the
 * caller; the library copies in or out before it returns and keeps no pointer.
 * Results: see the comment on each group of functions below.
 */
#ifndef CADWEN_H
#define CADWEN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CADWEN_BUILDING)
#define CADWEN_API __attribute__((visibility("default")))
#else
#define CADWEN_API
#endif

/* USB identity of the adapter */
#define USB_LIN_VID 0x5A2D
#define USB_LIN_PID 0x0253

/* Work modes */
#define LIN_MODE_LISTEN      0 /* 监听模式 */
#define LIN_MODE_MASTER      1 /* 主设备 */
#define LIN_MODE_SLAVE       2 /* 从设备 */
#define LIN_MODE_LOOPBACK    3 /* 自发自收 */
#define LIN_MODE_DETECT_BAUD 4 /* bus baud-rate detection, LIN_USB_SetParam only */

/* Matching resistor indices */
#define LIN_VRES_NONE 0 /* 无 */
#define LIN_VRES_1K   1
#define LIN_VRES_3K2  2
#define LIN_VRES_4K7  3
#define LIN_VRES_10K  4
#define LIN_VRES_30K  5

/* Update steps (byStep of tLinUpdateBlock) */
#define LIN_UPD_PREPARE 1
#define LIN_UPD_START   2 /* dwValue: image size */
#define LIN_UPD_DATA    3 /* dwValue: offset of the chunk */
#define LIN_UPD_VERIFY  4 /* dwValue: 32-bit sum of all image bytes */
#define LIN_UPD_FINISH  5

/* Identifier of the record that carries a detected baud rate */
#define LIN_BAUD_REPORT_ID 0xFF

#pragma pack(push, 1)
/* One LIN frame, 11 bytes without gaps: the same in memory, in the
 * adapter's stream and in the transmit packet. */
typedef struct tLinMsg {
    uint8_t byID;       /* frame identifier */
    uint8_t byData[8];  /* data bytes; only byLen of them are meaningful */
    uint8_t byCRC;      /* LIN checksum of the frame */
    uint8_t byLen;      /* data length 0..8 (0: header only) */
} tLinMsg;

/* An update block, 62 bytes packed (dwValue is unaligned, little-endian). */
typedef struct tLinUpdateBlock {
    uint8_t  byStep;     /* LIN_UPD_* */
    uint32_t dwValue;    /* meaning by step */
    uint8_t  byCount;    /* meaningful data bytes, at most 56 */
    uint8_t  byData[56];
} tLinUpdateBlock;
#pragma pack(pop)

/* Argument of LIN_USB_SetInitConfig, 12 bytes. */
typedef struct tLinInitConfig {
    int32_t  nMode;  /* LIN_MODE_*; the low 8 bits are sent */
    uint32_t dwBaud; /* bit/s */
    int32_t  nVRes;  /* LIN_VRES_*; the low 8 bits are sent */
} tLinInitConfig;

/* Argument of LIN_USB_SetParam, 8 bytes. */
typedef struct tLinParam {
    int32_t  nMode;  /* LIN_MODE_*, LIN_MODE_DETECT_BAUD included; low 8 bits sent */
    uint32_t dwBaud; /* bit/s */
} tLinParam;

#ifdef __cplusplus
static_assert(sizeof(tLinMsg) == 11, "tLinMsg is 11 bytes");
static_assert(offsetof(tLinMsg, byData) == 1 && offsetof(tLinMsg, byCRC) == 9 && offsetof(tLinMsg, byLen) == 10, "tLinMsg layout");
static_assert(sizeof(tLinUpdateBlock) == 62, "tLinUpdateBlock is 62 bytes");
static_assert(offsetof(tLinUpdateBlock, dwValue) == 1 && offsetof(tLinUpdateBlock, byCount) == 5 && offsetof(tLinUpdateBlock, byData) == 6, "tLinUpdateBlock layout");
static_assert(sizeof(tLinInitConfig) == 12 && offsetof(tLinInitConfig, dwBaud) == 4 && offsetof(tLinInitConfig, nVRes) == 8, "tLinInitConfig layout");
static_assert(sizeof(tLinParam) == 8 && offsetof(tLinParam, dwBaud) == 4, "tLinParam layout");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(tLinMsg) == 11, "tLinMsg is 11 bytes");
_Static_assert(sizeof(tLinUpdateBlock) == 62, "tLinUpdateBlock is 62 bytes");
_Static_assert(sizeof(tLinInitConfig) == 12, "tLinInitConfig is 12 bytes");
_Static_assert(sizeof(tLinParam) == 8, "tLinParam is 8 bytes");
#endif

/* Open and close: 1 done, 0 not. */
CADWEN_API int32_t LIN_USB_OpenDevice(void);
CADWEN_API int32_t LIN_USB_CloseDevice(void);
/* 1 while the open adapter is still enumerated, else 0. */
CADWEN_API uint8_t LIN_USB_GetStatus(void);

/* Commands: -1 no adapter open; 0 or a negative transfer error when the
 * write failed; otherwise the acknowledgement read's result (> 0 is done). */
CADWEN_API int32_t LIN_USB_ResetDevice(void);
CADWEN_API int32_t LIN_USB_SendDummy(void);
CADWEN_API int32_t LIN_USB_SetInitConfig(const tLinInitConfig* pConfig);
CADWEN_API int32_t LIN_USB_SetParam(const tLinParam* pParam);
CADWEN_API int32_t LIN_USB_SetVRes(uint8_t byVRes);
CADWEN_API int32_t LIN_USB_StopBUS(void);
CADWEN_API int32_t LIN_USB_Transmit(const tLinMsg* pMsg);

/* Queries: the reply length when all data arrived (output written),
 * 0 for a short reply, -1 for no adapter or a transfer error. */
CADWEN_API int32_t LIN_USB_GetErrCode(uint8_t* pErrCode);
CADWEN_API int32_t LIN_USB_GetBaud(uint32_t* pBaud);
CADWEN_API int32_t LIN_USB_GetDevVersion(uint8_t* pVersion1, uint8_t* pVersion2);

/* Takes up to nMax queued records, oldest first; returns how many. */
CADWEN_API int32_t LIN_USB_Receive(tLinMsg* pMsgs, int32_t nMax);

/* Update blocks: 3 when the adapter's reply was accepted (pReply gets
 * [step echo, status]); 0 in every other case, pReply untouched. */
CADWEN_API int32_t LIN_USB_TransmitSoftUpdate(const tLinUpdateBlock* pBlock, uint8_t* pReply, int32_t nTimeoutMs);
CADWEN_API int32_t LIN_USB_TransmitFwUpdate(const tLinUpdateBlock* pBlock, uint8_t* pReply, int32_t nTimeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* CADWEN_H */
