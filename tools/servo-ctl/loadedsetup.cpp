/*
 * Builds the set-up that load writes. It copies the file's set-up and puts the board's bus
 * settings over it. The node list is rebuilt in the board's order, and the program is replaced by
 * the board's words.
 */
#include "loadedsetup.h"

#include <algorithm>

#include "transfer.h"

TSetup LoadedSetup(const TSetup& file, const TBusConfigBlock& board, const std::vector<TNodeStu>& boardNodes,
                   const std::vector<TInsStu>& boardWords) {
  TSetup loaded = file;
  TakeBusConfig(loaded.Config, board);
  loaded.Nodes.clear();
  for (const TNodeStu& node : boardNodes) {
    // Matching is by bus and address; the first match in the file is taken whole.
    const auto known = std::find_if(file.Nodes.begin(), file.Nodes.end(), [&](const TNodeStu& n) {
      return n.Channel == node.Channel && n.Addr == node.Addr;
    });
    // A node the file lacks is kept exactly as the board gave it.
    loaded.Nodes.push_back(known == file.Nodes.end() ? node : *known);
  }
  loaded.Words = boardWords;
  return loaded;
}
