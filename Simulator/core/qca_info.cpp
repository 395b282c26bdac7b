// Read-only reports a device gives about itself: its flash (VS_GET_NVM), its attributes
// (VS_OP_ATTRIBUTES), the statistics of one link (VS_LNK_STATS), whether it has a
// powerline link at all (VS_PL_LINK_STATUS), its manufacturer string (VS_MFG_STRING), and the
// confirm of the forwarding configuration (VS_FORWARD_CONFIG). Nothing here changes the
// device.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/qca_frame.h"

namespace plcsim::qca::detail {
namespace {

struct GetNvmCnf {
    static constexpr std::size_t kStatus = 20;
    static constexpr std::size_t kType = 21;  // 32-bit each from here
    static constexpr std::size_t kPageSize = 25;
    static constexpr std::size_t kBlockSize = 29;
    static constexpr std::size_t kSize = 33;
};
// SPI serial flash with 256-byte pages and 64 KiB erase blocks.
constexpr std::uint32_t kFlashType = 0x00000013;
constexpr std::uint32_t kFlashPage = 256;
constexpr std::uint32_t kFlashBlock = 65536;

struct OpAttributesReq {
    static constexpr std::size_t kCookie = 20;
    static constexpr std::size_t kReportType = 24;
};
struct OpAttributesCnf {
    static constexpr std::size_t kStatus = 20;  // 16-bit
    static constexpr std::size_t kCookie = 22;
    static constexpr std::size_t kReportType = 26;
    static constexpr std::size_t kSize = 27;  // 16-bit, bytes of attributes that follow
    static constexpr std::size_t kAttributes = 29;
    // attributes, from kAttributes
    static constexpr std::size_t kHardware = 0;  // 16 bytes of text each
    static constexpr std::size_t kSoftware = 16;
    static constexpr std::size_t kMajor = 32;  // 32-bit each
    static constexpr std::size_t kMinor = 36;
    static constexpr std::size_t kComposite = 40;
    static constexpr std::size_t kSustaining = 44;
    static constexpr std::size_t kBuild = 48;
    static constexpr std::size_t kDate = 52;     // 8 bytes of text
    static constexpr std::size_t kRelease = 60;  // 12 bytes of text
    static constexpr std::size_t kSdramType = 72;
    static constexpr std::size_t kLineFrequency = 74;  // bits 0-1; the zero-crossing bits 2-3
    static constexpr std::size_t kSdramSize = 75;      // 32-bit, MiB
    static constexpr std::size_t kAuthorization = 79;
    static constexpr std::size_t kAttributesSize = 118;
};
constexpr std::uint8_t kBinaryReport = 0;
constexpr std::uint8_t kLineFrequency50Hz = 1;
constexpr std::uint32_t kSdramMiB = 8;

struct LnkStatsReq {
    static constexpr std::size_t kControl = 20;
    static constexpr std::size_t kDirection = 21;
    static constexpr std::size_t kLinkId = 22;
    static constexpr std::size_t kPeer = 23;
};
struct LnkStatsCnf {
    static constexpr std::size_t kStatus = 20;
    static constexpr std::size_t kDirection = 21;
    static constexpr std::size_t kLinkId = 22;
    static constexpr std::size_t kTei = 23;
    static constexpr std::size_t kStatistics = 24;
    // Transmit statistics: five 64-bit counters. Receive statistics: six, then one tone-map
    // interval (its PHY rate byte and four counters).
    static constexpr std::size_t kTransmitSize = 5 * 8;
    static constexpr std::size_t kReceiveSize = 6 * 8 + 1 + 1 + 4 * 8;
};
constexpr std::uint8_t kDirectionTransmit = 0;
constexpr std::uint8_t kDirectionReceive = 1;
constexpr std::uint8_t kDirectionBoth = 2;
constexpr std::uint8_t kReadStatistics = 0;

struct PlLinkStatusCnf {
    static constexpr std::size_t kStatus = 20;
    static constexpr std::size_t kLinkStatus = 21;
};

// The manufacturer string is the block's manufacturer HFID: status, its length, then the text
// in 64 zero-filled bytes (86 bytes in all, as the adapters send it).
struct MfgStringCnf {
    static constexpr std::size_t kStatus = 20;
    static constexpr std::size_t kLength = 21;
    static constexpr std::size_t kText = 22;
    static constexpr std::size_t kTextSize = 64;
    static constexpr std::size_t kSize = kText + kTextSize;
};
static_assert(MfgStringCnf::kSize == 86);

void writeText(Bytes& frame, std::size_t at, std::size_t size, std::string_view text) {
    std::copy_n(text.begin(), std::min(text.size(), size - 1),
                frame.begin() + static_cast<std::ptrdiff_t>(at));
}

void writeLe64(Bytes& frame, std::size_t at, std::uint64_t value) {
    writeLe32(frame, at, static_cast<std::uint32_t>(value));
    writeLe32(frame, at + 4, static_cast<std::uint32_t>(value >> 32));
}

Bytes getNvmConfirm(const Request& request, const DeviceState& device) {
    auto frame = startMmv0Confirm(kMinFrameLength, request, device, confirmOf(kVsGetNvmReq));
    frame[GetNvmCnf::kStatus] = device.config->fault.status;
    writeLe32(frame, GetNvmCnf::kType, kFlashType);
    writeLe32(frame, GetNvmCnf::kPageSize, kFlashPage);
    writeLe32(frame, GetNvmCnf::kBlockSize, kFlashBlock);
    writeLe32(frame, GetNvmCnf::kSize, chipOf(*device.config).flashBytes);
    return frame;
}

// The parts of a version text: "MAC-QCA7420-1.5.0.0026-01-20200512-CS" (major.minor.
// composite.build, then the sustaining release) or, on the older chips,
// "INT6300-MAC-4-1-4102-00-3679-20090724-FINAL-B" (major, minor, composite, sustaining and
// build apart); the build date and, after it, the release type.
struct VersionParts {
    unsigned major = 0, minor = 0, composite = 0, sustaining = 0, build = 0;
    std::string date, release;
};

bool allDigits(const std::string& token) {
    return !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
}

VersionParts versionPartsOf(const std::string& version) {
    std::vector<std::string> tokens;
    for (std::size_t start = 0; start <= version.size();) {
        const auto end = std::min(version.find('-', start), version.size());
        tokens.push_back(version.substr(start, end - start));
        start = end + 1;
    }
    constexpr std::size_t kDateLength = 8;
    VersionParts parts;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        const auto number = [&](std::size_t at) {
            return static_cast<unsigned>(std::stoul(tokens[at].substr(0, 9)));
        };
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (token.find('.') != std::string::npos &&
            std::sscanf(token.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) >= 2) {
            parts.major = a, parts.minor = b, parts.composite = c, parts.build = d;
            if (i + 1 < tokens.size() && allDigits(tokens[i + 1]) && tokens[i + 1].size() <= 2)
                parts.sustaining = number(++i);
        } else if (token.size() == kDateLength && allDigits(token)) {
            parts.date = token;
            // The release type is the rest: "CS", "FINAL-B".
            for (std::size_t rest = i + 1; rest < tokens.size(); ++rest)
                parts.release += (rest > i + 1 ? "-" : "") + tokens[rest];
            break;
        } else if (parts.date.empty() && i + 4 < tokens.size() &&
                   std::all_of(tokens.begin() + static_cast<long>(i),
                               tokens.begin() + static_cast<long>(i) + 5,
                               [](const std::string& t) { return allDigits(t) && t.size() < 8; })) {
            parts.major = number(i), parts.minor = number(i + 1), parts.composite = number(i + 2);
            parts.sustaining = number(i + 3), parts.build = number(i + 4);
            i += 4;
        }
    }
    return parts;
}

Bytes opAttributesConfirm(const Request& request, const DeviceState& device) {
    using Cnf = OpAttributesCnf;
    auto frame = startMmv0Confirm(Cnf::kAttributes + Cnf::kAttributesSize, request, device,
                                  confirmOf(kVsOpAttributesReq));
    const auto& in = request.frame;
    writeLe32(frame, Cnf::kCookie, readLe32(in, OpAttributesReq::kCookie));
    frame[Cnf::kReportType] = in[OpAttributesReq::kReportType];
    if (in[OpAttributesReq::kReportType] != kBinaryReport) {
        writeLe16(frame, Cnf::kStatus, kRefused);
        return frame;
    }
    writeLe16(frame, Cnf::kStatus, device.config->fault.status);
    writeLe16(frame, Cnf::kSize, Cnf::kAttributesSize);
    const auto at = Cnf::kAttributes;
    const auto version = versionPartsOf(device.version);
    writeText(frame, at + Cnf::kHardware, 16, chipOf(*device.config).name);
    writeText(frame, at + Cnf::kSoftware, 16, "MAC");
    writeLe32(frame, at + Cnf::kMajor, version.major);
    writeLe32(frame, at + Cnf::kMinor, version.minor);
    writeLe32(frame, at + Cnf::kComposite, version.composite);
    writeLe32(frame, at + Cnf::kSustaining, version.sustaining);
    writeLe32(frame, at + Cnf::kBuild, version.build);
    writeText(frame, at + Cnf::kDate, 9, version.date);
    writeText(frame, at + Cnf::kRelease, 12, version.release);
    frame[at + Cnf::kLineFrequency] = kLineFrequency50Hz;
    writeLe32(frame, at + Cnf::kSdramSize, kSdramMiB);
    return frame;
}

// Counters of a link that has carried traffic since the model started: they grow with the
// model's clock and the link's rate (three physical blocks per frame), and nothing fails.
struct LinkCounters {
    std::uint64_t mpdus, blocks;
};

LinkCounters countersOf(const Model& model, std::uint16_t rate) {
    const std::uint64_t mpdus = model.nowMs() * rate / 100;
    return {mpdus, mpdus * 3};
}

void writeTransmit(Bytes& frame, std::size_t at, const LinkCounters& counters) {
    writeLe64(frame, at, counters.mpdus);           // acknowledged
    writeLe64(frame, at + 8, counters.mpdus / 64);  // collided
    writeLe64(frame, at + 16, 0);                   // failed
    writeLe64(frame, at + 24, counters.blocks);     // blocks passed
    writeLe64(frame, at + 32, 0);                   // blocks failed
}

void writeReceive(Bytes& frame, std::size_t at, const LinkCounters& counters, std::uint16_t rate) {
    writeLe64(frame, at, counters.mpdus);        // acknowledged
    writeLe64(frame, at + 16, counters.blocks);  // blocks passed
    frame[at + 48] = 1;                          // one tone-map interval
    frame[at + 49] = static_cast<std::uint8_t>(std::min<std::uint16_t>(rate, 255));
    writeLe64(frame, at + 50, counters.blocks);
}

Bytes lnkStatsConfirm(const Request& request, Model& model, const DeviceState& device) {
    using Cnf = LnkStatsCnf;
    const auto& in = request.frame;
    const auto direction = in[LnkStatsReq::kDirection];
    const auto peerMac = readMac(in, LnkStatsReq::kPeer);
    const DeviceState* peer = nullptr;
    for (const auto* member : model.membersSeenBy(device)) {
        if (member->mac == peerMac)
            peer = member;
    }
    const bool valid = peer != nullptr && direction <= kDirectionBoth &&
                       in[LnkStatsReq::kControl] == kReadStatistics;
    const bool transmit = valid && direction != kDirectionReceive;
    const bool receive = valid && direction != kDirectionTransmit;
    const auto length =
        Cnf::kStatistics + (transmit ? Cnf::kTransmitSize : 0) + (receive ? Cnf::kReceiveSize : 0);
    auto frame = startMmv0Confirm(length, request, device, confirmOf(kVsLnkStatsReq));
    frame[Cnf::kStatus] = valid ? device.config->fault.status : kRefused;
    frame[Cnf::kDirection] = direction;
    frame[Cnf::kLinkId] = in[LnkStatsReq::kLinkId];
    if (!valid)
        return frame;
    frame[Cnf::kTei] = teiOf(model, *peer);
    auto at = Cnf::kStatistics;
    if (transmit) {
        writeTransmit(frame, at, countersOf(model, linkRate(model, device, *peer)));
        at += Cnf::kTransmitSize;
    }
    if (receive) {
        const auto rate = linkRate(model, *peer, device);
        writeReceive(frame, at, countersOf(model, rate), rate);
    }
    return frame;
}

// A device has a powerline link while it shares its network with another awake device.
Bytes plLinkStatusConfirm(const Request& request, Model& model, const DeviceState& device) {
    auto frame = startMmv0Confirm(kMinFrameLength, request, device, confirmOf(kVsPlLinkStatusReq));
    frame[PlLinkStatusCnf::kStatus] = device.config->fault.status;
    frame[PlLinkStatusCnf::kLinkStatus] = model.membersSeenBy(device).empty() ? 0 : 1;
    return frame;
}

// VS_FORWARD_CONFIG (plcfwd): the device takes the forwarding settings; its confirm carries
// status 0 at 20 and the request's fields from 21 on. The model keeps no forwarding table.
Bytes forwardConfigConfirm(const Request& request, const DeviceState& device) {
    constexpr std::size_t kStatus = Mmv0Header::kPayload;
    const auto fields = request.frame.subspan(Mmv0Header::kPayload);
    auto frame = startMmv0Confirm(kStatus + 1 + fields.size(), request, device,
                                  confirmOf(kVsForwardConfigReq));
    frame[kStatus] = device.config->fault.status;
    std::copy(fields.begin(), fields.end(), frame.begin() + kStatus + 1);
    return frame;
}

Bytes mfgStringConfirm(const Request& request, const DeviceState& device) {
    using Cnf = MfgStringCnf;
    auto frame = startMmv0Confirm(Cnf::kSize, request, device, confirmOf(kVsMfgStringReq));
    const auto text = pib::mfgHfidOf(device.block, device.generation());
    frame[Cnf::kStatus] = device.config->fault.status;
    frame[Cnf::kLength] = static_cast<std::uint8_t>(std::min(text.size(), Cnf::kTextSize));
    std::copy_n(text.begin(), std::min(text.size(), Cnf::kTextSize),
                frame.begin() + static_cast<std::ptrdiff_t>(Cnf::kText));
    return frame;
}

}  // namespace

std::optional<Bytes> answerInfoMessage(Model& model, DeviceState& device, const Request& request) {
    switch (request.mmtype) {
        case kVsGetNvmReq:
            return getNvmConfirm(request, device);
        case kVsOpAttributesReq:
            return opAttributesConfirm(request, device);
        case kVsLnkStatsReq:
            return lnkStatsConfirm(request, model, device);
        case kVsPlLinkStatusReq:
            return plLinkStatusConfirm(request, model, device);
        case kVsMfgStringReq:
            return mfgStringConfirm(request, device);
        case kVsForwardConfigReq:
            return forwardConfigConfirm(request, device);
        default:
            return std::nullopt;
    }
}

}  // namespace plcsim::qca::detail
