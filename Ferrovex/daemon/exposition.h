// The kept result in Prometheus' text exposition format (version 0.0.4).
#pragma once

#include <string>
#include <string_view>

#include "daemon/watch.h"

namespace fvx::daemon {

inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the text format carries it: backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

std::string RenderMetrics(const Watch& watch);

}  // namespace fvx::daemon
