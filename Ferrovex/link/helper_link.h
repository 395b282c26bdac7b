// The link for a process without the rights to capture: the capture helper, a small program
// that alone holds them, opens the adapters and relays frames over a socket pair.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/link.h"

namespace fvx {

class HelperChannel;

class HelperLink final : public Link {
public:
    // `helperPath` is started on the first listing and again after it ended.
    explicit HelperLink(std::string helperPath);
    ~HelperLink() override;
    HelperLink(const HelperLink&) = delete;
    HelperLink& operator=(const HelperLink&) = delete;

    std::optional<std::vector<std::string>> listAdapters() override;
    std::unique_ptr<Port> open(const std::string& name) override;
    std::optional<Mac> adapterMac(const std::string& name) override;

    // The helper's process id while one serves, else 0.
    int helperPid();

private:
    // The running helper; one that ended or stalled is replaced by a new one.
    std::shared_ptr<HelperChannel> channel();
    std::optional<std::vector<std::string>> listOn(HelperChannel& helper);
    void reportEnded();

    const std::string path_;
    std::shared_ptr<HelperChannel> channel_;  // open ports keep theirs alive
    std::vector<std::pair<std::string, Mac>> listed_;
    unsigned started_ = 0;   // helpers started so far
    unsigned listedBy_ = 0;  // which of them made listed_ (0: none)
    bool reportedFailure_ = false;
};

// The capture helper beside the library (in a build tree, or the installed directory, where
// it is also the installed path), else at its installed path; empty when neither exists.
// Never taken from the environment: the helper is what holds the rights.
std::string CaptureHelperPath();

// Whether this process may open adapters itself (root, or CAP_NET_RAW).
bool MayCaptureDirectly();

// Whether this process may capture through the helper: it may run it, and the helper carries
// the capabilities (a build tree's helper has none until they are granted to it).
bool MayCaptureThroughHelper();

// The link the library's session uses: direct capture when the process has the rights, the
// capture helper otherwise.
std::unique_ptr<Link> ProductionLink();

}  // namespace fvx
