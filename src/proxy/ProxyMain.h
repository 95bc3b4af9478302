#pragma once

// The camera proxy program: checks its command line, starts the camera SDK, answers the
// service's commands on its command channel until it is told to shut down, is sent SIGTERM or
// the service that started it ends, and ends in order. Returns 0, or 1 when it could not listen
// on its command channel (another process holds the port).
int ProxyMain(int argc, char** argv);

// The SIGTERM handler: only marks that the proxy is to stop; the main loop does the rest.
void OnTerminateSignal(int signal);
