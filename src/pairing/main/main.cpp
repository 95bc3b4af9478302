/*
 * Hands the process to PairingServiceProgram and returns its exit code.
 */
#include "pairing/PairingServiceProgram.h"

int main(int argc, char** argv)
{
    return PairingServiceProgram(argc, argv);
}
