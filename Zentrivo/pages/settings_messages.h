// Results the settings pages' workers hand back to their own page, in the range of the other
// pages' result messages (messages.h). Each travels as a ResultMessage posted to the page.
#pragma once

namespace zentrivo {

enum SettingsMessage : int {
    WM_QOS_REFRESHED = 0x8020,     // std::optional<QosReading>: a refresh ended
    WM_QOS_SAVED = 0x8021,         // the save's result: 1, 0 or -1
    WM_UPGRADE_FAMILY = 0x8023,    // the chip family the upgrade dialog is opened for
    WM_UPGRADE_DONE = 0x8024,      // the upgrade worker ended: close the upgrade dialog
};

}  // namespace zentrivo
