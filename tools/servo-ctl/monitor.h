// servo-ctl monitor: every value the board reports, one line each as it
// comes, while the board's program runs; polled as the window polls unless
// the board reports by itself, and watched by the run limits of the
// database as the window watches a run. Ends after --seconds, or at SIGINT or
// SIGTERM, with exit code 0; a limit tripped stops the board and ends it with
// exit code 1 once the board has taken the Stop.
#pragma once

#include "arguments.h"

int RunMonitor(const TCtlArguments& arguments);
