// Whether the nodes a gateway is set to take are free: asked by its --check and before its
// run, so that a node the board also gives callers is named, not fought over.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tvx {

struct NodeClaim {
  uint16_t Node = 0;
  std::string Name;  // the gateway's own name on that line
};

// For each claim, why its node is somebody else's now (a door running on it, or a caller
// on its line of USERON.BBS), or "" when it is free or the gateway's own, running.
std::vector<std::string> NodeCollisions(const std::string& raDirectory,
                                        const std::string& chatDirectory,
                                        const std::vector<NodeClaim>& claims);

}  // namespace tvx
