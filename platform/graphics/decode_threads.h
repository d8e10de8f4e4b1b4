// SPDX-License-Identifier: MIT
#pragma once
// Whether a decode may start threads beside its own: faulting in the fresh
// bitmap ahead of the decoder (TPrefault), stretching its rows alongside
// (TStretchAlongside), counting its levels in bands on Qt's pool. They pay
// where cores are idle. A process that has one core's share of the machine (a
// worker of prism-batch each with a job per core) decodes on one thread: there
// they would only compete with the other processes, and the rows are stretched
// and counted by the decoder itself, while they are still in its cache. The
// results are the same either way.

// From now on, every decode of the process runs on its calling thread alone.
void DecodeOnOneThread();

bool DecodesOnOneThread();
