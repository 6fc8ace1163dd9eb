// The frames the simulated adapter received through the transmit command,
// in order, since its log was last cleared.
#ifndef TESTS_GUI_SEND_SENTFRAMES_H
#define TESTS_GUI_SEND_SENTFRAMES_H

#include <cstring>
#include <vector>

#include "LinProtocol.h"
#include "linsim.h"

inline std::vector<tLinMsg> Transmitted()
{
    std::vector<tLinMsg> out;
    linsim_transfer t;
    for (int i = 0; linsim_get_transfer(i, &t) == 0; ++i) {
        if (t.endpoint == LIN_EP_CMD_OUT && t.length > 0 && t.data[0] == LIN_CMD_TRANSMIT) {
            tLinMsg m;
            std::memcpy(&m, t.data + 2, sizeof m);
            out.push_back(m);
        }
    }
    return out;
}

#endif
