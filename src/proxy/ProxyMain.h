#pragma once

// The camera proxy program: checks its command line, starts the camera SDK, answers the
// service's commands on its command channel until it is told to shut down or is sent SIGTERM,
// and ends in order. Always returns 0.
int ProxyMain(int argc, char** argv);

// The SIGTERM handler: only marks that the proxy is to stop; the main loop does the rest.
void OnTerminateSignal(int signal);
