/*
 * Reads the scenario's links and positions into a LinkPlan and answers the rate between any two
 * devices at the model's current time. parseLinks checks the JSON, and fail throws a runtime_error
 * naming the offending key path, leaving scenario.links untouched. linkRate and describeLinks then
 * settle each directed pair in turn. An explicit link comes first, with its drops and noise.
 * Failing that, the distance between two placed devices decides, and failing that, the per-station
 * rates of the scenario. Plan entries are indexed by scenario device order, so lookups through
 * model.devices rely on that order matching.
 */
#include "core/links.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/scenario.h"
#include "core/state.h"

namespace plcsim {
namespace {

using nlohmann::json;

// The attenuation model: the best rate at arm's length, halved every kHalvingMetres.
constexpr double kBestRate = 1200.0;
constexpr double kHalvingMetres = 10.0;
constexpr std::uint64_t kNoiseStepMs = 1000;
constexpr std::uint64_t kMaxWindowMs = 7ull * 24 * 3600 * 1000;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error("scenario: " + where + ": " + what);
}

// Accepts only the 17-character colon form; the trailing %c makes sscanf report 7 when anything
// follows the sixth byte. The result is the device's position in scenario.devices, the index used
// throughout the plan.
std::size_t deviceIndex(const Scenario& scenario, const json& value, const std::string& where) {
    unsigned parts[6];
    char tail = 0;
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    if (text.size() != 17 ||
        std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &parts[0], &parts[1], &parts[2],
                    &parts[3], &parts[4], &parts[5], &tail) != 6) {
        fail(where, "a device address must look like \"00:B0:52:00:00:10\"");
    }
    Mac mac{};
    std::transform(parts, parts + 6, mac.begin(),
                   [](unsigned part) { return static_cast<std::uint8_t>(part); });
    const Device* device = scenario.find(mac);
    if (device == nullptr)
        fail(where, "no device of the scenario has the address " + text);
    return static_cast<std::size_t>(device - scenario.devices.data());
}

// An absent key yields fallback, unchecked against most. A present key must be a non-negative
// integer no greater than most, so 1.5, -1 and "3" are all refused.
template <typename T>
T whole(const json& object, const char* key, T fallback, T most, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > most) {
        fail(where, std::string("key \"") + key + "\" must be a whole number from 0 to " +
                        std::to_string(most));
    }
    return static_cast<T>(it->get<std::uint64_t>());
}

// Also rejects a non-object, so callers can treat the value as an object afterwards.
void onlyKeys(const json& object, std::initializer_list<const char*> keys,
              const std::string& where) {
    if (!object.is_object())
        fail(where, "must be a JSON object");
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
            fail(where, "unknown key \"" + key + "\"");
    }
}

std::vector<LinkDrop> readDrops(const json& link, const std::string& where) {
    std::vector<LinkDrop> drops;
    const auto it = link.find("drops");
    if (it == link.end())
        return drops;
    if (!it->is_array())
        fail(where, "key \"drops\" must be an array");
    for (std::size_t i = 0; i < it->size(); ++i) {
        const auto at = where + ".drops[" + std::to_string(i) + "]";
        const json& drop = (*it)[i];
        onlyKeys(drop, {"atMs", "forMs", "everyMs"}, at);
        LinkDrop d{whole<std::uint64_t>(drop, "atMs", 0, kMaxWindowMs, at),
                   whole<std::uint64_t>(drop, "forMs", 0, kMaxWindowMs, at),
                   whole<std::uint64_t>(drop, "everyMs", 0, kMaxWindowMs, at)};
        // A repeating drop such as atMs 5000, forMs 1000, everyMs 4000 cuts the link from 5000 to
        // 6000, then 9000 to 10000, and so on; forMs equal to everyMs would never lift.
        if (d.everyMs != 0 && d.forMs >= d.everyMs)
            fail(at, "a drop that repeats must end before it comes again (forMs < everyMs)");
        drops.push_back(d);
    }
    return drops;
}

// {"from", "to", "rate", "back"?, "noise"?, "drops"?}: "back" is the rate to -> from (the same
// as "rate" when left out); noise and drops act on both directions.
void readLink(const Scenario& scenario, const json& link, std::size_t index, LinkPlan& plan) {
    const auto where = "links[" + std::to_string(index) + "]";
    onlyKeys(link, {"from", "to", "rate", "back", "noise", "drops"}, where);
    if (!link.contains("from") || !link.contains("to") || !link.contains("rate"))
        fail(where, "a link needs \"from\", \"to\" and \"rate\"");
    const auto from = deviceIndex(scenario, link["from"], where);
    const auto to = deviceIndex(scenario, link["to"], where);
    if (from == to)
        fail(where, "a link joins two different devices");
    const auto rate = whole<std::uint16_t>(link, "rate", 0, 65535, where);
    const auto back = whole<std::uint16_t>(link, "back", rate, 65535, where);
    const auto noise = whole<std::uint16_t>(link, "noise", 0, 65535, where);
    const auto drops = readDrops(link, where);
    for (const auto& existing : plan.links) {
        if ((existing.from == from && existing.to == to) ||
            (existing.from == to && existing.to == from))
            fail(where, "the pair already has a link");
    }
    // Each link is stored as two directed entries that share noise and drops. The duplicate check
    // above covers both orders, so a pair never has two entries in one direction.
    plan.links.push_back({from, to, rate, noise, drops});
    plan.links.push_back({to, from, back, noise, drops});
}

void readPositions(const Scenario& scenario, const json& positions, LinkPlan& plan) {
    if (!positions.is_object())
        fail("positions", "must be an object of device address to [x, y] in metres");
    for (const auto& [mac, place] : positions.items()) {
        const auto where = "positions[\"" + mac + "\"]";
        const auto index = deviceIndex(scenario, json(mac), where);
        if (!place.is_array() || place.size() != 2 || !place[0].is_number() ||
            !place[1].is_number())
            fail(where, "must be [x, y] in metres");
        plan.positions[index] =
            std::array<double, 2>{place[0].get<double>(), place[1].get<double>()};
    }
}

// The rate is zero while any drop covers nowMs. A drop with everyMs 0 starts at atMs and lasts
// forMs only once, and a drop with forMs 0 never cuts the link.
bool dropped(const LinkSpec& link, std::uint64_t nowMs) {
    return std::any_of(link.drops.begin(), link.drops.end(), [&](const LinkDrop& drop) {
        if (nowMs < drop.atMs)
            return false;
        const auto since = nowMs - drop.atMs;
        return (drop.everyMs == 0 ? since : since % drop.everyMs) < drop.forMs;
    });
}

// The same wander for the same link in the same second, whoever asks.
std::uint16_t withNoise(const LinkSpec& link, std::uint64_t nowMs) {
    if (link.noise == 0)
        return link.rate;
    // Hashes the current second together with the ordered pair, so every caller in the same second
    // sees the same value, and it changes only at second boundaries.
    std::uint64_t x = (nowMs / kNoiseStepMs) * 0x9E3779B97F4A7C15ull ^
                      (link.from * 131 + link.to) * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    // The offset spans -noise to +noise: rate 100 with noise 20 gives 41 possible values, 80 to
    // 120, clamped to 0..65535.
    const auto span = 2 * static_cast<std::int64_t>(link.noise) + 1;
    const auto offset = static_cast<std::int64_t>(x % static_cast<std::uint64_t>(span)) -
                        static_cast<std::int64_t>(link.noise);
    return static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(link.rate) + offset, 0, 65535));
}

// The rate falls as 1200 / (1 + metres / 10): 0 m gives 1200, 10 m gives 600, 30 m gives 300;
// noise and drops do not apply.
std::uint16_t byDistance(const std::array<double, 2>& a, const std::array<double, 2>& b) {
    const double metres = std::hypot(a[0] - b[0], a[1] - b[1]);
    return static_cast<std::uint16_t>(kBestRate / (1.0 + metres / kHalvingMetres));
}

std::uint16_t rateByIndex(const Model& model, std::size_t from, std::size_t to) {
    const auto& plan = *model.links;
    // An explicit link wins over positions even while it is dropped, since a dropped link returns
    // 0 rather than falling through.
    for (const auto& link : plan.links) {
        if (link.from == from && link.to == to)
            return dropped(link, model.nowMs()) ? 0 : withNoise(link, model.nowMs());
    }
    const auto& place = plan.positions;
    // Both devices must be placed; when only one is placed, the scenario rates decide.
    if (from < place.size() && to < place.size() && place[from] && place[to])
        return byDistance(*place[from], *place[to]);
    // Without a link or positions: the scenario's txRate/rxRate give each station's rates as
    // the local adapter sees it, and two stations reach each other no better than through
    // the weaker of their links with the local adapter.
    const Device& source = *model.devices[from].config;
    const Device& sink = *model.devices[to].config;
    if (source.local)
        return sink.txRate;
    if (sink.local)
        return source.rxRate;
    // A station with rxRate 300 sending to one with txRate 200 gets 200.
    return std::min(source.rxRate, sink.txRate);
}

}  // namespace

void parseLinks(const json& doc, Scenario& scenario) {
    auto plan = std::make_shared<LinkPlan>();
    // Every device gets an empty position slot, so rateByIndex can index positions for any device,
    // placed or not.
    plan->positions.resize(scenario.devices.size());
    if (const auto it = doc.find("links"); it != doc.end()) {
        if (!it->is_array())
            fail("links", "must be an array of links");
        for (std::size_t i = 0; i < it->size(); ++i)
            readLink(scenario, (*it)[i], i, *plan);
    }
    if (const auto it = doc.find("positions"); it != doc.end())
        readPositions(scenario, *it, *plan);
    scenario.links = std::move(plan);
}

std::uint16_t linkRate(const Model& model, const DeviceState& from, const DeviceState& to) {
    // Device indices come from pointer offsets, so both arguments must be elements of
    // model.devices.
    const auto index = [&](const DeviceState& d) {
        return static_cast<std::size_t>(&d - model.devices.data());
    };
    return rateByIndex(model, index(from), index(to));
}

json describeLinks(const Model& model) {
    json links = json::array();
    // Lists every ordered pair of distinct devices, n × (n − 1) entries, each rate computed as
    // linkRate would.
    for (std::size_t i = 0; i < model.devices.size(); ++i) {
        for (std::size_t j = 0; j < model.devices.size(); ++j) {
            if (i == j)
                continue;
            links.push_back({{"from", macText(model.devices[i].mac)},
                             {"to", macText(model.devices[j].mac)},
                             {"rate", rateByIndex(model, i, j)}});
        }
    }
    return {{"nowMs", model.nowMs()}, {"links", links}};
}

}  // namespace plcsim
