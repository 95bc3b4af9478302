/* Returns the constant 1 and touches no state. */
int upnp_support_versioned(void)
{
    return 1;
}
