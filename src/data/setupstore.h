// A whole set-up (the configuration row, the nodes and the program) read
// from the store and written to it at once, for the set-up files.
#pragma once

#include "data.h"
#include "setupfile.h"

// Reads the configuration row, every node (in the table's order) and the
// program in one transaction, so that they belong together. Raises
// EDatabaseError when ConfigTable does not hold exactly one row or InsTable
// holds more rows than a program has words.
TSetup ReadSetup(TDataMod& store);

// Replaces the settings of the configuration row, every node and the program
// in one transaction: either all of it is stored or, when anything fails,
// nothing changes and the error goes on to the caller. The nodes get their
// IDs from the engine.
void ReplaceSetup(TDataMod& store, const TSetup& setup);
