// The scenarios the plcsim targets and the seed recorder run: the default mixed network with a
// Qualcomm-family local device, and one whose local device is of the Broadcom family.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace fuzz {

inline std::string DefaultScenario() {
    std::ifstream in(std::string(FUZZ_SCENARIO_DIR) + "/default.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline const char* const kBroadcomScenario = R"({
  "devices": [
    {"family": "brcm", "mac": "00:1F:84:00:00:10", "local": true, "chipKey": 590,
     "fwVersion": "2.6.1", "versionText": "cvver_2.6.1", "password": "BRCM-LOCA-LDEV-ICEA"},
    {"family": "brcm", "mac": "00:1F:84:00:00:20", "chipKey": 591, "fwVersion": "2.6.1",
     "versionText": "cvver_2.6.1", "password": "BRCM-STAT-IONO-NEAA", "txRate": 450,
     "rxRate": 410},
    {"family": "qca", "mac": "00:B0:52:00:00:11", "deviceId": "0x21",
     "firmware": "MAC-AR7400-1.1.0.0010-02-20150311-CS", "password": "QCAS-TATI-ONON-EAAA",
     "txRate": 120, "rxRate": 95}
  ]
})";

}  // namespace fuzz
