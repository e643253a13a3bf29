// The commands of servo-ctl. Each returns its exit code or raises ECtlError.
#pragma once

#include "arguments.h"

int RunCtlCommand(const TCtlArguments& arguments);
