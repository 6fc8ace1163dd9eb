/*
 * The sixteen exports. Each builds its packet, runs it through the driver and
 * turns the exchange's result into the export's result. Outputs are written
 * only on success. A NULL record or output gets the export's failure result
 * (the one it gives with no adapter open, 0 for reception and updates)
 * without any exchange.
 */
#include <cstring>

#include "Cadwen.h"
#include "CadwenApp.h"
#include "LinProtocol.h"

using namespace cadwen;

namespace {

CUSBDriver& Driver()
{
    return theApp.m_USBDriver;
}

int32_t Command(const uint8_t* packet, int length)
{
    return Driver().SendCommand(packet, static_cast<uint8_t>(length));
}

// Query rule: the reply length when all 2 + n bytes arrived (data in out),
// 0 when the exchange gave 0 or a short reply, -1 for no adapter or any
// transfer error.
int32_t Query(uint8_t code, uint8_t* data, uint8_t n)
{
    uint8_t request[LIN_PACKET_MAX];
    const int len = BuildQueryRequest(code, request);
    const int32_t r = Driver().QueryCommand(request, static_cast<uint8_t>(len), data, n);
    if (r < 0)
        return -1;
    if (r < len + n)
        return 0;
    return r;
}

// Update rule: 3 when the reply carries the packet kind's reply code and the
// block's step; 0 in every other case.
int32_t Update(uint8_t code, const tLinUpdateBlock* block, uint8_t* reply, int32_t timeoutMs)
{
    if (block == nullptr || reply == nullptr)
        return 0;
    uint8_t packet[LIN_PACKET_MAX];
    const int len = BuildUpdatePacket(code, *block, packet);
    uint8_t answer[LIN_UPDATE_REPLY_LEN];
    const int32_t r = Driver().ExchangeUpdateBlock(packet, static_cast<uint8_t>(len), answer,
                                                   LIN_UPDATE_REPLY_LEN, timeoutMs);
    if (r != LIN_UPDATE_REPLY_LEN ||
        !IsUpdateReplyAccepted(answer, r, UpdateReplyCode(code), block->byStep))
        return 0;
    reply[0] = answer[1];
    reply[1] = answer[2];
    return LIN_UPDATE_REPLY_LEN;
}

} // namespace

extern "C" {

CADWEN_API int32_t LIN_USB_OpenDevice(void)
{
    return Driver().OpenDevice() ? 1 : 0;
}

CADWEN_API int32_t LIN_USB_CloseDevice(void)
{
    return Driver().CloseDevice() ? 1 : 0;
}

CADWEN_API uint8_t LIN_USB_GetStatus(void)
{
    return Driver().IsDevicePresent() ? 1 : 0;
}

CADWEN_API int32_t LIN_USB_ResetDevice(void)
{
    uint8_t p[LIN_PACKET_MAX];
    return Command(p, BuildSimpleCommand(LIN_CMD_RESET_DEVICE, p));
}

CADWEN_API int32_t LIN_USB_SendDummy(void)
{
    uint8_t p[LIN_PACKET_MAX];
    return Command(p, BuildSimpleCommand(LIN_CMD_SEND_DUMMY, p));
}

CADWEN_API int32_t LIN_USB_StopBUS(void)
{
    uint8_t p[LIN_PACKET_MAX];
    return Command(p, BuildSimpleCommand(LIN_CMD_STOP_BUS, p));
}

CADWEN_API int32_t LIN_USB_SetInitConfig(const tLinInitConfig* pConfig)
{
    if (pConfig == nullptr)
        return -1;
    uint8_t p[LIN_PACKET_MAX];
    const int32_t r = Command(p, BuildInitConfigPacket(*pConfig, p));
    // The configuration starts every connection: an adapter that does not
    // answer it is worth a line, as one that cannot be opened is.
    if (r <= 0)
        Driver().ReportUnanswered("the configuration command", r);
    return r;
}

CADWEN_API int32_t LIN_USB_SetParam(const tLinParam* pParam)
{
    if (pParam == nullptr)
        return -1;
    uint8_t p[LIN_PACKET_MAX];
    return Command(p, BuildParamPacket(*pParam, p));
}

CADWEN_API int32_t LIN_USB_SetVRes(uint8_t byVRes)
{
    uint8_t p[LIN_PACKET_MAX];
    return Command(p, BuildVResPacket(byVRes, p));
}

CADWEN_API int32_t LIN_USB_Transmit(const tLinMsg* pMsg)
{
    if (pMsg == nullptr)
        return -1;
    uint8_t p[LIN_PACKET_MAX];
    return Command(p, BuildTransmitPacket(*pMsg, p));
}

CADWEN_API int32_t LIN_USB_GetErrCode(uint8_t* pErrCode)
{
    if (pErrCode == nullptr)
        return -1;
    uint8_t data[1];
    const int32_t r = Query(LIN_CMD_GET_ERR_CODE, data, sizeof data);
    if (r > 0)
        *pErrCode = data[0];
    return r;
}

CADWEN_API int32_t LIN_USB_GetBaud(uint32_t* pBaud)
{
    if (pBaud == nullptr)
        return -1;
    uint8_t data[4];
    const int32_t r = Query(LIN_CMD_GET_BAUD, data, sizeof data);
    if (r > 0)
        *pBaud = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    return r;
}

CADWEN_API int32_t LIN_USB_GetDevVersion(uint8_t* pVersion1, uint8_t* pVersion2)
{
    if (pVersion1 == nullptr || pVersion2 == nullptr)
        return -1;
    uint8_t data[8];
    const int32_t r = Query(LIN_CMD_GET_DEV_VERSION, data, sizeof data);
    if (r > 0) {
        std::memcpy(pVersion1, data, 4);
        std::memcpy(pVersion2, data + 4, 4);
    }
    return r;
}

CADWEN_API int32_t LIN_USB_Receive(tLinMsg* pMsgs, int32_t nMax)
{
    if (pMsgs == nullptr)
        return 0;
    int32_t count = 0;
    while (count < nMax && Driver().ReadMsg(pMsgs[count]) == 1)
        ++count;
    return count;
}

CADWEN_API int32_t LIN_USB_TransmitSoftUpdate(const tLinUpdateBlock* pBlock, uint8_t* pReply, int32_t nTimeoutMs)
{
    return Update(LIN_CMD_SOFT_UPDATE, pBlock, pReply, nTimeoutMs);
}

CADWEN_API int32_t LIN_USB_TransmitFwUpdate(const tLinUpdateBlock* pBlock, uint8_t* pReply, int32_t nTimeoutMs)
{
    return Update(LIN_CMD_FW_UPDATE, pBlock, pReply, nTimeoutMs);
}

} // extern "C"
