// The end-to-end helpers of the daemon suite (the real sorvand, its pipe, its
// files), built into this suite as well.
#include "../daemon/DaemonBench.cpp"
