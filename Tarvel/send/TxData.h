// One send entry of the send dialog with its run state: the send-now entry
// and every row of the send list. Plain data, copied by value.
#ifndef TARVEL_TXDATA_H
#define TARVEL_TXDATA_H

#include <cstdint>

struct t_TxDataInfo {
    uint8_t byID = 0;          // frame identifier as entered (00..FF)
    uint8_t byData[8] = {};    // data bytes as entered
    uint8_t byLen = 0;         // data length 0..8 (0 = header only)
    uint8_t byCRC = 0;         // checksum sent with every frame of the entry
    int32_t nFrameCount = 0;   // frames to send; 0 = unlimited
    uint32_t nInterval = 0;    // ms between frames
    uint32_t nElapsed = 0;     // ms counted by the tick since the last step
    int32_t nSentCount = 0;    // tick steps counted (the first frame is not)
    uint8_t byCurID = 0;       // identifier of the next frame
    uint8_t byCurData[8] = {}; // data of the next frame
    int bIDInc = 0;            // raise byCurID before each tick frame
    int bDataInc = 0;          // raise byCurData before each tick frame
};

#endif
