// What load leaves in a database file: the set-up the board holds, with what
// the board does not keep taken from the file.
#pragma once

#include <vector>

#include "frame.h"
#include "setupfile.h"

// The board's bus settings over the file's settings (its port, views and
// choices stay), the board's nodes in the board's order, and the board's
// program. A node the file has at the same bus and address keeps its name,
// angle and interval; any other gets the ones Load gives ("Node<i>", 60, 50).
TSetup LoadedSetup(const TSetup& file, const TBusConfigBlock& board, const std::vector<TNodeStu>& boardNodes,
                   const std::vector<TInsStu>& boardWords);
