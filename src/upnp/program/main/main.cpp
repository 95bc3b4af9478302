/*
 * Passes the command line to detectorMain and exits with its result.
 */
#include "upnp/program/CWirelessServer.h"

int main(int argc, char** argv)
{
    return detectorMain(argc, argv);
}
