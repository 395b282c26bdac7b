/*
 * Keeps a parameter block from silently changing the device's network key (NMK) or DAK.
 * ReadDeviceBlock first fetches the block the device holds now. GuardBlockKeys compares the new
 * block with it through KeysChangedBy, reports each differing key and, through KeepDeviceKeys,
 * writes the device's keys back into the block unless the user takes them. BlockStatusOf turns a
 * library result into an exit status, using the outcome the library recorded for the device.
 */
#include "cli/block_keys.h"

#include "cli/outcomes.h"
#include "qca/pib.h"
#include "qca/pib_layout.h"

namespace fvx::cli {

KeyChoice KeysChangedBy(std::span<const std::uint8_t> file, std::span<const std::uint8_t> device) {
    const auto mine = qca::ReadPibIdentity(device);
    const auto theirs = qca::ReadPibIdentity(file);
    if (!mine || !theirs)
        return {};
    // A block whose identity cannot be read yields both false, so GuardBlockKeys sees no change.
    return {mine->nmk != theirs->nmk, mine->dak != theirs->dak};
}

bool KeepDeviceKeys(std::span<std::uint8_t> file, std::span<const std::uint8_t> device,
                    KeyChoice take) {
    const auto mine = qca::ReadPibIdentity(device);
    auto identity = qca::ReadPibIdentity(file);
    if (!mine || !identity)
        return false;
    if (!take.networkKey)
        identity->nmk = mine->nmk;
    if (!take.dak)
        identity->dak = mine->dak;
    if (!qca::WritePibIdentity(file, *identity))
        return false;
    // The identity was just rewritten, so the checksums are recomputed by the rule of the block's
    // layout: the NVM chain for the newer generation, the single block checksum otherwise.
    return qca::LayoutOf(file) == qca::PibGeneration::Newer ? qca::FixNvmChain(file).has_value()
                                                            : qca::SetOlderBlockChecksum(file);
}

std::string KeysText(KeyChoice keys) {
    if (keys.networkKey && keys.dak)
        return "its network key and its DAK";
    // Callers pass at least one set flag; with none set this still returns "its DAK".
    return keys.networkKey ? "its network key" : "its DAK";
}

}  // namespace fvx::cli

#include "cli/local_device.h"
#include "cli/output.h"
#include "cli/text.h"

namespace fvx::cli {

void AddTakeKeyFlags(CLI::App* command, KeyChoice& take, bool dak) {
    command->add_flag("--take-network-key", take.networkKey,
                      "let the block's network key replace the device's (moves it to another "
                      "network; needs --yes); without it the device keeps its own");
    // Without `dak`, no --take-dak flag exists and take.dak keeps its initial value.
    if (dak) {
        command->add_flag("--take-dak", take.dak,
                          "let the block's DAK replace the device's (it then answers to another "
                          "device password; needs --yes); without it the device keeps its own");
    }
}

int BlockStatusOf(int result, const DeviceInfo& local, const std::string& failure,
                  const std::string& noField) {
    // 1 is success and -1 means no local device. Any other result is explained by the last outcome
    // the library recorded for this device's address.
    if (result == 1)
        return kDone;
    if (result == -1)
        return NoLocalDevice();
    const std::string mac = MacText(local.mac);
    const auto outcome = LastOutcomeOf(mac);
    // No recorded outcome counts as confirmed, which falls through to the generic `failure`.
    switch (outcome ? outcome->kind : FERROVEX_OUTCOME_CONFIRMED) {
        case FERROVEX_OUTCOME_DAMAGED:
            return Fail(kRefused,
                        "the block read from the device is damaged: the parameter "
                        "block of " +
                            mac + " fails its own checksum, and nothing is built on it");
        case FERROVEX_OUTCOME_NO_FIELD:
            return Fail(kFailed, noField.empty() ? failure : noField);
        case FERROVEX_OUTCOME_UNVERIFIED:
            return Fail(kRefused, mac +
                                      " confirmed the commit, but was not seen holding the new "
                                      "block within " +
                                      std::to_string(qca::kRestartWaitMs / 1000) +
                                      " s (committed, not seen back): it may still be "
                                      "restarting; look at it again before trying once more");
        default:
            return Fail(kRefused, failure);
    }
}

int ReadDeviceBlock(const DeviceInfo& local, std::vector<std::uint8_t>& current) {
    current.assign(FERROVEX_PIB_BUFFER, 0);
    if (const int status = BlockStatusOf(GetLocalPIB(current.data()), local,
                                         "the local device did not hand over its parameter "
                                         "block, which the new one is compared with; nothing "
                                         "was sent");
        status != kDone)
        return status;
    // An unknown length leaves `current` empty.
    current.resize(qca::OwnBlockLength(current, local.deviceId).value_or(0));
    return kDone;
}

int GuardBlockKeys(const CommonOptions& options, const std::string& file, const DeviceInfo& local,
                   KeyChoice take, std::vector<std::uint8_t>& block,
                   const std::vector<std::uint8_t>& current) {
    const KeyChoice changed = KeysChangedBy(block, current);
    if (!changed.networkKey && !changed.dak)
        return kDone;
    // Example: only the NMK differs and --take-network-key is absent, so taken is {false, false}
    // and kept is {true, false}. No --yes is needed, and the device keeps its network key.
    const KeyChoice taken{changed.networkKey && take.networkKey, changed.dak && take.dak};
    const KeyChoice kept{changed.networkKey && !take.networkKey, changed.dak && !take.dak};
    const std::string shown = PrintableText(file);
    if ((taken.networkKey || taken.dak) && !options.yes) {
        return Fail(kFailed, shown + " would change " + KeysText(taken) + " of " +
                                 MacText(local.mac) +
                                 "; that needs --yes as well; nothing was sent");
    }
    if (taken.networkKey || taken.dak)
        Say(shown + " changes " + KeysText(taken) + " of " + MacText(local.mac) + ", as asked");
    if (kept.networkKey || kept.dak) {
        Say(shown + " carries another " +
            std::string(kept.networkKey && kept.dak ? "network key and DAK"
                        : kept.networkKey           ? "network key"
                                                    : "DAK") +
            " than " + MacText(local.mac) + "; the device keeps " + KeysText(kept) +
            (kept.networkKey ? " (--take-network-key takes the block's)" : "") +
            (kept.dak ? " (--take-dak takes the block's)" : ""));
    }
    // This runs even when every differing key is taken. The block's own keys are then written back
    // unchanged, and only the checksums are recomputed.
    if (!KeepDeviceKeys(block, current, take))
        return Fail(kFailed, shown +
                                 ": the device's own keys could not be put into the block; "
                                 "nothing was sent");
    return kDone;
}

}  // namespace fvx::cli
