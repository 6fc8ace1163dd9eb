// What the send-list file tests build their lists and texts from.
#ifndef TESTS_SEND_FILES_SENDTESTITEMS_H
#define TESTS_SEND_FILES_SENDTESTITEMS_H

#include <cstdint>
#include <string>

#include "SendListFile.h"

// An entry of length 2 with identifier id, 3 frames every 25 ms.
inline t_SendListItem Item(uint8_t id, const std::string& name, int idInc = 0)
{
    t_SendListItem it;
    it.info.byID = id;
    it.info.byLen = 2;
    it.info.byData[0] = id;
    it.info.byCRC = 0x11;
    it.info.nFrameCount = 3;
    it.info.nInterval = 25;
    it.info.bIDInc = idInc;
    it.strName = name;
    return it;
}

// s, n times.
inline std::string Repeat(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

#endif
