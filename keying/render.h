// The render driver: the one place where the engine's pieces, the host's records and the global
// block meet. Called once per frame with the host's records.
#pragma once

#include "plugin/host_interface.h"

// Keys parameter 0, the input layer, into the output world's pixels, with the input layer's
// rowBytes, width and height for both.
//
// Returns 0; kErrSuiteUnavailable when the video-editing host's pixel-format suite cannot be had
// (the frame is keyed all the same); kErrWrongPixelFormat, with nothing written, when the
// output's format is not 8-bit BGRA or the output world cannot hold the input's geometry;
// kErrOutOfMemory, with nothing written, when the edge mask for smoothing cannot be allocated.
// Without the global block or its colour tables the frame is not keyed (with Mask Only on, the
// output is still turned grey).
ErrorCode Render(InData* in, OutData* out, ParamDef* params[], PixelWorld* output);
